// What a SoundFont's sample data allows its loader to do.
//
// FluidSynth's on-demand sample loading (synth.dynamic-sample-loading) plays each sample on
// through the SOUNDFONT_GUARD_POINTS points that follow it in the file, where the format puts
// silence. A SoundFont that keeps fewer silent points between its samples (TimGM6mb keeps 32)
// then sounds the start of the next sample at the end of every note that plays a sample to its
// end: a click about 110 ms after each hi wood block. Loaded whole, the same file plays clean.
#pragma once

enum { SOUNDFONT_GUARD_POINTS = 46 };

// 1 when the file at `path` is an SF2 SoundFont of uncompressed samples in which every sample is
// followed by SOUNDFONT_GUARD_POINTS silent points inside its sample chunk; 0 when one is not,
// or the file cannot be read or is not such a SoundFont. Reads only the sample headers and the
// points after each sample, never past what the file holds.
int SoundFontSamplesEndInSilence(const char* path);
