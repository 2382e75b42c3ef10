// The sound module (MOD_SOUND): the default sound device and its primary buffer, with room for
// sound-effect buffers and channels that nothing in this system fills.
#pragma once
#include <cstdint>
#include "engine/platform/audio.h"

enum { SOUND_MAX_BUFFERS = 128, SOUND_MAX_CHANNELS = 16 };

struct SoundChannel {
  DWORD active;             // cleared on release
  PlatSoundBuffer* buffer;  // released
  DWORD data;
};

extern PlatSound* direct_sound;
extern PlatSoundBuffer* primary_buffer;
extern PlatSoundBuffer* sound_buffers[SOUND_MAX_BUFFERS];
extern int sound_count;
extern SoundChannel sound_channels[SOUND_MAX_CHANNELS];

// The text shown when there is no sound device.
extern const char kSoundNoDeviceMessage[];

int SoundInit();
void SoundTerm();

// The sound module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry sound_module;
// Releases every playing sound and every sound buffer from `first` upward.
void SoundFreeBuffers(int first);
