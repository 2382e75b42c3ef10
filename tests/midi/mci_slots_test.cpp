// The MCI driver's slots on the headless sequencer (virtual clock): play to the end and close,
// loop, stop, late and foreign notifications, failures, and the module's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/mci_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"
#include "midi/support/reports.h"

namespace {

std::vector<std::string> shown;
void Collect(const char* text) { shown.push_back(text); }

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MM_MCINOTIFY) MediaNotify(wparam, lparam);
  return 0;
}

class MciSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    shown.clear();
    SetMessageCaption("Orvion", Collect);
    WindowClassDesc desc = {0, TestWindowProc, nullptr, nullptr, "MciTest"};
    ASSERT_TRUE(window_driver->RegisterClass(&desc));
    engine.window = window_driver->CreateWindow(0, "MciTest", "MCI", 0, 0, 0, 100, 100);
    ASSERT_NE(engine.window, nullptr);
    // One second: two half notes at 120 beats per minute.
    smf::Track t;
    t.Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(0, 0, 64, 100).NoteOff(96, 0, 64).End();
    song = dir / "song.mid";
    ASSERT_TRUE(smf::WriteFile(song, smf::File(0, 96, {t})));
    HlClearRecord();
  }
  void TearDown() override {
    MediaTerm();
    if (engine.window) window_driver->DestroyWindow(engine.window);
    engine.window = nullptr;
    testmsg::RestoreReports();
  }

  // Hands every queued message to the window procedure; returns the notifications seen.
  std::vector<std::pair<WPARAM, LPARAM>> Pump() {
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    MSG m;
    while (window_driver->PeekMessage(&m)) {
      if (m.message == MM_MCINOTIFY) seen.push_back({m.wParam, m.lParam});
      window_driver->DispatchMessage(&m);
    }
    return seen;
  }
  void Advance(int ms) {
    HlAdvanceMs((uint64_t)ms);
    Pump();
  }

  // A recorded command of the device, e.g. Cmd("MciStop", id) is "MciStop 3".
  static std::string Cmd(const char* name, DWORD id, const char* rest = "") {
    return std::string(name) + " " + std::to_string(id) + rest;
  }
  int Count(const std::string& line) { return HlCountRecord(line.c_str()); }

  testfiles::TempDir dir;
  std::string song;
};

TEST_F(MciSlotsTest, PlayFileRunsToItsEndAndClosesTheSlot) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  DWORD id = media.media_slots[1].device_id;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(HlCountRecord(("MciOpen type=523 element=" + song + " flags=3200").c_str()), 1);
  EXPECT_EQ(Count(Cmd("MciSet", id, " format=0")), 1);
  EXPECT_EQ(Count(Cmd("MciPlay", id, " flags=5 from=0 to=-")), 1);
  EXPECT_EQ(media.media_slots[1].callback, engine.window);
  EXPECT_EQ(media.media_slots[1].close_when_done, 1);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  Advance(500);
  EXPECT_EQ(MediaPositionMs(1), 500u);
  EXPECT_EQ(MediaStatus(1, MCI_STATUS_LENGTH, -1), 1000u);
  EXPECT_EQ(MediaStatus(1, MCI_STATUS_MODE, -1), (DWORD)MCI_MODE_PLAY);
  Advance(499);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  HlAdvanceMs(1);  // the last note off
  auto seen = Pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(seen[0].second, (LPARAM)id);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
  EXPECT_EQ(MediaPositionMs(1), (DWORD)MEDIA_CLOSED_POSITION);
  EXPECT_EQ(HlMciOpenDevices(), 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MciSlotsTest, LoopRestartsFromTheStartAndKeepsPlaying) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 1), 0u);
  DWORD id = media.media_slots[1].device_id;
  for (int pass = 0; pass < 3; pass++) {
    Advance(1000);
    EXPECT_EQ(MediaIsPlaying(1), 1);
    EXPECT_NE(media.media_slots[1].device_id, 0u);
  }
  EXPECT_EQ(Count(Cmd("MciPlay", id, " flags=5 from=0 to=-")), 4);
  Advance(250);
  EXPECT_EQ(MediaPositionMs(1), 250u);
  EXPECT_EQ(HlCountRecord("MciClose"), 0);
}

TEST_F(MciSlotsTest, NotificationOfAnotherDeviceIsAppliedToSlot0) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  DWORD id = media.media_slots[1].device_id;
  MediaNotify(MCI_NOTIFY_SUCCESSFUL, (LPARAM)(id + 100));
  MediaNotify(MCI_NOTIFY_ABORTED, (LPARAM)(id + 100));
  EXPECT_EQ(MediaIsPlaying(1), 1);
  EXPECT_EQ(media.media_slots[1].device_id, id);
  EXPECT_EQ(HlCountRecord("MciClose"), 0);  // slot 0 is closed: nothing to send
  // A slot 0 that is open is closed by it.
  media.media_slots[0].device_id = 77;
  media.media_slots[0].playing = 1;
  MediaNotify(MCI_NOTIFY_FAILURE, (LPARAM)(id + 100));
  EXPECT_EQ(media.media_slots[0].playing, 0);
  EXPECT_EQ(media.media_slots[0].device_id, 0u);
  EXPECT_EQ(HlCountRecord("MciClose 77"), 1);
  EXPECT_EQ(MediaIsPlaying(1), 1);
}

TEST_F(MciSlotsTest, WindowProcedureForwardsTheNotification) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  HlAdvanceMs(1000);
  MSG m;
  ASSERT_TRUE(window_driver->PeekMessage(&m));
  ASSERT_EQ(m.message, (UINT)MM_MCINOTIFY);
  EXPECT_EQ(EngineWindowProc(m.hwnd, m.message, m.wParam, m.lParam), 0);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
}

TEST_F(MciSlotsTest, ClosingAClosedSlotSendsNothing) {
  EXPECT_EQ(MediaClose(1), 0u);
  EXPECT_EQ(MediaClose(0), 0u);
  EXPECT_EQ(HlCountRecord("Mci"), 0);
  EXPECT_EQ(MediaPositionMs(0), (DWORD)MEDIA_CLOSED_POSITION);
  EXPECT_EQ(MediaIsPlaying(0), 0);
}

// The start-up reset: every slot closed and idle, without a command to a device.
TEST_F(MciSlotsTest, ResetStateClosesTheSlotsWithoutACommand) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 1), 0u);
  ASSERT_EQ(MediaIsPlaying(1), 1);
  HlClearRecord();
  MediaResetState();
  EXPECT_EQ(HlCountRecord("Mci"), 0);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
  EXPECT_EQ(media.media_slots[1].repeat, 0);
  EXPECT_EQ(media.media_slots[1].close_when_done, 0);
  EXPECT_EQ(MediaPositionMs(1), (DWORD)MEDIA_CLOSED_POSITION);
}

TEST_F(MciSlotsTest, TerminateWhilePlayingStopsAndCloses) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 1), 0u);
  DWORD id = media.media_slots[1].device_id;
  Advance(300);
  MediaTerm();
  EXPECT_EQ(Count(Cmd("MciStop", id)), 1);
  EXPECT_EQ(Count(Cmd("MciClose", id)), 1);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(HlMciOpenDevices(), 0);
  // The aborted play's notification comes afterwards and changes nothing.
  auto seen = Pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, (WPARAM)MCI_NOTIFY_ABORTED);
  EXPECT_EQ(HlCountRecord("MciClose"), 1);
  MediaTerm();  // a second time sends nothing
  EXPECT_EQ(HlCountRecord("MciClose"), 1);
}

TEST_F(MciSlotsTest, NextSongSurvivesTheAbortOfThePreviousOne) {
  // The player's way to change songs: close, then play the next file.
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  DWORD first = media.media_slots[1].device_id;
  Advance(300);
  MediaClose(1);
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  DWORD second = media.media_slots[1].device_id;
  EXPECT_NE(second, first);  // a fresh id: the abort of the first cannot hit the second
  auto seen = Pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, (WPARAM)MCI_NOTIFY_ABORTED);
  EXPECT_EQ(seen[0].second, (LPARAM)first);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  EXPECT_EQ(media.media_slots[1].device_id, second);
  Advance(1000);
  EXPECT_EQ(MediaIsPlaying(1), 0);
}

TEST_F(MciSlotsTest, LateSuccessDoesNotRestartAStoppedLoop) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 1), 0u);
  HlAdvanceMs(1000);  // the end is posted but not yet handled
  MediaStop(1);
  Pump();
  EXPECT_EQ(HlCountRecord("MciPlay"), 1);
  EXPECT_EQ(MediaIsPlaying(1), 0);
}

TEST_F(MciSlotsTest, PlayWithoutCloseWhenDoneStaysOpen) {
  ASSERT_EQ(MediaOpen(1, song.c_str()), 0u);
  MediaSetTimeFormat(1, MCI_FORMAT_MILLISECONDS);
  ASSERT_EQ(MediaPlay(1, 250, 750, 0), 0u);
  EXPECT_EQ(Count(Cmd("MciPlay", media.media_slots[1].device_id, " flags=d from=250 to=750")), 1);
  Advance(499);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  EXPECT_GE(MediaPositionMs(1), 740u);  // positions move in ticks of 5.2 ms
  EXPECT_LT(MediaPositionMs(1), 750u);
  Advance(1);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_NE(media.media_slots[1].device_id, 0u);  // open and idle
  EXPECT_EQ(MediaPositionMs(1), 750u);
  EXPECT_EQ(MediaStatus(1, MCI_STATUS_MODE, -1), (DWORD)MCI_MODE_STOP);
  // Out of range: nothing plays.
  EXPECT_EQ(MediaPlay(1, 1500, -1, 0), (MCIERROR)MCIERR_OUTOFRANGE);
  EXPECT_EQ(MediaIsPlaying(1), 0);
}

TEST_F(MciSlotsTest, FilesThatCannotOpen) {
  ASSERT_TRUE(smf::WriteFile(dir / "readme.txt", smf::Bytes({'t', 'e', 'x', 't', '\n'})));
  struct Case {
    std::string file;
    MCIERROR error;
  } cases[] = {
      {dir / "readme.txt", MCIERR_INVALID_FILE},
      {dir / "missing.mid", MCIERR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MediaPlayFile(c.file.c_str(), 0), c.error) << c.file;
    EXPECT_EQ(MediaIsPlaying(1), 0);
    EXPECT_EQ(media.media_slots[1].device_id, 0u);
    EXPECT_EQ(media.media_slots[1].close_when_done, 1);
    EXPECT_EQ(MediaPositionMs(1), (DWORD)MEDIA_CLOSED_POSITION);
  }
  EXPECT_EQ(HlCountRecord("MciPlay"), 0);
  EXPECT_TRUE(shown.empty());  // no message here: the caller decides
  // No synthesizer for the sequencer, and no CD audio device.
  HlFail("MciSynth", 0, 1);
  EXPECT_EQ(MediaPlayFile(song.c_str(), 0), (MCIERROR)MCIERR_SEQ_NOMIDIPRESENT);
  EXPECT_EQ(MediaOpen(0, nullptr), (MCIERROR)MCIERR_DEVICE_NOT_INSTALLED);
  EXPECT_EQ(media.media_slots[0].device_id, 0u);
}

TEST_F(MciSlotsTest, FailedTimeFormatIsReportedAndThePlayGoesOn) {
  HlFail("MciSet", MCIERR_BAD_TIME_FORMAT, 1);
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "DirectX Failed(Media-fmterr) 293(125)\r\n");
  EXPECT_EQ(MediaIsPlaying(1), 1);
  Advance(1000);
  EXPECT_EQ(MediaIsPlaying(1), 0);
}

TEST_F(MciSlotsTest, RefusedPlayIsNotPlaying) {
  HlFail("MciPlay", MCIERR_HARDWARE, 1);
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  EXPECT_EQ(MediaIsPlaying(1), 0);  // no notification will ever come for it
  EXPECT_NE(media.media_slots[1].device_id, 0u);
  // A failed status reads 0.
  HlFail("MciStatus", MCIERR_INVALID_DEVICE_ID, 1);
  EXPECT_EQ(MediaPositionMs(1), 0u);
  EXPECT_EQ(MediaClose(1), 0u);
  EXPECT_EQ(HlMciOpenDevices(), 0);
}

TEST_F(MciSlotsTest, StopAbortsAndTheAbortClosesTheSlot) {
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  Advance(250);
  EXPECT_EQ(MediaStop(1), 0u);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(MediaPositionMs(1), 250u);
  auto seen = Pump();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, (WPARAM)MCI_NOTIFY_ABORTED);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
}

// A seek plays on from the new point: the replaced play's notification leaves the slot playing,
// the end comes at the song's end, and a looping song's next round starts from its start again.
TEST_F(MciSlotsTest, SeekPlaysOnFromTheNewPointToTheEnd) {
  for (int loop : {0, 1}) {
    SCOPED_TRACE(loop);
    ASSERT_EQ(MediaPlayFile(song.c_str(), loop), 0u);
    const DWORD id = media.media_slots[1].device_id;
    Advance(200);
    ASSERT_EQ(MediaSeekMs(1, 700), 0u);
    EXPECT_EQ(Count(Cmd("MciPlay", id, " flags=5 from=700 to=-")), 1);
    auto seen = Pump();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, (WPARAM)MCI_NOTIFY_SUPERSEDED);
    EXPECT_EQ(MediaIsPlaying(1), 1);
    EXPECT_EQ(media.media_slots[1].device_id, id);
    // The sequencer counts in ticks (5.2 ms here): the play starts on the tick at the point.
    EXPECT_GE(MediaPositionMs(1), 695u);
    EXPECT_LE(MediaPositionMs(1), 700u);
    Advance(295);
    EXPECT_EQ(MediaIsPlaying(1), 1);
    EXPECT_GE(MediaPositionMs(1), 980u);
    Advance(10);
    if (loop) {
      // Round two from 0: the same play parameters as the file's first play.
      EXPECT_EQ(MediaIsPlaying(1), 1);
      EXPECT_LE(MediaPositionMs(1), 10u);
      EXPECT_EQ(Count(Cmd("MciPlay", id, " flags=5 from=0 to=-")), 2);  // the file's, the repeat
      MediaClose(1);
      Pump();
    } else {
      EXPECT_EQ(MediaIsPlaying(1), 0);
      EXPECT_EQ(media.media_slots[1].device_id, 0u);
    }
    HlClearRecord();
  }
  // Nothing plays: nothing to seek.
  EXPECT_EQ(MediaSeekMs(1, 100), (MCIERROR)MCIERR_HARDWARE);
  EXPECT_EQ(HlCountRecord("MciPlay"), 0);
}

}  // namespace
