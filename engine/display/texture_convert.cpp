// Image colours: the conversion palette built from an image's 15-bit colours (and the
// DirectDraw palette made from it for palettised formats), and indexed pixels converted into
// the current kind's pixel format by its bit masks.
#include <cstring>

#include "engine/display/texture.h"
#include "engine/display/texture_kind.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

IDirectDrawPalette* CreatePaletteFromImage(const uint16_t* colours, int count) {
  if (!colours || count < 0) count = 0;
  if (count > 256) count = 256;
  for (int i = 0; i < count; i++) {
    uint16_t v = colours[i];
    PALETTEENTRY& e = textures.conversion_palette[i];
    if (v == 0) {
      e.peRed = e.peGreen = e.peBlue = 0;
    } else {
      e.peRed = (BYTE)((v & 0x1F) * 8 + 7);
      e.peGreen = (BYTE)(((v >> 5) & 0x1F) * 8 + 7);
      e.peBlue = (BYTE)(((v >> 10) & 0x1F) * 8 + 7);
    }
    e.peFlags = 0;
  }
  // Entries the image does not use keep their colours, marked as reserved.
  for (int i = count; i < 256; i++) textures.conversion_palette[i].peFlags = D3DPAL_RESERVED;
  if (!TextureKindPalettized()) return nullptr;
  IDirectDrawPalette* p = nullptr;
  last_result =
      ddraw_driver->CreatePalette(display.ddraw2, DDPCAPS_8BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256,
                                  textures.conversion_palette, &p, nullptr);
  if (last_result != DD_OK) {
    ReportDxError("CrePal");
    return nullptr;
  }
  return p;
}

// The position just above the mask's lowest run of set bits, less 8: how far an 8-bit channel
// moves to land in the mask (negative: to the right). A mask of 0 gives -8.
static int MaskShift(DWORD mask) {
  if (!mask) return -8;
  int low = 0;
  while (!((mask >> low) & 1)) low++;
  int run = 0;
  while (low + run < 32 && ((mask >> (low + run)) & 1)) run++;
  return low + run - 8;
}

static DWORD Move(DWORD x, int k) { return k >= 0 ? x << k : x >> -k; }

void ConvertPixelRow(void* destination, const uint8_t* source, int width) {
  if (!destination || !source || width <= 0) return;
  const DDPIXELFORMAT& f = TextureKindDesc().ddpfPixelFormat;
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (f.dwFlags & DDPF_PALETTEINDEXED8) {
    memcpy(out, source, (size_t)width);
    return;
  }
  if (f.dwFlags & DDPF_PALETTEINDEXED4) {
    memcpy(out, source, (size_t)width / 2);
    return;
  }
  const int rs = MaskShift(f.dwRBitMask), gs = MaskShift(f.dwGBitMask), bs = MaskShift(f.dwBBitMask);
  const int bytes = (int)f.dwRGBBitCount / 8;
  if (bytes < 1 || bytes > 4) return;
  for (int x = 0; x < width; x++, out += bytes) {
    DWORD pixel = 0;
    if (uint8_t s = source[x]) {
      const PALETTEENTRY& e = textures.conversion_palette[s];
      // Never 0 and fully opaque: 0 stays the colour key.
      pixel = (Move(e.peRed, rs) & f.dwRBitMask) | (Move(e.peGreen, gs) & f.dwGBitMask) |
              (Move(e.peBlue, bs) & f.dwBBitMask) | f.dwRGBAlphaBitMask | 1;
    }
    out[0] = (uint8_t)pixel;
    if (bytes > 1) out[1] = (uint8_t)(pixel >> 8);
    if (bytes > 2) out[2] = (uint8_t)(pixel >> 16);
    if (bytes > 3) out[3] = (uint8_t)(pixel >> 24);
  }
}
