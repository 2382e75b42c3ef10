// Loop points on the timer and stream drivers (headless devices, virtual clock): controller 111 loops at the
// End of Track back to it, "loopStart" and "loopEnd" markers between them, each a set number of
// times (or for as long as the song plays) before the song plays on to its end.
#include <gtest/gtest.h>

#include "engine/midi/song_loop.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class SongLoop : public MidiTest {
 protected:
  // The times (ms) of the Note Ons of `note` received, and the time the song stopped (0: it
  // still plays) after `ms` of play.
  std::vector<uint64_t> NoteTimes(int note) {
    std::vector<uint64_t> out;
    for (const HlMidiMessage& m : HlMidiMessages())
      if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[1] == note && m.bytes[2])
        out.push_back(m.time_us / 1000);
    return out;
  }
  uint64_t PlayFor(uint64_t ms) {
    for (uint64_t t = 1; t <= ms; t++) {
      HlAdvanceMs(1);
      if (midi.midi_state.load() == MIDI_STOP) return t;
    }
    return 0;
  }
  static void ExpectNear(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_GE(got[i], want[i]) << i;
      EXPECT_LE(got[i], want[i] + TIMER_PERIOD_MS) << i;  // the firing (or stream tick) after
    }
  }
};

// Division 96 at 120 beats per minute: a beat (96 ticks) is 500 ms. An intro note (60) at 0,
// the loop start at beat 1 with a note (62) on it, a note (64) at beat 2, the End of Track at
// beat 3 (1500 ms).
Track Intro() { return Track().NoteOn(0, 0, 60, 90).NoteOff(48, 0, 60); }

TEST_F(SongLoop, LoopMarksAreFoundAtLoad) {
  struct Case {
    const char* what;
    Track track;
    int64_t start, end;  // ticks, -1 none
  };
  const std::vector<Case> cases = {
      {"controller 111", Intro().Controller(48, 0, 111, 0).End(192), 96, 288},
      {"markers", Intro().Text(48, 0x06, "loopStart").Text(96, 0x06, "loopEnd").End(96), 96, 192},
      {"text events, any case", Intro().Text(48, 0x01, "LOOPSTART").Text(48, 0x01, "loopend").End(10), 96, 144},
      {"start marker only", Intro().Text(48, 0x06, "loopStart").End(192), 96, 288},
      {"markers win over controller 111",
       Intro().Controller(0, 0, 111, 0).Text(48, 0x06, "loopStart").Text(96, 0x06, "loopEnd").End(0),
       96, 192},
      {"an end before the start is the End of Track",
       Intro().Text(0, 0x06, "loopEnd").Text(48, 0x06, "loopStart").End(96), 96, 192},
      {"a loop of no length is none", Intro().Controller(48, 0, 111, 0).End(0), -1, -1},
      {"no marks", Intro().End(96), -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = Load(96, {c.track});
    ASSERT_GE(n, 0);
    EXPECT_EQ(songs.song_info[n].loop_start_tick, c.start);
    if (c.start >= 0) {
      EXPECT_EQ(songs.song_info[n].loop_end_tick, c.end);
    }
  }
}

TEST_F(SongLoop, ASongGoesRoundItsLoopTheSetNumberOfTimesThenPlaysToItsEnd) {
  struct Case {
    const char* what;
    Track track;
    int count;
    std::vector<uint64_t> loop_notes;  // Note On 62
    std::vector<uint64_t> after_notes;  // Note On 64 (after a loop end marker)
    uint64_t stopped_ms;               // 0: still playing after 12 s
  };
  const std::vector<Case> cases = {
      {"controller 111, twice", Intro().Controller(48, 0, 111, 0).NoteOn(0, 0, 62, 90).End(192), 2,
       {500, 1500, 2500}, {}, 3500},
      {"controller 111, not at all", Intro().Controller(48, 0, 111, 0).NoteOn(0, 0, 62, 90).End(192), 0,
       {500}, {}, 1500},
      {"markers, once",
       Intro().Text(48, 0x06, "loopStart").NoteOn(0, 0, 62, 90).Text(96, 0x06, "loopEnd")
           .NoteOn(0, 0, 64, 90).End(96),
       1, {500, 1000}, {1500}, 2000},
      {"start marker alone loops at the End of Track",
       Intro().Text(48, 0x06, "loopStart").NoteOn(0, 0, 62, 90).End(192), 1, {500, 1500}, {}, 2500},
      {"for as long as it plays", Intro().Controller(48, 0, 111, 0).NoteOn(0, 0, 62, 90).End(192), -1,
       {500, 1500, 2500, 3500, 4500, 5500, 6500, 7500, 8500, 9500, 10500, 11500}, {}, 0},
  };
  // The stream plays a song's tick t at its own tick t + 1: 5.2 ms later.
  for (uint32_t options : {(uint32_t)OPT_MIDI_TIMER, 0u})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(options ? "timer: " : "stream: ") + c.what);
    MidiTerm();
    MidiFreeSongs(0);
    HlReset();
    midifix::ResetMidi(options);
    Init();
    const uint64_t start = HlNowUs() / 1000;
    MidiSetLoopCount(c.count);
    ASSERT_EQ(MidiPlay(Load(96, {c.track}), 0), 1);
    // (The stream converts ahead: a short song has gone round its loops by now.)
    if (options) {
      EXPECT_EQ(MidiLoopArmed(), c.count != 0 ? 1 : 0);
    }
    const uint64_t stopped = PlayFor(12000);
    std::vector<uint64_t> loop_notes, after_notes;
    for (uint64_t t : NoteTimes(62)) loop_notes.push_back(t - start);
    for (uint64_t t : NoteTimes(64)) after_notes.push_back(t - start);
    ExpectNear(loop_notes, c.loop_notes);
    ExpectNear(after_notes, c.after_notes);
    EXPECT_EQ(NoteTimes(60).size(), 1u);  // the intro plays once
    if (c.stopped_ms) {
      EXPECT_GE(stopped, c.stopped_ms);
      EXPECT_LE(stopped, c.stopped_ms + TIMER_PERIOD_MS);
    } else {
      EXPECT_EQ(stopped, 0u);
    }
    // The time played goes on through the loops.
    if (!c.stopped_ms) {
      EXPECT_NEAR((double)MidiPlayTimeMs(), 12000, 2);
      // In the song's own time: half a second into its loop (which starts at 500 ms).
      EXPECT_NEAR((double)MidiSongPositionMs(), 1000, 2);
    }
  }
}

// Each time back lets go of what sounds at the loop's end, and a seek back before the loop end
// holds the loop again; the seed's own loop flag with its loop marker is left as it was.
TEST_F(SongLoop, GoingBackReleasesTheNotesAndASeekBackHoldsTheLoop) {
  for (uint32_t options : {(uint32_t)OPT_MIDI_TIMER, 0u}) {
  SCOPED_TRACE(options ? "timer" : "stream");
  MidiTerm();
  MidiFreeSongs(0);
  HlReset();
  midifix::ResetMidi(options);
  Init();
  Track t = Intro().Controller(48, 0, 111, 0).NoteOn(0, 0, 62, 90).End(192);  // 62 never ends
  MidiSetLoopCount(1);
  ASSERT_EQ(MidiPlay(Load(96, {t}), 0), 1);
  if (options) {
    ASSERT_EQ(MidiLoopArmed(), 1);
  }
  HlAdvanceMs(1499);
  HlMidiClearMessages();
  HlAdvanceMs(10);
  const std::vector<std::string> at_end = HlMidiHexMessages();
  ASSERT_GE(at_end.size(), 18u);
  for (int ch = 0; ch < 16; ch++) {
    char off[8];
    snprintf(off, sizeof off, "b%x7b00", ch);
    EXPECT_EQ(at_end[(size_t)ch], off);
  }
  EXPECT_EQ(at_end[16], "b06f00");  // the loop start's own events, again
  EXPECT_EQ(at_end[17], "903e5a");
  // Round two ends the song at 2500 ms; a seek back to 1 s first: round two from there.
  HlAdvanceMs(200);
  ASSERT_EQ(MidiSeekMs(1000), 1);
  HlMidiClearMessages();
  // The song plays on from 1 s to its end: no loop is left.
  const uint64_t stopped = PlayFor(3000);
  EXPECT_GE(stopped, 500u);
  EXPECT_LE(stopped, 500u + TIMER_PERIOD_MS);
  }
}

}  // namespace
