// The timer driver's sequencer on the virtual clock: the tick rate figures, event timing, late
// firings through tempo changes, the end of a song, looping, running status and system exclusive
// messages.
#include <gtest/gtest.h>

#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class TimerSequencer : public MidiTest {};

// Division 96: the figure shown is 192 ticks per second at the start, then the rounded-down
// tempo's rate (the timing itself follows the exact tempo).
TEST_F(TimerSequencer, TickRateFigureFollowsTheWholeBeatsPerMinute) {
  struct Case {
    uint32_t tempo_us;  // 0: no tempo event
    uint32_t rate;
    int32_t bpm;
  };
  const Case cases[] = {{0, 192, 0}, {500000, 192, 120}, {600000, 160, 100}, {700000, 136, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo_us);
    midifix::ResetMidi();
    Init();
    Track t;
    if (c.tempo_us) t.Tempo(0, c.tempo_us);
    t.NoteOn(0, 0, 60, 100).NoteOff(1000, 0, 60).End();
    const int song = Load(96, {t});
    ASSERT_EQ(MidiPlay(song, 0), 1);
    EXPECT_EQ(sequencer.ticks_per_second.load(), 192u);
    HlAdvanceMs(6);
    EXPECT_EQ(sequencer.ticks_per_second.load(), c.rate);
    EXPECT_EQ(sequencer.tempo_bpm.load(), c.bpm);
    MidiTerm();
    MidiFreeSongs(0);
  }
}

// An event at tick t plays at the first firing at or after its exact time.
TEST_F(TimerSequencer, EventsPlayAtTheFirstFiringAtOrAfterTheirTime) {
  Init();
  const int song = Load(96, {Track().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(1, 0, 62, 100)
                                 .End(100)});
  MidiPlay(song, 0);
  HlAdvanceMs(600);
  // Tick 0 at time 0: the first firing (6 ms). Tick 96 at 500 ms: the firing at 504 ms (this
  // driver used to wait for tick 97 and send it at 510 ms). Tick 97 at 505.2 ms: 510 ms.
  EXPECT_EQ(Timed(), (std::vector<std::string>{"6:903c64", "504:803c40", "510:903e64"}));
}

// A firing held up past a tempo event plays everything due, each tick at its time under the
// tempo then in force (this driver used to restart its clock at the tempo event and drop the
// rest of the backlog).
TEST_F(TimerSequencer, LateFiringPlaysTheWholeBacklogThroughATempoChange) {
  Init();
  // Tick 10 at 52.08 ms; from there 250000 µs a quarter: tick 11 at 54.69 ms, tick 30 at
  // 104.17 ms.
  const int song = Load(96, {Track().NoteOn(0, 0, 60, 100).Tempo(10, 250000).NoteOn(1, 0, 62, 100)
                                 .NoteOn(19, 0, 64, 100).End(500)});
  MidiPlay(song, 0);
  HlAdvanceMs(6);  // tick 0 played
  HlSetTimeMs(100);
  HlAdvanceMs(1);  // the firing comes at 101 ms
  EXPECT_EQ(Timed(), (std::vector<std::string>{"6:903c64", "101:903e64"}));
  EXPECT_EQ(sequencer.tick_count.load(), 29u);  // ticks 0 to 28 are due at 101 ms
  EXPECT_EQ(timer.base_time.load(), 0u);        // the song's time 0 stays where it was
  HlAdvanceMs(7);  // firings at 102 ms (the period grid again) and 108 ms: tick 30
  EXPECT_EQ(Timed().back(), "108:904064");
  EXPECT_EQ(sequencer.ticks_per_second.load(), 384u);  // 240 bpm: the figure shown
}

// A track ends when its End of Track falls due, and the song when its last track's does: the
// delta before the End of Track is the song's own time (this driver used to end the song as soon
// as that delta was read).
TEST_F(TimerSequencer, SongEndsAtItsEndOfTrack) {
  Init();
  // Note Off at tick 10; the End of Track at tick 1010, 5260.4 ms.
  const int song = Load(96, {Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End(1000),
                             Track().NoteOn(5, 1, 50, 100).NoteOff(5, 1, 50).End(2)});
  MidiPlay(song, 0);
  HlAdvanceMs(5256);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(sequencer.tick_count.load(), 1010u);  // counted on to the End of Track
  HlAdvanceMs(6);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(timer.timer_id.load(), 0u);
  EXPECT_EQ(midi.current_song.load(), songs.song_table[song]);  // stays current until the next stop
}

TEST_F(TimerSequencer, SongOfEmptyTracksEndsAtTheFirstTick) {
  Init();
  const int song = Load(96, {Track().End(), Track().End(), Track().End()});
  MidiPlay(song, 0);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlAdvanceMs(6);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(timer.timer_id.load(), 0u);
  EXPECT_EQ(HlCountRecord("timeKillEvent"), 1);
  const size_t at_end = HlMidiMessages().size();  // the end's controller messages
  HlAdvanceMs(60);
  EXPECT_EQ(HlMidiMessages().size(), at_end);
}

TEST_F(TimerSequencer, SongWithoutTracksEndsAtTheFirstTick) {
  Init();
  const int song = Load(smf::File(0, 96, {}));
  MidiPlay(song, 0);
  HlAdvanceMs(6);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

TEST_F(TimerSequencer, LoopReplaysFromTheMarkerOrTheStart) {
  Init();
  // Track 0: an intro note, the marker, then the looped note. Track 1 has no marker.
  Track intro;
  intro.NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).LoopMarker(0).NoteOn(10, 0, 62, 100)
      .NoteOff(10, 0, 62).End();
  Track plain;
  plain.NoteOn(0, 1, 70, 100).NoteOff(5, 1, 70).End();
  const int song = Load(96, {intro, plain});
  MidiPlay(song, 1);
  HlAdvanceMs(1000);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  std::vector<std::string> notes;
  for (const std::string& m : HlMidiHexMessages())
    if (m.rfind("90", 0) == 0 || m.rfind("91", 0) == 0) notes.push_back(m);
  ASSERT_GE(notes.size(), 7u);
  // First time: 60 and 70, then 62; every repeat: 62 (from the marker) and 70 (from the start).
  EXPECT_EQ(notes[0], "903c64");
  EXPECT_EQ(notes[1], "914664");
  EXPECT_EQ(notes[2], "903e64");
  for (size_t i = 3; i < notes.size(); i++) EXPECT_NE(notes[i], "903c64") << i;
  EXPECT_EQ(notes[3], "914664");
  EXPECT_EQ(notes[4], "903e64");
}

// The sequencer sends data bytes alone only while the device's running status still holds.
TEST_F(TimerSequencer, RunningStatusAcrossTracks) {
  struct Case {
    const char* name;
    int other_channel;  // -1: no other track
    const char* sent;   // the running-status event as sent
  };
  const Case cases[] = {
      {"same track", -1, "00643e"},
      {"other track, other channel", 1, "643e90"},
      {"other track, same status", 0, "00643e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    midifix::ResetMidi();
    Init();
    Track first;
    first.NoteOn(0, 0, 60, 100).Raw({10, 0x3E, 0x64}).NoteOff(10, 0, 60).End();
    std::vector<Track> tracks = {first};
    if (c.other_channel >= 0) tracks.push_back(Track().NoteOn(5, c.other_channel, 64, 100).End(100));
    MidiPlay(Load(96, tracks), 0);
    HlAdvanceMs(200);
    std::vector<std::string> sent = Sent();
    const size_t index = c.other_channel >= 0 ? 2 : 1;
    ASSERT_GT(sent.size(), index);
    EXPECT_EQ(sent[index], c.sent);
    // Whatever was sent, the device plays the full message.
    std::vector<std::string> got = HlMidiHexMessages();
    ASSERT_GT(got.size(), index);
    EXPECT_EQ(got[index], "903e64");
    MidiTerm();
    MidiFreeSongs(0);
  }
}

TEST_F(TimerSequencer, RunningStatusUpdatesTheChannelArrays) {
  Init();
  MidiPlay(Load(96, {Track().NoteOn(0, 3, 60, 100).Raw({5, 62, 77}).NoteOff(5, 3, 62, 33).End()}),
           0);
  HlAdvanceMs(40);  // tick 5 played
  EXPECT_EQ(sequencer.note_on_level[3].load(), 77);
  EXPECT_EQ(sequencer.note_on_extra[3].load(), 62);
  EXPECT_EQ(sequencer.note_off_level[3].load(), 0);
  HlAdvanceMs(30);  // tick 10 played
  EXPECT_EQ(sequencer.note_off_level[3].load(), 33);
}

TEST_F(TimerSequencer, SystemExclusiveEvents) {
  Init();
  Track t;
  t.Sysex(0, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})  // F0 event: F0, then its data with F7
      .Sysex(1, 0xF7, {0x43, 0x10, 0x4C})           // F7 escape: the data alone
      .Sysex(1, 0xF0, smf::Bytes(1100, 0x01))       // longer than a buffer: dropped
      .Sysex(1, 0xF0, smf::Bytes(1023, 0x02))       // F0 and 1023 bytes fill one exactly
      .End();
  MidiPlay(Load(96, {t}), 0);
  HlAdvanceMs(60);
  std::vector<HlMidiMessage> got;
  std::vector<std::string> hex;
  for (const HlMidiMessage& m : HlMidiMessages())
    if ((m.bytes[0] & 0xF0) != 0xB0) got.push_back(m);  // the end's controller messages aside
  for (const std::string& m : HlMidiHexMessages())
    if (m[0] != 'b') hex.push_back(m);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(hex[0], "f07e7f0901f7");
  EXPECT_EQ(hex[1], "43104c");
  EXPECT_EQ(got[2].bytes.size(), 1024u);
  EXPECT_EQ(got[2].bytes[0], 0xF0);
  // Every buffer came back and is free again.
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) EXPECT_EQ(midi.long_buffers[i].header.dwFlags, 0u);
}

TEST_F(TimerSequencer, SystemExclusiveWithoutAFreeBufferIsDropped) {
  Init();
  HlMidiHoldDone(1);  // the device keeps every buffer
  Track t;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT + 1; i++) t.Sysex(0, 0xF0, {0x7D, (uint8_t)i, 0xF7});
  t.End(10);
  MidiPlay(Load(96, {t}), 0);
  HlAdvanceMs(6);
  EXPECT_EQ(HlMidiMessages().size(), (size_t)MIDI_LONG_BUFFER_COUNT);
  EXPECT_EQ(FindFreeLongBuffer(), nullptr);
  HlMidiReleaseDone();
  EXPECT_EQ(FindFreeLongBuffer(), &midi.long_buffers[0]);
}

TEST_F(TimerSequencer, OddTempoAndDivisionValues) {
  Init();
  // A tempo of 0 µs is ignored; the song goes on at 120 beats per minute.
  MidiPlay(Load(96, {Track().Tempo(0, 0).NoteOn(0, 0, 60, 100).End(100)}), 0);
  HlAdvanceMs(6);
  EXPECT_EQ(sequencer.ticks_per_second.load(), 192u);
  EXPECT_EQ(sequencer.tempo_bpm.load(), 0);
  EXPECT_EQ(HlMidiHexMessages(), (std::vector<std::string>{"903c64"}));
  // A time-code division plays nothing and ends at once.
  const int smpte = Load(smf::File(1, (int16_t)0xE728, {Track().NoteOn(0, 0, 60, 100).End(10)}));
  ASSERT_GE(smpte, 0);
  EXPECT_EQ(MidiPlay(smpte, 0), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  HlMidiClearMessages();
  HlAdvanceMs(60);
  EXPECT_TRUE(HlMidiHexMessages().empty());
}

// Events and numbers cut off by the end of the track's data end the track; nothing is read
// beyond it.
TEST_F(TimerSequencer, EventCutOffByTheTrackEndEndsTheTrack) {
  const smf::Bytes cut[] = {
      {0x00, 0x90, 0x3C},              // note on missing its velocity
      {0x00, 0x90, 0x3C, 0x64, 0x81},  // delta time cut off
      {0x00, 0xFF, 0x01, 0x05, 'a'},   // text shorter than its length
      {0x00, 0xF0, 0x85},              // sysex length cut off
      {0x00, 0xFF},                    // meta type missing
  };
  for (const smf::Bytes& data : cut) {
    midifix::ResetMidi();
    Init();
    Track t;
    t.data = data;
    MidiPlay(Load(96, {t}), 0);
    HlAdvanceMs(12);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
    MidiTerm();
    MidiFreeSongs(0);
  }
}

// At 1600 ticks per second the tick product passes 2^32 after about 44.7 minutes.
TEST_F(TimerSequencer, TickProductDoesNotWrapInALongSong) {
  Init();
  const uint32_t tick = 1600u * 2700u;  // 45 minutes in
  MidiPlay(Load(800, {Track().NoteOn(0, 0, 60, 100).NoteOn(tick, 0, 62, 100).End()}), 0);
  HlAdvanceMs(6);
  HlSetTimeMs(2700000 - 2);
  HlAdvanceMs(1);  // a late firing at 2699.999 s: tick 4320000, due at 2700 s, not yet
  EXPECT_EQ(HlMidiHexMessages().size(), 1u);
  HlAdvanceMs(6);
  ASSERT_GE(HlMidiHexMessages().size(), 2u);
  EXPECT_EQ(HlMidiHexMessages()[1], "903e64");
}

TEST(ReadVarLen, ReadsAndStopsAtTheEnd) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t value;
    int used;  // -1: cut off
  };
  const Case cases[] = {{{0x00}, 0, 1},
                        {{0x7F}, 127, 1},
                        {{0x81, 0x00}, 128, 2},
                        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
                        {{0x81, 0x80, 0x80, 0x80, 0x00}, 0x10000000, 5},
                        {{0x81}, 0, -1},
                        {{}, 0, -1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.bytes;
    uint32_t v = 12345;
    uint8_t* after = ReadVarLen(b.data(), b.data() + b.size(), &v);
    if (c.used < 0) {
      EXPECT_EQ(after, nullptr);
    } else {
      EXPECT_EQ(after, b.data() + c.used);
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
