// A frame without a 3D scene that would look exactly like the last one presented is neither
// drawn nor presented; every real change is drawn again at the next frame.
#include "display/support/headless_display.h"

#include <functional>

#include "engine/display/text.h"
#include "engine/display/texture.h"

namespace {

class UnchangedFrameTest : public HeadlessDisplay {
 protected:
  void SetUp() override {
    HL_DISPLAY_START(OPT_LIGHT);
    ReleaseFonts(0);
    ASSERT_EQ(CreateTextFont(8, "Arial"), 0);
    text_texture = textures.texture_count;
    ASSERT_EQ(CreateTextSurface(64, 16, 0, 0), 1);
    sprite = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
    SetObjectSprite(sprite, 64, 16, 0, 0, 64, 16);
    sprite->surface = textures.texture_surfaces[text_texture];
    sprite->blt_flags = DDBLT_WAIT;
    SetObjectPosition(sprite, 8, 8, 1);
    SetRenderStages(0x61, 10.0f);  // clear, front sprites, post hook: the view without 3D
  }
  void TearDown() override {
    ReleaseFonts(0);
    HeadlessDisplay::TearDown();
  }

  int Presents() const {
    int n = 0;
    for (const SpyBlt& b : blts)
      if (b.dest == display.primary && b.source == display.back_buffer) n++;
    return n;
  }
  // Renders one frame; true when it reached the screen.
  bool Presented() {
    const int before = Presents();
    EXPECT_EQ(RenderFrame(), 1);
    return Presents() > before;
  }

 public:  // for the table of changes
  int text_texture = -1;
  SceneObject* sprite = nullptr;
};

int post_hook_calls;
void CountingHook() { post_hook_calls++; }

TEST_F(UnchangedFrameTest, TheSameFrameAgainIsNeitherDrawnNorPresentedNorCounted) {
  post_hook_calls = 0;
  SetFrameHook(STAGE_POST_HOOK, CountingHook);
  ASSERT_TRUE(Presented());
  const DWORD frames = engine.frame_count;
  const size_t blits = blts.size();
  const int clears = HlCountRecord("Clear");
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Presented());
  EXPECT_EQ(blts.size(), blits);  // not even the sprite's blit into the back buffer
  EXPECT_EQ(HlCountRecord("Clear"), clears);
  EXPECT_EQ(post_hook_calls, 1);
  EXPECT_EQ(engine.frame_count, frames);  // the frame-rate overlay counts frames presented
}

TEST_F(UnchangedFrameTest, TheSameTextDrawnAgainChangesNothing) {
  DrawSurfaceText(text_texture, 0, 0, 0, 0xFFFFFF, 0, "PLAY 0:01");
  ASSERT_TRUE(Presented());
  const int locks = HlCountRecord("Lock");
  DrawSurfaceText(text_texture, 0, 0, 0, 0xFFFFFF, 0, "PLAY 0:01");
  EXPECT_EQ(HlCountRecord("Lock"), locks);
  EXPECT_FALSE(Presented());
  // Once something else wrote into the surface, the same text is drawn again.
  FillSurface(textures.texture_surfaces[text_texture], 0, nullptr);
  DrawSurfaceText(text_texture, 0, 0, 0, 0xFFFFFF, 0, "PLAY 0:01");
  EXPECT_GT(HlCountRecord("Lock"), locks);
  EXPECT_TRUE(Presented());
}

// Each change below alone makes the next frame drawn and presented, and the one after it is
// again left alone.
TEST_F(UnchangedFrameTest, EveryRealChangeIsDrawnAtTheNextFrame) {
  const struct {
    const char* what;
    std::function<void(UnchangedFrameTest*)> change;
  } cases[] = {
      {"new text", [](UnchangedFrameTest* t) {
         DrawSurfaceText(t->text_texture, 0, 0, 0, 0xFFFFFF, 0, "PLAY 0:02");
       }},
      {"the same text in another colour", [](UnchangedFrameTest* t) {
         DrawSurfaceText(t->text_texture, 0, 0, 0, 0x00FF00, 0, "PLAY 0:02");
       }},
      {"a fill of the sprite's surface", [](UnchangedFrameTest* t) {
         RECT r = {0, 0, 4, 4};
         FillSurface(textures.texture_surfaces[t->text_texture], 0x1234, &r);
       }},
      {"the sprite moved", [](UnchangedFrameTest* t) { SetObjectPosition(t->sprite, 9, 8, 1); }},
      {"the sprite's source", [](UnchangedFrameTest* t) { t->sprite->src_rect.right = 32; }},
      {"the sprite hidden", [](UnchangedFrameTest* t) { t->sprite->flags &= ~OBJ_VISIBLE; }},
      {"the sprite shown", [](UnchangedFrameTest* t) { t->sprite->flags |= OBJ_VISIBLE; }},
      {"a new sprite", [](UnchangedFrameTest* t) {
         SceneObject* o = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
         SetObjectSprite(o, 8, 8, 0, 0, 8, 8);
         o->surface = t->sprite->surface;
         o->blt_flags = DDBLT_WAIT;
       }},
      {"the window resized", [](UnchangedFrameTest*) { engine.client_rect.right += 10; }},
      {"the window moved", [](UnchangedFrameTest*) { engine.client_rect.left += 3; }},
      {"the clear colour", [](UnchangedFrameTest*) { render.fill_fx.dwFillColor = 7; }},
      {"the stages", [](UnchangedFrameTest*) { SetRenderStages(0x21, 10.0f); }},
      {"a hook set", [](UnchangedFrameTest*) { SetFrameHook(STAGE_POST_HOOK, CountingHook); }},
      {"a surface made", [](UnchangedFrameTest*) { CreateTextSurface(8, 8, 0, 0); }},
  };
  ASSERT_TRUE(Presented());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(Presented());
    c.change(this);
    EXPECT_TRUE(Presented());
  }
}

TEST_F(UnchangedFrameTest, AFrameWithA3DSceneIsAlwaysDrawn) {
  SetRenderStages(0x71, 10.0f);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Presented());
  SetRenderStages(STAGE_SCENE_HOOK | STAGE_CLEAR, 10.0f);
  for (int i = 0; i < 2; i++) EXPECT_TRUE(Presented());
}

int custom_draws;
int CustomDraw(SceneObject*) {
  custom_draws++;
  return 1;
}

TEST_F(UnchangedFrameTest, ASpriteWithADrawRoutineOfItsOwnIsAlwaysDrawn) {
  custom_draws = 0;
  SetObjectDraw(sprite, CustomDraw);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(Presented());
  EXPECT_EQ(custom_draws, 3);
}

}  // namespace

// A window the window system reports hidden or wholly covered draws nothing, even with its 3D
// scene on (which otherwise is drawn every frame): no hook runs and no frame counts. Once it
// shows again every frame is drawn.
TEST_F(UnchangedFrameTest, ACoveredWindowDrawsNothingUntilItShowsAgain) {
  ASSERT_NE(engine.window, nullptr);
  SetRenderStages(0x71, 10.0f);  // with the 3D scene
  post_hook_calls = 0;
  SetFrameHook(STAGE_POST_HOOK, CountingHook);
  ASSERT_TRUE(Presented());
  ASSERT_TRUE(Presented());  // a scene is drawn again though nothing changed
  const DWORD frames = engine.frame_count;
  const int clears = HlCountRecord("Clear"), hooks = post_hook_calls;
  HlSetWindowCovered(1);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(Presented());
  EXPECT_EQ(HlCountRecord("Clear"), clears);
  EXPECT_EQ(post_hook_calls, hooks);
  EXPECT_EQ(engine.frame_count, frames);
  HlSetWindowCovered(0);
  EXPECT_TRUE(Presented());
  EXPECT_EQ(post_hook_calls, hooks + 1);
  EXPECT_EQ(engine.frame_count, frames + 1);
}
