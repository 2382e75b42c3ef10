// The player without a 3D device (-o) on the headless binding: no scene objects are made and
// nothing is reported, while the text panels and the status lines still reach the screen.
#include <gtest/gtest.h>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/display/display.h"
#include "engine/display/object.h"
#include "engine/display/render.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "engine/platform/window.h"

using namespace playertest;

namespace {

std::vector<std::string> reported;
void Record(const char* text) { reported.push_back(text); }

class NoThreeDPlayer : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    HlDdReset();  // the fabricated desktop of the default (32 bits), whatever ran before
  }
  void TearDown() override {
    PlayerTest::TearDown();
    // The display tests after this one make their windows without the player's menu.
    PlatRegisterMenu("AppMenu", nullptr, 0);
    PlatRegisterAccel("AppAccel", nullptr, 0);
    PlatRegisterIcon("AppIcon", nullptr);
  }
};

TEST_F(NoThreeDPlayer, StartsWithItsPanelsAndReportsNothing) {
  SongRecipe recipe;
  recipe.title = "Quiet song";
  const std::string song = Song("quiet.mid", recipe);
  reported.clear();
  ASSERT_NE(Start("-o " + song), nullptr) << Shown();
  // From here on every message goes through the recording hook as well.
  SetMessageCaption("Orvion", Record);
  EXPECT_EQ(Shown(), "");
  EXPECT_EQ(display.device, nullptr);
  EXPECT_TRUE(OccupiedSlots().empty());  // the blocks are 3D models
  int models = 0, sprites = 0;
  for (int i = 0; i < objects.object_count; i++) {
    const uint32_t f = objects.object_pool[i].flags;
    models += (f & OBJ_MODEL) != 0;
    sprites += (f & OBJ_SPRITE) && (f & OBJ_VISIBLE);
  }
  EXPECT_EQ(models, 0);
  EXPECT_GE(sprites, 2);  // the status panel and the song-text panel

  // Playing the song puts its title into the song-text panel.
  EngineWindowProc(window_, WM_COMMAND, CMD_PLAY, 0);
  for (int i = 0; i < 5; i++) {
    Frames(1);
    ASSERT_EQ(RenderFrame(), 1);
  }
  EXPECT_TRUE(reported.empty()) << reported[0];
  EXPECT_EQ(Shown(), "");
  // The status lines (the bottom 20 rows) and the title (the top rows) are drawn.
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->Lock(display.back_buffer, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  auto lit = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; y++) {
      const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + (size_t)y * d.lPitch;
      for (int x = 0; x < 256 * 4; x++) n += row[x] != 0;
    }
    return n;
  };
  EXPECT_GT(lit(108, 128), 0) << "status lines";
  EXPECT_GT(lit(0, 20), 0) << "song text";
  EXPECT_EQ(lit(40, 90), 0) << "no scene between the panels";
  ddraw_driver->Unlock(display.back_buffer, d.lpSurface);
}

}  // namespace
