// What scene objects, rendering, materials and the image loader use of the display module: the
// device and surfaces it created, InitDesc, and the texture tables.
#pragma once
#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"

constexpr int TEXTURE_SLOTS = TEXTURE_MAX;
