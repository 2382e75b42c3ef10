// The frame-rate overlay: the rate measured over the frames since the frame clock's last reset,
// drawn into texture 0 every 61st frame and copied with its colour key to (8, 8) of every frame.
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/display/text_links.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"

int32_t fps_width, fps_height;
int fps_countdown;
int last_fps;

int FrameRate() {
  DWORD elapsed = TimeGetTime() - engine.fps_base_time;
  if (elapsed == 0) return 0;
  // Signed 32-bit arithmetic as the rate has always been computed: the product wraps.
  int32_t frames = (int32_t)((uint32_t)engine.frame_count * 100000u);
  int32_t divisor = (int32_t)elapsed;
  if (divisor == -1) return (int32_t)(0u - (uint32_t)frames);
  return frames / divisor;
}

void SetupFpsOverlay(int width, int height) {
  fps_width = width;
  fps_height = height;
  CreateTextFont(8, "Arial");
#if !TEXT_LINKS_STRONG
  if (SetTextureKind)
#endif
    SetTextureKind(0x80);
  CreateTextSurface(width, height, 1, 0);
  SetFrameHook(STAGE_POST_HOOK, FpsOverlayHook);
}

void UpdateFpsText(int x, int y) {
  int v = FrameRate();
  if (v == last_fps) return;
  last_fps = v;
  char text[40];
  FormatTextf(text, sizeof text, "%3d.%02d fps", v / 100, v % 100);
  DrawSurfaceTextAs(0, x, y, 0, 0x0000FFFF, 0, text, TEXT_ASCII);
}

void BlitFpsText(int width, int height) {
  IDirectDrawSurface* target = TextBackBuffer();
  IDirectDrawSurface* source = TextSurface(0);
  if (!target || !source || !ddraw_driver) return;
  RECT rect = {0, 0, width, height};
  ddraw_driver->BltFast(target, 8, 8, source, &rect, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}

void FpsOverlayHook() {
  if (fps_countdown == 0) {
    UpdateFpsText(0, 0);
    fps_countdown = 60;
    ResetFrameClock();
  } else {
    fps_countdown--;
  }
  BlitFpsText(fps_width, fps_height);
}
