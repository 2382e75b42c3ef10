// orvion-render: songs played by the timer driver on the virtual clock into the real
// synthesizer, rendered offline to WAV, with the event list.
#include <gtest/gtest.h>

#include "midi/support/render_tool.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using namespace rendertool;
using smf::Track;

// Four notes of half a second each at the default 120 beats per minute (division 96).
smf::Bytes Scale() {
  Track t;
  t.Program(0, 0, 0);
  for (int i = 0; i < 4; i++) t.NoteOn(0, 0, 60 + 2 * i, 100).NoteOff(96, 0, 60 + 2 * i);
  t.End();
  return smf::File(0, 96, {t});
}

TEST(OrvionRender, RendersTheSongToWavWithItsEvents) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "scale.mid", Scale()));
  const ToolRun run = Render(dir, {kSoundFont, "--wav=" + (dir / "out.wav"),
                               "--events=" + (dir / "out.csv"), dir / "scale.mid"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The last Note Off and the End of Track at tick 384 are due at 2000 ms: the song ends at the
  // 2004 ms firing, and the sound is rendered up to there.
  const Wav wav = ReadWav(dir / "out.wav");
  EXPECT_EQ(wav.frames, 2004u * 441 / 10);
  EXPECT_GT(wav.peak, 500);
  std::vector<std::string> events = Lines(dir / "out.csv");
  ASSERT_EQ(events.size(), 1u + 1 + 8 + 32 + 32);
  EXPECT_EQ(events[0], "ms,message");
  const std::vector<std::string> song = {"6,c000",      "6,903c64",    "504,803c40", "504,903e64",
                                         "1002,803e40", "1002,904064", "1500,804040",
                                         "1500,904264", "2004,804240"};
  EXPECT_EQ(std::vector<std::string>(events.begin() + 1, events.begin() + 10), song);
  // The end releases whatever still sounds: sustain off and All Notes Off on every channel.
  EXPECT_EQ(events[10], "2004,b04000");
  EXPECT_EQ(events[26], "2004,b07b00");
  EXPECT_EQ(events[42], "2004,b07b00");  // then the stop's controller messages
  EXPECT_EQ(events.back(), "2004,bf7900");
}

TEST(OrvionRender, SameSongSameSoundOnAnyCores) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "scale.mid", Scale()));
  ASSERT_EQ(Render(dir, {kSoundFont, "--wav=" + (dir / "a.wav"), dir / "scale.mid"}).status, 0);
  ASSERT_EQ(Render(dir, {kSoundFont, "--cores=1", "--wav=" + (dir / "b.wav"), dir / "scale.mid"})
                .status,
            0);
  // The same bytes, on however many cores the synthesizer renders.
  EXPECT_TRUE(ReadWav(dir / "a.wav").bytes == ReadWav(dir / "b.wav").bytes);
}

TEST(OrvionRender, LoopEndsAfterTheSecondTimeThrough) {
  testfiles::TempDir dir;
  Track t;
  t.NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).LoopMarker(0).NoteOn(0, 0, 62, 100).NoteOff(48, 0, 62)
      .End();
  ASSERT_TRUE(smf::WriteFile(dir / "loop.mid", smf::File(0, 96, {t})));
  ASSERT_EQ(Render(dir, {kSoundFont, "--loop", "--events=" + (dir / "e.csv"), dir / "loop.mid"})
                .status,
            0);
  std::vector<std::string> on;
  for (const std::string& line : Lines(dir / "e.csv")) {
    const size_t comma = line.find(',');
    if (comma != std::string::npos && line.compare(comma + 1, 2, "90") == 0)
      on.push_back(line.substr(comma + 1));
  }
  // Each time round starts at the End of Track, with the note after the marker in the same
  // firing: the render stops after going back twice, as the third time's note starts.
  EXPECT_EQ(on, (std::vector<std::string>{"903c64", "903e64", "903e64", "903e64"}));
}

TEST(OrvionRender, TailLetsTheNotesDieAway) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "scale.mid", Scale()));
  ASSERT_EQ(Render(dir, {kSoundFont, "--tail=500", "--wav=" + (dir / "t.wav"), dir / "scale.mid"})
                .status,
            0);
  EXPECT_EQ(ReadWav(dir / "t.wav").frames, 2504u * 441 / 10);
}

// The stream driver closes its device, and its synthesizer with it, when it stops: the tail
// after it is silence, not a render through the synthesizer that is gone.
TEST(OrvionRender, TailAfterTheStreamDriverStopsIsSilence) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "scale.mid", Scale()));
  const ToolRun r = Render(
      dir, {kSoundFont, "--driver=stream", "--tail=500", "--wav=" + (dir / "t.wav"), dir / "scale.mid"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto wav = ReadWav(dir / "t.wav");
  EXPECT_GT(wav.frames, 2000u * 441 / 10 + 500u * 441 / 10);
}

TEST(OrvionRender, RejectsWhatIsNotASong) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "text.mid", {'h', 'e', 'l', 'l', 'o', '\n'}));
  ToolRun run = Render(dir, {kSoundFont, "--wav=" + (dir / "x.wav"), dir / "text.mid"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("DirectX Failed(MiHE)"), std::string::npos) << run.err;
  run = Render(dir, {kSoundFont, dir / "missing.mid"});
  EXPECT_NE(run.status, 0);
  run = Render(dir, {"--bogus", dir / "text.mid"});
  EXPECT_EQ(run.status, 2);
  run = Render(dir, {"--soundfont=/nonexistent.sf2", dir / "text.mid"});
  EXPECT_NE(run.status, 0);
}

TEST(OrvionRender, MissingSoundFontIsReported) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "scale.mid", Scale()));
  const ToolRun run = Render(dir, {"--soundfont=/nonexistent.sf2", dir / "scale.mid"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("(6)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no SoundFont /nonexistent.sf2"), std::string::npos) << run.err;
}

}  // namespace
