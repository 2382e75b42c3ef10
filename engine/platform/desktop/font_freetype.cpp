// The real font service: faces found through fontconfig, rasterised by FreeType.
//
// Choice of face for a request (height h, face name): fontconfig sorts the installed fonts for
// the families (face name, "MisakiGothic", "monospace") with Japanese as the language and h as
// the pixel size; the first font that covers Japanese and is fixed pitch (monospace or dual
// width, i.e. half- and full-width cells) is taken, else the first covering Japanese, else the
// first at all. MisakiGothic, an 8 x 8 dot face, stays crisp at 8 pixels where outline faces
// smear kanji. The same sorted list supplies fallback faces for characters the chosen face lacks
// (MisakiGothic has no accented Latin letters, for instance). Each face is sized so that its
// cell, ascent plus descent, is h pixels, as a GDI font of height h. Glyphs are rendered without
// smoothing, so every drawn pixel has exactly the text colour and a surface's colour key stays
// clean.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/font.h"

namespace {

enum : int { FONT_CANDIDATES = 24, FONT_FACES = 4 };

struct Candidate {
  char file[512];
  int index;
  FcCharSet* charset;  // owned copy, or null
  bool opened;         // tried already as a fallback
};

}  // namespace

struct PlatFont {
  int height;  // cell height in pixels
  char family[64];
  Candidate candidates[FONT_CANDIDATES];  // [0] is the chosen face
  int candidate_count;
  FT_Face faces[FONT_FACES];  // open faces, [0] the chosen one
  int ascent[FONT_FACES];     // baseline below the cell's top, pixels
  int face_count;
};

namespace {

FT_Library library;  // the process's FreeType instance, made on first use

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

void AddCandidate(PlatFont* font, FcPattern* p) {
  FcChar8* file = nullptr;
  int index = 0;
  if (font->candidate_count >= FONT_CANDIDATES ||
      FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
    return;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  Candidate& c = font->candidates[font->candidate_count++];
  snprintf(c.file, sizeof c.file, "%s", (const char*)file);
  c.index = index;
  FcCharSet* set = nullptr;
  c.charset = FcPatternGetCharSet(p, FC_CHARSET, 0, &set) == FcResultMatch ? FcCharSetCopy(set)
                                                                            : nullptr;
}

PlatFont* Create(int height, const char* face_name) {
  if (!FcInit()) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (face_name && *face_name) FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)face_name);
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"MisakiGothic");
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)"monospace");
  FcPatternAddString(pattern, FC_LANG, (const FcChar8*)"ja");
  FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, height);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
  FcPatternDestroy(pattern);
  if (!sorted || sorted->nfont == 0) {
    if (sorted) FcFontSetDestroy(sorted);
    return nullptr;
  }
  int chosen = -1;
  for (int i = 0; i < sorted->nfont && chosen < 0; i++)
    if (CoversJapanese(sorted->fonts[i]) && FixedPitch(sorted->fonts[i])) chosen = i;
  for (int i = 0; i < sorted->nfont && chosen < 0; i++)
    if (CoversJapanese(sorted->fonts[i])) chosen = i;
  if (chosen < 0) chosen = 0;

  PlatFont* font = (PlatFont*)calloc(1, sizeof(PlatFont));
  if (!font) {
    FcFontSetDestroy(sorted);
    return nullptr;
  }
  font->height = height;
  // The chosen face first, then the rest in fontconfig's order as fallbacks.
  AddCandidate(font, sorted->fonts[chosen]);
  FcChar8* family = nullptr;
  if (FcPatternGetString(sorted->fonts[chosen], FC_FAMILY, 0, &family) == FcResultMatch)
    snprintf(font->family, sizeof font->family, "%s", (const char*)family);
  for (int i = 0; i < sorted->nfont; i++)
    if (i != chosen) AddCandidate(font, sorted->fonts[i]);
  FcFontSetDestroy(sorted);

  if (font->candidate_count > 0)
    font->faces[0] = OpenFace(font->candidates[0].file, font->candidates[0].index, height,
                              &font->ascent[0]);
  font->face_count = font->faces[0] ? 1 : 0;
  return font;
}

void Release(PlatFont* font) {
  if (!font) return;
  for (int f = 0; f < font->face_count; f++) FT_Done_Face(font->faces[f]);
  for (int c = 0; c < font->candidate_count; c++)
    if (font->candidates[c].charset) FcCharSetDestroy(font->candidates[c].charset);
  free(font);
}

const char* Family(const PlatFont* font) { return font ? font->family : ""; }

int Ascent(const PlatFont* font) { return font->face_count ? font->ascent[0] : font->height; }

// The face and glyph index that draw the code point: the first open face that has it, else a
// newly opened fallback whose character set has it. Null when no face has it.
FT_Face FaceFor(PlatFont* font, uint32_t code, FT_UInt* glyph) {
  for (int f = 0; f < font->face_count; f++)
    if ((*glyph = FT_Get_Char_Index(font->faces[f], code)) != 0) return font->faces[f];
  if (font->face_count >= FONT_FACES) return nullptr;
  for (int c = 1; c < font->candidate_count; c++) {
    Candidate& cand = font->candidates[c];
    if (cand.opened || !cand.charset || !FcCharSetHasChar(cand.charset, code)) continue;
    cand.opened = true;
    int a = 0;
    FT_Face face = OpenFace(cand.file, cand.index, font->height, &a);
    if (!face) continue;
    int f = font->face_count++;
    font->faces[f] = face;
    font->ascent[f] = a;
    *glyph = FT_Get_Char_Index(face, code);
    return *glyph ? face : nullptr;
  }
  return nullptr;
}

int Glyph(PlatFont* font, uint32_t code, FontGlyph* out) {
  if (!font) return 0;
  FT_UInt index = 0;
  FT_Face face = FaceFor(font, code, &index);
  if (!face) {
    // No face has it: the chosen face's missing-glyph box, as GDI draws its default character.
    if (font->face_count == 0) return 0;
    face = font->faces[0];
    index = 0;
  }
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return 0;
  const FT_GlyphSlot slot = face->glyph;
  out->bits = slot->bitmap.buffer;
  out->pitch = slot->bitmap.pitch;
  out->width = (int)slot->bitmap.width;
  out->rows = (int)slot->bitmap.rows;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->advance = (int)((slot->advance.x + 32) >> 6);
  out->mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  return 1;
}

}  // namespace

const FontDriver font_freetype = {"fontconfig+freetype", Create, Release, Family, Ascent, Glyph};
