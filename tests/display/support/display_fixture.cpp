/*
 * Brings up the display module on the headless bindings for a test and gathers the message text it
 * shows, so the test can compare both calls and messages.
 */
#include "display/support/display_fixture.h"

#include <cstdio>
#include <cstring>

std::vector<std::string> DisplayFixture::messages;

// The callback is a plain function with no fixture object to reach, so the list it fills is static
// and SetUp empties it for each test.
static void Collect(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  DisplayFixture::messages.push_back(s);
}

void DisplayFixture::SetUp() {
  PlatformUseHeadless();
  HlReset();
  HlDdReset();
  messages.clear();
  SetMessageCaption("test", Collect);
}

void DisplayFixture::TearDown() {
  if (engine.window) TerminateModules();
}

HWND DisplayFixture::Start(uint32_t options, int bpp, int width, int height, const char* command_line) {
  window = EngineCreateWindow(nullptr, command_line, options, width, height, bpp, "VekMidi", "test",
                              1u << MOD_DISPLAY);
  return window;
}

std::vector<std::string> DisplayFixture::Lines(const char* prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : HlRecordLines())
    if (line.compare(0, strlen(prefix), prefix) == 0) out.push_back(line);
  return out;
}

std::string DxFailed(const char* tag, HRESULT result) {
  char buf[128];
  // The same bits print twice: -1 gives "-1(ffffffff)".
  snprintf(buf, sizeof buf, "DirectX Failed(%s) %d(%x)", tag, (int)result, (unsigned)result);
  return buf;
}
