// Every song's length from its load: the tempo map walked to its last End of Track, for plain
// files, song bundles and compressed files.
#include <gtest/gtest.h>

#include "engine/midi/song_position.h"
#include "midi/support/midi_fixture.h"
#include "midi/support/test_files.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class SongLength : public MidiTest {};

TEST_F(SongLength, LengthsFollowTheTempoMapToTheLastEndOfTrack) {
  struct Case {
    const char* what;
    int16_t division;
    std::vector<Track> tracks;
    int64_t length_ms;  // by hand
  };
  const Case cases[] = {
      // 288 ticks at 120 beats per minute: 3 beats of 500 ms.
      {"default tempo", 96, {Track().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(192)}, 1500},
      // 96 ticks at 1 s a beat, then 96 at 250 ms: the map track ends first.
      {"tempo change on a map track", 96,
       {Track().Tempo(0, 1000000).Tempo(96, 250000).End(0),
        Track().NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60).End(0)},
       1250},
      // A long End of Track: 96010 ticks of 5208.33 µs = 500052.08 ms.
      {"long End of Track", 96, {Track().NoteOn(0, 0, 60, 100).NoteOff(10, 0, 60).End(96000)}, 500052},
      // 85.71 beats per minute exactly: 10 beats of 700 ms.
      {"tempo of no whole beats", 96, {Track().Tempo(0, 700000).End(960)}, 7000},
      // A tempo of 0 is ignored by the drivers, and so here.
      {"tempo 0", 96, {Track().Tempo(0, 0).End(96)}, 500},
      // The latest End of Track of all tracks, not the first track's.
      {"later track ends last", 480, {Track().End(480), Track().Tempo(0, 600000).End(4800)}, 6000},
      {"no tracks", 96, {}, 0},
      // A time-code division has no beats: unknown.
      {"SMPTE division", -7936, {Track().End(100)}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int n = Load(c.division, c.tracks);
    ASSERT_GE(n, 0);
    EXPECT_EQ(MidiSongLengthMs(n), c.length_ms);
    // Measuring leaves the tracks as loading left them.
    for (int i = 0; i < songs.song_table[n]->track_count; i++) {
      EXPECT_EQ(songs.song_table[n]->tracks[i].cursor, nullptr);
      EXPECT_EQ(songs.song_table[n]->tracks[i].running_status, 0u);
    }
  }
  EXPECT_EQ(MidiSongLengthMs(songs.song_count), -1);  // no such song
  EXPECT_EQ(MidiSongLengthMs(-1), -1);
}

TEST_F(SongLength, BundlesAndCompressedFilesAreMeasuredSongBySong) {
  testfiles::TempDir dir;
  const smf::Bytes one = smf::File(0, 96, {Track().End(192)});                       // 1000 ms
  const smf::Bytes two = smf::File(1, 96, {Track().Tempo(0, 250000).End(384)});      // 1000 ms
  const smf::Bytes three = smf::File(0, 120, {Track().Tempo(0, 1000000).End(360)});  // 3000 ms
  ASSERT_TRUE(smf::WriteFile(dir / "bundle.bin", smf::Bundle({one, two, three})));
  ASSERT_EQ(testfiles::RunTool("zpack", {dir / "bundle.bin", dir / "bundle.bin.z"}), 0);
  ASSERT_TRUE(smf::WriteFile(dir / "song.mid", three));
  ASSERT_EQ(testfiles::RunTool("zpack", {dir / "song.mid", dir / "song.mid.z"}), 0);

  ASSERT_EQ(MidiLoadFile((dir / "bundle.bin").c_str()), 3);
  ASSERT_EQ(MidiLoadFile((dir / "bundle.bin.z").c_str()), 3);
  ASSERT_EQ(MidiLoadFile((dir / "song.mid.z").c_str()), 1);
  const int64_t expected[] = {1000, 1000, 3000, 1000, 1000, 3000, 3000};
  for (int n = 0; n < 7; n++) EXPECT_EQ(MidiSongLengthMs(n), expected[n]) << "song " << n;
  EXPECT_EQ(songs.song_info[2].tempo_changes, 1);
  // A freed song's number has no length; the next song loaded there gets its own.
  MidiFreeSongs(0);
  EXPECT_EQ(MidiSongLengthMs(0), -1);
  ASSERT_EQ(MidiLoadFile((dir / "song.mid").c_str()), 1);
  EXPECT_EQ(MidiSongLengthMs(0), 3000);
}

}  // namespace
