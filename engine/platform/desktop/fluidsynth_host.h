// A FluidSynth synthesizer with its SoundFont and its audio output, shared by the embedded MIDI
// output device and the MCI sequencer. The SoundFont, the output and the synthesizer's settings
// come from the process-wide audio options (engine/platform/audio_options.h); with no SoundFont
// named, the standard places are searched (soundfont_search.h).
//
// Live hosts play through FluidSynth's own audio driver named by the options, else the first of
// pulseaudio, pipewire, alsa, jack, sdl2 that starts (the library has no fallback of its own),
// or, when an audio file is
// set, into a 44.1 kHz stereo 16-bit WAV file written by a thread of ours at the pace of real
// time. Offline hosts have no output: their owner pulls exactly the samples it wants.
#pragma once
#include <cstdint>
#include <fluidsynth.h>

#include <string>
#include <vector>

struct FluidHost;

// Creates the synthesizer (GM behaviour: synth.device-id 16 so GS/XG resets addressed to any
// device act; gain, reverb, chorus and polyphony from the options) and loads the SoundFont, its
// samples read as presets need them where that sounds the same (soundfont_samples.h), else whole.
// offline = 1: no audio output. Null on failure (no SoundFont, no audio output);
// FluidHostLastError() then tells why.
FluidHost* FluidHostOpen(int offline);
fluid_synth_t* FluidHostSynth(FluidHost* host);
// Offline hosts: renders exactly `frames` stereo frames, interleaved 16-bit left/right, at
// 44100 Hz. Returns 1, or 0 for a live host or on failure.
int FluidHostRender(FluidHost* host, int16_t* interleaved, int frames);
// Stops the output (joins the WAV writer, deletes the audio driver) and deletes the synthesizer.
// Null is accepted.
void FluidHostClose(FluidHost* host);
// Cores each synthesizer opened from now on renders its voices on (FluidSynth's synth.cpu-cores;
// the sound is the same whatever the number). Default 1; orvion-render takes more.
void FluidHostSetCores(int cores);
// Why the last FluidHostOpen failed, e.g. "no SoundFont /x.sf2" (thread-unsafe, UI thread).
const char* FluidHostLastError();

// The SoundFont the next open loads: the named one, else the saved one when it exists, else the
// first found in the standard places. 1 with its path; 0 with a message naming every place
// searched and how to install one.
int FluidHostFindSoundFont(std::string* path, std::string* message);
// Loads the SoundFont into every open synthesizer, notes playing going on and every channel
// keeping its program; later opens load it too. 1, or 0 with the reason, the synthesizers
// keeping the old one. The old SoundFont goes at once when no note sounds, else at the first
// FluidHostTidy that finds the synthesizer silent (until then it answers only programs the new
// one lacks).
int FluidHostSwitchSoundFont(const char* path, std::string* why);
// Unloads replaced SoundFonts of the synthesizers that are silent now. Cheap when none waits.
void FluidHostTidy();
// The options' reverb, chorus and polyphony, into every open synthesizer.
void FluidHostApplyOptions();
// FluidSynth's audio driver names in this build.
std::vector<std::string> FluidHostAudioDrivers();

enum { FLUID_HOST_RATE = 44100 };
