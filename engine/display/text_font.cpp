// The font table: faces found through fontconfig, rasterised by FreeType.
//
// Choice of face for a request (height h, face name): fontconfig sorts the installed fonts for
// the families (face name, "MisakiGothic", "monospace") with Japanese as the language and h as
// the pixel size; the first font that covers Japanese and is fixed pitch (monospace or dual
// width, i.e. half- and full-width cells) is taken, else the first covering Japanese, else the
// first at all. The same sorted list supplies fallback faces for characters the chosen face
// lacks (MisakiGothic has no accented Latin letters, for instance). Each face is sized so that
// its cell, ascent plus descent, is h pixels, as a GDI font of height h.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/display/text.h"
#include "engine/display/text_font.h"
#include "engine/frame/pool.h"

TextFont* fonts[FONT_SLOTS];
int font_count;

namespace {

FT_Library library;

bool EnsureLibrary() {
  if (!library && FT_Init_FreeType(&library) != 0) library = nullptr;
  return library != nullptr;
}

FT_Face OpenFace(const char* file, int index, int height, int* ascent) {
  FT_Face face = nullptr;
  if (!EnsureLibrary() || FT_New_Face(library, file, index, &face) != 0) return nullptr;
  if (FT_IS_SCALABLE(face)) {
    FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_CELL, 0, (FT_Long)height * 64, 0, 0};
    if (FT_Request_Size(face, &request) != 0) FT_Set_Pixel_Sizes(face, 0, (FT_UInt)height);
  } else if (face->num_fixed_sizes > 0) {
    // A bitmap face: the strike nearest to the height.
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; i++)
      if (abs(face->available_sizes[i].height - height) <
          abs(face->available_sizes[best].height - height))
        best = i;
    FT_Select_Size(face, best);
  }
  *ascent = (int)((face->size->metrics.ascender + 32) >> 6);
  return face;
}

bool CoversJapanese(FcPattern* font) {
  FcLangSet* langs = nullptr;
  return FcPatternGetLangSet(font, FC_LANG, 0, &langs) == FcResultMatch &&
         FcLangSetHasLang(langs, (const FcChar8*)"ja") == FcLangEqual;
}

bool FixedPitch(FcPattern* font) {
  int spacing = FC_PROPORTIONAL;
  return FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_DUAL;
}

}  // namespace

int CreateTextFont(int height, const char* face_name) {
  if (font_count < 0 || font_count >= FONT_SLOTS) return -1;
  int slot = font_count++;
  // The record comes from the pool; when the pool refuses (it has reported) the slot stays
  // taken without a font and draws nothing, like a failed GDI font request.
  TextFont* font = (TextFont*)PoolAllocZeroed(sizeof(TextFont));
  fonts[slot] = font;
  if (!font) return slot;
  font->height = height > 0 ? height : -height;

  if (!FcInit()) return slot;
  FcPattern* pattern = FcPatternCreate();
  if (face_name && *face_name) FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)face_name);
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"MisakiGothic");
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"monospace");
  FcPatternAddString(pattern, FC_LANG, (const FcChar8*)"ja");
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, font->height);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!sorted || sorted->nfont == 0) {
    if (sorted) FcFontSetDestroy(sorted);
    return slot;
  }
  int chosen = -1;
  for (int i = 0; i < sorted->nfont && chosen < 0; i++)
    if (CoversJapanese(sorted->fonts[i]) && FixedPitch(sorted->fonts[i])) chosen = i;
  for (int i = 0; i < sorted->nfont && chosen < 0; i++)
    if (CoversJapanese(sorted->fonts[i])) chosen = i;
  if (chosen < 0) chosen = 0;

  // The chosen face first, then the rest in fontconfig's order as fallbacks.
  font->candidate_count = 0;
  auto add = [&](FcPattern* p) {
    FcChar8* file = nullptr;
    int index = 0;
    if (font->candidate_count >= TEXT_FONT_CANDIDATES ||
        FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
      return;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    TextFontCandidate& c = font->candidates[font->candidate_count++];
    snprintf(c.file, sizeof c.file, "%s", (const char*)file);
    c.index = index;
    FcCharSet* set = nullptr;
    c.charset = FcPatternGetCharSet(p, FC_CHARSET, 0, &set) == FcResultMatch ? FcCharSetCopy(set)
                                                                              : nullptr;
  };
  add(sorted->fonts[chosen]);
  FcChar8* family = nullptr;
  if (FcPatternGetString(sorted->fonts[chosen], FC_FAMILY, 0, &family) == FcResultMatch)
    snprintf(font->family, sizeof font->family, "%s", (const char*)family);
  for (int i = 0; i < sorted->nfont; i++)
    if (i != chosen) add(sorted->fonts[i]);
  FcFontSetDestroy(sorted);

  font->faces[0] = OpenFace(font->candidates[0].file, font->candidates[0].index, font->height,
                            &font->ascent[0]);
  font->face_candidate[0] = 0;
  font->face_count = font->faces[0] ? 1 : 0;
  return slot;
}

void ReleaseFonts(int n) {
  font_count = n;
  if (n < 0 || n >= FONT_SLOTS) return;
  for (int i = n; i < FONT_SLOTS; i++) {
    TextFont* font = fonts[i];
    if (!font) continue;
    for (int f = 0; f < font->face_count; f++) FT_Done_Face(font->faces[f]);
    for (int c = 0; c < font->candidate_count; c++)
      if (font->candidates[c].charset) FcCharSetDestroy(font->candidates[c].charset);
    PoolFree(font);
    fonts[i] = nullptr;
  }
}

const char* TextFontFamily(int slot) {
  if (slot < 0 || slot >= FONT_SLOTS || !fonts[slot]) return "";
  return fonts[slot]->family;
}

int TextFontGlyph(TextFont* font, uint32_t code, int* glyph, int* ascent, void** face_out) {
  // Faces already open, in order.
  for (int f = 0; f < font->face_count; f++) {
    FT_UInt g = FT_Get_Char_Index(font->faces[f], code);
    if (g) {
      *glyph = (int)g;
      *ascent = font->ascent[f];
      *face_out = font->faces[f];
      return 1;
    }
  }
  // A further candidate whose character set has it.
  if (font->face_count >= TEXT_FONT_FACES) return 0;
  for (int c = 1; c < font->candidate_count; c++) {
    TextFontCandidate& cand = font->candidates[c];
    if (cand.opened || !cand.charset || !FcCharSetHasChar(cand.charset, code)) continue;
    cand.opened = true;
    int a = 0;
    FT_Face face = OpenFace(cand.file, cand.index, font->height, &a);
    if (!face) continue;
    int f = font->face_count++;
    font->faces[f] = face;
    font->ascent[f] = a;
    font->face_candidate[f] = c;
    FT_UInt g = FT_Get_Char_Index(face, code);
    if (!g) return 0;
    *glyph = (int)g;
    *ascent = a;
    *face_out = face;
    return 1;
  }
  return 0;
}
