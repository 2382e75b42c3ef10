// orvion-render through long silences and long songs: the virtual clock goes straight to the
// next event instead of stepping through the silence, and --max-seconds cuts a song that goes on
// longer, saying so.
#include <gtest/gtest.h>

#include <cstdlib>

#include "midi/support/render_tool.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"

namespace {

using namespace rendertool;
using smf::Track;

// A note, then another after `rest` ticks of silence (division 96, 120 beats per minute: a tick
// is 5.208 ms), then the End of Track.
smf::Bytes RestSong(uint32_t rest) {
  Track t;
  t.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).NoteOn(rest, 0, 62, 100).NoteOff(96, 0, 62).End();
  return smf::File(0, 96, {t});
}

// The time in ms and the message of each line of an event list (header left out).
struct Event {
  uint64_t ms;
  std::string message;
};
std::vector<Event> Events(const std::string& path) {
  std::vector<Event> out;
  for (const std::string& line : Lines(path)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos || line == "ms,message") continue;
    out.push_back({std::strtoull(line.c_str(), nullptr, 10), line.substr(comma + 1)});
  }
  return out;
}

// The clock steps --verbose reports; -1 when it reports none.
long ClockSteps(const std::string& err) {
  const size_t at = err.find(" clock steps");
  if (at == std::string::npos) return -1;
  const size_t start = err.rfind(' ', at - 1);
  return std::strtol(err.c_str() + start + 1, nullptr, 10);
}

const char* const kDrivers[] = {"--driver=timer", "--driver=stream"};

TEST(OrvionRenderLimits, LongestDeltaPlaysToTheEndOfTrackInAFewSteps) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "rest.mid", RestSong(0x0FFFFFFF)));
  // The last Note Off is at tick 0x0FFFFFFF + 192: 1398102328.1 ms, sixteen days in.
  const uint64_t exact_ms = (uint64_t)(0x0FFFFFFFull + 192) * 500000 / 96 / 1000;
  for (const char* driver : kDrivers) {
    SCOPED_TRACE(driver);
    const ToolRun run = Render(dir, {driver, kSoundFont, "--max-seconds=2000000", "--verbose",
                                     "--events=" + (dir / "e.csv"), dir / "rest.mid"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("cut"), std::string::npos) << run.err;
    const std::vector<Event> events = Events(dir / "e.csv");
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[2].message, "903e64");
    EXPECT_EQ(events[3].message, "803e40");
    // Played within a tick and a timer period after its exact time.
    EXPECT_GE(events[3].ms, exact_ms);
    EXPECT_LE(events[3].ms, exact_ms + 12);
    // The song ends at its End of Track: the stop's messages come at that moment.
    EXPECT_EQ(events.back().ms, events[3].ms);
    // Stepping through the silence would take 233 million timer firings.
    const long steps = ClockSteps(run.err);
    EXPECT_GT(steps, 0) << run.err;
    EXPECT_LT(steps, 100) << run.err;
  }
}

TEST(OrvionRenderLimits, DefaultLimitCutsAVeryLongSongAndSaysSo) {
  testfiles::TempDir dir;
  for (uint32_t rest : {0x0FFFFFFFu, 0xFFFFFFFFu}) {
    ASSERT_TRUE(smf::WriteFile(dir / "rest.mid", RestSong(rest)));
    for (const char* driver : kDrivers) {
      SCOPED_TRACE(std::string(driver) + " rest " + std::to_string(rest));
      const ToolRun run = Render(dir, {driver, kSoundFont, "--verbose",
                                       "--events=" + (dir / "e.csv"), dir / "rest.mid"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.err.find("orvion-render: the song was cut at 21600 s of song time "
                             "(--max-seconds=21600)"),
                std::string::npos)
          << run.err;
      const std::vector<Event> events = Events(dir / "e.csv");
      ASSERT_GE(events.size(), 2u);
      EXPECT_EQ(events[0].message, "903c64");
      EXPECT_EQ(events[1].message, "803c40");
      // Then only the stop's messages (timer driver), at the limit of six hours.
      for (size_t i = 2; i < events.size(); i++) {
        EXPECT_EQ(events[i].ms, 21600000u) << events[i].message;
        EXPECT_EQ(events[i].message.compare(0, 1, "b"), 0) << events[i].message;
      }
      EXPECT_LT(ClockSteps(run.err), 100) << run.err;
    }
  }
}

TEST(OrvionRenderLimits, MaxSecondsCutsTheSoundThere) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "rest.mid", RestSong(192)));  // ends after 2.5 s
  for (const char* driver : kDrivers) {
    SCOPED_TRACE(driver);
    const ToolRun run = Render(dir, {driver, kSoundFont, "--max-seconds=1", "--wav=" + (dir / "w.wav"),
                                     "--events=" + (dir / "e.csv"), dir / "rest.mid"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the song was cut at 1 s of song time (--max-seconds=1)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadWav(dir / "w.wav").frames, 44100u);
    // The stop (its messages on the timer driver) comes at the limit; the second note is past it.
    const std::vector<Event> events = Events(dir / "e.csv");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].message, "803c40");
    for (const Event& e : events) {
      EXPECT_LE(e.ms, 1000u) << e.message;
      EXPECT_NE(e.message, "903e64");
    }
    if (std::string(driver) == "--driver=timer") {
      EXPECT_EQ(events.back().ms, 1000u);
    }
  }
  // A song shorter than the limit is not cut.
  const ToolRun run = Render(dir, {kSoundFont, "--max-seconds=3", dir / "rest.mid"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("cut"), std::string::npos) << run.err;
}

TEST(OrvionRenderLimits, RejectsMaxSecondsOutOfRange) {
  testfiles::TempDir dir;
  ASSERT_TRUE(smf::WriteFile(dir / "rest.mid", RestSong(96)));
  for (const char* bad : {"--max-seconds=0", "--max-seconds=-5", "--max-seconds=", "--max-seconds=x",
                          "--max-seconds=12s", "--max-seconds=2592001"}) {
    const ToolRun run = Render(dir, {kSoundFont, bad, dir / "rest.mid"});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("--max-seconds=N"), std::string::npos) << run.err;
  }
  EXPECT_EQ(Render(dir, {kSoundFont, "--max-seconds=2592000", dir / "rest.mid"}).status, 0);
}

}  // namespace
