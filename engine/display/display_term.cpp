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

DisplayState display;

void DisplayResetState() {
  memset(&display, 0, sizeof display);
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
  if (display.light) {
    d3d_driver->LightRelease(display.light);
    display.light = nullptr;
  }
  ReleaseInterface(display.viewport);
  ReleaseInterface(display.device);
  ReleaseInterface(display.palette);
  ReleaseInterface(display.zbuffer);
  ReleaseInterface(display.back_buffer);
  ReleaseInterface(display.frame_buffer);
  ReleaseInterface(display.primary);
  // What other modules keep with the display device (the sound module's primary buffer).
  for (int i = 0; const ModuleEntry* m = EngineModuleAt(i); i++)
    if (m->release_with_display) m->release_with_display();
  ReleaseInterface(display.d3d);
  if ((engine.options & OPT_FULLSCREEN) && display.ddraw2)
    ddraw_driver->RestoreDisplayMode(display.ddraw2);
  ReleaseInterface(display.ddraw2);
  ReleaseInterface(display.ddraw);
}

void DisplayRestoreLost() {
  IDirectDrawSurface* frame[3] = {display.primary, display.back_buffer, display.frame_buffer};
  for (IDirectDrawSurface* s : frame) {
    if (s && ddraw_driver->IsLost(s) == DDERR_SURFACELOST) {
      ddraw_driver->Restore(s);
      FillSurface(s, 0, nullptr);
    }
  }
  int n = textures.texture_count < TEXTURE_MAX ? textures.texture_count : TEXTURE_MAX;
  for (int i = 0; i < n; i++) {
    IDirectDrawSurface* s = textures.texture_surfaces[i];
    if (s && ddraw_driver->IsLost(s) == DDERR_SURFACELOST) ddraw_driver->Restore(s);
  }
}

void DisplayRestorePalette() {
  if (!display.palette) return;
  if (display.primary) ddraw_driver->SetPalette(display.primary, display.palette);
  if (display.back_buffer) ddraw_driver->SetPalette(display.back_buffer, display.palette);
  if (display.frame_buffer) ddraw_driver->SetPalette(display.frame_buffer, display.palette);
}

void DisplayFlipToGdi() {
  if (display.ddraw2) ddraw_driver->FlipToGDISurface(display.ddraw2);
}
