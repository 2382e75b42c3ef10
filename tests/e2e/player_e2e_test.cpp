// The real player under the X server: its window, its sound, its keys, a click on a block, a
// dropped file and the exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "app/support/player_fixture.h"
#include "e2e/support/e2e_support.h"

namespace {

// How long the player may take to show or do something: generous, for busy machines; the
// waits end as soon as it has happened.
const int kDeadlineMs = 30000;

// Marks a step in the log with the time since the test began, for slow or hung runs on CI.
void Step(const char* what) {
  static auto start = std::chrono::steady_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  fprintf(stderr, "[e2e %6lld ms] %s\n", (long long)ms.count(), what);
}

class PlayerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    char name[] = "/tmp/orvion-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    e2e::KillPlayer(&player_);
    // On a failure, or when ORVION_E2E_KEEP is set, the screenshots and logs stay.
    if ((HasFailure() || getenv("ORVION_E2E_KEEP")) && !dir_.empty()) {
      e2e::Image image;
      if (!player_.window.empty() && e2e::CaptureClient(player_, &image))
        e2e::SavePng(image, dir_ + "/last.png");
      fprintf(stderr, "e2e files kept in %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
      std::string cmd = "rm -rf " + dir_;  // our own scratch directory
      if (system(cmd.c_str()) != 0) perror("rm");
    }
  }
  std::string Song(const std::string& name, const char* title, int notes) {
    playertest::SongRecipe recipe;
    recipe.title = title;
    recipe.notes = notes;
    std::string path = dir_ + "/" + name;
    playertest::WriteFile(path, playertest::BuildSong(recipe));
    return path;
  }
  // Whether a block covers the middle of the scene (where the playing song's block comes).
  static bool MiddleCovered(const e2e::Image& image) {
    int lit = 0;
    for (int y = 54; y < 74; y++)
      for (int x = 118; x < 138; x++) {
        const uint8_t* p = image.At(x, y);
        lit += p[0] + p[1] + p[2] > 90;
      }
    return lit == 20 * 20;
  }
  // Lit pixels in the scene between the two panels.
  int SceneLit(const e2e::Image& image) {
    int lit = 0;
    for (int y = 34; y < 106; y++)
      for (int x = 0; x < 256; x++) {
        const uint8_t* p = image.At(x, y);
        lit += p[0] + p[1] + p[2] > 90;
      }
    return lit;
  }

  std::string dir_;
  e2e::Player player_;
};

TEST_F(PlayerEndToEnd, PlaysStopsSkipsTakesADropAndExits) {
  std::string one = Song("one.mid", "First song", 60), two = Song("two.mid", "Second song", 60);
  std::string three = Song("three.mid", "Dropped song", 8);
  std::string wav = dir_ + "/out.wav";
  ASSERT_TRUE(e2e::StartPlayer(&player_, {"-wp", "--audio-file=" + wav, one, two}, dir_));
  ASSERT_TRUE(e2e::FindPlayerWindow(&player_, kDeadlineMs));

  Step("started");
  // The blocks and the status panel.
  e2e::Image image;
  e2e::WaitForScreen(player_, &image, [&](const e2e::Image& i) {
    return SceneLit(i) > 800 && e2e::LineShows(i, 118, "  1/  2 ") && e2e::LineShows(i, 108, " PLAY") &&
           e2e::LineShows(i, 2, "First song");
  }, kDeadlineMs);
  e2e::SavePng(image, dir_ + "/playing.png");
  EXPECT_GT(SceneLit(image), 800);
  EXPECT_TRUE(e2e::LineShows(image, 118, "  1/  2 ")) << "status line 1";
  EXPECT_TRUE(e2e::LineShows(image, 108, " PLAY")) << "status line 0";
  EXPECT_TRUE(e2e::LineShows(image, 2, "First song")) << "song text";

  // The synthesizer's file fills with sound.
  double length = 0;
  e2e::WaitUntil([&] { return e2e::WavRms(wav, 0, 0, &length) >= 0 && length > 2.5; }, kDeadlineMs);
  EXPECT_GT(e2e::WavRms(wav, 0.5, 2.5, &length), 100.0);
  EXPECT_GT(length, 2.0);

  Step("F5");
  // F5 stops: the sound ends (a second of silence follows it in the file).
  e2e::Key(player_, "F5");
  auto last_second = [&] {
    e2e::WavRms(wav, 0, 0, &length);
    return e2e::WavRms(wav, length - 1.0, length);
  };
  e2e::WaitUntil([&] { return last_second() < 5.0; }, kDeadlineMs);
  EXPECT_LT(last_second(), 5.0);
  e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) { return e2e::LineShows(i, 108, " STOP"); },
                     kDeadlineMs);
  EXPECT_TRUE(e2e::LineShows(image, 108, " STOP"));

  Step("F3");
  // Play again (F3); its block is in the middle of the scene (where the blocks gathered while
  // stopped, and from where it comes forward): a left click there plays the next song.
  e2e::Key(player_, "F3");
  ASSERT_TRUE(e2e::WaitForScreen(player_, &image, [&](const e2e::Image& i) {
    return e2e::LineShows(i, 108, " PLAY") && MiddleCovered(i);
  }, kDeadlineMs)) << "no block in the middle while playing";
  e2e::Click(player_, 128, 64, 1);
  e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) {
    return e2e::LineShows(i, 118, "  2/  2 ") && e2e::LineShows(i, 2, "Second song");
  }, kDeadlineMs);
  e2e::SavePng(image, dir_ + "/next.png");
  EXPECT_TRUE(e2e::LineShows(image, 118, "  2/  2 ")) << "after the click";
  EXPECT_FALSE(e2e::LineShows(image, 118, "  1/  2 "));
  EXPECT_TRUE(e2e::LineShows(image, 2, "Second song"));

  Step("drop");
  // A file dropped by a real XDND drag joins the program.
  ASSERT_TRUE(e2e::DropFiles(player_, {three}, 60, 64));
  e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) { return e2e::LineShows(i, 118, "  2/  3 "); },
                     kDeadlineMs);
  EXPECT_TRUE(e2e::LineShows(image, 118, "  2/  3 ")) << "after the drop";

  Step("exit");
  // File > Exit ends the player with code 0.
  ASSERT_TRUE(e2e::MenuCommand(player_, "alt+f", "x")) << "the File menu did not open";
  EXPECT_EQ(e2e::WaitPlayer(&player_, kDeadlineMs), 0);
  Step("done");
}

// Songs from a playlist named on the command line (a relative entry, a folder entry and a
// missing one, reported once) and from a folder dropped by a real drag.
TEST_F(PlayerEndToEnd, TakesAPlaylistAndADroppedFolder) {
  Song("listed.mid", "Listed song", 8);
  ASSERT_EQ(mkdir((dir_ + "/more").c_str(), 0755), 0);
  Song("more/b.mid", "Folder song", 8);
  ASSERT_EQ(mkdir((dir_ + "/drop").c_str(), 0755), 0);
  Song("drop/c.mid", "Dropped C", 8);
  Song("drop/d.MID", "Dropped D", 8);
  {
    std::ofstream list(dir_ + "/list.m3u8");
    list << "#EXTM3U\r\n#EXTINF:-1,Listed\r\nlisted.mid\r\nmissing.mid\r\nfile://" << dir_
         << "/more\r\n";
  }
  ASSERT_TRUE(e2e::StartPlayer(&player_, {dir_ + "/list.m3u8"}, dir_));
  ASSERT_TRUE(e2e::FindPlayerWindow(&player_, kDeadlineMs));
  e2e::Image image;
  e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) { return e2e::LineShows(i, 118, "  0/  2 "); },
                     kDeadlineMs);
  EXPECT_TRUE(e2e::LineShows(image, 118, "  0/  2 ")) << "the playlist's two songs";

  ASSERT_TRUE(e2e::DropFiles(player_, {dir_ + "/drop"}, 60, 64));
  e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) { return e2e::LineShows(i, 118, "  0/  4 "); },
                     kDeadlineMs);
  EXPECT_TRUE(e2e::LineShows(image, 118, "  0/  4 ")) << "after the folder's drop";

  ASSERT_TRUE(e2e::MenuCommand(player_, "alt+f", "x")) << "the File menu did not open";
  EXPECT_EQ(e2e::WaitPlayer(&player_, kDeadlineMs), 0);
  // The unattended player wrote its one message about the missing entry to its log.
  std::ifstream log(dir_ + "/player.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("list.m3u8: 1 entry of the playlist was not found"), std::string::npos)
      << text.str();
}

}  // namespace
