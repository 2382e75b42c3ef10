// Font service: finds a face for the text module's font requests and rasterises its glyphs, in
// place of the GDI fonts and text output the engine was written against. The text module lays
// out and colours the glyphs itself (engine/display/text_draw.cpp).
//
// The desktop binding (font_freetype) asks fontconfig for a fixed-pitch face covering Japanese
// and rasterises it with FreeType without smoothing, falling back to further faces for
// characters the chosen one lacks. The headless binding (font_headless) has one built-in face
// with fixed metrics and a box for every visible character, so that text drawn in tests does
// not depend on the fonts a machine has; its calls are recorded and can fail by name.
#pragma once
#include <cstdint>

struct PlatFont;  // a face chosen for one request, with whatever fallbacks the binding keeps

// One rendered glyph, placed against the pen position and the baseline.
struct FontGlyph {
  const uint8_t* bits;  // rows of the bitmap, `pitch` bytes apart; null when it has no pixels
  int pitch;
  int width, rows;  // bitmap size in pixels
  int left;         // the bitmap's left edge, pixels right of the pen
  int top;          // the bitmap's top row, pixels above the baseline
  int advance;      // pen movement in pixels
  int mono;         // 1: one bit a pixel, most significant bit first; 0: one byte a pixel, lit from 128
};

struct FontDriver {
  const char* name;
  // A font for a cell height of `height` pixels (ascent plus descent), fixed pitch, able to draw
  // Shift-JIS text; face_name is a preference. Null when no face can be had.
  PlatFont* (*Create)(int height, const char* face_name);
  void (*Release)(PlatFont* font);
  // The family of the chosen face, for reports ("" when it has none).
  const char* (*Family)(const PlatFont* font);
  // The baseline's distance below the top of the cell, pixels.
  int (*Ascent)(const PlatFont* font);
  // Renders the glyph of a code point into *glyph (its bitmap stays valid until the next call
  // for this font): from the chosen face, else from a fallback face that has it, else the
  // chosen face's missing-glyph box. 1, or 0 when nothing can be rendered.
  int (*Glyph)(PlatFont* font, uint32_t code, FontGlyph* glyph);
};

extern const FontDriver* font_driver;
extern const FontDriver font_freetype;
extern const FontDriver font_headless;
