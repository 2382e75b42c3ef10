// What scene objects, rendering and materials use of the display device and the texture tables.
// Until those modules are in the tree their names are referenced weakly here, so this half
// compiles and links on its own.
#pragma once
#include <iterator>
#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"

#if __has_include("engine/display/display.h") && __has_include("engine/assets/texture.h")
#include "engine/assets/texture.h"
#include "engine/display/display.h"
#else
#define DISPLAY_LINKS_WEAK __attribute__((weak))
extern IDirect3D2* d3d DISPLAY_LINKS_WEAK;
extern IDirectDrawSurface* primary DISPLAY_LINKS_WEAK;
extern IDirectDrawSurface* back_buffer DISPLAY_LINKS_WEAK;
extern IDirect3DDevice2* device DISPLAY_LINKS_WEAK;
extern IDirect3DViewport2* viewport DISPLAY_LINKS_WEAK;
extern IDirect3DLight* light DISPLAY_LINKS_WEAK;
extern DWORD texture_handles[512] DISPLAY_LINKS_WEAK;
extern IDirectDrawSurface* texture_surfaces[512] DISPLAY_LINKS_WEAK;
void InitDesc(void* structure, DWORD size) DISPLAY_LINKS_WEAK;
IDirectDrawPalette* CreatePaletteFromImage(const uint16_t* colours, int count) DISPLAY_LINKS_WEAK;
IDirectDrawSurface* CreateImageSurface(const uint8_t* pixels, int width, int height,
                                       int stride) DISPLAY_LINKS_WEAK;
int RegisterTexture(IDirectDrawSurface* surface, IDirectDrawPalette* palette,
                    DWORD key) DISPLAY_LINKS_WEAK;
#endif

constexpr int TEXTURE_SLOTS = (int)std::size(texture_handles);
