// Text surfaces and drawing text into their pixels.
#include <cstring>

#include "engine/display/text.h"
#include "engine/display/text_font.h"
#include "engine/display/texture.h"
#include "engine/platform/ddraw_core.h"

namespace {

// Capacity of the code point buffers, which sit on the stack at 4 KB each.
enum { TEXT_MAX_CHARS = 1024 };

// The pixel value of a COLORREF (0x00BBGGRR) in a surface's format.
struct PixelWriter {
  uint8_t* bits;
  LONG pitch;
  // bytes is the size of one pixel, 1 to 4.
  int width, height, bytes;
  DDPIXELFORMAT format;
  PALETTEENTRY palette[256];
  // False leaves palette unset, and Convert then does not search it.
  bool has_palette;

  // Shifting by a negative count is undefined in C++, so a negative shift becomes a right shift.
  static uint32_t Move(uint32_t v, int shift) { return shift >= 0 ? v << shift : v >> -shift; }
  // Gives the shift that brings the top bit of an 8-bit component to the top bit of the mask. For
  // 0xF800, low is 11 and n is 5, giving 8; for 0x001F it is 0 + 5 - 8 = -3.
  static int Shift(uint32_t mask) {
    // Without a set bit the search below would have no end.
    if (!mask) return -8;
    int low = 0;
    while (!(mask & (1u << low))) low++;
    int n = 0;
    while (low + n < 32 && (mask & (1u << (low + n)))) n++;
    return low + n - 8;
  }

  uint32_t Convert(uint32_t colour) const {
    uint32_t r = (uint32_t)colour & 0xFF, g = ((uint32_t)colour >> 8) & 0xFF,
             b = ((uint32_t)colour >> 16) & 0xFF;
    if (format.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) {
      // With no entries to compare, black maps to index 0 and any other colour to 255.
      if (!has_palette) return (r | g | b) ? 255u : 0u;
      int best = 0, best_d = 1 << 30;
      for (int i = 0; i < 256; i++) {
        int dr = palette[i].peRed - (int)r, dg = palette[i].peGreen - (int)g,
            db = palette[i].peBlue - (int)b;
        int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (d < best_d) best = i, best_d = d;
      }
      return (uint32_t)best;
    }
    // Masking drops the bits a narrow field cannot hold: in a 5-6-5 format, COLORREF 0x000000FF
    // gives 0xFF00, cut to 0xF800.
    uint32_t p = (Move(r, Shift(format.dwRBitMask)) & format.dwRBitMask) |
                 (Move(g, Shift(format.dwGBitMask)) & format.dwGBitMask) |
                 (Move(b, Shift(format.dwBBitMask)) & format.dwBBitMask);
    // Opaque like every image pixel; black stays 0, the colour key.
    if (p) p |= format.dwRGBAlphaBitMask;
    return p;
  }

  void Put(int x, int y, uint32_t pixel) {
    // Clipping happens per pixel, so callers may pass positions partly or wholly outside the
    // surface.
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* d = bits + (ptrdiff_t)y * pitch + (ptrdiff_t)x * bytes;
    // Writes byte by byte, low byte first, so a 3-byte pixel leaves its neighbour untouched.
    switch (bytes) {
      case 1: d[0] = (uint8_t)pixel; break;
      case 2: d[0] = (uint8_t)pixel, d[1] = (uint8_t)(pixel >> 8); break;
      case 3: d[0] = (uint8_t)pixel, d[1] = (uint8_t)(pixel >> 8), d[2] = (uint8_t)(pixel >> 16); break;
      default:
        d[0] = (uint8_t)pixel, d[1] = (uint8_t)(pixel >> 8), d[2] = (uint8_t)(pixel >> 16);
        d[3] = (uint8_t)(pixel >> 24);
    }
  }
};

// The surface of a texture number, or null.
IDirectDrawSurface* TextSurface(int texture) {
  return texture >= 0 && texture < TEXTURE_MAX ? textures.texture_surfaces[texture] : nullptr;
}

TextFont* FontIn(int slot) { return slot >= 0 && slot < FONT_SLOTS ? text_state.fonts[slot] : nullptr; }

// Lays out and, with a writer, draws the code points; returns the width advanced. A character
// without a glyph advances half a cell, as the cells of a face that has nothing to draw.
int RunText(TextFont* font, const uint32_t* codes, int count, int x, int y, PixelWriter* writer,
            uint32_t text_pixel, bool opaque, uint32_t background_pixel) {
  // The pen moves the same way with or without a writer, which keeps TextWidth equal to the width
  // drawn.
  int pen = x;
  PlatFont* face = font->face;
  int baseline = face ? font->driver->Ascent(face) : font->height;
  for (int i = 0; i < count; i++) {
    FontGlyph glyph{};
    bool drawn = face && font->driver->Glyph(face, codes[i], &glyph);
    int advance = drawn ? glyph.advance : font->height / 2;
    if (writer) {
      // Each cell is filled just before its own glyph, so an opaque cell covers whatever the
      // previous glyph pushed into it.
      if (opaque)
        for (int yy = 0; yy < font->height; yy++)
          for (int xx = 0; xx < advance; xx++) writer->Put(pen + xx, y + yy, background_pixel);
      if (drawn && glyph.bits) {
        // glyph.top counts upwards from the baseline: with y = 10, baseline 12 and top 9, the
        // first row lands on 13.
        int left = pen + glyph.left, top = y + baseline - glyph.top;
        for (int row = 0; row < glyph.rows; row++) {
          const uint8_t* line = glyph.bits + (ptrdiff_t)row * glyph.pitch;
          for (int col = 0; col < glyph.width; col++) {
            // Mono rows hold 8 pixels per byte, leftmost in the high bit: column 10 is bit 0x20 of
            // byte 1. Otherwise each byte is a level, cut at 128 so that no mixed colours arise.
            bool on = glyph.mono ? (line[col >> 3] & (0x80 >> (col & 7))) : line[col] >= 128;
            if (on) writer->Put(left + col, top + row, text_pixel);
          }
        }
      }
    }
    pen += advance;
  }
  return pen - x;
}

}  // namespace

int CreateTextSurface(int width, int height, DWORD key, DWORD fill_colour) {
  IDirectDrawSurface* surface = CreateImageSurface(nullptr, width, height, width);
  if (!surface) return 0;
  FillSurface(surface, fill_colour, nullptr);
  return RegisterTexture(surface, nullptr, key) ? 1 : 0;
}

int DrawTextPixels(const TextPixels* target, int x, int y, int font_slot, DWORD text_colour,
                   int32_t background_colour, const char* text, TextEncoding encoding) {
  TextFont* font = FontIn(font_slot);
  if (!font || !text || !target->bits) return 0;
  uint32_t codes[TEXT_MAX_CHARS];
  int count = DecodeText(text, strlen(text), encoding, codes, TEXT_MAX_CHARS);
  PixelWriter writer{};
  writer.bits = target->bits;
  writer.pitch = target->pitch;
  writer.width = target->width;
  writer.height = target->height;
  writer.format = target->format;
  // Rounds up to whole bytes, so 15 bits take 2. A count outside 1 to 4 falls back to 4.
  writer.bytes = (int)(target->format.dwRGBBitCount + 7) / 8;
  if (writer.bytes < 1 || writer.bytes > 4) writer.bytes = 4;
  if (target->palette) {
    // Copies all 256 entries, so a shorter palette array must not be passed.
    memcpy(writer.palette, target->palette, sizeof writer.palette);
    writer.has_palette = true;
  }
  // A negative background is converted too, but opaque is then false and the value is not written.
  return RunText(font, codes, count, x, y, &writer, writer.Convert(text_colour),
                 background_colour >= 0, writer.Convert((uint32_t)background_colour));
}

namespace {

// FNV-1a over a call's words and its text.
uint64_t HashWords(uint64_t h, const void* data, size_t size) {
  const uint8_t* p = (const uint8_t*)data;
  for (size_t i = 0; i < size; i++) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

uint64_t TextCallHash(int x, int y, int font_slot, DWORD text_colour, int32_t background_colour,
                      const char* text, TextEncoding encoding) {
  const TextFont* font = FontIn(font_slot);
  const struct {
    int x, y, slot, encoding, height;
    DWORD text_colour;
    int32_t background_colour;
    const void *font, *face;
  } words = {x, y, font_slot, (int)encoding, font ? font->height : 0, text_colour,
             background_colour, font, font ? font->face : nullptr};
  // Covers the five adjacent ints from x to height. The other fields are added singly so that
  // padding bytes stay out of the hash.
  uint64_t h = HashWords(0xCBF29CE484222325ull, &words.x, 5 * sizeof(int));
  h = HashWords(h, &words.text_colour, sizeof words.text_colour);
  h = HashWords(h, &words.background_colour, sizeof words.background_colour);
  // Font, face and height are hashed because a slot can receive another font while its number
  // stays the same.
  h = HashWords(h, &words.font, sizeof words.font);
  h = HashWords(h, &words.face, sizeof words.face);
  return HashWords(h, text, strlen(text) + 1);
}

}  // namespace

int DrawSurfaceTextAs(int texture, int x, int y, int font_slot, DWORD text_colour,
                      int32_t background_colour, const char* text, TextEncoding encoding) {
  IDirectDrawSurface* surface = TextSurface(texture);
  if (!surface || !text || !ddraw_driver) return 1;
  // A non-null surface proves that texture is within the table. There is one entry per texture, so
  // two strings alternating on one surface are both redrawn each time.
  auto& last = text_state.last_text[texture];
  const uint64_t call = TextCallHash(x, y, font_slot, text_colour, background_colour, text, encoding);
  // A zero stamp means nothing is remembered, as in a freshly reset entry.
  if (last.call == call && last.stamp != 0 && last.stamp == DdSurfaceStamp(surface)) return 1;
  DDSURFACEDESC desc = {};
  desc.dwSize = sizeof desc;
  // A failed lock leaves the entry alone, so the next identical call tries again.
  if (ddraw_driver->Lock(surface, nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return 1;
  TextPixels target = {(uint8_t*)desc.lpSurface, desc.lPitch, (int)desc.dwWidth,
                       (int)desc.dwHeight, desc.ddpfPixelFormat, nullptr};
  PALETTEENTRY palette[256];
  if (target.format.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) {
    IDirectDrawPalette* p = nullptr;
    if (ddraw_driver->GetPalette(surface, &p) == DD_OK && p) {
      if (ddraw_driver->GetEntries(p, 0, 0, 256, palette) == DD_OK) target.palette = palette;
      // GetPalette added a reference, which is given back even when the entries could not be read;
      // target.palette then stays null.
      ddraw_driver->Release(p);
    }
  }
  DrawTextPixels(&target, x, y, font_slot, text_colour, background_colour, text, encoding);
  ddraw_driver->Unlock(surface, desc.lpSurface);
  last.call = call;
  // Read after the drawing and the unlock, so that the stamp covers this call's own writes.
  last.stamp = DdSurfaceStamp(surface);
  return 1;
}

int DrawSurfaceText(int texture, int x, int y, int font_slot, DWORD text_colour,
                    int32_t background_colour, const char* text) {
  // Tested here because strlen below needs a real string.
  if (!text) return 1;
  return DrawSurfaceTextAs(texture, x, y, font_slot, text_colour, background_colour, text,
                           DetectTextEncoding(text, strlen(text)));
}

int TextWidth(int font_slot, const char* text, TextEncoding encoding) {
  TextFont* font = FontIn(font_slot);
  if (!font || !text) return 0;
  uint32_t codes[TEXT_MAX_CHARS];
  int count = DecodeText(text, strlen(text), encoding, codes, TEXT_MAX_CHARS);
  // The null writer makes this a pure measurement, with no pixel touched.
  return RunText(font, codes, count, 0, 0, nullptr, 0, false, 0);
}
