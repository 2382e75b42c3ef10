// Text and the frame-rate overlay: a table of 16 fonts, colour-keyed text surfaces in the
// texture tables, strings drawn into their pixels, and the frame rate drawn as "%3d.%02d fps"
// in the top-left corner of every frame.
//
// Fonts are found through fontconfig: a fixed-pitch face covering Japanese for the requested
// cell height (MisakiGothic, an 8 x 8 dot face, where it is installed; it stays crisp at 8
// pixels where outline faces smear kanji), with further faces for characters the first one
// lacks. Glyphs are rasterised by FreeType without smoothing, so every drawn pixel has exactly
// the text colour and the surface's colour key stays clean.
//
// Text bytes: the engine's strings are code page 932 (Shift-JIS); file names and song titles
// from elsewhere may be UTF-8 or Latin-1. The encoding is decided per string (text_encoding.h)
// unless the caller names it.
#pragma once
#include <cstdint>

#include "engine/display/text_encoding.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/wintypes.h"

enum : int { FONT_SLOTS = 16 };

struct TextFont;  // a loaded face with its fallbacks (text_font.cpp)

extern TextFont* fonts[FONT_SLOTS];  // null for a free slot
extern int font_count;               // the next font slot

// Frame-rate overlay state. The overlay always uses font slot 0 and texture number 0.
extern int32_t fps_width, fps_height;
extern int fps_countdown;  // frames until the next text update
extern int last_fps;       // the value drawn last

// A font of `height` pixels cell height (ascent plus descent), fixed pitch, able to draw
// Shift-JIS text; face_name is a preference. Returns the slot, or -1 when all 16 are taken.
// A font that cannot be found still takes its slot (it draws nothing), as a failed GDI font
// request would.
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
