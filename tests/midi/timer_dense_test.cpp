// A tick with a great many events due: a stop or a new play from the UI thread takes effect
// while the tick is still sending, on the virtual clock, instead of waiting for all of it.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "midi/support/midi_fixture.h"
#include "midi/support/real_time.h"

namespace {

using midifix::MidiTest;

constexpr int DENSE_NOTES = 524288;

// Every note on and off on tick 0 of one track: 4 MiB of events.
smf::Bytes DenseSong() {
  smf::Track t;
  t.data.reserve((size_t)DENSE_NOTES * 8 + 16);
  for (int i = 0; i < DENSE_NOTES; i++)
    t.data.insert(t.data.end(), {0x00, (uint8_t)(0x90 | (i % 16)), (uint8_t)(i % 128), 100});
  for (int i = 0; i < DENSE_NOTES; i++)
    t.data.insert(t.data.end(), {0x00, (uint8_t)(0x80 | (i % 16)), (uint8_t)(i % 128), 0});
  t.End(96);
  return smf::File(0, 96, {t});
}

struct Interruption {
  const char* what;
  bool play_another;  // a new play instead of a stop
};
void PrintTo(const Interruption& i, std::ostream* os) { *os << i.what; }

class DenseTick : public MidiTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(DenseTick, TheUiThreadDoesNotWaitForTheWholeTick) {
  Init();
  const int dense = Load(DenseSong());
  ASSERT_GE(dense, 0);
  smf::Track short_track;
  short_track.NoteOn(0, 0, 60, 100).End(96);
  const int other = Load(96, {short_track});
  ASSERT_GE(other, 0);
  ASSERT_EQ(MidiPlay(dense, 0), 1);
  HlMidiClearMessages();

  // The first firing makes every event due; it runs on the thread that moves the clock.
  std::atomic<bool> ticked{false};
  std::thread clock([&] {
    HlAdvanceMs(TIMER_PERIOD_MS);
    ticked = true;
  });
  ASSERT_TRUE(realtime::WaitFor([] { return HlMidiMessageCount() > 0; }));
  const uint64_t asked_at = HlNowUs();
  if (GetParam().play_another) {
    EXPECT_EQ(MidiPlay(other, 0), 1);
  } else {
    EXPECT_EQ(MidiStop(), 1);
  }
  const uint64_t returned_at = HlNowUs();
  const size_t sent = HlMidiMessageCount();
  clock.join();
  ASSERT_TRUE(ticked.load());

  // The tick left its walk: far fewer events went out than it had due, nothing after the call
  // returned, and the call came back within one period of the clock.
  EXPECT_LT(sent, (size_t)DENSE_NOTES) << "events sent before the change took effect";
  EXPECT_EQ(HlMidiMessageCount(), sent);
  EXPECT_LE(returned_at - asked_at, (uint64_t)TIMER_PERIOD_MS * 1000u);
  if (GetParam().play_another) {
    EXPECT_EQ(midi.current_song.load(), songs.song_table[other]);
    EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
    // The new song plays from its start on the next firing.
    HlMidiClearMessages();
    HlAdvanceMs(TIMER_PERIOD_MS);
    EXPECT_EQ(HlMidiHexMessages(), std::vector<std::string>{"903c64"});
  } else {
    EXPECT_EQ(midi.current_song.load(), nullptr);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, DenseTick,
                         ::testing::Values(Interruption{"Stop", false},
                                           Interruption{"Play", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
