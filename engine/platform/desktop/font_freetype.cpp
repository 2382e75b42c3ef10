// The real font service: faces found through fontconfig, rasterised by FreeType.
//
// Choice of face for a request (height h, face name): fontconfig sorts the installed fonts for
// the families (face name, "MisakiGothic", "monospace") with Japanese as the language and h as
// the pixel size; the first font that covers Japanese and is fixed pitch (monospace or dual
// width, i.e. half- and full-width cells) is taken, else the first covering Japanese, else the
// first at all. MisakiGothic, an 8 x 8 dot face, stays crisp at 8 pixels where outline faces
// smear kanji. Each face is sized so that its cell, ascent plus descent, is h pixels, as a GDI
// font of height h. Glyphs are rendered without smoothing, so every drawn pixel has exactly the
// text colour and a surface's colour key stays clean.
//
// Fallback faces draw the characters the chosen face lacks (MisakiGothic has no accented Latin
// letters, for instance). The first of them, for cells of a multiple of 8 pixels, is "Atari"
// (fonts-atarismall), a 4 x 8 dot face with all of Latin-1, drawn on its own pixel grid; then
// the rest of fontconfig's sorted list. A fallback glyph is fitted to the chosen face's cell:
// its capitals stand on the chosen face's capitals' baseline, a glyph that would reach above the
// cell is moved down into it (the marks of accented capitals stay visible), it keeps the chosen
// face's gap at the right of a half-width cell, and it advances by a half or a whole cell, so
// the text stays fixed pitch (a glyph the face gives no advance, a combining mark, keeps its
// place over the character before it).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/platform/font.h"

namespace {

enum : int { FONT_CANDIDATES = 24, FONT_FACES = 4 };

// The Latin-1 face for small cells and the cell height its dots are drawn for.
const char* const LATIN_CELL_FAMILY = "Atari";
enum : int { LATIN_CELL_HEIGHT = 8 };

struct Candidate {
  char file[512];
  int index;
  FcCharSet* charset;  // owned copy, or null
  bool opened;         // tried already as a fallback
  bool pixel_grid;     // drawn unhinted: its outlines are dots on the cell's pixel grid
};

// A rendered glyph kept for the font's life: the status and title panels draw the same few
// characters over and over, and FreeType need not rasterise them again.
struct CachedGlyph {
  uint32_t code;
  bool used;
  FontGlyph glyph;  // its bits point into `bits`
  uint8_t* bits;    // owned copy of the bitmap, or null when it has no pixels
};

// Open addressing over a power-of-two table; filled to three quarters at most, after which
// further glyphs are rendered each time they are asked for.
enum : int { GLYPH_CACHE_SLOTS = 1024, GLYPH_CACHE_LIMIT = GLYPH_CACHE_SLOTS / 4 * 3 };

}  // namespace

struct PlatFont {
  int height;  // cell height in pixels
  char family[64];
  Candidate candidates[FONT_CANDIDATES];  // [0] is the chosen face
  int candidate_count;
  FT_Face faces[FONT_FACES];  // open faces, [0] the chosen one
  int ascent[FONT_FACES];     // baseline below the cell's top, pixels
  int raise[FONT_FACES];      // rows a fallback face's glyphs move up onto the chosen baseline
  int32_t load_flags[FONT_FACES];  // FreeType's, per open face
  int face_count;
  int half_advance;  // the chosen face's half-width cell, pixels
  CachedGlyph* cache;  // GLYPH_CACHE_SLOTS entries, made on the first glyph
  int cached;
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

int32_t LoadFlags(const Candidate& c) {
  return FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | (c.pixel_grid ? FT_LOAD_NO_HINTING : 0);
}

// Where a face's capital H ends, in rows below its baseline (its last row lies on the baseline
// row for 1, just above it for 0); false when the face has no H.
bool CapitalBottom(FT_Face face, int32_t flags, int* bottom) {
  FT_UInt index = FT_Get_Char_Index(face, 'H');
  if (!index || FT_Load_Glyph(face, index, flags) != 0 || !face->glyph->bitmap.rows) return false;
  *bottom = (int)face->glyph->bitmap.rows - face->glyph->bitmap_top;
  return true;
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

bool HasFamily(FcPattern* font, const char* family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; i++)
    if (FcStrCmpIgnoreCase(name, (const FcChar8*)family) == 0) return true;
  return false;
}

void AddCandidate(PlatFont* font, FcPattern* p, bool pixel_grid) {
  FcChar8* file = nullptr;
  int index = 0;
  if (font->candidate_count >= FONT_CANDIDATES ||
      FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
    return;
  FcPatternGetInteger(p, FC_INDEX, 0, &index);
  for (int i = 0; i < font->candidate_count; i++)
    if (font->candidates[i].index == index && !strcmp(font->candidates[i].file, (const char*)file))
      return;  // listed already (the Latin-1 dot face)
  Candidate& c = font->candidates[font->candidate_count++];
  snprintf(c.file, sizeof c.file, "%s", (const char*)file);
  c.index = index;
  c.pixel_grid = pixel_grid;
  FcCharSet* set = nullptr;
  c.charset = FcPatternGetCharSet(p, FC_CHARSET, 0, &set) == FcResultMatch ? FcCharSetCopy(set)
                                                                            : nullptr;
}

// The Latin-1 dot face as the first fallback, when it is installed and the cell fits its dots.
void AddLatinCellFace(PlatFont* font) {
  if (font->height % LATIN_CELL_HEIGHT != 0) return;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, (const FcChar8*)LATIN_CELL_FAMILY);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return;
  if (HasFamily(match, LATIN_CELL_FAMILY) && !HasFamily(match, font->family))
    AddCandidate(font, match, true);
  FcPatternDestroy(match);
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
  // The chosen face first, the Latin-1 dot face next, then the rest in fontconfig's order.
  AddCandidate(font, sorted->fonts[chosen], false);
  FcChar8* family = nullptr;
  if (FcPatternGetString(sorted->fonts[chosen], FC_FAMILY, 0, &family) == FcResultMatch)
    snprintf(font->family, sizeof font->family, "%s", (const char*)family);
  AddLatinCellFace(font);
  for (int i = 0; i < sorted->nfont; i++)
    if (i != chosen) AddCandidate(font, sorted->fonts[i], false);
  FcFontSetDestroy(sorted);

  font->half_advance = height / 2;
  if (font->candidate_count > 0) {
    const Candidate& c = font->candidates[0];
    font->faces[0] = OpenFace(c.file, c.index, height, &font->ascent[0]);
    font->load_flags[0] = LoadFlags(c);
  }
  font->face_count = font->faces[0] ? 1 : 0;
  if (font->face_count) {
    FT_Face face = font->faces[0];
    FT_UInt index = FT_Get_Char_Index(face, 'H');
    if (index && FT_Load_Glyph(face, index, font->load_flags[0]) == 0)
      font->half_advance = (int)((face->glyph->advance.x + 32) >> 6);
  }
  return font;
}

void Release(PlatFont* font) {
  if (!font) return;
  for (int f = 0; f < font->face_count; f++) FT_Done_Face(font->faces[f]);
  if (font->cache)
    for (int i = 0; i < GLYPH_CACHE_SLOTS; i++) free(font->cache[i].bits);
  free(font->cache);
  for (int c = 0; c < font->candidate_count; c++)
    if (font->candidates[c].charset) FcCharSetDestroy(font->candidates[c].charset);
  free(font);
}

const char* Family(const PlatFont* font) { return font ? font->family : ""; }

int Ascent(const PlatFont* font) { return font->face_count ? font->ascent[0] : font->height; }

// Opens a fallback face as the next open face: its capitals lifted (or lowered) so that their
// last row is the chosen face's, when both have an H.
int OpenFallback(PlatFont* font, const Candidate& cand) {
  int a = 0;
  FT_Face face = OpenFace(cand.file, cand.index, font->height, &a);
  if (!face) return -1;
  int f = font->face_count++;
  font->faces[f] = face;
  font->ascent[f] = a;
  font->load_flags[f] = LoadFlags(cand);
  int bottom = 0, chosen_bottom = 0;
  font->raise[f] = CapitalBottom(face, font->load_flags[f], &bottom) &&
                           CapitalBottom(font->faces[0], font->load_flags[0], &chosen_bottom)
                       ? bottom - chosen_bottom
                       : 0;
  return f;
}

// The open face (its slot) and glyph index that draw the code point: the first open face that
// has it, else a newly opened fallback whose character set has it. -1 when no face has it.
int FaceFor(PlatFont* font, uint32_t code, FT_UInt* glyph) {
  for (int f = 0; f < font->face_count; f++)
    if ((*glyph = FT_Get_Char_Index(font->faces[f], code)) != 0) return f;
  if (font->face_count == 0 || font->face_count >= FONT_FACES) return -1;
  for (int c = 1; c < font->candidate_count; c++) {
    Candidate& cand = font->candidates[c];
    if (cand.opened || !cand.charset || !FcCharSetHasChar(cand.charset, code)) continue;
    cand.opened = true;
    int f = OpenFallback(font, cand);
    if (f < 0) continue;
    *glyph = FT_Get_Char_Index(font->faces[f], code);
    return *glyph ? f : -1;
  }
  return -1;
}

// A fallback glyph in the chosen face's cell (see the top of the file).
void FitToCell(const PlatFont* font, int f, FontGlyph* out) {
  out->top += font->raise[f];
  if (out->top > font->ascent[0]) out->top = font->ascent[0];
  if (out->advance == 0) return;  // a combining mark: over the character before it
  int half = font->half_advance > 0 ? font->half_advance : 1;
  int left = out->left > 0 ? out->left : 0;
  out->advance = left + out->width <= half ? half : 2 * half;
  if (left > out->advance - out->width - 1) left = out->advance - out->width - 1;
  out->left = left > 0 ? left : 0;
}

// The cache entry of a code point: the slot that holds it, or the free slot where it would go.
CachedGlyph* CacheSlot(PlatFont* font, uint32_t code) {
  uint32_t i = (code * 2654435761u) >> 22;  // the top 10 bits: GLYPH_CACHE_SLOTS
  for (;; i = (i + 1) & (GLYPH_CACHE_SLOTS - 1)) {
    CachedGlyph* c = &font->cache[i];
    if (!c->used || c->code == code) return c;
  }
}

// Keeps a copy of a rendered glyph; a glyph that cannot be kept is simply rendered again.
void CacheGlyph(PlatFont* font, CachedGlyph* slot, uint32_t code, const FontGlyph& glyph) {
  if (font->cached >= GLYPH_CACHE_LIMIT || glyph.pitch < 0) return;
  size_t size = glyph.bits ? (size_t)glyph.pitch * (size_t)glyph.rows : 0;
  uint8_t* bits = nullptr;
  if (size) {
    bits = (uint8_t*)malloc(size);
    if (!bits) return;
    memcpy(bits, glyph.bits, size);
  }
  slot->code = code;
  slot->used = true;
  slot->glyph = glyph;
  slot->glyph.bits = bits;
  slot->bits = bits;
  font->cached++;
}

int Render(PlatFont* font, uint32_t code, FontGlyph* out, bool* found);

int Glyph(PlatFont* font, uint32_t code, FontGlyph* out) {
  if (!font) return 0;
  if (!font->cache) font->cache = (CachedGlyph*)calloc(GLYPH_CACHE_SLOTS, sizeof(CachedGlyph));
  CachedGlyph* slot = font->cache ? CacheSlot(font, code) : nullptr;
  if (slot && slot->used) {
    *out = slot->glyph;
    return 1;
  }
  bool found = false;
  if (!Render(font, code, out, &found)) return 0;
  // A missing glyph is not kept: a fallback face opened later may still have it.
  if (slot && found) CacheGlyph(font, slot, code, *out);
  return 1;
}

// Renders a code point's glyph with FreeType; *found says whether a face has it (else the
// missing-glyph box was drawn).
int Render(PlatFont* font, uint32_t code, FontGlyph* out, bool* found) {
  FT_UInt index = 0;
  int f = FaceFor(font, code, &index);
  *found = f >= 0;
  if (f < 0) {
    // No face has it: the chosen face's missing-glyph box, as GDI draws its default character.
    if (font->face_count == 0) return 0;
    f = 0;
    index = 0;
  }
  FT_Face face = font->faces[f];
  if (FT_Load_Glyph(face, index, font->load_flags[f]) != 0) return 0;
  const FT_GlyphSlot slot = face->glyph;
  out->bits = slot->bitmap.buffer;
  out->pitch = slot->bitmap.pitch;
  out->width = (int)slot->bitmap.width;
  out->rows = (int)slot->bitmap.rows;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->advance = (int)((slot->advance.x + 32) >> 6);
  out->mono = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if (f > 0) FitToCell(font, f, out);
  return 1;
}

}  // namespace

const FontDriver font_freetype = {"fontconfig+freetype", Create, Release, Family, Ascent, Glyph};
