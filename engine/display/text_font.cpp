// The font table: a slot per font request, its face from the font service.
#include "engine/display/text.h"
#include "engine/display/text_font.h"
#include "engine/frame/pool.h"

TextState text_state;

void TextResetState() { text_state = TextState{}; }

int CreateTextFont(int height, const char* face_name) {
  TextState& t = text_state;
  if (t.font_count < 0 || t.font_count >= FONT_SLOTS) return -1;
  int slot = t.font_count++;
  // A font made or released changes what a text draws: no earlier draw counts as done.
  for (auto& last : t.last_text) last = {};
  // The record comes from the pool; when the pool refuses (it has reported) the slot stays
  // taken without a font and draws nothing, like a failed GDI font request.
  TextFont* font = (TextFont*)PoolAllocZeroed(sizeof(TextFont));
  t.fonts[slot] = font;
  if (!font) return slot;
  font->height = height > 0 ? height : -height;
  font->driver = font_driver;
  font->face = font_driver ? font_driver->Create(font->height, face_name) : nullptr;
  return slot;
}

void ReleaseFonts(int n) {
  TextState& t = text_state;
  t.font_count = n;
  for (auto& last : t.last_text) last = {};
  if (n < 0 || n >= FONT_SLOTS) return;
  for (int i = n; i < FONT_SLOTS; i++) {
    TextFont* font = t.fonts[i];
    if (!font) continue;
    if (font->face) font->driver->Release(font->face);
    PoolFree(font);
    t.fonts[i] = nullptr;
  }
}

const char* TextFontFamily(int slot) {
  if (slot < 0 || slot >= FONT_SLOTS || !text_state.fonts[slot]) return "";
  const TextFont* font = text_state.fonts[slot];
  return font->face ? font->driver->Family(font->face) : "";
}
