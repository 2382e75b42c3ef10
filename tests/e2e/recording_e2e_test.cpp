// The real player's --audio-file under the X server: a song given as the audio file is not
// replaced and the player says so; a recording that cannot be written (/dev/full) is reported
// once while the music goes on, and File > Exit still ends the player with code 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/support/player_fixture.h"
#include "e2e/support/e2e_support.h"
#include "midi/support/test_files.h"

namespace {

const int kDeadlineMs = 30000;
const char kSoundFont[] = "--soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class RecordingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    setenv("ORVION_NO_DIALOGS", "1", 1);  // the player's messages go to its log
    playertest::SongRecipe recipe;
    recipe.title = "Song";
    recipe.notes = 60;
    song = dir / "song.mid";
    playertest::WriteFile(song, playertest::BuildSong(recipe));
  }
  void TearDown() override { e2e::KillPlayer(&player); }
  std::string Log() {
    std::vector<uint8_t> b;
    testfiles::ReadBytes(dir / "player.log", &b);
    return std::string(b.begin(), b.end());
  }
  testfiles::TempDir dir;
  std::string song;
  e2e::Player player;
};

TEST_F(RecordingEndToEnd, ASongNamedAsTheAudioFileIsNotReplaced) {
  std::vector<uint8_t> before;
  ASSERT_TRUE(testfiles::ReadBytes(song, &before));
  ASSERT_TRUE(e2e::StartPlayer(&player, {kSoundFont, "-wp", "--audio-file=" + song, song}, dir.path));
  ASSERT_TRUE(e2e::FindPlayerWindow(&player, kDeadlineMs));
  EXPECT_TRUE(e2e::WaitUntil([&] { return Log().find("is not a WAV file") != std::string::npos; },
                             kDeadlineMs))
      << Log();
  EXPECT_NE(Log().find(song), std::string::npos) << Log();
  std::vector<uint8_t> after;
  ASSERT_TRUE(testfiles::ReadBytes(song, &after));
  EXPECT_EQ(after, before);
}

TEST_F(RecordingEndToEnd, AFullDeviceIsReportedOnceAndExitStaysClean) {
  ASSERT_TRUE(e2e::StartPlayer(&player, {kSoundFont, "-wp", "--audio-file=/dev/full", song}, dir.path));
  ASSERT_TRUE(e2e::FindPlayerWindow(&player, kDeadlineMs));
  const std::string report = "The recording into /dev/full stopped";
  EXPECT_TRUE(e2e::WaitUntil([&] { return Log().find(report) != std::string::npos; }, kDeadlineMs))
      << Log();
  ASSERT_TRUE(e2e::MenuCommand(player, "alt+f", "x")) << "the File menu did not open";
  EXPECT_EQ(e2e::WaitPlayer(&player, kDeadlineMs), 0);
  EXPECT_EQ(Count(Log(), report), 1u) << Log();
}

}  // namespace
