// Audio device service: the sound module's device in the shape of the DirectSound calls it makes
// (create for the default device, cooperative level, the primary buffer, release). Nothing is
// played through it: music goes through the MIDI services.
//
// The gtk binding opens the default output device through SDL2's audio subsystem (started on
// its own, paused, never fed) and closes it at release; where no output device exists the
// create fails with DSERR_NODRIVER. The headless binding records the calls and can fail any of
// them (DirectSoundCreate, DsSetCooperativeLevel, DsCreateSoundBuffer).
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

struct PlatSound;        // the DirectSound object
struct PlatSoundBuffer;  // a sound buffer, the primary one included

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_NODRIVER = (HRESULT)0x88780078;
constexpr HRESULT DSERR_INVALIDPARAM = (HRESULT)0x80070057;
constexpr HRESULT DSERR_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT DSERR_ALLOCATED = (HRESULT)0x8878000A;
constexpr HRESULT DSERR_UNSUPPORTED = (HRESULT)0x80004001;

enum : DWORD { DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3, DSSCL_WRITEPRIMARY = 4 };
enum : DWORD { DSBCAPS_PRIMARYBUFFER = 0x1, DSBCAPS_STATIC = 0x2 };

// The buffer description; dwSize must be 20.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;  // 0 for the primary buffer
  DWORD dwReserved;
  uint32_t lpwfxFormat; // 0: the device's format (no secondary buffers are made here)
};
static_assert(sizeof(DSBUFFERDESC) == 20, "DSBUFFERDESC is 20 bytes");

struct AudioDriver {
  const char* name;
  // DirectSoundCreate for the default device.
  HRESULT (*Create)(PlatSound** out);
  HRESULT (*SetCooperativeLevel)(PlatSound* sound, HWND window, DWORD level);
  HRESULT (*CreateSoundBuffer)(PlatSound* sound, const DSBUFFERDESC* desc, PlatSoundBuffer** out);
  // Release, returning the references left.
  uint32_t (*ReleaseBuffer)(PlatSoundBuffer* buffer);
  uint32_t (*Release)(PlatSound* sound);
};

extern const AudioDriver* audio_driver;
extern const AudioDriver audio_headless;
extern const AudioDriver audio_sdl;
