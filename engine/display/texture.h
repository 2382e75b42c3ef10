// Texture surfaces and palettes: 8-bit indexed images turned into texture surfaces (loaded into
// device textures, known by their Direct3D handle) or sprite surfaces (blitted, optionally with
// the source colour key), the texture tables that number them, palettes from image colours,
// pixel conversion into any RGB format, colour fills, and their release at display teardown.
#pragma once
#include <cstdint>

#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"

enum : int { TEXTURE_MAX = 512 };

// SetTextureKind flags: bit 0x80 = sprite surfaces (sprite_format), else textures
// (texture_format). Scripts pass 0x80 or 0x40.
enum : DWORD { TEXTURE_KIND_SPRITE = 0x80, TEXTURE_KIND_TEXTURE = 0x40 };

// The texture tables, the kind of the next surfaces and the colours of the last image.
struct TextureState {
  // Texture kind: the D3DTEXTUREHANDLE; sprite kind: the colour-key flags given at registration.
  DWORD texture_handles[TEXTURE_MAX];
  // Texture kind: the device texture surface; sprite kind: the sprite surface.
  IDirectDrawSurface* texture_surfaces[TEXTURE_MAX];
  // Texture kind only: the device texture's interface.
  IDirect3DTexture2* texture_interfaces[TEXTURE_MAX];
  // The next texture number to give out.
  int texture_count;
  // The kind SetTextureKind chose: sprite surfaces when set, else textures.
  bool sprite_kind;
  // Red, green, blue, flags per entry; kept between images.
  PALETTEENTRY conversion_palette[256];
};
extern TextureState textures;

void SetTextureKind(DWORD flags);
// colours: 15-bit entries (red in the low five bits); count entries (at most 256).
IDirectDrawPalette* CreatePaletteFromImage(const uint16_t* colours, int count);
// A surface of the current kind, filled from 8-bit indexed pixels (stride bytes per source row)
// when pixels is given; null after a report.
IDirectDrawSurface* CreateImageSurface(const uint8_t* pixels, int width, int height, int stride);
// One row of indices into the current kind's pixel format.
void ConvertPixelRow(void* destination, const uint8_t* source, int width);
// Gives the surface the next texture number; the surface belongs to the tables afterwards (kept,
// or released after loading or on failure). 1, or 0 after a report.
int RegisterTexture(IDirectDrawSurface* surface, IDirectDrawPalette* palette, DWORD key);
// A colour fill (the colour in the surface's pixel format) of the rectangle, null = whole.
int FillSurface(IDirectDrawSurface* surface, DWORD colour, RECT* rect);
// Releases texture numbers first to 511; texture_count = first.
void ReleaseTextures(int first);
// Zeroes the whole texture state: the tables, the kind and the conversion palette
// (ResetEngineState, through DisplayResetState).
void TextureResetState();
