// The loop of a song on the MCI driver, on the headless sequencer (virtual clock): the song goes
// back from its loop end to its loop start as often as armed, then plays on to its end; a seek
// keeps what is left of the count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"
#include "midi/support/reports.h"

namespace {

// Positions are whole ticks: a tick lasts 5.2 ms in the songs here.
const double kTickMs = 6;

LRESULT TestWindowProc(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MM_MCINOTIFY) MediaNotify(wparam, lparam);
  return 0;
}

class MciLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    WindowClassDesc desc = {0, TestWindowProc, nullptr, nullptr, "MciLoop"};
    ASSERT_TRUE(window_driver->RegisterClass(&desc));
    engine.window = window_driver->CreateWindow(0, "MciLoop", "MCI", 0, 0, 0, 100, 100);
    ASSERT_NE(engine.window, nullptr);
  }
  void TearDown() override {
    MediaTerm();
    if (engine.window) window_driver->DestroyWindow(engine.window);
    engine.window = nullptr;
    testmsg::RestoreReports();
  }

  // Quarter notes at 120 beats per minute (96 ticks, 500 ms each), controller 111 after the
  // first: the marker game soundtracks put at their loop start.
  std::string WriteSong(int notes) {
    smf::Track t;
    t.Program(0, 0, 0);
    for (int i = 0; i < notes; i++) {
      if (i == 1) t.Controller(0, 0, 111, 0);
      t.NoteOn(0, 0, 60 + i, 100).NoteOff(96, 0, 60 + i);
    }
    t.End();
    std::string path = dir / ("song" + std::to_string(notes) + ".mid");
    EXPECT_TRUE(smf::WriteFile(path, smf::File(0, 96, {t})));
    return path;
  }

  std::vector<WPARAM> Advance(int ms) {
    HlAdvanceMs((uint64_t)ms);
    std::vector<WPARAM> seen;
    MSG m;
    while (window_driver->PeekMessage(&m)) {
      if (m.message == MM_MCINOTIFY) seen.push_back(m.wParam);
      window_driver->DispatchMessage(&m);
    }
    return seen;
  }

  int Loops(DWORD id) {
    int n = 0;
    const std::string prefix = "MciLoop " + std::to_string(id) + " ";
    for (const std::string& line : HlRecordLines()) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  testfiles::TempDir dir;
};

TEST_F(MciLoopTest, GoesRoundAsOftenAsArmedThenPlaysToTheEnd) {
  struct Case {
    const char* name;
    int notes;
    DWORD start, end;
    int count;
    int end_ms;  // when the play ends
    int loops;
    int probe_ms, probe_position;  // the song's position at a time within the play
  };
  const Case cases[] = {
      {"to the end of track, twice", 2, 96, 192, 2, 2000, 2, 1250, 750},
      {"end marker before the end, once", 4, 96, 192, 1, 2500, 1, 1200, 700},
      {"from the start", 2, 0, 192, 1, 2000, 1, 1100, 100},
      {"count 0", 2, 96, 192, 0, 1000, 0, 750, 750},
      {"no room between the marks", 2, 192, 192, 2, 1000, 0, 750, 750},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaArmLoop(c.start, c.end, c.count);
    ASSERT_EQ(MediaPlayFile(WriteSong(c.notes).c_str(), 0), 0u);
    const DWORD id = media.media_slots[MEDIA_SLOT_SEQUENCER].device_id;
    EXPECT_EQ(Advance(c.probe_ms).size(), 0u);
    EXPECT_NEAR(MediaPositionMs(MEDIA_SLOT_SEQUENCER), c.probe_position, kTickMs);
    EXPECT_EQ(Advance(c.end_ms - 1 - c.probe_ms).size(), 0u);
    EXPECT_EQ(MediaIsPlaying(MEDIA_SLOT_SEQUENCER), 1);
    EXPECT_EQ(Advance(1), std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL});
    EXPECT_EQ(MediaIsPlaying(MEDIA_SLOT_SEQUENCER), 0);
    EXPECT_EQ(Loops(id), c.loops);
    // The loop was the song's alone: the next one plays through.
    ASSERT_EQ(MediaPlayFile(WriteSong(2).c_str(), 0), 0u);
    Advance(1000);
    EXPECT_EQ(MediaIsPlaying(MEDIA_SLOT_SEQUENCER), 0);
    EXPECT_EQ(Loops(media.media_slots[MEDIA_SLOT_SEQUENCER].device_id), 0);
    HlClearRecord();
  }
}

TEST_F(MciLoopTest, WithoutACountItLoopsForAsLongAsItPlays) {
  MediaArmLoop(96, 192, -1);
  ASSERT_EQ(MediaPlayFile(WriteSong(2).c_str(), 0), 0u);
  const DWORD id = media.media_slots[MEDIA_SLOT_SEQUENCER].device_id;
  for (int step = 0; step < 97; step++) EXPECT_EQ(Advance(100).size(), 0u);  // 9.7 s
  EXPECT_EQ(MediaIsPlaying(MEDIA_SLOT_SEQUENCER), 1);
  EXPECT_EQ(Loops(id), 18);  // at 1.0, 1.5, ... 9.5 s
  EXPECT_NEAR(MediaPositionMs(MEDIA_SLOT_SEQUENCER), 700, kTickMs);
  // A single long step goes round as many times, landing where the play would be.
  HlAdvanceMs(2000);
  EXPECT_EQ(Loops(id), 22);
  EXPECT_NEAR(MediaPositionMs(MEDIA_SLOT_SEQUENCER), 700, kTickMs);
  EXPECT_EQ(MediaClose(MEDIA_SLOT_SEQUENCER), 0u);
}

TEST_F(MciLoopTest, ASeekKeepsWhatIsLeftOfTheCount) {
  // Back before the loop end after one round: one round more, then the end.
  MediaArmLoop(96, 192, 2);
  ASSERT_EQ(MediaPlayFile(WriteSong(2).c_str(), 0), 0u);
  DWORD id = media.media_slots[MEDIA_SLOT_SEQUENCER].device_id;
  Advance(1200);
  ASSERT_EQ(Loops(id), 1);
  ASSERT_EQ(MediaSeekMs(MEDIA_SLOT_SEQUENCER, 125), 0u);  // tick 24
  Advance(1);  // the replaced play's notification
  EXPECT_NEAR(MediaPositionMs(MEDIA_SLOT_SEQUENCER), 126, kTickMs);
  EXPECT_EQ(Advance(1373).size(), 0u);  // 875 ms to the loop end, a round of 500 less 1
  EXPECT_EQ(Loops(id), 2);
  EXPECT_EQ(Advance(1), std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL});
  EXPECT_EQ(Loops(id), 2);

  // Past the loop end: no round, the song plays on to its end.
  MediaArmLoop(96, 192, 2);
  ASSERT_EQ(MediaPlayFile(WriteSong(4).c_str(), 0), 0u);
  id = media.media_slots[MEDIA_SLOT_SEQUENCER].device_id;
  Advance(300);
  ASSERT_EQ(MediaSeekMs(MEDIA_SLOT_SEQUENCER, 1250), 0u);  // tick 240
  Advance(1);
  EXPECT_EQ(Advance(748).size(), 0u);
  EXPECT_EQ(Advance(1), std::vector<WPARAM>{MCI_NOTIFY_SUCCESSFUL});
  EXPECT_EQ(Loops(id), 0);
}

}  // namespace
