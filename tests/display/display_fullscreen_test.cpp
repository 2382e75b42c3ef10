// Full screen on the headless binding: where the scene lands in the display mode, the frame it is
// fitted into, the margins every shown frame clears, and the display depths a mode can have.
#include "display/support/display_fixture.h"

#include "engine/display/render.h"

namespace {

class FullScreenTest : public DisplayFixture {
 protected:
  static uint32_t At(IDirectDrawSurface* s, int x, int y) {
    DdSurface* d = DdSurfaceOf(s);
    return DdReadPixel(d->pixels + (size_t)y * d->pitch + (size_t)x * d->bytes_per_pixel, d->bytes_per_pixel);
  }
  // A value per pixel that fits every depth and is never 0.
  static uint32_t Pattern(int x, int y) { return 1u + (uint32_t)(x * 7 + y * 3) % 250u; }
  static void FillPattern(IDirectDrawSurface* s) {
    DdSurface* d = DdSurfaceOf(s);
    for (int y = 0; y < (int)d->desc.dwHeight; y++)
      for (int x = 0; x < (int)d->desc.dwWidth; x++)
        DdWritePixel(d->pixels + (size_t)y * d->pitch + (size_t)x * d->bytes_per_pixel, d->bytes_per_pixel,
                     Pattern(x, y));
  }
};

TEST_F(FullScreenTest, TheSceneFillsTheModeAsFarAsItsShapeAllows) {
  const struct {
    int w, h, mw, mh;
    RECT want;
  } cases[] = {
      {256, 128, 320, 200, {0, 20, 320, 180}},  // as wide as the mode, equal margins
      {256, 128, 640, 480, {0, 80, 640, 400}},
      {800, 600, 640, 480, {0, 0, 640, 480}},   // the same shape: no margins
      {320, 200, 320, 200, {0, 0, 320, 200}},
      {100, 200, 320, 200, {110, 0, 210, 200}},  // as high as the mode
      {257, 128, 320, 200, {0, 20, 320, 179}},   // an odd spare row goes below
      {0, 128, 320, 200, {0, 0, 320, 200}},      // nothing to fit: the whole mode
  };
  for (const auto& c : cases) {
    const RECT r = FitRect(c.w, c.h, c.mw, c.mh);
    EXPECT_EQ(std::vector<LONG>({r.left, r.top, r.right, r.bottom}),
              std::vector<LONG>({c.want.left, c.want.top, c.want.right, c.want.bottom}))
        << c.w << "x" << c.h << " in " << c.mw << "x" << c.mh;
  }
}

// Every depth a mode may have, with and without a flip chain: start-up without a message, and
// a presented frame that shows the whole back buffer stretched into its part of the mode with
// black margins, however dirty the frame was before.
TEST_F(FullScreenTest, EveryDepthStartsAndPresentsTheFittedScene) {
  for (int bpp : {8, 16, 24, 32})
    for (bool flip : {false, true}) {
      SCOPED_TRACE(std::to_string(bpp) + (flip ? " bits, flip" : " bits, blit"));
      SetUp();
      ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN | (flip ? OPT_FLIP : 0u), bpp), nullptr)
          << (messages.empty() ? "" : messages[0]);
      EXPECT_TRUE(messages.empty());
      EXPECT_EQ(Lines("SetDisplayMode")[0],
                "SetDisplayMode 320x200x" + std::to_string(bpp) + " flags=1 = 0x0");
      EXPECT_NE(display.device, nullptr);
      DDPIXELFORMAT f;
      int w = 0, h = 0;
      ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, &w, &h, &f, nullptr));
      EXPECT_EQ(DdFormatBits(f), bpp);
      EXPECT_EQ(w, 256);
      EXPECT_EQ(h, 128);
      EXPECT_EQ(display.palette != nullptr, bpp == 8);

      FillPattern(display.back_buffer);
      FillSurface(display.frame_buffer, 0x77, nullptr);  // what an earlier frame left
      SetRenderStages(0, 0);                               // draws nothing: the pattern stays
      ASSERT_EQ(RenderFrame(), 1);
      IDirectDrawSurface* shown = display.primary;
      for (int y : {0, 19, 20, 21, 100, 179, 180, 199})
        for (int x : {0, 1, 160, 318, 319}) {
          const bool inside = y >= 20 && y < 180;
          const uint32_t want = inside ? Pattern(x * 256 / 320, (y - 20) * 128 / 160) : 0u;
          EXPECT_EQ(At(shown, x, y), want) << x << "," << y;
        }
      TerminateModules();
      EXPECT_EQ(HlDdLiveObjects(), 0);
      DisplayResetState();
    }
}

TEST_F(FullScreenTest, TheClearCoversTheWholeBackBuffer) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN | OPT_FLIP | OPT_NO_3D), nullptr);
  FillSurface(display.back_buffer, 0x1234, nullptr);
  SetRenderStages(STAGE_CLEAR, 0);
  RenderFrame();
  for (int y : {0, 127})
    for (int x : {0, 255}) EXPECT_EQ(At(display.back_buffer, x, y), 0u) << x << "," << y;
}

TEST_F(FullScreenTest, TheFrameIsRestoredWithTheOtherSurfaces) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN), nullptr);
  HlDdLoseSurfaces();
  EXPECT_EQ(ddraw_driver->IsLost(display.frame_buffer), DDERR_SURFACELOST);
  EngineWindowProc(window, WM_SIZE, SIZE_MINIMIZED, 0);
  EngineWindowProc(window, WM_SIZE, SIZE_RESTORED, 0);
  EXPECT_EQ(ddraw_driver->IsLost(display.frame_buffer), DD_OK);
}

}  // namespace
