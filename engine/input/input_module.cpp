// The records of the input and sound modules in the module table.
#include "engine/frame/engine.h"
#include "engine/input/input.h"
#include "engine/input/sound.h"
#include "engine/platform/audio.h"

const ModuleEntry input_module = {
    .name = "input",
    .index = MOD_INPUT,
    .required = 0,
    .init = InputInit,
    .terminate = InputTerm,
    .reset = InputResetState,
    .acquire_input = InputAcquire,
};

// The primary buffer goes with the display device: its teardown releases it after the primary
// surface.
static void SoundReleaseWithDisplay() {
  if (!sound.primary_buffer) return;
  audio_driver->ReleaseBuffer(sound.primary_buffer);
  sound.primary_buffer = nullptr;
}

const ModuleEntry sound_module = {
    .name = "sound",
    .index = MOD_SOUND,
    .required = 0,
    .init = SoundInit,
    .terminate = SoundTerm,
    .reset = SoundResetState,
    .release_with_display = SoundReleaseWithDisplay,
};
