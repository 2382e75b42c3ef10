// orvion-render --driver=stream: a song converted by the stream driver and played by the stream
// device on the virtual clock into the real synthesizer, rendered offline, with its event list.
#include <gtest/gtest.h>

#include <fstream>

#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using smf::Track;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OrvionRenderStream, PlaysTheSongAtTheStreamsTimes) {
  testfiles::TempDir dir;
  // Division 96 at 500000 µs: 5.208 ms a tick; after the tempo change 2.604 ms. The stream
  // plays each record at the first millisecond at or after its exact time, one tick after the
  // stream's start for the song's tick 0.
  Track t;
  t.Sysex(0, 0xF0, {0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .Program(0, 0, 5)
      .NoteOn(0, 0, 60, 100)
      .NoteOff(96, 0, 60)
      .Tempo(0, 250000)
      .NoteOn(0, 0, 62, 100)
      .NoteOff(96, 0, 62)
      .End();
  const std::string song = dir / "song.mid", events = dir / "events.csv", wav = dir / "out.wav";
  ASSERT_TRUE(smf::WriteFile(song, smf::File(0, 96, {t})));
  ASSERT_EQ(testfiles::RunTool("orvion-render",
                               {"--driver=stream", "--soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2",
                                "--wav=" + wav, "--events=" + events, song}),
            0);
  const std::vector<std::string> lines = Lines(events);
  const std::vector<std::string> expected = {"ms,message",  "6,f07e7f0901f7", "6,c005",
                                             "6,903c64",    "506,803c40",     "506,903e64",
                                             "756,803e40"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + (long)expected.size()), expected);

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(testfiles::ReadBytes(wav, &bytes));
  ASSERT_GT(bytes.size(), 44u);
  const size_t frames = (bytes.size() - 44) / 4;
  EXPECT_GE(frames, 756u * 441u / 10u);  // rendered up to the song's end
  EXPECT_LT(frames, 800u * 441u / 10u);
  int peak = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs((int)(int16_t)(bytes[i] | bytes[i + 1] << 8)));
  EXPECT_GT(peak, 1000);
}

TEST(OrvionRenderStream, RejectsWhatIsNotASong) {
  testfiles::TempDir dir;
  const std::string junk = dir / "junk.mid";
  ASSERT_TRUE(smf::WriteFile(junk, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'}));
  EXPECT_NE(testfiles::RunTool("orvion-render", {"--driver=stream", junk}), 0);
}

}  // namespace
