// Control panel of the headless audio device, for tests. Calls are recorded ("DirectSoundCreate",
// "DsCreateSoundBuffer primary", "DsRelease" …) and fail through HlFail with their names:
// DirectSoundCreate, DsSetCooperativeLevel, DsCreateSoundBuffer.
#pragma once
#include "engine/platform/audio.h"

// Objects and buffers created and not yet released.
int HlAudioLive();
// A sound buffer as the sound module would keep one (for tests of its release rules).
PlatSoundBuffer* HlAudioMakeBuffer();
