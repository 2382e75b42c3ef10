// The WAV file of --audio-file: one output for the whole process, like a sound card, into which
// every live synthesizer is mixed by one writer thread, block by block at the pace of real time
// (44.1 kHz stereo 16-bit).
#pragma once
#include <fluidsynth.h>

#include <string>

// Adds the synthesizer to the file's mix, opening the file (and starting the writer) for the
// first one. False with the reason in `error` when the file cannot be written.
bool FluidWavStart(fluid_synth_t* synth, const char* path, std::string* error);
// Writes the file up to now, so it holds this synthesizer's sound until this moment, then takes
// it out of the mix; the last one closes the file. A synthesizer not in the mix is ignored.
void FluidWavFinish(fluid_synth_t* synth);
