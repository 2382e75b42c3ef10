// The real player and its settings file and device words: the window comes back at the size
// the file keeps and the file is written at the exit; --list-devices prints the devices and
// an unknown --audio-driver ends the player before its window opens.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/support/player_fixture.h"
#include "e2e/support/e2e_support.h"

namespace {

const int kDeadlineMs = 30000;

std::string Player() {
  std::string path = BUILD_DIR;
  path += "/orvion";
  return path;
}

TEST(PlayerWords, ListDevicesPrintsTheSynthesizerAndEnds) {
  std::string out;
  ASSERT_EQ(e2e::Run({Player(), "--list-devices"}, &out), 0) << out;
  EXPECT_NE(out.find("  0  Orvion GM Synth (FluidSynth)\n"), std::string::npos) << out;
}

TEST(PlayerWords, AnUnknownAudioDriverEndsWithCodeTwo) {
  EXPECT_EQ(e2e::Run({Player(), "--audio-driver=nonesuch"}), 2);
}

class SettingsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    // The test program's own config folder (tests/test_main.cpp), which the player inherits.
    const char* config = getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    folder_ = std::string(config) + "/orvion";
    mkdir(folder_.c_str(), 0700);
    char name[] = "/tmp/orvion-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    e2e::KillPlayer(&player_);
    unlink((folder_ + "/settings.ini").c_str());
    if (!dir_.empty())
      nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
           16, FTW_DEPTH | FTW_PHYS);
  }
  std::string folder_, dir_;
  e2e::Player player_;
};

TEST_F(SettingsEndToEnd, TheWindowComesBackAtItsSizeAndTheFileIsWrittenAtExit) {
  playertest::WriteText(folder_ + "/settings.ini", "[window]\nwidth=400\nheight=200\n");
  ASSERT_TRUE(e2e::StartPlayer(&player_, {"--audio-file=" + dir_ + "/out.wav"}, dir_));
  ASSERT_TRUE(e2e::FindPlayerWindow(&player_, kDeadlineMs));
  EXPECT_TRUE(e2e::WaitUntil(
      [&] { return e2e::FindPlayerWindow(&player_, 1000) && player_.width == 400; }, kDeadlineMs))
      << player_.width << " x " << player_.height;
  ASSERT_TRUE(e2e::MenuCommand(player_, "alt+f", "x")) << "the File menu did not open";
  EXPECT_EQ(e2e::WaitPlayer(&player_, kDeadlineMs), 0);
  FILE* f = fopen((folder_ + "/settings.ini").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[4096] = {};
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  ASSERT_GT(n, 0u);
  const std::string file = text;
  EXPECT_NE(file.find("width=400\n"), std::string::npos) << file;
  EXPECT_NE(file.find("height=200\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[playback]"), std::string::npos) << file;
}

}  // namespace
