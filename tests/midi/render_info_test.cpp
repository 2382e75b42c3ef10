// orvion-render --info: the song's facts for scripts, one "key: value" a line.
#include <gtest/gtest.h>

#include "midi/support/render_tool.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using namespace rendertool;
using smf::Track;

TEST(RenderInfo, PrintsLengthFormatTracksDivisionTempoChangesAndTitle) {
  testfiles::TempDir dir;
  // 96 ticks at 120 bpm (500 ms), 96 at 60 bpm (1000 ms), 48 at 240 bpm (125 ms): 1625 ms.
  Track map, notes;
  map.Text(0, 0x03, "Blocks\nat dawn").Tempo(0, 500000).Tempo(96, 1000000).Tempo(96, 250000).End(0);
  notes.NoteOn(0, 0, 60, 90).NoteOff(200, 0, 60).End(40);
  ASSERT_TRUE(smf::WriteFile(dir / "song.mid", smf::File(1, 96, {map, notes})));
  ToolRun run = Render(dir, {"--info", dir / "song.mid"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "songs: 1\n"
            "length_ms: 1625\n"
            "length: 0:01.625\n"
            "format: 1\n"
            "tracks: 2\n"
            "division: 96\n"
            "tempo_changes: 3\n"
            "title: Blocks at dawn\n");

  // A bundle: its first song, and how many it holds; a song without a name.
  const smf::Bytes second = smf::File(0, 480, {Track().End(4800)});
  ASSERT_TRUE(smf::WriteFile(dir / "two.bin", smf::Bundle({second, second})));
  run = Render(dir, {"--info", dir / "two.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "songs: 2\nlength_ms: 5000\nlength: 0:05.000\nformat: 0\ntracks: 1\ndivision: 480\n"
            "tempo_changes: 0\ntitle: \n");

  // Not a song.
  ASSERT_TRUE(smf::WriteFile(dir / "text.txt", smf::Bytes{'h', 'i', '\n'}));
  run = Render(dir, {"--info", dir / "text.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");

  // --help documents it.
  run = Render(dir, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--info"), std::string::npos);
}

}  // namespace
