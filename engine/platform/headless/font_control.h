// Control panel of the headless font service, for tests. Its one face has fixed metrics for a
// cell height h: half-width characters advance (h + 1) / 2 pixels, wide characters (CJK, kana,
// full-width forms: the double-byte characters of Shift-JIS text) twice that, and the baseline
// lies h - h / 8 pixels below the top of the cell (7 of 8). Every visible character is the
// outline of a box one pixel narrower than its cell, from the top of the cell down to the
// baseline, drawn as a one-bit bitmap; spaces and control characters have no pixels.
//
// Calls are recorded ("CreateFont 8 Arial", "ReleaseFont") and fail through HlFail with their
// names: CreateFont (no face found), FontGlyph (nothing rendered). Glyphs are too many for the
// call record: the code points rendered are kept here instead, the latest ones (between
// HL_FONT_GLYPHS / 2 and HL_FONT_GLYPHS of them once that many have been rendered); a test
// clears the list before the drawing it looks at.
#pragma once
#include <cstdint>
#include <vector>

enum : int { HL_FONT_GLYPHS = 4096 };

std::vector<uint32_t> HlFontGlyphs();
void HlFontClearGlyphs();
