// Reports a platform thread posts (a recording that stopped) are shown by the UI thread's main
// loop, as every other message, in the order they came.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/posted_reports.h"

namespace {

std::vector<std::string> shown;
void Capture(const char* text) { shown.push_back(text); }

TEST(PostedReports, TheMainLoopShowsWhatAThreadPostedOnceInOrder) {
  char left[512];
  while (PlatTakeReport(left, sizeof left)) {
  }
  EngineClearModules();
  SetMessageCaption("Orvion", Capture);
  shown.clear();
  engine.run_state = 0;
  ResetFrameClock();
  MSG msg{};
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_TRUE(shown.empty());
  std::thread writer([] {
    PlatPostReport("The recording into /tmp/a.wav stopped: No space left on device.");
    PlatPostReport("second");
  });
  writer.join();
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "The recording into /tmp/a.wav stopped: No space left on device.\r\n",
                       "second\r\n"}));
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
