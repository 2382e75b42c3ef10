// Pixel formats and pixel values of the display bindings: building and checking formats,
// reading and writing packed pixels, and turning them into 8-bit RGBA for GL uploads.
#include <cstring>

#include "engine/platform/ddraw_core.h"

// Fields not set here stay zero. A non-zero alpha mask also turns on DDPF_ALPHAPIXELS, so the flag
// and the mask cannot disagree.
DDPIXELFORMAT DdRgbFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  DDPIXELFORMAT f;
  memset(&f, 0, sizeof f);
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB | (a ? (DWORD)DDPF_ALPHAPIXELS : 0u);
  f.dwRGBBitCount = (DWORD)bits;
  f.dwRBitMask = r;
  f.dwGBitMask = g;
  f.dwBBitMask = b;
  f.dwRGBAlphaBitMask = a;
  return f;
}

// Depth 15 is 5-5-5 stored in 16 bits, so its format reports 16 and only the masks tell it from
// 5-6-5. An unlisted depth gets the 32-bit layout.
DDPIXELFORMAT DdFormatOfBpp(int bpp) {
  switch (bpp) {
    case 8: {
      DDPIXELFORMAT f = DdRgbFormat(8, 0, 0, 0, 0);
      f.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
      return f;
    }
    case 15:
      return DdRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0);
    case 16:
      return DdRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0);
    case 24:
      return DdRgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    default:
      return DdRgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  }
}

bool DdFormatPalettized(const DDPIXELFORMAT& f) {
  return (f.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) != 0;
}

// The palette flags win over dwRGBBitCount, because DdFormatValid accepts palettized formats that
// leave the count at 0.
int DdFormatBits(const DDPIXELFORMAT& f) {
  if (f.dwFlags & DDPF_PALETTEINDEXED4) return 4;
  if (f.dwFlags & DDPF_PALETTEINDEXED8) return 8;
  return (int)f.dwRGBBitCount;
}

static bool MaskContiguous(DWORD m) {
  // A zero mask stands for an absent channel and passes; without this return the shift loop below
  // would never end.
  if (!m) return true;
  while (!(m & 1)) m >>= 1;
  // A run of ones shares no bit with itself plus one: 0x7C00 shifts down to 0x1F, and 0x1F & 0x20
  // is 0. A mask with a gap fails: 5 & 6 is 4.
  return (m & (m + 1)) == 0;
}

bool DdFormatValid(const DDPIXELFORMAT& f) {
  // Depth formats are judged first and by bit depth alone; the colour masks play no part.
  if (f.dwFlags & DDPF_ZBUFFER) {
    DWORD d = f.dwZBufferBitDepth;
    return d == 8 || d == 16 || d == 24 || d == 32;
  }
  if (f.dwFlags & DDPF_FOURCC) return false;
  if (f.dwFlags & DDPF_PALETTEINDEXED4) return f.dwRGBBitCount == 4 || f.dwRGBBitCount == 0;
  if (f.dwFlags & DDPF_PALETTEINDEXED8) return f.dwRGBBitCount == 8 || f.dwRGBBitCount == 0;
  if (!(f.dwFlags & DDPF_RGB)) return false;
  DWORD bits = f.dwRGBBitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  DWORD all = f.dwRBitMask | f.dwGBitMask | f.dwBBitMask | f.dwRGBAlphaBitMask;
  // No mask may reach past the pixel: 0xFF0000 in a 16-bit format leaves 0xFF and is refused.
  // Shifting a 32-bit value by 32 is undefined, hence the guard.
  if (bits < 32 && (all >> bits) != 0) return false;
  DWORD masks[4] = {f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, f.dwRGBAlphaBitMask};
  for (int i = 0; i < 4; i++) {
    if (!MaskContiguous(masks[i])) return false;
    for (int j = i + 1; j < 4; j++)
      if (masks[i] & masks[j]) return false;
  }
  return true;
}

bool DdFormatSame(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
  if (DdFormatPalettized(a) || DdFormatPalettized(b)) return DdFormatBits(a) == DdFormatBits(b) &&
                                                             DdFormatPalettized(a) == DdFormatPalettized(b);
  return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask &&
         a.dwGBitMask == b.dwGBitMask && a.dwBBitMask == b.dwBBitMask &&
         a.dwRGBAlphaBitMask == b.dwRGBAlphaBitMask;
}

// Bytes are joined low byte first whatever the host's own order, and p needs no alignment. A count
// other than 1, 2 or 3 reads four bytes.
uint32_t DdReadPixel(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return p[0];
    case 2:
      return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    case 3:
      return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    default:
      return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
  }
}

void DdWritePixel(uint8_t* p, int bytes, uint32_t v) {
  p[0] = (uint8_t)v;
  if (bytes > 1) p[1] = (uint8_t)(v >> 8);
  if (bytes > 2) p[2] = (uint8_t)(v >> 16);
  if (bytes > 3) p[3] = (uint8_t)(v >> 24);
}

// A masked channel scaled to 0..255 (rounded), so that 5 bits of 31 give 255.
static uint8_t Channel(uint32_t v, DWORD mask, uint8_t none) {
  if (!mask) return none;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  uint32_t max = mask >> shift;
  uint32_t c = (v & mask) >> shift;
  // Adding max / 2 rounds to the nearest value: 16 of 31 gives (4080 + 15) / 31 = 132.
  return (uint8_t)((c * 255 + max / 2) / max);
}

void DdPixelToRgba(const DDPIXELFORMAT& f, uint32_t v, const PALETTEENTRY* palette,
                   uint8_t rgba[4]) {
  if (DdFormatPalettized(f)) {
    v &= 0xFF;
    if (palette) {
      rgba[0] = palette[v].peRed;
      rgba[1] = palette[v].peGreen;
      rgba[2] = palette[v].peBlue;
    } else {
      rgba[0] = rgba[1] = rgba[2] = (uint8_t)v;
    }
    rgba[3] = 255;
    return;
  }
  rgba[0] = Channel(v, f.dwRBitMask, 0);
  rgba[1] = Channel(v, f.dwGBitMask, 0);
  rgba[2] = Channel(v, f.dwBBitMask, 0);
  rgba[3] = Channel(v, f.dwRGBAlphaBitMask, 255);
}

// The caller provides width * height * 4 bytes in out: its rows are packed tight, while source
// rows lie pitch bytes apart.
void DdSurfaceToRgba(const DdSurface* s, const PALETTEENTRY* palette, uint8_t* out) {
  const DDPIXELFORMAT& f = s->desc.ddpfPixelFormat;
  int w = (int)s->desc.dwWidth, h = (int)s->desc.dwHeight;
  bool four = (f.dwFlags & DDPF_PALETTEINDEXED4) != 0;
  int bpp = s->bytes_per_pixel;
  for (int y = 0; y < h; y++) {
    const uint8_t* row = s->pixels + (size_t)y * s->pitch;
    uint8_t* o = out + (size_t)y * w * 4;
    for (int x = 0; x < w; x++, o += 4) {
      uint32_t v;
      if (four)
        v = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;  // high nibble first
      else
        v = DdReadPixel(row + x * bpp, bpp);
      // The key is compared with the raw stored value, before conversion, and both ends of the
      // range count as keyed. Matching pixels become fully transparent black.
      if (s->has_src_key && v >= s->src_key.dwColorSpaceLowValue &&
          v <= s->src_key.dwColorSpaceHighValue) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      DdPixelToRgba(f, v, palette, o);
    }
  }
}

// A rectangle of zero width or height is not valid.
bool DdRectValid(const RECT& r) { return r.left < r.right && r.top < r.bottom; }

bool DdRectInside(const RECT& r, int width, int height) {
  return DdRectValid(r) && r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}
