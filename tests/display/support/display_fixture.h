// The display module started on the headless bindings, for the display and texture tests: the
// engine window with only the display module, messages collected, the call record at hand.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/ddraw_core.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "engine/platform/platform.h"

class DisplayFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // EngineCreateWindow with the display module only; the window, or null when start-up failed.
  HWND Start(uint32_t options, int bpp = 16, int width = 256, int height = 128,
             const char* command_line = "");
  // Recorded lines beginning with prefix, in order.
  std::vector<std::string> Lines(const char* prefix) const;
  HWND window = nullptr;

 public:
  // The messages shown, without their trailing CR LF.
  static std::vector<std::string> messages;
};

// The text ReportDxError shows for a tag and a result.
std::string DxFailed(const char* tag, HRESULT result);
