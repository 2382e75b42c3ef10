// The display state, its teardown in the fixed order (safe after any failed start-up and safe
// twice), and the repairs the window procedure asks for: lost surfaces, the palette on
// activation, the desktop's surface while a full-screen menu is open.
#include <cstring>

#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/input/sound.h"
#include "engine/platform/audio.h"

IDirectDraw* ddraw;
IDirectDraw2* ddraw2;
IDirect3D2* d3d;
IDirectDrawSurface* primary;
IDirectDrawSurface* back_buffer;
IDirectDrawSurface* zbuffer;
IDirectDrawPalette* palette;
IDirect3DDevice2* device;
IDirect3DViewport2* viewport;
IDirect3DLight* light;
GUID device_guid;
int32_t device_score;
DWORD device_zbuffer_depths;
DDSURFACEDESC texture_format;
int32_t texture_format_level;
DDSURFACEDESC sprite_format;
PALETTEENTRY system_palette[256];

void DisplayResetState() {
  ddraw = nullptr;
  ddraw2 = nullptr;
  d3d = nullptr;
  primary = back_buffer = zbuffer = nullptr;
  palette = nullptr;
  device = nullptr;
  viewport = nullptr;
  light = nullptr;
  memset(&device_guid, 0, sizeof device_guid);
  device_score = 0;
  device_zbuffer_depths = 0;
  memset(&texture_format, 0, sizeof texture_format);
  texture_format_level = 0;
  memset(&sprite_format, 0, sizeof sprite_format);
  memset(system_palette, 0, sizeof system_palette);
  TextureResetState();
}

template <class T>
static void ReleaseInterface(T*& object) {
  if (!object) return;
  ddraw_driver->Release(object);
  object = nullptr;
}

void DisplayTerm() {
  ReleaseAllObjects();
  ReleaseFonts(0);
  ReleaseMaterials(0);
  ReleaseTextures(0);
  if (light) {
    d3d_driver->LightRelease(light);
    light = nullptr;
  }
  ReleaseInterface(viewport);
  ReleaseInterface(device);
  ReleaseInterface(palette);
  ReleaseInterface(zbuffer);
  ReleaseInterface(back_buffer);
  ReleaseInterface(primary);
  if (sound.primary_buffer) {
    audio_driver->ReleaseBuffer(sound.primary_buffer);
    sound.primary_buffer = nullptr;
  }
  ReleaseInterface(d3d);
  if ((engine.options & OPT_FULLSCREEN) && ddraw2) ddraw_driver->RestoreDisplayMode(ddraw2);
  ReleaseInterface(ddraw2);
  ReleaseInterface(ddraw);
}

void DisplayRestoreLost() {
  IDirectDrawSurface* frame[2] = {primary, back_buffer};
  for (IDirectDrawSurface* s : frame) {
    if (s && ddraw_driver->IsLost(s) == DDERR_SURFACELOST) {
      ddraw_driver->Restore(s);
      FillSurface(s, 0, nullptr);
    }
  }
  int n = texture_count < TEXTURE_MAX ? texture_count : TEXTURE_MAX;
  for (int i = 0; i < n; i++) {
    IDirectDrawSurface* s = texture_surfaces[i];
    if (s && ddraw_driver->IsLost(s) == DDERR_SURFACELOST) ddraw_driver->Restore(s);
  }
}

void DisplayRestorePalette() {
  if (!palette) return;
  if (primary) ddraw_driver->SetPalette(primary, palette);
  if (back_buffer) ddraw_driver->SetPalette(back_buffer, palette);
}

void DisplayFlipToGdi() {
  if (ddraw2) ddraw_driver->FlipToGDISurface(ddraw2);
}
