// Text and the frame-rate overlay: a table of 16 fonts, colour-keyed text surfaces in the
// texture tables, strings drawn into their pixels, and the frame rate drawn as "%3d.%02d fps"
// in the top-left corner of every frame.
//
// Faces and glyphs come from the font service (engine/platform/font.h); this module lays the
// glyphs out, fills the cells of an opaque background and puts every lit pixel in the text
// colour, so the surface's colour key stays clean.
//
// Text bytes: the engine's strings are code page 932 (Shift-JIS); file names and song titles
// from elsewhere may be UTF-8 or Latin-1. The reading is decided per string by the platform
// layer's one rule (engine/platform/text_codec.h) unless the caller names it.
#pragma once
#include <cstdint>

#include "engine/display/texture.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/wintypes.h"

enum : int { FONT_SLOTS = 16 };

struct TextFont;  // a slot's font: the face the font service gave, and its height (text_font.h)

// The module's state; TextResetState restores the start values (no fonts, overlay at rest).
struct TextState {
  TextFont* fonts[FONT_SLOTS];  // null for a free slot
  int font_count;               // the next font slot
  // Frame-rate overlay. The overlay always uses font slot 0 and texture number 0.
  int32_t fps_width, fps_height;  // the text area
  int fps_countdown;              // frames until the next text update
  int last_fps;                   // the value drawn last
  // Per texture number, the last text drawn into its surface (a hash of the call) and the
  // surface's stamp right after: the same text drawn again over an untouched surface would
  // change no pixel, so it is not drawn (the panels redraw their lines every frame).
  struct {
    uint64_t call, stamp;
  } last_text[TEXTURE_MAX];
};
extern TextState text_state;

// Every field back to its start value. Fonts still present are forgotten, not released: the
// display's teardown releases them (ReleaseFonts(0)).
void TextResetState();

// A font of `height` pixels cell height (ascent plus descent), fixed pitch, able to draw
// Shift-JIS text; face_name is a preference. Returns the slot, or -1 when all 16 are taken.
// A font whose face cannot be found still takes its slot (it draws nothing but its cells), as a
// failed GDI font request would.
int CreateTextFont(int height, const char* face_name);
// font_count = n; releases the fonts of slots n to 15.
void ReleaseFonts(int n);
// The family the font in a slot was made from ("" when none), for reports.
const char* TextFontFamily(int slot);

// A sprite-kind surface of width x height filled with fill_colour (in the surface's pixel
// format), registered with the colour-key flags `key` as the next texture number. 1 or 0.
int CreateTextSurface(int width, int height, DWORD key, DWORD fill_colour);
// Draws the NUL-terminated text with its cell's top-left corner at (x, y) of texture
// number `texture`. Colours are COLORREF (0x00BBGGRR); a negative background leaves the pixels
// between the glyphs alone, any other fills the text's cells first. Not clipped or wrapped
// beyond the surface's edges. Returns 1 (nothing is drawn when the surface cannot be locked).
int DrawSurfaceText(int texture, int x, int y, int font, DWORD text_colour,
                    int32_t background_colour, const char* text);
// The same with the encoding decided by the caller (lines cut from a longer text).
int DrawSurfaceTextAs(int texture, int x, int y, int font, DWORD text_colour,
                      int32_t background_colour, const char* text, TextEncoding encoding);
// Width in pixels that DrawSurfaceTextAs would advance over the text.
int TextWidth(int font, const char* text, TextEncoding encoding);

// The drawing step itself, on pixel memory in the given format (palette: 256 entries for a
// palettised format, or null). Returns the width advanced.
struct TextPixels {
  uint8_t* bits;
  LONG pitch;
  int width, height;
  DDPIXELFORMAT format;
  const PALETTEENTRY* palette;
};
int DrawTextPixels(const TextPixels* target, int x, int y, int font, DWORD text_colour,
                   int32_t background_colour, const char* text, TextEncoding encoding);

// Frames per second x 100 since the frame clock's last reset.
int FrameRate();
// Prepares the overlay (font 0, texture 0 of width x height) and installs FpsOverlayHook as
// the post-scene hook.
void SetupFpsOverlay(int width, int height);
void UpdateFpsText(int x, int y);
void BlitFpsText(int width, int height);
void FpsOverlayHook();
