// A display brought up on the headless bindings for the rendering tests: the engine window with
// the display module, the scene set up as the player does, messages collected, and a spy on
// the DirectDraw blits (with both rectangles, which the call record does not keep).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/display_links.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/d3d_core.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "engine/platform/platform.h"

// Start() may fail; that ends the test (a helper's ASSERT only returns from the helper).
#define HL_DISPLAY_START(...)                                \
  do {                                            \
    Start(__VA_ARGS__);                           \
    if (HasFatalFailure() || IsSkipped()) return; \
  } while (0)

struct SpyBlt {
  IDirectDrawSurface* dest;
  IDirectDrawSurface* source;
  RECT dest_rect, source_rect;
  bool has_dest_rect, has_source_rect;
  DWORD flags;
};

class HeadlessDisplay : public ::testing::Test {
 protected:
  // Starts the engine with the display module; scene = also SceneSetup as the player calls it.
  void Start(uint32_t options, bool scene = true);
  void TearDown() override;

  // Recorded lines beginning with prefix, in order.
  std::vector<std::string> Lines(const char* prefix) const;
  // The whole record from the first line beginning with prefix on (empty: none).
  std::vector<std::string> From(const char* prefix) const;

  static std::vector<std::string> messages;
  static std::vector<SpyBlt> blts;
  static DDrawDriver spy;
  HWND window = nullptr;
};

// A cube of 24 vertices (4 per face, normals outwards) and 12 triangles, clockwise seen from
// outside, of half-size h; texture coordinates 0..1 on each face.
void BuildTestCube(float h, D3DVERTEX (&vertices)[24], uint16_t (&indices)[36]);
