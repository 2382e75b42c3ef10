// The sound module: opens the default sound device with its primary buffer and releases them.
#include "engine/input/sound.h"

#include <cstring>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/locale.h"

// Opens DirectSound for the engine window, creates the primary buffer and later releases both
// along with the sound and channel buffers. The pointers in the shared record are null whenever
// nothing is held, and the release code relies on that.
SoundState sound;

void SoundResetState() { sound = SoundState{}; }

const char kSoundNoDeviceMessage[] =
    PLAT_TEXT("DirectSound: 音源ボードが見つかりませんでした。\nゲームは続行しますが、音声,効果音は鳴りません。\n");

int SoundInit() {
  HRESULT r = audio_driver->Create(&sound.direct_sound);
  last_result = r;
  if (r < 0) {
    sound.direct_sound = nullptr;
    // ShowMessage translates its format but not its arguments, so the text is translated before it
    // goes through %s.
    ShowMessage("%s", PlatTranslate(kSoundNoDeviceMessage));
    return 0;
  }
  audio_driver->SetCooperativeLevel(sound.direct_sound, engine.window, DSSCL_NORMAL);
  DSBUFFERDESC desc;
  memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  r = audio_driver->CreateSoundBuffer(sound.direct_sound, &desc, &sound.primary_buffer);
  last_result = r;
  if (r < 0) {
    sound.primary_buffer = nullptr;
    ReportDxError("DsCSBP");
    audio_driver->Release(sound.direct_sound);
    sound.direct_sound = nullptr;
    return 0;
  }
  return 1;
}

// Releases all channel buffers, but sound buffers only from the given index up: 10 keeps 0 to 9.
void SoundFreeBuffers(int first) {
  for (SoundChannel& c : sound.sound_channels) {
    if (c.buffer) {
      audio_driver->ReleaseBuffer(c.buffer);
      c.buffer = nullptr;
    }
    c.active = 0;
  }
  sound.sound_count = first;
  if (first < 0) first = 0;
  for (int i = first; i < SOUND_MAX_BUFFERS; i++) {
    if (sound.sound_buffers[i]) {
      audio_driver->ReleaseBuffer(sound.sound_buffers[i]);
      sound.sound_buffers[i] = nullptr;
    }
  }
}

// Buffers go before the device that created them. The primary buffer may already be null if the
// display teardown released it.
void SoundTerm() {
  SoundFreeBuffers(0);
  if (sound.primary_buffer) {
    audio_driver->ReleaseBuffer(sound.primary_buffer);
    sound.primary_buffer = nullptr;
  }
  if (sound.direct_sound) {
    audio_driver->Release(sound.direct_sound);
    sound.direct_sound = nullptr;
  }
}
