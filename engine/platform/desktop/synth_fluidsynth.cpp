// The synthesizer control of the desktop binding: FluidSynth's SoundFont search and change and
// its audio driver names.
#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"

const SynthControl synth_fluidsynth = {"fluidsynth", FluidHostFindSoundFont,
                                       FluidHostSwitchSoundFont, FluidHostAudioDrivers,
                                       FluidHostApplyOptions, FluidHostTidy};
