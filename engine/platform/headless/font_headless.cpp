// The headless font service: one built-in fixed-pitch face of box glyphs (font_control.h).
#include <mutex>
#include <vector>

#include "engine/platform/font.h"
#include "engine/platform/headless/font_control.h"
#include "engine/platform/headless/hl_control.h"

// Makes fonts from a cell height alone and draws their characters as one-bit boxes. Callers come
// in through the driver table at the end: creating a font fixes its metrics, and a glyph request
// is measured from them and drawn into a buffer inside the font. Requested code points also go to
// one list shared by all fonts, under its own lock, which tests read and HlReset empties.
struct PlatFont {
  int height;
  int narrow;  // advance of a half-width character
  int ascent;
  // FontGlyph::bits points in here, so that pointer holds only until the font draws another glyph
  // or is released.
  std::vector<uint8_t> bits;  // the last glyph's bitmap
};

namespace {

struct GlyphLog {
  std::mutex lock;
  std::vector<uint32_t> codes;
};

GlyphLog& Log() {
  static GlyphLog log;
  return log;
}

void Reset() { HlFontClearGlyphs(); }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

// Wide (full-width) characters by their code point, as East Asian text lays them out.
bool IsWide(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsBlank(uint32_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0x3000; }

PlatFont* Create(int height, const char* face_name) {
  HlRecord("CreateFont %d %s", height, face_name ? face_name : "");
  int64_t r;
  // The injected failure is asked for first, so a call with a bad height uses it up too.
  if (HlShouldFail("CreateFont", &r) || height <= 0) return nullptr;
  PlatFont* font = new PlatFont;
  font->height = height;
  font->narrow = (height + 1) / 2;
  font->ascent = height - height / 8;
  return font;
}

void Release(PlatFont* font) {
  if (!font) return;
  HlRecord("ReleaseFont");
  delete font;
}

const char* Family(const PlatFont* font) { return font ? "Headless Fixed" : ""; }

int Ascent(const PlatFont* font) { return font->ascent; }

int Glyph(PlatFont* font, uint32_t code, FontGlyph* out) {
  {
    GlyphLog& log = Log();
    std::lock_guard<std::mutex> g(log.lock);
    // Bounded: the older half goes when it is full.
    if (log.codes.size() >= (size_t)HL_FONT_GLYPHS)
      log.codes.erase(log.codes.begin(), log.codes.begin() + HL_FONT_GLYPHS / 2);
    // Logged before the font and failure checks, so a request that fails is listed as well. A full
    // list of 4096 drops to 2048 and then holds 2049.
    log.codes.push_back(code);
  }
  int64_t r;
  if (!font || HlShouldFail("FontGlyph", &r)) return 0;
  const int advance = IsWide(code) ? 2 * font->narrow : font->narrow;
  *out = FontGlyph{nullptr, 0, 0, 0, 0, font->ascent, advance, 1};
  // A blank still advances: U+3000 in a 16-pixel cell moves 16. An advance of 1 (half-width,
  // height 1 or 2) leaves the box no column.
  if (IsBlank(code) || advance < 2 || font->ascent < 1) return 1;
  // The box's outline: columns 0 to width - 1, rows 0 to ascent - 1 of the cell.
  const int width = advance - 1, rows = font->ascent, pitch = (width + 7) / 8;
  font->bits.assign((size_t)(pitch * rows), 0);
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < width; x++)
      if (y == 0 || y == rows - 1 || x == 0 || x == width - 1)
        font->bits[(size_t)(y * pitch + x / 8)] |= (uint8_t)(0x80 >> (x % 8));
  out->bits = font->bits.data();
  out->pitch = pitch;
  out->width = width;
  out->rows = rows;
  return 1;
}

}  // namespace

std::vector<uint32_t> HlFontGlyphs() {
  GlyphLog& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  return log.codes;
}

void HlFontClearGlyphs() {
  GlyphLog& log = Log();
  std::lock_guard<std::mutex> g(log.lock);
  log.codes.clear();
}

const FontDriver font_headless = {"headless", Create, Release, Family, Ascent, Glyph};
