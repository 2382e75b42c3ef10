// The text module's own view of a font: the chosen face and the fallback faces opened on demand.
#pragma once
#include <cstdint>

struct _FcCharSet;
struct FT_FaceRec_;

enum : int { TEXT_FONT_CANDIDATES = 24, TEXT_FONT_FACES = 4 };

struct TextFontCandidate {
  char file[512];
  int index;
  _FcCharSet* charset;  // owned copy, or null
  bool opened;          // tried already as a fallback
};

struct TextFont {
  int height;  // cell height in pixels
  char family[64];
  TextFontCandidate candidates[TEXT_FONT_CANDIDATES];  // [0] is the chosen face
  int candidate_count;
  FT_FaceRec_* faces[TEXT_FONT_FACES];  // open faces, [0] the chosen one
  int ascent[TEXT_FONT_FACES];          // baseline below the cell's top, pixels
  int face_candidate[TEXT_FONT_FACES];
  int face_count;
};

// The face and glyph that draw the code point (the first open face that has it, else a newly
// opened fallback). 0 when no face has it.
int TextFontGlyph(TextFont* font, uint32_t code, int* glyph, int* ascent, void** face);
