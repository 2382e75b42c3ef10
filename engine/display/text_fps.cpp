// The frame-rate overlay: the rate measured over the frames since the frame clock's last reset,
// drawn into texture 0 every 61st frame and copied with its colour key to (8, 8) of every frame.
#include "engine/display/display.h"
#include "engine/display/render.h"
#include "engine/display/text.h"
#include "engine/display/texture.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"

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
  text_state.fps_width = width;
  text_state.fps_height = height;
  CreateTextFont(8, "Arial");
  SetTextureKind(TEXTURE_KIND_SPRITE);
  CreateTextSurface(width, height, 1, 0);
  SetFrameHook(STAGE_POST_HOOK, FpsOverlayHook);
}

void UpdateFpsText(int x, int y) {
  int v = FrameRate();
  if (v == text_state.last_fps) return;
  text_state.last_fps = v;
  char text[40];
  FormatTextf(text, sizeof text, "%3d.%02d fps", v / 100, v % 100);
  DrawSurfaceTextAs(0, x, y, 0, 0x0000FFFF, 0, text, TEXT_ASCII);
}

void BlitFpsText(int width, int height) {
  IDirectDrawSurface* source = textures.texture_surfaces[0];
  if (!display.back_buffer || !source || !ddraw_driver) return;
  RECT rect = {0, 0, width, height};
  ddraw_driver->BltFast(display.back_buffer, 8, 8, source, &rect,
                        DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
}

void FpsOverlayHook() {
  TextState& t = text_state;
  if (t.fps_countdown == 0) {
    UpdateFpsText(0, 0);
    t.fps_countdown = 60;
    ResetFrameClock();
  } else {
    t.fps_countdown--;
  }
  BlitFpsText(t.fps_width, t.fps_height);
}
