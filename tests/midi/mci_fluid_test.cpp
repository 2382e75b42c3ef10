// The real MCI sequencer: FluidSynth's player on its own synthesizer, rendering into a WAV file
// through the audio options, with the end notified as MM_MCINOTIFY. The window queue is the
// headless one, read in real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/mci_driver.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/mci.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "midi/support/real_time.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"
#include "midi/support/reports.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

LRESULT TestWindowProc(HWND, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == MM_MCINOTIFY) MediaNotify(wparam, lparam);
  return 0;
}

class MciFluidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    mci_driver = &mci_fluidsynth;
    wav = dir / "out.wav";
    PlatSetAudioOptions(kSoundFont, wav.c_str());
    WindowClassDesc desc = {0, TestWindowProc, nullptr, nullptr, "MciFluid"};
    ASSERT_TRUE(window_driver->RegisterClass(&desc));
    engine.window = window_driver->CreateWindow(0, "MciFluid", "MCI", 0, 0, 0, 100, 100);
    ASSERT_NE(engine.window, nullptr);
  }
  void TearDown() override {
    MediaTerm();
    if (engine.window) window_driver->DestroyWindow(engine.window);
    engine.window = nullptr;
    mci_driver = &mci_headless;
    PlatSetAudioOptions("", "");
    testmsg::RestoreReports();
  }

  // A song of two half notes at 120 beats per minute, `quarters` beats long in all.
  std::string WriteSong(const char* name, int half_notes) {
    smf::Track t;
    t.Program(0, 0, 0);
    for (int i = 0; i < half_notes; i++) t.NoteOn(0, 0, 60 + 4 * i, 110).NoteOff(96, 0, 60 + 4 * i);
    t.End();
    std::string path = dir / name;
    EXPECT_TRUE(smf::WriteFile(path, smf::File(0, 96, {t})));
    return path;
  }

  // Waits for the next MM_MCINOTIFY, hands it to the window procedure, and returns its code
  // and when it was seen; code 0 after the timeout.
  WPARAM WaitNotify(Clock::time_point* when, int timeout_ms = 3000) {
    Clock::time_point limit = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < limit) {
      MSG m;
      while (window_driver->PeekMessage(&m)) {
        if (m.message != MM_MCINOTIFY) continue;
        *when = Clock::now();
        window_driver->DispatchMessage(&m);
        return m.wParam;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }

  static long Ms(Clock::time_point a, Clock::time_point b) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
  }

  testfiles::TempDir dir;
  std::string wav;
};

// Peak of the 16-bit samples of a WAV file between two times.
int Peak(const std::vector<uint8_t>& wav, double from_s, double to_s) {
  int peak = 0;
  size_t first = 44 + (size_t)(from_s * 44100) * 4, last = 44 + (size_t)(to_s * 44100) * 4;
  for (size_t i = first; i + 1 < wav.size() && i < last; i += 2) {
    int v = (int16_t)(wav[i] | wav[i + 1] << 8);
    peak = std::max(peak, std::abs(v));
  }
  return peak;
}

TEST_F(MciFluidTest, PlaysTheSongIntoTheWavAndNotifiesItsEnd) {
  std::string song = WriteSong("two.mid", 2);  // last event at 1000 ms
  const Clock::time_point before = Clock::now();
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  Clock::time_point start = Clock::now();
  EXPECT_EQ(MediaIsPlaying(1), 1);
  // The position follows the play on the clock: it passes 400 ms, and is never ahead of the
  // time since the play began.
  DWORD middle = 0;
  ASSERT_TRUE(realtime::WaitFor([&] { return (middle = MediaPositionMs(1)) > 400; }));
  EXPECT_LE((long)middle, Ms(before, Clock::now()));
  EXPECT_NE(media.media_slots[1].device_id, 0u);  // the position of the open song, not of a closed slot
  Clock::time_point end;
  ASSERT_EQ(WaitNotify(&end), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  long elapsed = Ms(start, end);
  EXPECT_GE(elapsed, 990);
  EXPECT_LE(elapsed, 1100) << "the end came " << elapsed - 1000 << " ms after the last event";
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
  EXPECT_EQ(MediaPositionMs(1), (DWORD)MEDIA_CLOSED_POSITION);

  MediaTerm();  // closes the synthesizer: the WAV file is complete
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  ASSERT_GT(bytes.size(), 44u + 44100u * 4u);  // at least the second of the song
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
  EXPECT_GT(Peak(bytes, 0.1, 0.45), 300) << "first note";
  EXPECT_GT(Peak(bytes, 0.6, 0.95), 300) << "second note";
}

// A song whose second half note follows controller 111 goes back to it twice on FluidSynth's
// player, sounding each time, then ends: three rounds of the loop after the intro.
TEST_F(MciFluidTest, ALoopMarkedWithController111GoesRoundTwiceThenEnds) {
  smf::Track t;
  t.Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(96, 0, 60);
  t.Controller(0, 0, 111, 0).NoteOn(0, 0, 67, 110).NoteOff(96, 0, 67).End();
  const std::string song = dir / "loop.mid";
  ASSERT_TRUE(smf::WriteFile(song, smf::File(0, 96, {t})));
  MediaArmLoop(96, 192, 2);  // the loop start and the song's End of Track
  ASSERT_EQ(MediaPlayFile(song.c_str(), 0), 0u);
  const Clock::time_point start = Clock::now();
  // The position passes the song's end of 1000 ms only by going back, never beyond it.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(realtime::WaitFor([] { return MediaPositionMs(1) > 850; }));
    ASSERT_TRUE(realtime::WaitFor([] { return MediaPositionMs(1) < 700; }));
    EXPECT_EQ(MediaIsPlaying(1), 1);
  }
  Clock::time_point end;
  ASSERT_EQ(WaitNotify(&end), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  const long elapsed = Ms(start, end);
  EXPECT_GE(elapsed, 1950);
  EXPECT_LE(elapsed, 2200);
  EXPECT_EQ(MediaIsPlaying(1), 0);

  MediaTerm();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  EXPECT_GT(Peak(bytes, 0.1, 0.45), 300) << "intro";
  EXPECT_GT(Peak(bytes, 1.1, 1.45), 300) << "second round";
  EXPECT_GT(Peak(bytes, 1.6, 1.95), 300) << "third round";
}

TEST_F(MciFluidTest, TextFileFailsToOpen) {
  std::string text = dir / "notes.txt";
  ASSERT_TRUE(smf::WriteFile(text, smf::Bytes({'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g', '\n'})));
  EXPECT_EQ(MediaPlayFile(text.c_str(), 0), (MCIERROR)MCIERR_INVALID_FILE);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_EQ(media.media_slots[1].device_id, 0u);
  EXPECT_EQ(MediaPlayFile((dir / "missing.mid").c_str(), 0), (MCIERROR)MCIERR_FILE_NOT_FOUND);
}

TEST_F(MciFluidTest, LoopRepeatsUntilClosed) {
  std::string song = WriteSong("one.mid", 1);  // 500 ms
  ASSERT_EQ(MediaPlayFile(song.c_str(), 1), 0u);
  Clock::time_point start = Clock::now(), first, second;
  ASSERT_EQ(WaitNotify(&first), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  ASSERT_EQ(WaitNotify(&second), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_EQ(MediaIsPlaying(1), 1);
  EXPECT_NEAR(Ms(start, first), 500, 60);
  EXPECT_NEAR(Ms(first, second), 500, 60);
  EXPECT_EQ(MediaClose(1), 0u);
  Clock::time_point aborted;
  EXPECT_EQ(WaitNotify(&aborted, 500), (WPARAM)MCI_NOTIFY_ABORTED);
  EXPECT_EQ(MediaIsPlaying(1), 0);
}

TEST_F(MciFluidTest, PlaysFromAPosition) {
  std::string song = WriteSong("two.mid", 2);
  ASSERT_EQ(MediaOpen(1, song.c_str()), 0u);
  MediaSetTimeFormat(1, MCI_FORMAT_MILLISECONDS);
  EXPECT_EQ(MediaStatus(1, MCI_STATUS_LENGTH, -1), 1000u);
  ASSERT_EQ(MediaPlay(1, 600, -1, 0), 0u);
  Clock::time_point start = Clock::now(), end;
  ASSERT_EQ(WaitNotify(&end), (WPARAM)MCI_NOTIFY_SUCCESSFUL);
  EXPECT_NEAR(Ms(start, end), 400, 60);
  EXPECT_EQ(MediaIsPlaying(1), 0);
  EXPECT_NE(media.media_slots[1].device_id, 0u);  // MediaPlay alone does not close at the end
  EXPECT_EQ(MediaPositionMs(1), 1000u);     // clamped at the end
}

}  // namespace

namespace {

// A song whose first tick holds tens of thousands of notes keeps FluidSynth's player thread in
// one long pass over its tracks. Closing it in the middle of that pass, again and again, must not
// free the tracks under the pass (a crash, or a corrupted heap found later); and a normal song
// closed at once still closes.
TEST_F(MciFluidTest, ClosingDuringALongPassOverTheTracksIsSafe) {
  smf::Track dense;
  for (int i = 0; i < 60000; i++)
    dense.data.insert(dense.data.end(), {0x00, (uint8_t)(0x90 | (i % 16)), (uint8_t)(i % 128), 100});
  dense.NoteOff(96, 0, 60).End();
  const std::string path = dir / "dense.mid";
  ASSERT_TRUE(smf::WriteFile(path, smf::File(0, 96, {dense})));
  const std::string quick = WriteSong("quick.mid", 2);
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(MediaPlayFile(round % 3 == 2 ? quick.c_str() : path.c_str(), 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 3));
    MediaClose(MEDIA_SLOT_SEQUENCER);
    EXPECT_EQ(MediaIsPlaying(MEDIA_SLOT_SEQUENCER), 0);
  }
}

}  // namespace
