// The text module's record of a font slot (internal to engine/display/text*.cpp).
#pragma once
#include "engine/platform/font.h"

struct TextFont {
  const FontDriver* driver;  // the binding that made the face, which also releases it
  PlatFont* face;            // null when no face was found: the slot draws nothing
  int height;                // cell height in pixels
};
