// The real audio device: the default output device opened through SDL2's audio subsystem,
// started on its own (SDL's joystick subsystem belongs to the input service), kept paused.
#include <SDL.h>

#include "engine/platform/audio.h"

struct PlatSound {
  SDL_AudioDeviceID device;
};
struct PlatSoundBuffer {
  PlatSound* owner;
};

namespace {

// Nothing is ever played: the device stays paused, but SDL asks for a callback all the same.
void Silence(void*, Uint8* stream, int len) { SDL_memset(stream, 0, (size_t)len); }

HRESULT Create(PlatSound** out) {
  *out = nullptr;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Silence;
  SDL_AudioSpec have;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  *out = new PlatSound{device};
  return DS_OK;
}

HRESULT SetCooperativeLevel(PlatSound* sound, HWND, DWORD level) {
  if (!sound || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT CreateSoundBuffer(PlatSound* sound, const DSBUFFERDESC* desc, PlatSoundBuffer** out) {
  *out = nullptr;
  if (!sound || !desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  // Only the primary buffer: the device itself.
  if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER)) return DSERR_UNSUPPORTED;
  if (desc->dwBufferBytes != 0) return DSERR_INVALIDPARAM;
  *out = new PlatSoundBuffer{sound};
  return DS_OK;
}

uint32_t ReleaseBuffer(PlatSoundBuffer* buffer) {
  delete buffer;
  return 0;
}

uint32_t Release(PlatSound* sound) {
  if (!sound) return 0;
  SDL_CloseAudioDevice(sound->device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete sound;
  return 0;
}

}  // namespace

const AudioDriver audio_sdl = {"sdl2", Create, SetCooperativeLevel, CreateSoundBuffer,
                               ReleaseBuffer, Release};
