// What orvion-render's clock jumps rely on in the headless binding: a jump calls each clock
// listener once at the new time, a periodic timer fired by a jump keeps to its period, and the
// timers and streams tell when they next have something to do.
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/headless/midi_stream_control.h"
#include "engine/platform/headless/mmtimer_control.h"
#include "engine/platform/mmtimer.h"
#include "midi/support/stream_support.h"

using namespace streamtest;

namespace {

std::vector<uint64_t> firings;  // virtual µs of each call of the timer routine
void OnTimer(UINT, UINT, uintptr_t, uintptr_t, uintptr_t) { firings.push_back(HlNowUs()); }

TEST(RenderClock, JumpFiresATimerOnceAndKeepsItsPeriod) {
  firings.clear();
  EXPECT_EQ(HlTimerNextUs(), UINT64_MAX);  // no timer runs
  HlAdvanceMs(3);
  const UINT id = TimeSetEvent(6, 1, OnTimer, 0, TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(HlTimerNextUs(), 9000u);
  HlJumpToUs(9000);  // exactly the firing: as a step would
  EXPECT_EQ(firings, (std::vector<uint64_t>{9000}));
  EXPECT_EQ(HlTimerNextUs(), 15000u);
  // Over many periods: one late firing, then the grid of 3 + 6k ms again.
  HlJumpToUs(1000000);
  EXPECT_EQ(firings, (std::vector<uint64_t>{9000, 1000000}));
  EXPECT_EQ(HlTimerNextUs(), 1005000u);
  HlJumpToUs(1004999);  // short of the firing: nothing
  HlJumpToUs(500);      // never back
  EXPECT_EQ(HlNowUs(), 1004999u);
  HlAdvanceUs(1);
  EXPECT_EQ(firings, (std::vector<uint64_t>{9000, 1000000, 1005000}));
  EXPECT_EQ(TimeKillEvent(id), TIMERR_NOERROR);
  EXPECT_EQ(HlTimerNextUs(), UINT64_MAX);
}

class RenderClockStream : public ::testing::Test {
 protected:
  void SetUp() override {
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH}});
    UINT device = MIDI_MAPPER;
    ASSERT_EQ(MidiStreamOpen(&stream_, &device, 1, nullptr, 0, 0), MMSYSERR_NOERROR);
  }
  void TearDown() override { EXPECT_EQ(MidiStreamClose(stream_), MMSYSERR_NOERROR); }
  void Queue(Buffer* b) {
    ASSERT_EQ(MidiStreamPrepareHeader(stream_, &b->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(MidiStreamOut(stream_, &b->header, sizeof(MIDIHDR)), MMSYSERR_NOERROR);
  }
  HMIDISTRM stream_ = nullptr;
};

TEST_F(RenderClockStream, TellsWhenTheNextRecordPlays) {
  // Division 96 at 500000 µs: a tick is 5208.33 µs.
  Records r;
  r.Short(1, 0x643C90).Short(960, 0x003C90);
  Buffer b(r);
  Queue(&b);
  // Changed since its last step: not known until the clock's next step.
  EXPECT_EQ(HlStreamNextUs(), HlNowUs());
  ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
  HlAdvanceMs(1);
  EXPECT_EQ(HlStreamNextUs(), 5208u);
  HlJumpToUs(6000);
  EXPECT_EQ(HlMidiHexMessages(), (std::vector<std::string>{"903c64"}));
  EXPECT_EQ(HlStreamNextUs(), 961u * 500000 / 96);
  // A jump to that moment plays the record, as stepping would; then nothing is queued.
  HlJumpToUs(5005209);
  EXPECT_EQ(HlMidiHexMessages(), (std::vector<std::string>{"903c64", "903c00"}));
  EXPECT_EQ(TimesMs(), (std::vector<uint64_t>{6, 5005}));
  EXPECT_EQ(HlStreamNextUs(), UINT64_MAX);
}

TEST_F(RenderClockStream, PausedStreamHasNothingDue) {
  Records r;
  r.Short(10, 0x643C90);
  Buffer b(r);
  Queue(&b);
  ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
  HlAdvanceMs(1);
  EXPECT_EQ(HlStreamNextUs(), 52083u);
  ASSERT_EQ(MidiStreamPause(stream_), MMSYSERR_NOERROR);
  EXPECT_EQ(HlStreamNextUs(), HlNowUs());
  HlAdvanceMs(1);
  EXPECT_EQ(HlStreamNextUs(), UINT64_MAX);
  ASSERT_EQ(MidiStreamRestart(stream_), MMSYSERR_NOERROR);
  HlAdvanceMs(1);
  EXPECT_EQ(HlStreamNextUs(), 52083u + 1000);  // the paused millisecond is not played
  EXPECT_EQ(MidiStreamStop(stream_), MMSYSERR_NOERROR);
}

}  // namespace
