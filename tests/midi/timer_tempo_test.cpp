// The timer driver against the song's exact tempo map, on the virtual clock: tempos that are no
// whole number of beats per minute, many tempo changes, rates that round to zero, the song's
// end and loop at its End of Track with nothing left sounding, and the time played.
#include <gtest/gtest.h>

#include "engine/midi/stream_driver.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class TimerTempo : public MidiTest {
 protected:
  // A fresh module and clock for each case of a table.
  void Fresh(uint32_t options = OPT_MIDI_TIMER) {
    MidiTerm();
    MidiFreeSongs(0);
    HlReset();
    midifix::ResetMidi(options);
    Init();
  }
  // The messages that start with `prefix` (hex), as "ms:hex".
  static std::vector<std::string> TimedWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& m : Timed())
      if (m.compare(m.find(':') + 1, prefix.size(), prefix) == 0) out.push_back(m);
    return out;
  }
};

// Each event is sent at the first firing at or after its exact time (this driver used to run at
// the whole beats per minute: 700000 µs played at 85 instead of 85.71, 0.8 % slow).
TEST_F(TimerTempo, EventsKeepToTempoThatIsNoWholeNumberOfBeats) {
  struct Case {
    int16_t division;
    uint32_t tempo_us;
    uint32_t tick;
    const char* sent;  // "ms:hex" of the note at `tick`
  };
  const Case cases[] = {
      {96, 700000, 960, "7002:903e64"},    // 85.71 bpm, 10 beats: 7000 ms (was 7068 ms)
      {480, 450000, 4800, "4500:903e64"},  // 133.33 bpm: 4500 ms (was 4518 ms)
      {384, 390000, 3840, "3900:903e64"},  // 153.85 bpm: 3900 ms (was 3924 ms)
      {96, 500000, 96, "504:903e64"},      // 120 bpm: 500 ms (was 510 ms, a tick late)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Fresh();
    MidiPlay(Load(c.division, {Track().Tempo(0, c.tempo_us).NoteOn(0, 0, 60, 100)
                                   .NoteOn(c.tick, 0, 62, 100).End(10)}),
             0);
    HlAdvanceMs(8000);
    EXPECT_EQ(TimedWith("90"), (std::vector<std::string>{"6:903c64", c.sent}));
  }
}

// 400 tempo changes, one every beat: every note at most one firing period after its exact time,
// the last as close as the first.
TEST_F(TimerTempo, ManyTempoChangesDoNotBuildUp) {
  Init();
  const uint32_t tempos[] = {700000, 461538, 631579, 517241, 384615};
  Track map, notes;
  std::vector<double> due_us;
  double at_us = 0;
  for (int beat = 0; beat < 400; beat++) {
    const uint32_t tempo = tempos[beat % 5];
    map.Tempo(beat ? 96 : 0, tempo);
    notes.NoteOn(beat ? 96 : 0, 0, 40 + beat % 40, 100);
    due_us.push_back(at_us);
    at_us += tempo;
  }
  map.End(96);
  notes.End(96);
  MidiPlay(Load(96, {map, notes}), 0);
  HlAdvanceMs((uint64_t)(at_us / 1000) + 100);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  std::vector<uint64_t> sent;
  for (const HlMidiMessage& m : HlMidiMessages())
    if ((m.bytes[0] & 0xF0) == 0x90) sent.push_back(m.time_us);
  ASSERT_EQ(sent.size(), due_us.size());
  for (size_t i = 0; i < sent.size(); i++) {
    EXPECT_GE((double)sent[i], due_us[i]) << i;
    EXPECT_LE((double)sent[i], due_us[i] + TIMER_PERIOD_MS * 1000) << i;
  }
}

// Tick rates that round to zero beats or ticks per second play at their exact tempo and end;
// a tempo of 0 µs is ignored (this driver used to stay in PLAY for ever on such songs).
TEST_F(TimerTempo, RatesThatRoundToZeroNeitherStallNorLoopForEver) {
  struct Case {
    const char* name;
    int16_t division;
    uint32_t tempo_us;  // 0: a tempo event of 0 µs
    uint32_t figure;    // ticks per second shown
    const char* off;    // "ms:hex" of the Note Off at tick 2
    uint64_t end_ms;    // the firing at which the song has ended
  };
  const Case cases[] = {
      {"40 bpm at division 1", 1, 1500000, 0, "3000:803c40", 3000},
      {"slowest tempo at division 1", 1, 0xFFFFFF, 0, "33558:803c40", 33558},
      {"tempo 0", 96, 0, 192, "12:803c40", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    MidiPlay(Load(c.division, {Track().Tempo(0, c.tempo_us).NoteOn(0, 0, 60, 100)
                                   .NoteOff(2, 0, 60).End()}),
             0);
    HlAdvanceMs(c.end_ms - TIMER_PERIOD_MS);
    EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
    EXPECT_EQ(sequencer.ticks_per_second.load(), c.figure);
    HlAdvanceMs(TIMER_PERIOD_MS);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
    EXPECT_EQ(TimedWith("80"), (std::vector<std::string>{c.off}));
  }
  // A looping song of tempo 0 goes round once a firing and the firings return.
  Fresh();
  MidiPlay(Load(96, {Track().LoopMarker(0).Tempo(0, 0).NoteOn(0, 0, 60, 100).End()}), 1);
  HlAdvanceMs(60);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(timer.timer_loop_count.load(), 10u);
  // Rounds far shorter than a firing (a tick of 1/32767 µs): a firing a second late returns.
  Fresh();
  MidiPlay(Load(32767, {Track().Tempo(0, 1).LoopMarker(0).NoteOn(0, 0, 60, 100).End(1)}), 1);
  HlSetTimeMs(1000);
  HlAdvanceMs(1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_LE(timer.timer_loop_count.load(), 2u);
}

// The song ends at its End of Track, not at its last event, and nothing it left sounding goes
// on: the pedal goes up and every channel's notes are released (this driver used to end at the
// last event and leave a note without Note Off sounding).
TEST_F(TimerTempo, NaturalEndAtTheEndOfTrackLeavesNothingSounding) {
  Init();
  // Pedal down, a note never released; the End of Track 2 s (384 ticks) after it.
  MidiPlay(Load(96, {Track().Controller(0, 2, 64, 127).NoteOn(0, 2, 60, 100).End(384)}), 0);
  HlAdvanceMs(1998);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlMidiClearMessages();
  HlAdvanceMs(6);  // the End of Track at 2000 ms
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  std::vector<std::string> want;
  for (int controller : {0x40, 0x7B})
    for (int ch = 0; ch < 16; ch++) {
      char m[12];
      snprintf(m, sizeof m, "2004:b%x%02x00", ch, controller);
      want.push_back(m);
    }
  EXPECT_EQ(Timed(), want);
  // A stop afterwards still resets every channel, as the song stays current.
  HlMidiClearMessages();
  MidiStop();
  EXPECT_EQ(HlMidiMessages().size(), 32u);
}

// A looping song comes round at its End of Track, each time at its exact time (this driver used
// to go back at its last event, a bar early).
TEST_F(TimerTempo, LoopComesRoundAtTheEndOfTrack) {
  Init();
  // A note of 48 ticks, then 144 ticks of rest: a round of 192 ticks at 600000 µs, 1200 ms.
  MidiPlay(Load(96, {Track().Tempo(0, 600000).NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).End(144)}),
           1);
  HlAdvanceMs(3700);
  EXPECT_EQ(TimedWith("90"),
            (std::vector<std::string>{"6:903c64", "1200:903c64", "2400:903c64", "3600:903c64"}));
  EXPECT_EQ(timer.timer_loop_count.load(), 3u);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

// The time played: since the song started, through its tempo changes and loops, less its pauses
// (this driver's status line used to go back to 0:00 at every tempo event and resume).
TEST_F(TimerTempo, TimePlayedCountsThroughTempoChangesLoopsAndPauses) {
  for (uint32_t options : {(uint32_t)OPT_MIDI_TIMER, 0u}) {
    SCOPED_TRACE(options ? "timer driver" : "stream driver");
    Fresh(options);
    EXPECT_EQ(MidiPlayTimeMs(), 0u);
    Track t;
    for (int i = 0; i < 20; i++) t.Tempo(i ? 48 : 0, i % 2 ? 400000 : 700000).NoteOn(0, 0, 60, 90);
    t.End(48);
    MidiPlay(Load(96, {t}), 1);
    HlAdvanceMs(3300);
    EXPECT_EQ(MidiPlayTimeMs(), 3300u);
    MidiPause();
    HlAdvanceMs(5000);
    EXPECT_EQ(MidiPlayTimeMs(), 3300u);
    MidiResume();
    HlAdvanceMs(2700);
    EXPECT_EQ(MidiPlayTimeMs(), 6000u);
    MidiStop();
    EXPECT_EQ(MidiPlayTimeMs(), 0u);
  }
}

}  // namespace
