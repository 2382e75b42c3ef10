// The timer driver on real threads: the periodic timer's own thread and the real millisecond
// clock, with the UI thread starting, pausing, resuming and stopping songs under it. Run under
// ThreadSanitizer too (tools/sanitize.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/platform/audio_options.h"
#include "engine/platform/clock.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/mmtimer.h"
#include "midi/support/midi_fixture.h"
#include "midi/support/real_time.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class TimerThreads : public MidiTest {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    clock_driver = &clock_posix;
    mmtimer_driver = &mmtimer_thread;
  }
  void TearDown() override {
    MidiTest::TearDown();
    // The real synthesizer keeps its device volume (set by MidiSetVolume) from open to open.
    SynthDeviceSetVolume(0xFFFFFFFFu);
    MidiOutSynthSetOffline(0);
    PlatSetAudioOptions("", "");
    PlatformUseHeadless();
  }
  // Waits for the song to stop by itself.
  static bool WaitForStop() {
    return realtime::WaitFor([] { return midi.midi_state.load() == MIDI_STOP; });
  }
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// 32 notes, one every 8 ticks (division 384 at 120 bpm: 768 ticks per second, about 10 ms).
smf::Bytes Quick(int notes = 32) {
  Track t;
  for (int i = 0; i < notes; i++) t.NoteOn(i ? 8 : 0, i % 16, 40 + i % 40, 100);
  t.End(1);
  return smf::File(0, 384, {t});
}

TEST_F(TimerThreads, PlaysEveryEventInOrderOnTheTimerThread) {
  Init();
  MidiPlay(Load(Quick()), 0);
  ASSERT_TRUE(WaitForStop());
  const std::vector<std::string> got = HlMidiHexMessages();
  ASSERT_EQ(got.size(), 64u);  // the notes, then the end's sustain off and All Notes Off
  for (int i = 0; i < 32; i++) {
    char want[7];
    snprintf(want, sizeof want, "9%x%02x64", i % 16, 40 + i % 40);
    EXPECT_EQ(got[i], want);
    snprintf(want, sizeof want, "b%x%s00", i % 16, i < 16 ? "40" : "7b");
    EXPECT_EQ(got[32 + i], want);
  }
  EXPECT_EQ(timer.timer_id.load(), 0u);
}

// The UI thread changes the song while ticks run: every change waits for a running tick.
TEST_F(TimerThreads, StopPauseResumeAndPlayWhileTicksRun) {
  Init();
  const int a = Load(Quick(200));
  const int b = Load(Quick(5));
  for (int round = 0; round < 40; round++) {
    MidiPlay(round % 3 ? a : b, round % 2);
    Sleep(round % 7);
    MidiSetVolume(round);
    MidiPause();
    if (round % 4 == 0) MidiResume();
    Sleep(round % 5);
    if (round % 5 == 0) MidiStop();
    (void)sequencer.tick_count.load();
    (void)sequencer.note_on_level[round % 16].load();
  }
  MidiStop();
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(timer.timer_id.load(), 0u);
}

// A song that ends by itself stops its own timer; a play right after waits for that tick.
TEST_F(TimerThreads, SongsThatEndAtOnceAndANewPlay) {
  Init();
  const int empty = Load(96, {Track().End()});
  const int one = Load(96, {Track().NoteOn(0, 0, 60, 100).End()});
  for (int round = 0; round < 30; round++) {
    MidiPlay(round % 2 ? one : empty, 0);
    Sleep(round % 9);
  }
  MidiPlay(one, 0);
  EXPECT_TRUE(WaitForStop());
}

// A long message failing on the timer thread is reported on the UI thread's next call.
TEST_F(TimerThreads, ReportsOfTheTimerThreadWaitForTheUiThread) {
  Init();
  HlFail("midiOutLongMsg", MMSYSERR_NOMEM);
  Track t;
  t.Sysex(0, 0xF0, {0x7D, 0xF7}).Sysex(10, 0xF0, {0x7D, 0xF7}).End();
  MidiPlay(Load(smf::File(0, 96, {t})), 0);
  ASSERT_TRUE(WaitForStop());
  EXPECT_TRUE(midifix::Shown().empty());
  MidiStop();
  EXPECT_EQ(midifix::Shown(),
            (std::vector<std::string>{"(4)Not enough memory for the MIDI output.\r\n"}));
}

// System exclusive messages into the real synthesizer: its buffers come back on the device's
// driver thread while the timer thread looks for free ones.
TEST_F(TimerThreads, LongMessagesReturnOnTheDriverThread) {
  midi_out_driver = &midi_out_fluidsynth_alsa;
  PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", "");
  MidiOutSynthSetOffline(1);
  ASSERT_EQ(MidiInit(), 1);
  Track t;
  for (int i = 0; i < 100; i++) t.Sysex(i ? 2 : 0, 0xF0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7});
  t.End();
  MidiPlay(Load(smf::File(0, 384, {t})), 0);
  for (int i = 0; i < 20; i++) {
    MidiSetVolume(i * 5);
    Sleep(10);
  }
  EXPECT_TRUE(WaitForStop());
  MidiTerm();
  MidiOutSynthSetOffline(0);
}

}  // namespace
