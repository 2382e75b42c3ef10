// The conversion of songs into MIDIEVENT records: delta times, the record kinds, running status,
// the end of a song, looping, and ticks split across buffers.
#include <gtest/gtest.h>

#include "midi/support/stream_support.h"

using namespace streamtest;
using smf::Bytes;
using smf::Track;

namespace {

class StreamConvertTest : public StreamDriverTest {
 protected:
  // Converts the next buffer's worth of the song (from where its tracks stand).
  std::vector<Record> Next(MidiSong* song, uint32_t* bytes = nullptr) {
    area_.assign(MIDI_STREAM_BUFFER_SIZE, 0xCC);
    const uint32_t n = StreamConvert(area_.data(), song);
    if (bytes) *bytes = n;
    EXPECT_LE(n, (uint32_t)MIDI_STREAM_BUFFER_SIZE);
    return ReadRecords(area_.data(), n);
  }
  MidiSong* Start(const std::vector<Track>& tracks, int16_t division = 96) {
    const int number = Add(smf::File(1, division, tracks));
    EXPECT_GE(number, 0);
    MidiSong* song = Song(number);
    midi.midi_flags = 0;
    StreamResetState();
    RewindTracks(song);
    return song;
  }
  std::vector<uint8_t> area_;
};

struct ShortCase {
  const char* name;
  Track track;
  std::vector<std::pair<uint32_t, uint32_t>> records;  // delta, event
};

TEST_F(StreamConvertTest, DeltaTimesAndRecordKinds) {
  const ShortCase cases[] = {
      {"note on at 0, off at 10",
       Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End(),
       {{1, 0x643C90}, {10, 0x403C80}}},
      {"a text event between changes nothing",
       Track().NoteOn(0, 0, 60, 100).Text(5, 0x01, "hello").NoteOff(5, 0, 60).End(),
       {{1, 0x643C90}, {10, 0x403C80}}},
      {"tempo record at its tick",
       Track().NoteOn(0, 0, 60, 100).Tempo(4, 700000).NoteOff(6, 0, 60).End(),
       {{1, 0x643C90}, {4, 0x01000000 | 700000}, {6, 0x403C80}}},
      {"a tempo of 0 makes no record",
       Track().NoteOn(0, 0, 60, 100).Tempo(4, 0).NoteOff(6, 0, 60).End(),
       {{1, 0x643C90}, {10, 0x403C80}}},
      {"program change has one data byte",
       Track().Program(0, 3, 5).NoteOn(2, 3, 64, 90).End(), {{1, 0x05C3}, {2, 0x5A40 << 8 | 0x93}}},
      {"running status of the same track: data bytes only",
       Track().NoteOn(0, 0, 60, 100).Raw({0x03, 62, 100}).End(), {{1, 0x643C90}, {3, 0x643E}}},
      {"several events at one tick: delta 0 after the first",
       Track().NoteOn(0, 0, 60, 1).NoteOn(0, 0, 64, 2).NoteOn(7, 0, 67, 3).End(),
       {{1, 0x013C90}, {0, 0x024090}, {7, 0x034390}}},
      {"data bytes before any status are skipped",
       Track().Raw({0x00, 0x3C, 0x40}).NoteOn(2, 0, 60, 100).End(), {{3, 0x643C90}}},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiSong* song = Start({c.track});
    const std::vector<Record> got = Next(song);
    ASSERT_EQ(got.size(), c.records.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].delta, c.records[i].first) << i;
      EXPECT_EQ(got[i].stream_id, 0u) << i;
      EXPECT_EQ(got[i].event, c.records[i].second) << std::hex << got[i].event;
    }
    EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
    MidiFreeSongs(0);
  }
}

TEST_F(StreamConvertTest, SystemExclusiveRecordsArePaddedToFourBytes) {
  // F0 with 5 data bytes: F0 + 5 = 6 parameter bytes, the next record 20 bytes on; F7 with 5
  // bytes: 5 parameter bytes, also 20 bytes on.
  MidiSong* song = Start({Track()
                              .Sysex(0, 0xF0, {0x41, 0x10, 0x42, 0x12, 0xF7})
                              .Sysex(2, 0xF7, {0x01, 0x02, 0x03, 0x04, 0x05})
                              .NoteOn(2, 1, 60, 100)
                              .End()});
  const std::vector<Record> got = Next(song);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].event, 0x80000006u);
  EXPECT_EQ(got[0].params, (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7}));
  EXPECT_EQ(got[1].offset, 20u);
  EXPECT_EQ(got[1].delta, 2u);
  EXPECT_EQ(got[1].event, 0x80000005u);
  EXPECT_EQ(got[1].params, (Bytes{0x01, 0x02, 0x03, 0x04, 0x05}));
  EXPECT_EQ(got[2].offset, 40u);
  EXPECT_EQ(got[2].event, 0x643C91u);
}

TEST_F(StreamConvertTest, RunningStatusAcrossTracks) {
  // The tracks' running-status notes alternate with each other's: each needs its status again.
  Track a, b;
  a.NoteOn(0, 0, 60, 100).Raw({0x04, 62, 100}).End();
  b.NoteOn(2, 1, 48, 90).Raw({0x04, 50, 90}).End();
  MidiSong* song = Start({a, b});
  const std::vector<Record> got = Next(song);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].event, 0x643C90u);  // tick 0
  EXPECT_EQ(got[1].event, 0x5A3091u);  // tick 2
  EXPECT_EQ(got[2].event, 0x643E90u);  // tick 4, track 0: status again
  EXPECT_EQ(got[3].event, 0x5A3291u);  // tick 6, track 1: the last status was track 0's 0x90
  EXPECT_EQ(got[3].delta, 2u);
}

TEST_F(StreamConvertTest, LoopMarkerAndLoopFlag) {
  MidiSong* song = Start({Track().NoteOn(0, 0, 60, 1).LoopMarker(5).NoteOn(5, 0, 62, 2).End(5)});
  midi.midi_flags = MIDI_LOOP;
  std::vector<Record> first = Next(song);
  // The notes, then the End of Track five ticks after the last one.
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].delta, 5u);
  EXPECT_EQ(first[2].event, (uint32_t)MEVT_NOP << 24);
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
  // Back at the loop marker, whose tick is the End of Track's: the event after it comes five
  // ticks after the end, and the round is the marker's ten ticks to the End of Track again.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::vector<Record> next = Next(song);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].event, 0x023E90u);
    EXPECT_EQ(next[0].delta, 5u);
    EXPECT_EQ(next[1].event, (uint32_t)MEVT_NOP << 24);
    EXPECT_EQ(next[1].delta, 5u);
  }
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
}

TEST_F(StreamConvertTest, ASongEndsAtItsLastEndOfTrack) {
  struct EndCase {
    const char* name;
    std::vector<Track> tracks;
    std::vector<uint32_t> deltas;  // of every record; the last one is the end's when `nop`
    bool nop;
  };
  const EndCase cases[] = {
      {"End of Track with the last event: no record of its own",
       {Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End()}, {1, 10}, false},
      {"End of Track 20 ticks after the last event",
       {Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End(20)}, {1, 10, 20}, true},
      {"the latest End of Track of all the tracks",
       {Track().NoteOn(0, 0, 60, 100).End(50), Track().NoteOn(30, 1, 60, 100).End(5)},
       {1, 30, 20}, true},
      {"an End of Track before another track's last event",
       {Track().NoteOn(0, 0, 60, 100).End(10), Track().NoteOn(30, 1, 60, 100).End()}, {1, 30},
       false},
      {"a text event after the last note is no event",
       {Track().NoteOn(0, 0, 60, 100).Text(4, 0x01, "x").End(6)}, {1, 10}, true},
      {"a song of nothing but silence has no end record",
       {Track().Text(0, 0x01, "x").End(500)}, {}, false},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    MidiSong* song = Start(c.tracks);
    const std::vector<Record> got = Next(song);
    ASSERT_EQ(got.size(), c.deltas.size());
    for (size_t i = 0; i < got.size(); i++) EXPECT_EQ(got[i].delta, c.deltas[i]) << i;
    if (!got.empty()) {
      EXPECT_EQ(got.back().event == (uint32_t)MEVT_NOP << 24, c.nop);
    }
    EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
    MidiFreeSongs(0);
  }
}

TEST_F(StreamConvertTest, AnEndOfTrackAfterALongSilenceEndsItsOwnBuffer) {
  // The last note is in the first buffer; the End of Track, far on, in a buffer of its own.
  Track t;
  for (int i = 0; i < 1280; i++) t.NoteOn(i ? 1 : 0, 0, i % 128, 1);
  t.End(0x0FFFFFFF);
  MidiSong* song = Start({t});
  EXPECT_EQ(Next(song).size(), 1280u);
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
  const std::vector<Record> last = Next(song);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].event, (uint32_t)MEVT_NOP << 24);
  EXPECT_EQ(last[0].delta, 0x0FFFFFFFu);
  EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
}

TEST_F(StreamConvertTest, EmptyTracksWriteNothing) {
  MidiSong* song = Start({Track().End(), Track().End()});
  uint32_t bytes = 99;
  EXPECT_TRUE(Next(song, &bytes).empty());
  EXPECT_EQ(bytes, 0u);
  EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
}

TEST_F(StreamConvertTest, CutOffEventsEndTheTrack) {
  // A Note On whose second data byte is missing, and a tempo event whose length runs past the
  // track's data: the track ends there, nothing is read past its data.
  const Track cases[] = {
      Track().NoteOn(0, 0, 60, 100).Raw({0x02, 0x90, 0x3C}),
      Track().NoteOn(0, 0, 60, 100).Raw({0x02, 0xFF, 0x51, 0x09, 0x07}),
      Track().NoteOn(0, 0, 60, 100).Raw({0x02, 0xF0, 0x20, 0x01}),
      Track().NoteOn(0, 0, 60, 100).Raw({0x82}),  // delta time cut off
  };
  for (const Track& t : cases) {
    MidiSong* song = Start({t});
    const std::vector<Record> got = Next(song);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(song->tracks[0].cursor, nullptr);
    EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
    MidiFreeSongs(0);
  }
}

TEST_F(StreamConvertTest, BuffersEndAtTheFirstTickBoundaryPastTheMark) {
  // One note per tick: 1280 records of 12 bytes reach 15360 bytes; the next buffer starts one
  // tick on with delta 1.
  Track t;
  for (int i = 0; i < 3000; i++) t.NoteOn(i ? 1 : 0, 0, i % 128, 1 + i % 100);
  t.End();
  MidiSong* song = Start({t});
  uint32_t bytes;
  std::vector<Record> first = Next(song, &bytes);
  EXPECT_EQ(first.size(), 1280u);
  EXPECT_EQ(bytes, 15360u);
  std::vector<Record> second = Next(song);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0].delta, 1u);
  EXPECT_EQ(second[0].event & 0xFF00, (uint32_t)(1280 % 128) << 8);
  EXPECT_FALSE(midi.midi_flags & MIDI_END_PENDING);
}

// Total ticks from the song start of each record, across buffers.
std::vector<uint64_t> AbsoluteTicks(const std::vector<std::vector<Record>>& buffers) {
  std::vector<uint64_t> out;
  uint64_t tick = 0;
  for (const auto& b : buffers)
    for (const Record& r : b) out.push_back(tick += r.delta);
  return out;
}

TEST_F(StreamConvertTest, ATickTooBigForOneBufferIsSplitWithItsDeltaTimes) {
  // 1500 notes at tick 3 over three tracks (more than 16384 bytes), then one at tick 4.
  std::vector<Track> tracks(3);
  for (int k = 0; k < 3; k++) {
    tracks[k].NoteOn(3, k, 0, 1);
    for (int i = 1; i < 500; i++) tracks[k].NoteOn(0, k, i % 128, 1);
  }
  tracks[2].NoteOn(1, 2, 99, 99);
  for (auto& t : tracks) t.End();
  MidiSong* song = Start(tracks);
  std::vector<std::vector<Record>> buffers;
  uint32_t bytes;
  for (int i = 0; i < 5 && !(midi.midi_flags & MIDI_END_PENDING); i++) {
    buffers.push_back(Next(song, &bytes));
    EXPECT_LE(bytes, (uint32_t)MIDI_STREAM_BUFFER_SIZE);
  }
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].size(), 16384u / 12u);
  EXPECT_EQ(buffers[1][0].delta, 0u);  // goes on within the same tick
  const std::vector<uint64_t> ticks = AbsoluteTicks(buffers);
  ASSERT_EQ(ticks.size(), 1501u);
  for (size_t i = 0; i < 1500; i++) ASSERT_EQ(ticks[i], 4u) << i;  // one tick after the start
  EXPECT_EQ(ticks[1500], 5u);
  EXPECT_EQ(buffers[1].back().event, 0x636392u);
}

TEST_F(StreamConvertTest, ASplitBeforeTheFirstRecordOfATickKeepsItsDelta) {
  // A long system exclusive event that no longer fits goes first into the next buffer, with the
  // delta time it had; one longer than any buffer is dropped.
  Track t;
  for (int i = 0; i < 1270; i++) t.NoteOn(i ? 1 : 0, 0, i % 128, 1);  // 15240 bytes
  t.Sysex(6, 0xF0, Bytes(3000, 0x11));
  t.Sysex(0, 0xF0, Bytes(20000, 0x22));
  t.NoteOn(2, 0, 1, 1).End();
  MidiSong* song = Start({t});
  std::vector<std::vector<Record>> buffers;
  buffers.push_back(Next(song));
  buffers.push_back(Next(song));
  ASSERT_EQ(buffers[0].size(), 1270u);
  ASSERT_EQ(buffers[1].size(), 2u);
  EXPECT_EQ(buffers[1][0].delta, 6u);
  EXPECT_EQ(buffers[1][0].event, 0x80000000u | 3001u);
  EXPECT_EQ(buffers[1][1].delta, 2u);
  const std::vector<uint64_t> ticks = AbsoluteTicks(buffers);
  EXPECT_EQ(ticks[1270], 1u + 1269u + 6u);
  EXPECT_TRUE(midi.midi_flags & MIDI_END_PENDING);
}

TEST_F(StreamConvertTest, LongSilencesAreCountedNotWalked) {
  Track t;
  t.NoteOn(0, 0, 60, 1).NoteOff(0x0FFFFFFF, 0, 60).End();
  Track u;
  u.NoteOn(5, 1, 60, 1).End(0x0FFFFFF0);
  MidiSong* song = Start({t, u});
  const std::vector<Record> got = Next(song);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].delta, 0x0FFFFFFFu - 5u);
  EXPECT_EQ((uint64_t)got[0].delta + got[1].delta + got[2].delta, 1u + 0x0FFFFFFFu);
}

}  // namespace
