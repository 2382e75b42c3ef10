// The current surface kind of the texture module (internal to engine/display/texture*.cpp).
#pragma once
#include "engine/platform/ddraw.h"

// The description the next surfaces use: sprite_format for the sprite kind, else
// texture_format.
const DDSURFACEDESC& TextureKindDesc();
bool TextureKindIsSprite();
bool TextureKindPalettized();
