// What the text module uses of the display device and the texture tables. Until those modules
// are in the tree their names are referenced weakly here, so the text module compiles and links
// on its own; a missing routine reads as null and the step that needs it is skipped.
#pragma once
#include <cstdint>

#include "engine/platform/ddraw.h"

#if __has_include("engine/display/display.h") && __has_include("engine/display/texture.h")
#include "engine/display/texture.h"
#include "engine/display/display.h"
#define TEXT_LINKS_STRONG 1
#else
#define TEXT_LINKS_WEAK __attribute__((weak))
extern IDirectDrawSurface* back_buffer TEXT_LINKS_WEAK;
extern IDirectDrawSurface* texture_surfaces[512] TEXT_LINKS_WEAK;
void SetTextureKind(DWORD flags) TEXT_LINKS_WEAK;
IDirectDrawSurface* CreateImageSurface(const uint8_t* pixels, int width, int height,
                                       int stride) TEXT_LINKS_WEAK;
int RegisterTexture(IDirectDrawSurface* surface, IDirectDrawPalette* palette,
                    DWORD key) TEXT_LINKS_WEAK;
int FillSurface(IDirectDrawSurface* surface, DWORD colour, RECT* rect) TEXT_LINKS_WEAK;
#define TEXT_LINKS_STRONG 0
#endif

// The surface of a texture number, or null.
inline IDirectDrawSurface* TextSurface(int texture) {
  if (texture < 0 || texture >= 512) return nullptr;
#if TEXT_LINKS_STRONG
  return textures.texture_surfaces[texture];
#else
  return &texture_surfaces ? texture_surfaces[texture] : nullptr;
#endif
}
inline IDirectDrawSurface* TextBackBuffer() {
#if TEXT_LINKS_STRONG
  return display.back_buffer;
#else
  return &back_buffer ? back_buffer : nullptr;
#endif
}
