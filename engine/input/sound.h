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

// The device and its buffers. UI thread only.
struct SoundState {
  PlatSound* direct_sound;
  PlatSoundBuffer* primary_buffer;
  PlatSoundBuffer* sound_buffers[SOUND_MAX_BUFFERS];
  int sound_count;
  SoundChannel sound_channels[SOUND_MAX_CHANNELS];
};
extern SoundState sound;

// The text shown when there is no sound device.
extern const char kSoundNoDeviceMessage[];

int SoundInit();
void SoundTerm();
// Releases nothing: no device and no buffer (start-up, between tests).
void SoundResetState();

// The sound module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry sound_module;
// Releases every playing sound and every sound buffer from `first` upward.
void SoundFreeBuffers(int first);
