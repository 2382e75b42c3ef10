// The real player in full screen under the X server, photographed: the whole scene, title and
// status panel included, fills the display mode as far as its shape allows and sits centred in
// the monitor with black around it, for the smallest mode, a configured size larger than the
// mode, a flip chain, and the 8- and 24-bit modes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/support/player_fixture.h"
#include "e2e/support/e2e_support.h"
#include "engine/display/display.h"

namespace {

const int kDeadlineMs = 30000;

// The whole toplevel window, 3 bytes a pixel.
bool CaptureWindow(const e2e::Player& player, e2e::Image* image) {
  char path[] = "/tmp/orvion-fs-shot-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  close(fd);
  bool ok = e2e::Run({"import", "-window", player.window, "-depth", "8", std::string("rgb:") + path}) == 0;
  std::vector<uint8_t> all;
  if (FILE* f = ok ? fopen(path, "rb") : nullptr) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) all.insert(all.end(), buffer, buffer + n);
    fclose(f);
  }
  remove(path);
  if (!ok || all.size() != (size_t)player.width * player.height * 3) return false;
  image->width = player.width;
  image->height = player.height;
  image->rgb = std::move(all);
  return true;
}

// The window's size once it covers the screen (it starts smaller and is then made full screen).
bool WaitFullScreen(e2e::Player* player, int screen_w, int screen_h) {
  return e2e::WaitUntil([&] {
    std::string shell;
    if (e2e::Run({"xdotool", "getwindowgeometry", "--shell", player->window}, &shell) != 0) return false;
    auto value = [&](const char* key) {
      size_t p = shell.find(key);
      return p == std::string::npos ? 0 : atoi(shell.c_str() + p + strlen(key));
    };
    player->width = value("WIDTH=");
    player->height = value("HEIGHT=");
    return player->width == screen_w && player->height == screen_h;
  }, kDeadlineMs);
}

bool Black(const uint8_t* p) { return p[0] < 16 && p[1] < 16 && p[2] < 16; }

struct Case {
  const char* what;
  std::vector<std::string> words;
  int mode_w, mode_h;    // the display mode chosen
  int scene_w, scene_h;  // the configured size, fitted into the mode
};

class FullScreenPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    char name[] = "/tmp/orvion-fs-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    playertest::SongRecipe recipe;
    recipe.title = "First song";
    recipe.notes = 200;
    song_ = dir_ + "/one.mid";
    playertest::WriteFile(song_, playertest::BuildSong(recipe));
    std::string root;
    ASSERT_EQ(e2e::Run({"xdotool", "getdisplaygeometry"}, &root), 0);
    ASSERT_EQ(sscanf(root.c_str(), "%d %d", &screen_w_, &screen_h_), 2);
  }
  void TearDown() override {
    e2e::KillPlayer(&player_);
    if (!dir_.empty()) {
      // On a failure, or when ORVION_E2E_KEEP is set, the screenshots stay.
      if (HasFailure() || getenv("ORVION_E2E_KEEP")) {
        fprintf(stderr, "full-screen files kept in %s\n", dir_.c_str());
      } else {
        e2e::Run({"rm", "-rf", dir_});
      }
    }
  }

  // Starts the player with the words, waits until the scene shows the playing song's status,
  // and checks where the scene is and that everything around it is black.
  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    e2e::KillPlayer(&player_);
    player_ = e2e::Player();
    std::vector<std::string> args = c.words;
    args.insert(args.end(), {"-wp", "--audio-file=" + dir_ + "/out.wav", song_});
    // A player that ends before it shows a window, with nothing to say (it happens now and then
    // while many test programs start at once), is started again.
    std::string ended;
    for (int attempt = 0; attempt < 3 && player_.window.empty(); attempt++) {
      ASSERT_TRUE(e2e::StartPlayer(&player_, args, dir_));
      int status = 0;
      e2e::WaitUntil([&] {
        if (waitpid(player_.pid, &status, WNOHANG) == player_.pid) {
          player_.pid = -1;  // reaped: nothing left to kill
          return true;
        }
        return e2e::FindPlayerWindow(&player_, 1);
      }, kDeadlineMs);
      if (player_.pid < 0) {
        ended = WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                  : "died of signal " + std::to_string(WTERMSIG(status));
        fprintf(stderr, "the player %s before it showed a window\n", ended.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;  // a failure, not a hiccup
      }
    }
    ASSERT_FALSE(player_.window.empty())
        << "no player window; the player " << (ended.empty() ? "still runs" : ended);
    ASSERT_TRUE(WaitFullScreen(&player_, screen_w_, screen_h_))
        << player_.width << "x" << player_.height;

    // Where the scene must be: the mode fills the GL area below the menu bar with its shape
    // kept, and the scene fills the mode as far as its own shape allows, both centred.
    e2e::Image shot, crop;
    RECT scene = {};
    int area_top = 0;
    auto locate = [&](const e2e::Image& image) {
      int top = 0;  // the area's first row: the first black one below the menu bar
      while (top < image.height && !Black(image.At(image.width - 1, top))) top++;
      area_top = top;
      const int aw = image.width, ah = image.height - top;
      const double k = std::min((double)aw / c.mode_w, (double)ah / c.mode_h);
      const int dw = (int)(c.mode_w * k), dh = (int)(c.mode_h * k);
      const int mx = (aw - dw) / 2, my = top + (ah - dh) / 2;
      const RECT p = FitRect(c.scene_w, c.scene_h, c.mode_w, c.mode_h);
      scene = {(LONG)(mx + p.left * k), (LONG)(my + p.top * k), (LONG)(mx + p.right * k),
               (LONG)(my + p.bottom * k)};
      // The 256 x 128 middle of the scene, where the player's panels are, one pixel per scene
      // pixel: the mode pixel each scene pixel went to, and the middle of its block on screen.
      crop.width = 256;
      crop.height = 128;
      crop.rgb.assign(256 * 128 * 3, 0);
      const int ox = (c.scene_w - 256) / 2, oy = (c.scene_h - 128) / 2;
      const int pw = p.right - p.left, ph = p.bottom - p.top;
      for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) {
          const int fx = p.left + (int)(((int64_t)(ox + x) * pw + c.scene_w - 1) / c.scene_w);
          const int fy = p.top + (int)(((int64_t)(oy + y) * ph + c.scene_h - 1) / c.scene_h);
          const int sx = mx + (int)((fx + 0.5) * k), sy = my + (int)((fy + 0.5) * k);
          if (sx < image.width && sy < image.height)
            memcpy(&crop.rgb[((size_t)y * 256 + x) * 3], image.At(sx, sy), 3);
        }
      return e2e::LineShows(crop, 108, " PLAY") && e2e::LineShows(crop, 2, "First song");
    };
    const bool shown =
        e2e::WaitUntil([&] { return CaptureWindow(player_, &shot) && locate(shot); }, kDeadlineMs);
    if (!shown && shot.width > 0)
      e2e::SavePng(shot, dir_ + "/fullscreen-" + std::to_string(++shots_) + ".png");
    ASSERT_TRUE(shown) << "the status panel and the title are not where the fitted scene shows them";
    EXPECT_TRUE(e2e::LineShows(crop, 108, " PLAY")) << "status line 0";
    EXPECT_TRUE(e2e::LineShows(crop, 2, "First song")) << "song text";
    int status_lit = 0;
    for (int y = 108; y < 128; y++)
      for (int x = 0; x < 256; x++) status_lit += !Black(crop.At(x, y));
    EXPECT_GT(status_lit, 100) << "status panel";

    // The panels are where the centred scene puts them (above); around it, nothing but black,
    // so the margins are what centring leaves on each side.
    int dark = 0, probes = 0;
    for (int y = area_top; y < shot.height; y += 8)
      for (int x = 0; x < shot.width; x += 8) {
        if (x >= scene.left - 1 && x <= scene.right && y >= scene.top - 1 && y <= scene.bottom)
          continue;
        probes++;
        dark += Black(shot.At(x, y));
      }
    EXPECT_EQ(dark, probes) << "margins not black";
    e2e::SavePng(shot, dir_ + "/fullscreen-" + std::to_string(++shots_) + ".png");
  }

  std::string dir_, song_;
  int screen_w_ = 0, screen_h_ = 0, shots_ = 0;
  e2e::Player player_;
};

TEST_F(FullScreenPlayer, SmallestModeShowsTheWholeSceneCentred) {
  Check({"320 x 200", {"-f"}, 320, 200, 256, 128});
}

TEST_F(FullScreenPlayer, ConfiguredSizeLargerThanTheModeIsFittedToIt) {
  Check({"800 x 600 in 640 x 480", {"-f", "-x800", "-y600"}, 640, 480, 640, 480});
}

TEST_F(FullScreenPlayer, FlipChainShowsTheWholeSceneCentred) {
  Check({"flip", {"-f", "-i"}, 320, 200, 256, 128});
}

TEST_F(FullScreenPlayer, EightAndTwentyFourBitModesStartAndPresent) {
  Check({"8 bits", {"-f", "-b8"}, 320, 200, 256, 128});
  Check({"24 bits", {"-f", "-b24"}, 320, 200, 256, 128});
}

}  // namespace
