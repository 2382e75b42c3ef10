// Display layer figures: pixel conversion of image rows, and on the X server's GL driver
// (llvmpipe under Xvfb; needs DISPLAY) a keyed 64 x 64 sprite blitted into the back buffer and
// the present of a 256 x 128 back buffer stretched into a 512 x 256 window, each finished on the
// GPU (glFinish) so that the time is the whole work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/player.h"
#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/ddraw_core.h"
#include "engine/platform/desktop/ddraw_gl_surface.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

namespace {

void ConvertRows(benchmark::State& state, DDPIXELFORMAT format) {
  DisplayResetState();
  display.texture_format.ddpfPixelFormat = format;
  SetTextureKind(0);
  for (int i = 0; i < 256; i++) textures.conversion_palette[i] = {(BYTE)i, (BYTE)(i * 3), (BYTE)(i * 7), 0};
  std::vector<uint8_t> src(256), dst(256 * 4);
  for (int i = 0; i < 256; i++) src[i] = (uint8_t)(i * 13);
  for (auto _ : state) {
    ConvertPixelRow(dst.data(), src.data(), 256);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

void BM_ConvertRow565(benchmark::State& s) { ConvertRows(s, DdRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0)); }
void BM_ConvertRow1555(benchmark::State& s) { ConvertRows(s, DdRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000)); }
void BM_ConvertRow8888(benchmark::State& s) {
  ConvertRows(s, DdRgbFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000));
}
BENCHMARK(BM_ConvertRow565);
BENCHMARK(BM_ConvertRow1555);
BENCHMARK(BM_ConvertRow8888);

void Quiet(const char*) {}

// The engine window with the display module on the real bindings, once per process.
bool RealDisplay() {
  static int state = -1;
  if (state >= 0) return state == 1;
  state = 0;
  if (!getenv("DISPLAY")) return false;
  setenv("ORVION_NO_DIALOGS", "1", 1);
  PlatformUseDesktop();
  PlayerRegisterModules();
  if (!GtkBindingInit()) return false;
  SetMessageCaption("bench", Quiet);
  HWND w = EngineCreateWindow(nullptr, "", OPT_LIGHT, 256, 128, 16, "VekMidi", "bench", 1u << MOD_DISPLAY);
  if (!w) return false;
  window_driver->SetWindowPos(w, 0, 0, 512, 256, SWP_NOMOVE | SWP_NOZORDER);
  MSG msg;
  for (int i = 0; i < 50; i++) {
    while (window_driver->PeekMessage(&msg)) window_driver->DispatchMessage(&msg);
    window_driver->WaitMessage(5);
  }
  UpdateClientRect(w);
  state = 1;
  return true;
}

void BM_GlSpriteBlt(benchmark::State& state) {
  if (!RealDisplay()) {
    state.SkipWithError("no X display");
    return;
  }
  SetTextureKind(TEXTURE_KIND_SPRITE);
  std::vector<uint8_t> px(64 * 64);
  for (int i = 0; i < 64 * 64; i++) px[i] = (uint8_t)(i % 7);
  IDirectDrawSurface* sprite = CreateImageSurface(px.data(), 64, 64, 64);
  DDCOLORKEY key = {0, 0};
  ddraw_driver->SetColorKey(sprite, DDCKEY_SRCBLT, &key);
  RECT dest = {100, 30, 164, 94};
  for (auto _ : state) {
    ddraw_driver->Blt(display.back_buffer, &dest, sprite, nullptr, DDBLT_WAIT | DDBLT_KEYSRC, nullptr);
    GlSurfaceMakeCurrent();
    glFinish();
  }
  ddraw_driver->Release(sprite);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlSpriteBlt)->Unit(benchmark::kMicrosecond);

void BM_GlPresentStretched(benchmark::State& state) {
  if (!RealDisplay()) {
    state.SkipWithError("no X display");
    return;
  }
  RECT half = {0, 0, 128, 128};
  for (auto _ : state) {
    FillSurface(display.back_buffer, 0xFF0000, &half);
    ddraw_driver->Blt(display.primary, &engine.client_rect, display.back_buffer, &engine.back_rect,
                      DDBLT_WAIT, nullptr);
    GlSurfaceMakeCurrent();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlPresentStretched)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
