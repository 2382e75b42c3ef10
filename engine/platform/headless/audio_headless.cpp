// The headless audio device: recorded calls, injectable failures, counted objects.
#include "engine/platform/audio.h"
#include "engine/platform/headless/audio_control.h"
#include "engine/platform/headless/hl_control.h"

// Stands in for a sound device in tests and plays nothing. Creating calls and the cooperative
// level are recorded first, so failed attempts show too, and can then be made to fail by name.
// Objects and buffers share one count, raised on creation and lowered on release; releasing an
// object leaves its buffers alive and counted.
struct PlatSound {
  int unused;
};
struct PlatSoundBuffer {
  int primary;
};

namespace {

int live = 0;

// Zeroes the count without freeing anything, so release what is held before a reset.
void Reset() { live = 0; }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

bool Fails(const char* call, HRESULT* result) {
  // The result of an injected failure unless HlShouldFail stores another.
  int64_t r = DSERR_NODRIVER;
  if (!HlShouldFail(call, &r)) return false;
  *result = (HRESULT)r;
  return true;
}

HRESULT Create(PlatSound** out) {
  HlRecord("DirectSoundCreate");
  *out = nullptr;
  HRESULT r;
  if (Fails("DirectSoundCreate", &r)) return r;
  *out = new PlatSound{0};
  live++;
  return DS_OK;
}

HRESULT SetCooperativeLevel(PlatSound*, HWND, DWORD level) {
  HlRecord("DsSetCooperativeLevel %u", level);
  HRESULT r;
  if (Fails("DsSetCooperativeLevel", &r)) return r;
  return DS_OK;
}

HRESULT CreateSoundBuffer(PlatSound* sound, const DSBUFFERDESC* desc, PlatSoundBuffer** out) {
  *out = nullptr;
  bool primary = desc && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER);
  HlRecord("DsCreateSoundBuffer %s size=%u", primary ? "primary" : "secondary", desc ? desc->dwSize : 0);
  HRESULT r;
  if (Fails("DsCreateSoundBuffer", &r)) return r;
  if (!sound || !desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  // A primary buffer must ask for 0 bytes: 4096 is refused here, but passes for a secondary one.
  if (primary && desc->dwBufferBytes != 0) return DSERR_INVALIDPARAM;
  *out = new PlatSoundBuffer{primary ? 1 : 0};
  live++;
  return DS_OK;
}

uint32_t ReleaseBuffer(PlatSoundBuffer* buffer) {
  if (!buffer) return 0;
  HlRecord("DsReleaseBuffer %s", buffer->primary ? "primary" : "secondary");
  delete buffer;
  live--;
  return 0;
}

uint32_t Release(PlatSound* sound) {
  if (!sound) return 0;
  HlRecord("DsRelease");
  delete sound;
  live--;
  return 0;
}

}  // namespace

int HlAudioLive() { return live; }

// Counted, but neither recorded nor open to injected failure; ReleaseBuffer takes it off the
// count.
PlatSoundBuffer* HlAudioMakeBuffer() {
  live++;
  return new PlatSoundBuffer{0};
}

const AudioDriver audio_headless = {"headless", Create, SetCooperativeLevel, CreateSoundBuffer,
                                    ReleaseBuffer, Release};

