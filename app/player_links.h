// What the player uses of modules that may not be linked in yet: the display device, the
// texture tables and the MCI sequencer. Their names are referenced weakly here until their
// headers are in the tree; a missing routine reads as null and the step that needs it is skipped.
#pragma once
#include <cstdint>

#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/wintypes.h"

#if __has_include("engine/display/display.h")
#include "engine/display/display.h"
#define PLAYER_HAVE_DISPLAY 1
#else
extern IDirect3DDevice2* device __attribute__((weak));
extern IDirect3DViewport2* viewport __attribute__((weak));
#define PLAYER_HAVE_DISPLAY 0
#endif

#if __has_include("engine/display/texture.h")
#include "engine/display/texture.h"
#define PLAYER_HAVE_TEXTURES 1
#else
extern int texture_count __attribute__((weak));
extern IDirectDrawSurface* texture_surfaces[512] __attribute__((weak));
void SetTextureKind(DWORD flags) __attribute__((weak));
int FillSurface(IDirectDrawSurface* surface, DWORD colour, RECT* rect) __attribute__((weak));
#define PLAYER_HAVE_TEXTURES 0
#endif

#if __has_include("engine/midi/mci_driver.h")
#include "engine/midi/mci_driver.h"
#define PLAYER_HAVE_MCI 1
#else
int MediaPlayFile(const char* name, int loop) __attribute__((weak));
int MediaClose(int slot) __attribute__((weak));
int MediaIsPlaying(int slot) __attribute__((weak));
int MediaPositionMs(int slot) __attribute__((weak));
#define PLAYER_HAVE_MCI 0
#endif

// The MCI sequencer slot the player plays in.
enum : int { PLAYER_MCI_SLOT = 1 };

inline IDirect3DDevice2* PlayerDevice() {
#if PLAYER_HAVE_DISPLAY
  return display.device;
#else
  return &device ? device : nullptr;
#endif
}
inline IDirect3DViewport2* PlayerViewport() {
#if PLAYER_HAVE_DISPLAY
  return display.viewport;
#else
  return &viewport ? viewport : nullptr;
#endif
}
inline int PlayerTextureCount() {
#if PLAYER_HAVE_TEXTURES
  return textures.texture_count;
#else
  return &texture_count ? texture_count : 0;
#endif
}
inline IDirectDrawSurface* PlayerTextureSurface(int n) {
  if (n < 0 || n >= 512) return nullptr;
#if PLAYER_HAVE_TEXTURES
  return textures.texture_surfaces[n];
#else
  return &texture_surfaces ? texture_surfaces[n] : nullptr;
#endif
}
inline void PlayerSetTextureKind(DWORD flags) {
#if !PLAYER_HAVE_TEXTURES
  if (!SetTextureKind) return;
#endif
  SetTextureKind(flags);
}
inline void PlayerFillSurface(IDirectDrawSurface* surface, DWORD colour) {
  if (!surface) return;
#if !PLAYER_HAVE_TEXTURES
  if (!FillSurface) return;
#endif
  FillSurface(surface, colour, nullptr);
}

inline int PlayerMediaPlay(const char* name) {
#if !PLAYER_HAVE_MCI
  if (!MediaPlayFile) return -1;
#endif
  return (int)MediaPlayFile(name, 0);
}
inline void PlayerMediaClose() {
#if !PLAYER_HAVE_MCI
  if (!MediaClose) return;
#endif
  MediaClose(PLAYER_MCI_SLOT);
}
inline int PlayerMediaPlaying() {
#if !PLAYER_HAVE_MCI
  if (!MediaIsPlaying) return 0;
#endif
  return MediaIsPlaying(PLAYER_MCI_SLOT) ? 1 : 0;
}
inline unsigned PlayerMediaPositionMs() {
#if !PLAYER_HAVE_MCI
  if (!MediaPositionMs) return 0;
#endif
  return (unsigned)MediaPositionMs(PLAYER_MCI_SLOT);
}
