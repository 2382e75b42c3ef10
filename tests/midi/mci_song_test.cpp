// The sequencer's song check: what is not a song fails to open, what is one is cleaned so that
// the player plays exactly what was measured, and times follow the tempo map.
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/mci_song.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using smf::Bytes;
using smf::Track;

MCIERROR Parse(const Bytes& bytes, MciSong* song) { return MciSongParse(bytes.data(), bytes.size(), song); }

// Two half notes at 120 beats per minute: one second.
Track TwoNotes() {
  Track t;
  t.Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(0, 0, 64, 100).NoteOff(96, 0, 64).End();
  return t;
}

TEST(MciSongTest, FilesThatAreNotSongsFailToOpen) {
  Bytes good = smf::File(0, 96, {TwoNotes()});
  Bytes no_track = smf::Header(0, 1, 96);
  smf::Append(&no_track, smf::Chunk("XFIH", {1, 2, 3}));
  Bytes garbage_first = smf::Header(0, 1, 96);
  smf::Append(&garbage_first, {0x00, 0x01, 0x02, 0x03, 0, 0, 0, 0});
  Bytes riff_without_data = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'R', 'M', 'I', 'D', 'L', 'I', 'S', 'T', 0, 0, 0, 0};
  Bytes short_header = good;
  short_header[7] = 5;
  Bytes long_header = good;
  long_header[7] = 200;
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"text", Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'})},
      {"empty", Bytes()},
      {"cut header", Bytes(good.begin(), good.begin() + 12)},
      {"header length 5", short_header},
      {"header longer than the file", long_header},
      {"format 3", smf::File(3, 96, {TwoNotes()})},
      {"no tracks declared", smf::Header(0, 0, 96)},
      {"division 0", smf::File(0, 0, {TwoNotes()})},
      {"time-code division", smf::File(0, (int16_t)0xE728, {TwoNotes()})},
      {"no MTrk chunk", no_track},
      {"no chunk at all", garbage_first},
      {"RMID without data", riff_without_data},
  };
  for (const Case& c : cases) {
    MciSong song;
    EXPECT_EQ(Parse(c.bytes, &song), (MCIERROR)MCIERR_INVALID_FILE) << c.what;
  }
}

TEST(MciSongTest, MeasuresTheSongAndItsTempoMap) {
  Track tempo;
  tempo.Tempo(0, 500000).Tempo(96, 250000).End(96);  // 120 then 240 beats per minute
  Bytes file = smf::File(1, 96, {tempo, TwoNotes()});
  MciSong song;
  ASSERT_EQ(Parse(file, &song), 0u);
  EXPECT_EQ(song.tracks, 2);
  EXPECT_EQ(song.end_tick, 192u);
  EXPECT_EQ(MciSongMsOfTick(&song, 0), 0u);
  EXPECT_EQ(MciSongMsOfTick(&song, 96), 500u);
  EXPECT_EQ(MciSongMsOfTick(&song, 144), 625u);
  EXPECT_EQ(MciSongMsOfTick(&song, 192), 750u);
  EXPECT_EQ(MciSongTickOfMs(&song, 500), 96u);
  EXPECT_EQ(MciSongTickOfMs(&song, 750), 192u);
  EXPECT_EQ(MciSongTickOfMs(&song, 250), 48u);
  // Past the end the last tempo goes on.
  EXPECT_EQ(MciSongMsOfTick(&song, 288), 1000u);
}

TEST(MciSongTest, TempoChangesAtOneTickAndTempoZero) {
  Track a, b;
  a.Tempo(0, 1000000).Tempo(0, 0).End(96);  // tempo 0 would stop the clock: ignored
  b.Tempo(0, 250000).End(96);               // the later track's change at the same tick holds
  MciSong song;
  ASSERT_EQ(Parse(smf::File(1, 96, {a, b}), &song), 0u);
  EXPECT_EQ(MciSongMsOfTick(&song, 96), 250u);
  ASSERT_EQ(Parse(smf::File(0, 96, {a}), &song), 0u);
  EXPECT_EQ(MciSongMsOfTick(&song, 96), 1000u);
}

TEST(MciSongTest, EndIsTheLongestTrack) {
  Track a, b, c;
  a.NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).End();
  b.NoteOn(10, 1, 60, 100).NoteOff(300, 1, 60).End(20);  // End of Track 20 ticks after the last note
  c.End();
  MciSong song;
  ASSERT_EQ(Parse(smf::File(1, 96, {a, b, c}), &song), 0u);
  EXPECT_EQ(song.end_tick, 330u);
  // A song of empty tracks ends at once.
  ASSERT_EQ(Parse(smf::File(1, 96, {c, c}), &song), 0u);
  EXPECT_EQ(song.end_tick, 0u);
}

// The clean copy parses to the same song and is stable: the player gets what was measured.
void ExpectCleanCopyIsStable(const MciSong& song) {
  MciSong again;
  ASSERT_EQ(MciSongParse(song.smf.data(), song.smf.size(), &again), 0u);
  EXPECT_EQ(again.smf, song.smf);
  EXPECT_EQ(again.end_tick, song.end_tick);
  EXPECT_EQ(again.tracks, song.tracks);
  EXPECT_EQ(again.tempo_map.size(), song.tempo_map.size());
}

TEST(MciSongTest, BrokenTracksEndAtTheirLastWholeEvent) {
  struct Case {
    const char* what;
    Track track;
    uint32_t end_tick;
  } cases[] = {
      {"no End of Track", Track().NoteOn(0, 0, 60, 100).NoteOff(50, 0, 60), 50},
      {"running status", Track().NoteOn(0, 0, 60, 100).Event(40, {62, 100}).Event(40, {60, 0}).End(), 80},
      {"stray data byte at the start", Track().Event(30, {60, 100}).NoteOn(10, 0, 60, 100).End(), 0},
      {"status in the data", Track().NoteOn(0, 0, 60, 100).Event(70, {0x80, 0x90, 60}).End(100), 0},
      {"meta cut off", Track().NoteOn(5, 0, 60, 100).Raw({20, 0xFF, 0x01, 0x40, 'a'}), 5},
      {"delta cut off", Track().NoteOn(5, 0, 60, 100).Raw({0x81, 0x80}), 5},
      {"five-byte delta", Track().NoteOn(5, 0, 60, 100).Raw({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}), 5},
      {"system common skipped", Track().Event(10, {0xF2, 1, 2}).Event(10, {0xF8}).NoteOn(10, 0, 60, 1).End(), 30},
      {"SysEx and escape", Track().Sysex(10, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7}).Sysex(10, 0xF7, {0xFA}).End(5), 25},
      {"events after End of Track", Track().NoteOn(0, 0, 60, 1).End(10).NoteOn(500, 0, 61, 1), 10},
  };
  for (const Case& c : cases) {
    MciSong song;
    ASSERT_EQ(Parse(smf::File(0, 96, {c.track}), &song), 0u) << c.what;
    EXPECT_EQ(song.end_tick, c.end_tick) << c.what;
    ExpectCleanCopyIsStable(song);
  }
}

TEST(MciSongTest, ChunkStructure) {
  // A last track cut short plays up to where the file ends.
  Bytes cut = smf::File(0, 96, {TwoNotes()});
  cut.resize(cut.size() - 8);  // End of Track and the last note off
  MciSong song;
  ASSERT_EQ(Parse(cut, &song), 0u);
  EXPECT_EQ(song.end_tick, 96u);
  ExpectCleanCopyIsStable(song);

  // Unknown chunks are skipped, a longer header is allowed, tracks beyond the declared count are
  // not read, and trailing bytes that are no chunk end the file.
  Track longer;
  longer.NoteOn(0, 0, 60, 1).NoteOff(1000, 0, 60).End();
  Bytes file = smf::Header(1, 2, 96, 10);
  smf::Append(&file, smf::Chunk("MTrk", TwoNotes().data));
  smf::Append(&file, smf::Chunk("XYZW", {1, 2, 3, 4, 5}));
  smf::Append(&file, smf::Chunk("MTrk", TwoNotes().data));
  smf::Append(&file, smf::Chunk("MTrk", longer.data));
  ASSERT_EQ(Parse(file, &song), 0u);
  EXPECT_EQ(song.tracks, 2);
  EXPECT_EQ(song.end_tick, 192u);
  Bytes trailing = smf::File(0, 96, {TwoNotes()});
  smf::Append(&trailing, {0x00, 0x00, 0x1A});
  ASSERT_EQ(Parse(trailing, &song), 0u);
  EXPECT_EQ(song.end_tick, 192u);
}

TEST(MciSongTest, RiffMidiFile) {
  Bytes inner = smf::File(0, 96, {TwoNotes()});
  Bytes riff = {'R', 'I', 'F', 'F'};
  smf::PutLittle(&riff, (uint32_t)(4 + 8 + 6 + 8 + inner.size()), 4);
  smf::Append(&riff, {'R', 'M', 'I', 'D', 'I', 'N', 'F', 'O', 6, 0, 0, 0, 1, 2, 3, 4, 5, 6, 'd', 'a', 't', 'a'});
  smf::PutLittle(&riff, (uint32_t)inner.size(), 4);
  smf::Append(&riff, inner);
  MciSong song;
  ASSERT_EQ(Parse(riff, &song), 0u);
  EXPECT_EQ(song.end_tick, 192u);
}

// Damaged copies of a song (bytes changed, cut, extended) are either refused or cleaned into a
// song that measures the same when read again; nothing is read outside the bytes given.
TEST(MciSongTest, DamagedFilesAreRefusedOrCleaned) {
  Track tempo;
  tempo.Tempo(0, 600000).Text(10, 0x03, "Title").Tempo(96, 300000).End();
  Track notes = TwoNotes();
  notes.Sysex(5, 0xF0, {0x41, 0x10, 0x42, 0x12, 0xF7}).Controller(3, 0, 7, 100).Event(2, {0x7F, 0x01});
  Bytes base = smf::File(1, 480, {tempo, notes});
  uint32_t state = 12345;
  auto next = [&state] { return (state = state * 214013u + 2531011u) >> 16 & 0x7FFF; };
  int accepted = 0;
  for (int round = 0; round < 3000; round++) {
    Bytes b = base;
    int changes = 1 + next() % 4;
    for (int c = 0; c < changes; c++) {
      switch (next() % 3) {
        case 0: b[next() % b.size()] = (uint8_t)next(); break;
        case 1: b.resize(next() % (b.size() + 1)); break;
        default: b.push_back((uint8_t)next()); break;
      }
      if (b.empty()) b.push_back(0);
    }
    // An exact-size heap copy, so that a read past the end is caught by the address checker.
    std::vector<uint8_t> exact(b.begin(), b.end());
    MciSong song;
    MCIERROR r = MciSongParse(exact.data(), exact.size(), &song);
    ASSERT_TRUE(r == 0 || r == MCIERR_INVALID_FILE);
    if (r == 0) {
      accepted++;
      ExpectCleanCopyIsStable(song);
    }
  }
  EXPECT_GT(accepted, 100);
}

TEST(MciSongTest, LoadFromDisk) {
  testfiles::TempDir dir;
  MciSong song;
  ASSERT_TRUE(smf::WriteFile(dir / "a.mid", smf::File(0, 96, {TwoNotes()})));
  ASSERT_TRUE(smf::WriteFile(dir / "notes.txt", Bytes({'n', 'o', 't', 'e', 's', '\n'})));
  EXPECT_EQ(MciSongLoad((dir / "a.mid").c_str(), &song), 0u);
  EXPECT_EQ(MciSongMsOfTick(&song, song.end_tick), 1000u);
  EXPECT_EQ(MciSongLoad((dir / "notes.txt").c_str(), &song), (MCIERROR)MCIERR_INVALID_FILE);
  EXPECT_EQ(MciSongLoad((dir / "missing.mid").c_str(), &song), (MCIERROR)MCIERR_FILE_NOT_FOUND);
  EXPECT_EQ(MciSongLoad(dir.path.c_str(), &song), (MCIERROR)MCIERR_FILE_NOT_FOUND);
  EXPECT_EQ(MciSongLoad("", &song), (MCIERROR)MCIERR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// Skipped events (system common, tempo 0) leave more than a four-byte delta to the next event
// written: the copy splits it, so that it parses again with the same end and the same times.
TEST(MciSongTest, TimeOverSkippedEventsIsKeptWithinFourByteDeltas) {
  Track t;
  t.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0xF1, 0x00});                    // skipped
  t.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00});  // tempo 0: skipped
  t.NoteOn(0x0FFFFFFF, 0, 60, 100);
  t.Raw({0xFF, 0xFF, 0xFF, 0x7F, 0xF6});                          // skipped
  t.End();
  MciSong song;
  ASSERT_EQ(Parse(smf::File(0, 96, {t}), &song), 0u);
  EXPECT_EQ(song.end_tick, 4u * 0x0FFFFFFF);
  MciSong again;
  ASSERT_EQ(MciSongParse(song.smf.data(), song.smf.size(), &again), 0u);
  EXPECT_EQ(again.end_tick, song.end_tick);
  EXPECT_EQ(again.smf, song.smf);
  // The note comes 3 × 0x0FFFFFFF ticks in: two fillers, then the note's own delta.
  const Bytes filler = {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0x00};
  Bytes body;
  for (int i = 0; i < 2; i++) body.insert(body.end(), filler.begin(), filler.end());
  body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100});
  body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00});
  const Bytes copy(song.smf.begin() + 22, song.smf.end());
  EXPECT_EQ(copy, body);
}

}  // namespace
