// RenderFrame on the real pipeline: 96 textured blocks (24-vertex cubes, each under its own
// turning matrix) and two 256 × 20 sprites at 256 × 128, frames back to back as in NoWait mode,
// on whatever GL driver the X server offers (llvmpipe under Xvfb). Needs DISPLAY.
//
// Figures: frames per second of wall time, and CPU per frame of the whole process (the GL
// driver's rasteriser threads included), each frame finished (glFinish) so that the GL work is
// inside the frame that issued it. "+present" also lets GTK put every frame on the screen.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/player.h"
#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/display/material.h"
#include "engine/display/object.h"
#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/desktop/ddraw_gl_surface.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

namespace {

// One mesh serves all 96 blocks: 6 faces of 4 vertices, and 2 triangles of 3 indices per face.
// Faces do not share corners, because each needs its own normal and texture coordinates.
D3DVERTEX cube_vertices[24];
uint16_t cube_indices[36];
SceneObject* blocks[96];
// Carries on from one benchmark to the next; nothing sets it back to 0.
int block_angle = 0;

// h is half the edge, so BuildCube(14) gives a cube 28 units wide, centred on the origin.
void BuildCube(float h) {
  // Each row holds the outward normal, the direction in which tu grows and the direction in which
  // tv grows. The cross product of the last two is the normal in every row; a row that broke this
  // would wind its triangles the other way round.
  const float faces[6][3][3] = {
      {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
      {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  for (int f = 0; f < 6; f++) {
    for (int k = 0; k < 4; k++) {
      // Bit 0 of k picks the side along the second vector, bit 1 the side along the third. Face 0
      // with k = 1 and h = 14 gives the corner (14, 14, -14) with tu 1 and tv 0.
      const float su = (k & 1) ? 1.0f : -1.0f, sd = (k & 2) ? 1.0f : -1.0f;
      D3DVERTEX& v = cube_vertices[f * 4 + k];
      v.x = h * (faces[f][0][0] + su * faces[f][1][0] + sd * faces[f][2][0]);
      v.y = h * (faces[f][0][1] + su * faces[f][1][1] + sd * faces[f][2][1]);
      v.z = h * (faces[f][0][2] + su * faces[f][1][2] + sd * faces[f][2][2]);
      v.nx = faces[f][0][0];
      v.ny = faces[f][0][1];
      v.nz = faces[f][0][2];
      v.tu = (k & 1) ? 1.0f : 0.0f;
      v.tv = (k & 2) ? 1.0f : 0.0f;
    }
    const uint16_t b = (uint16_t)(f * 4);
    // Both triangles share the diagonal between corners 1 and 2 and wind the same way: 0, 1, 2 and
    // 2, 1, 3.
    const uint16_t tri[6] = {b, (uint16_t)(b + 1), (uint16_t)(b + 2), (uint16_t)(b + 2),
                             (uint16_t)(b + 1), (uint16_t)(b + 3)};
    for (int k = 0; k < 6; k++) cube_indices[f * 6 + k] = tri[k];
  }
}

int MakeTexture(DWORD kind, int w, int h, DWORD key) {
  SetTextureKind(kind);
  const uint16_t colours[4] = {0, 0x001F, 0x7FFF, 0x03E0};
  IDirectDrawPalette* pal = CreatePaletteFromImage(colours, 4);
  std::vector<uint8_t> px((size_t)w * h);
  // Squares of 4 x 4 pixels cycle through the values 1 to 3, so index 0 never occurs: x = 9, y = 5
  // gives 1 + (2 + 1) % 3 = 1.
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[(size_t)y * w + x] = (uint8_t)(1 + ((x / 4 + y / 4) % 3));
  IDirectDrawSurface* s = CreateImageSurface(px.data(), w, h, w);
  // The count before registering serves as the new texture's index, so it has to be read ahead of
  // RegisterTexture.
  const int n = textures.texture_count;
  RegisterTexture(s, pal, key);
  if (pal) ddraw_driver->Release(pal);
  return n;
}

HWND window;

bool StartDisplay() {
  if (!getenv("DISPLAY")) return false;
  PlatformUseDesktop();
  PlayerRegisterModules();
  if (!GtkBindingInit()) return false;
  SetMessageCaption("render_bench", [](const char* text) { fprintf(stderr, "%s", text); });
  window = EngineCreateWindow(nullptr, "", OPT_LIGHT, 256, 128, 16, "VekMidi", "render_bench",
                              1u << MOD_DISPLAY);
  if (!window || !display.device) return false;
  MSG msg;
  for (int i = 0; i < 50; i++) {
    while (window_driver->PeekMessage(&msg)) window_driver->DispatchMessage(&msg);
    window_driver->WaitMessage(5);
  }
  if (!SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0x80808080)) return false;
  engine.run_state = 0;

  BuildCube(14);
  const int texture = MakeTexture(0, 32, 32, 0);
  const int material = NewMaterial(texture, 1, 1.0f, 0.5f, 0.0f);
  for (int i = 0; i < 96; i++) {
    SceneObject* o = CreateObject(OBJ_MODEL | OBJ_VISIBLE);
    SetObjectModel(o, cube_vertices, 24, cube_indices, 12, D3DVT_VERTEX);
    SetObjectTexture(o, texture, material);
    // A grid of 12 columns and 8 rows, with seven depths in turn. Block 30 is in column 6, row 2,
    // depth step 2, which gives (10, -22, 50).
    SetObjectPosition(o, (float)(i % 12) * 20 - 110, (float)(i / 12) * 14 - 50, (float)(i % 7) * 25);
    blocks[i] = o;
  }
  const int panel = MakeTexture(0x80, 256, 20, 1);
  for (int i = 0; i < 2; i++) {
    SceneObject* s = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
    SetObjectSprite(s, 256, 20, 0, 0, 256, 20);
    SetObjectTexture(s, panel, 0);
    SetObjectPosition(s, 0, i ? -54 : 54, 0);
  }
  SetRenderStages(0x71, 10.0f);
  return true;
}

// Turns every block a little, as the player's frame routine does.
void TurnBlocks() {
  block_angle += 17;
  for (int i = 0; i < 96; i++) {
    SceneObject* o = blocks[i];
    const D3DVECTOR p = o->position;
    // The matrix is rebuilt from identity every frame, so rounding errors do not add up. The
    // position is read from the object and applied after the rotations, so that a block turns in
    // place.
    SetIdentity(&o->matrix);
    RotateMatrixX(&o->matrix, block_angle + i * 40);
    RotateMatrixZ(&o->matrix, block_angle / 3);
    RotateMatrixY(&o->matrix, block_angle * 2 + i);
    TranslateMatrix(&o->matrix, p.x, p.y, p.z + 100);
  }
}

// ORVION_BENCH_FRAME=file.ppm writes the last frame, to see what was measured.
void WriteFrame(const char* path) {
  DDSURFACEDESC d = {};
  // DirectDraw requires the structure's size to be filled in before the call.
  d.dwSize = sizeof d;
  const HRESULT r = ddraw_driver->Lock(display.back_buffer, nullptr, &d, DDLOCK_WAIT, nullptr);
  if (r != DD_OK) {
    fprintf(stderr, "render_bench: Lock of the back buffer failed (%x)\n", (unsigned)r);
    return;
  }
  FILE* f = fopen(path, "wb");
  // With any other pixel depth the file is created but stays empty.
  if (f && d.ddpfPixelFormat.dwRGBBitCount == 32) {
    fprintf(f, "P6 %u %u 255\n", d.dwWidth, d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; y++)
      for (DWORD x = 0; x < d.dwWidth; x++) {
        // Rows are lPitch bytes apart, which may be more than the width times 4.
        const uint8_t* p = (const uint8_t*)d.lpSurface + y * d.lPitch + x * 4;
        // The pixel's bytes lie in memory as blue, green, red; PPM wants red first.
        const uint8_t rgb[3] = {p[2], p[1], p[0]};
        fwrite(rgb, 1, 3, f);
      }
  }
  if (f) fclose(f);
  // Reached on every path after a successful Lock, also when the file could not be opened.
  ddraw_driver->Unlock(display.back_buffer, nullptr);
}

double ProcessCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void RunFrames(benchmark::State& state, bool present) {
  // Runs once per process: both benchmarks share the window and scene, and a failed start is
  // remembered, so that each of them skips.
  static bool up = StartDisplay();
  if (!up) {
    state.SkipWithError("no display (set DISPLAY, e.g. Xvfb :99)");
    return;
  }
  MSG msg;
  const double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    TurnBlocks();
    RenderFrame();
    // glFinish waits for the current context only, so the surface's context has to be made current
    // first.
    if (GlSurfaceMakeCurrent()) glFinish();
    if (present)
      while (window_driver->PeekMessage(&msg)) window_driver->DispatchMessage(&msg);
  }
  const double cpu = ProcessCpuSeconds() - cpu0;
  if (const char* path = getenv("ORVION_BENCH_FRAME")) WriteFrame(path);
  state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
  // Time of all threads is added up, so this can exceed the wall time of a frame: 6 s of CPU over
  // 300 frames is 20 ms.
  state.counters["process_cpu_ms_per_frame"] = cpu * 1000.0 / (double)state.iterations();
}

void BM_RenderFrame96Blocks2Sprites(benchmark::State& state) { RunFrames(state, false); }
void BM_RenderFrame96Blocks2SpritesPresent(benchmark::State& state) { RunFrames(state, true); }

// Wall time decides the iteration count and the fps rate, since the main thread's CPU time would
// leave out work done on other threads.
BENCHMARK(BM_RenderFrame96Blocks2Sprites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RenderFrame96Blocks2SpritesPresent)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
