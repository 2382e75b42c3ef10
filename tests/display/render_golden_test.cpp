// Frames rendered by the real pipeline (GTK window, OpenGL 3.3 on the X server's GL driver,
// llvmpipe under Xvfb) compared with golden images: lit textured cubes flat and Gouraud, a
// colour-keyed texture, a keyed 8-bit sprite over the scene, the depth order of two cubes with
// and without the z-buffer, and the present stretched into a larger window.
//
// Golden images live in tests/display/golden/; see display/support/golden.h for how they are
// regenerated (delete them or set ORVION_UPDATE_GOLDEN=1, inspect, commit).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/support/golden.h"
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

std::vector<std::string> shown;
void Collect(const char* text) { shown.push_back(text); }

void Pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (window_driver->PeekMessage(&msg)) window_driver->DispatchMessage(&msg);
    window_driver->WaitMessage(5);
  }
}

// A cube of eight shared corners with normals along the diagonals, so that flat and Gouraud
// shading differ; u, v from the corner's x and y. Triangles clockwise seen from outside.
struct SmoothCube {
  D3DVERTEX v[8];
  uint16_t idx[36];
  explicit SmoothCube(float h) {
    const float n = 1.0f / std::sqrt(3.0f);
    for (int i = 0; i < 8; i++) {
      const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
      v[i] = {h * sx, h * sy, h * sz, n * sx, n * sy, n * sz, (i & 1) ? 1.0f : 0.0f,
              (i & 2) ? 0.0f : 1.0f};
    }
    // Each face: normal, right, down (normal = right × down); corners TL, TR, BL, BR.
    const int faces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (int f = 0; f < 6; f++) {
      uint16_t corner[4];
      for (int k = 0; k < 4; k++) {
        const int su = (k & 1) ? 1 : -1, sd = (k & 2) ? 1 : -1;
        int p[3];
        for (int a = 0; a < 3; a++) p[a] = faces[f][0][a] + su * faces[f][1][a] + sd * faces[f][2][a];
        corner[k] = (uint16_t)((p[0] > 0 ? 1 : 0) | (p[1] > 0 ? 2 : 0) | (p[2] > 0 ? 4 : 0));
      }
      const uint16_t tri[6] = {corner[0], corner[1], corner[2], corner[2], corner[1], corner[3]};
      for (int k = 0; k < 6; k++) idx[f * 6 + k] = tri[k];
    }
  }
};

// 8 × 8 checker of two colours; with hole, a 4 × 4 block of index 0 (the key) in the middle.
std::vector<uint8_t> Checker(bool hole) {
  std::vector<uint8_t> p(64);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      p[y * 8 + x] = (uint8_t)((((x / 2) + (y / 2)) & 1) ? 1 : 2);
      if (hole && x >= 2 && x < 6 && y >= 2 && y < 6) p[y * 8 + x] = 0;
    }
  return p;
}

// Start() may skip (no X display) or fail; either ends the test.
#define GL_SCENE_START(options)                       \
  do {                                       \
    Start(options);                          \
    if (HasFatalFailure() || IsSkipped()) return; \
  } while (0)

class GoldenTest : public ::testing::Test {
 protected:
  void Start(uint32_t options) {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    shown.clear();
    PlatformUseDesktop();
    ASSERT_TRUE(GtkBindingInit());
    SetMessageCaption("test", Collect);
    window = EngineCreateWindow(nullptr, "", options | OPT_LIGHT, 256, 128, 16, "VekMidi", "test",
                                1u << MOD_DISPLAY);
    ASSERT_NE(window, nullptr) << (shown.empty() ? "" : shown[0]);
    ASSERT_NE(display.device, nullptr);
    Pump(100);
    ASSERT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0x80808080), 1);
    engine.run_state = 0;
  }
  void TearDown() override {
    if (window) {
      TerminateModules();
      window_driver->DestroyWindow(window);
    }
  }

  // A registered texture (kind 0) or sprite surface (kind 0x80) from 8-bit pixels.
  int Texture(const std::vector<uint16_t>& colours, const std::vector<uint8_t>& pixels, int w,
              int h, DWORD key, DWORD kind) {
    SetTextureKind(kind);
    IDirectDrawPalette* pal = CreatePaletteFromImage(colours.data(), (int)colours.size());
    IDirectDrawSurface* s = CreateImageSurface(pixels.data(), w, h, w);
    EXPECT_NE(s, nullptr);
    const int n = textures.texture_count;
    EXPECT_EQ(RegisterTexture(s, pal, key), 1);
    if (pal) ddraw_driver->Release(pal);
    return n;
  }
  SceneObject* Cube(const SmoothCube& c, int texture, int material, float x, float y, float z,
                    int ax, int ay) {
    SceneObject* o = CreateObject(OBJ_MODEL | OBJ_VISIBLE);
    SetObjectModel(o, (void*)c.v, 8, (uint16_t*)c.idx, 12, D3DVT_VERTEX);
    SetObjectTexture(o, texture, material);
    RotateMatrixX(&o->matrix, ax);
    RotateMatrixY(&o->matrix, ay);
    SetObjectPosition(o, x, y, z);
    return o;
  }
  // The back buffer as 0xRRGGBB, read back through Lock.
  RgbFrame BackBuffer() {
    RgbFrame f;
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    EXPECT_EQ(ddraw_driver->Lock(display.back_buffer, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    if (!d.lpSurface) return f;
    f.width = (int)d.dwWidth;
    f.height = (int)d.dwHeight;
    f.pixels.resize((size_t)f.width * f.height);
    const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    const int bytes = (int)pf.dwRGBBitCount / 8;
    auto expand = [](uint32_t v, uint32_t mask) -> uint32_t {
      if (!mask) return 0;
      int shift = 0;
      while (!((mask >> shift) & 1)) shift++;
      const uint32_t max = mask >> shift;
      return (((v & mask) >> shift) * 255 + max / 2) / max;
    };
    for (int y = 0; y < f.height; y++) {
      const uint8_t* row = (const uint8_t*)d.lpSurface + (size_t)y * d.lPitch;
      for (int x = 0; x < f.width; x++) {
        uint32_t v = 0;
        for (int b = 0; b < bytes; b++) v |= (uint32_t)row[x * bytes + b] << (8 * b);
        f.pixels[(size_t)y * f.width + x] = expand(v, pf.dwRBitMask) << 16 |
                                            expand(v, pf.dwGBitMask) << 8 | expand(v, pf.dwBBitMask);
      }
    }
    ddraw_driver->Unlock(display.back_buffer, nullptr);
    return f;
  }
  void RenderAndCompare(const char* golden, uint32_t stages = 0x71) {
    SetRenderStages(stages, 10.0f);
    ASSERT_EQ(RenderFrame(), 1);
    RgbFrame f = BackBuffer();
    ASSERT_EQ(f.width, 256);
    ASSERT_EQ(f.height, 128);
    const std::string diff = CompareWithGolden(golden, f);
    EXPECT_TRUE(diff.empty()) << golden << ": " << diff;
    EXPECT_TRUE(shown.empty()) << shown[0];
  }

  // The usual texture: red and white checker; material full diffuse, a little ambient.
  void TexturedMaterial(bool hole, int* texture, int* material) {
    *texture = Texture({0, 0x001F, 0x7FFF}, Checker(hole), 8, 8, hole ? 1 : 0, 0);
    *material = NewMaterial(*texture, 1, 1.0f, 0.5f, 0.0f);
  }

  int BlueMaterial() {
    const int slot = NewMaterial(-1, 1, 0, 0, 0);
    SetMaterialParams(slot, -1, 1, 0.2f, 0.3f, 1.0f, 1.0f, 0.1f, 0.1f, 0.5f, 0.0f, nullptr, 0.0f);
    return slot;
  }

  HWND window = nullptr;
};

TEST_F(GoldenTest, LitTexturedCubeFlat) {
  GL_SCENE_START(0);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  Cube(c, t, m, 0, 0, 0, 300, 500);
  RenderAndCompare("cube_flat");
}

TEST_F(GoldenTest, LitTexturedCubeGouraud) {
  GL_SCENE_START(OPT_GOURAUD | OPT_PERSPECTIVE);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  Cube(c, t, m, 0, 0, 0, 300, 500);
  RenderAndCompare("cube_gouraud");
}

TEST_F(GoldenTest, ColourKeyedTextureShowsWhatIsBehind) {
  GL_SCENE_START(OPT_GOURAUD);
  SmoothCube c(14), back(30);
  int t, m;
  TexturedMaterial(true, &t, &m);
  const int green = NewMaterial(-1, 1, 0, 0, 0);
  SetMaterialParams(green, -1, 1, 0.1f, 0.8f, 0.2f, 1.0f, 0.1f, 0.6f, 0.1f, 0.0f, nullptr, 0.0f);
  Cube(back, -1, green, 14, 0, 100, 100, 200);
  Cube(c, t, m, 0, 0, 0, 0, 0);
  RenderAndCompare("colour_key");
}

TEST_F(GoldenTest, KeyedSpriteOverTheScene) {
  GL_SCENE_START(0);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  Cube(c, t, m, 0, 0, 0, 300, 500);
  // A 32 × 16 8-bit image: a blue frame with a keyed inside and a yellow bar across.
  std::vector<uint8_t> px(32 * 16, 0);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 32; x++) {
      if (x < 2 || x >= 30 || y < 2 || y >= 14) px[y * 32 + x] = 1;
      if (y >= 7 && y < 9) px[y * 32 + x] = 2;
    }
  const int s = Texture({0, 0x7C00, 0x03FF}, px, 32, 16, 1, 0x80);
  SceneObject* sprite = CreateObject(OBJ_SPRITE | OBJ_VISIBLE);
  SetObjectSprite(sprite, 32, 16, 0, 0, 32, 16);
  SetObjectTexture(sprite, s, 0);
  SetObjectPosition(sprite, 8, 4, 0);
  RenderAndCompare("sprite_key");
}

TEST_F(GoldenTest, PainterOrderDrawsTheNearCubeLast) {
  GL_SCENE_START(0);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  const int blue = BlueMaterial();
  Cube(c, t, m, -10, 0, 0, 200, 300);  // near, first in slot order
  Cube(c, -1, blue, 12, 4, 20, 200, 300);
  RenderAndCompare("depth_painter");
}

TEST_F(GoldenTest, ZBufferCutsInterpenetratingCubes) {
  GL_SCENE_START(OPT_ZBUFFER);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  const int blue = BlueMaterial();
  Cube(c, t, m, -6, 0, 0, 300, 500);
  Cube(c, -1, blue, 6, 2, 4, 700, 100);
  RenderAndCompare("depth_zbuffer");
}

TEST_F(GoldenTest, PresentStretchesIntoTheClientArea) {
  GL_SCENE_START(0);
  SmoothCube c(14);
  int t, m;
  TexturedMaterial(false, &t, &m);
  Cube(c, t, m, 0, 0, 0, 300, 500);
  // Twice the engine's size (this window has no menu: no menu resource is registered).
  RECT r = {0, 0, 512, 256};
  window_driver->AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, 0, WS_EX_APPWINDOW);
  window_driver->SetWindowPos(window, 0, 0, r.right - r.left, r.bottom - r.top,
                              SWP_NOMOVE | SWP_NOZORDER);
  Pump(300);
  RECT client;
  window_driver->GetClientRect(window, &client);
  ASSERT_EQ(client.right, 512);
  ASSERT_EQ(client.bottom, 256);
  SetRenderStages(0x71, 10.0f);
  ASSERT_EQ(RenderFrame(), 1);
  Pump(300);
  const RgbFrame back = BackBuffer();
  ASSERT_EQ(back.width, 256);
  GtkWidget* area = GtkWindowClientArea(window);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(area), 0, 0, 512, 256);
  ASSERT_NE(shot, nullptr);
  RgbFrame screen;
  screen.width = gdk_pixbuf_get_width(shot);
  screen.height = gdk_pixbuf_get_height(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* data = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < screen.height; y++)
    for (int x = 0; x < screen.width; x++) {
      const guchar* p = data + y * stride + x * channels;
      screen.pixels.push_back((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
    }
  g_object_unref(shot);
  ASSERT_EQ(screen.width, 512);
  int bad = 0;
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 512; x++)
      if (screen.At(x, y) != back.At(x / 2, y / 2)) bad++;
  EXPECT_EQ(bad, 0) << "pixels of the window that are not the back buffer doubled";
  // The frame is not empty: the cube is there.
  int lit = 0;
  for (uint32_t p : back.pixels) lit += p != 0;
  EXPECT_GT(lit, 1000);
}

// Without golden images: the three vertex layouts, blending and the CPU transformation agree
// with what the rasteriser draws, to the pixel.
class PipelineTest : public GoldenTest {
 protected:
  // Draws inside one scene with the scene's states, after a clear to black.
  void Draw(DWORD type, const void* vertices, DWORD count, const WORD* indices, DWORD index_count) {
    D3DRECT all = {0, 0, 256, 128};
    d3d_driver->Clear(display.viewport, 1, &all, D3DCLEAR_TARGET);
    ASSERT_EQ(d3d_driver->BeginScene(display.device), D3D_OK);
    EXPECT_EQ(d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, type, vertices, count,
                                               indices, index_count, D3DDP_WAIT),
              D3D_OK);
    ASSERT_EQ(d3d_driver->EndScene(display.device), D3D_OK);
  }
  static D3DTLVERTEX Tl(float x, float y, D3DCOLOR c) { return {x, y, 0.5f, 1.0f, c, 0, 0, 0}; }
};

const WORD kQuad[6] = {0, 1, 2, 2, 1, 3};  // TL, TR, BL, BR: clockwise on screen

TEST_F(PipelineTest, TransformedVerticesCoverWholePixelsAsGiven) {
  GL_SCENE_START(0);
  const D3DTLVERTEX q[4] = {Tl(16, 16, 0xFF00FF00), Tl(48, 16, 0xFF00FF00),
                            Tl(16, 40, 0xFF00FF00), Tl(48, 40, 0xFF00FF00)};
  Draw(D3DVT_TLVERTEX, q, 4, kQuad, 6);
  const RgbFrame f = BackBuffer();
  EXPECT_EQ(f.At(16, 16), 0x00FF00u);
  EXPECT_EQ(f.At(47, 39), 0x00FF00u);
  EXPECT_EQ(f.At(15, 20), 0u);
  EXPECT_EQ(f.At(48, 20), 0u);
  EXPECT_EQ(f.At(20, 15), 0u);
  EXPECT_EQ(f.At(20, 40), 0u);
  // Counter-clockwise on screen is a back face: culled.
  const WORD back[6] = {0, 2, 1, 2, 3, 1};
  Draw(D3DVT_TLVERTEX, q, 4, back, 6);
  EXPECT_EQ(BackBuffer().At(30, 30), 0u);
}

TEST_F(PipelineTest, PrelitVerticesKeepTheirColourAndMatchTransformVertices) {
  GL_SCENE_START(0);
  // A small pre-lit square at world (20, -10, 0), its centre projected on the CPU.
  D3DLVERTEX q[4];
  const float cx = 20, cy = -10, h = 2;
  const float xs[4] = {cx - h, cx + h, cx - h, cx + h}, ys[4] = {cy + h, cy + h, cy - h, cy - h};
  for (int i = 0; i < 4; i++) q[i] = {xs[i], ys[i], 0, 0, 0xFFFF0000, 0, 0, 0};
  D3DMATRIX identity;
  SetIdentity(&identity);
  d3d_driver->SetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &identity);
  Draw(D3DVT_LVERTEX, q, 4, kQuad, 6);
  D3DVERTEX in = {cx, cy, 0, 0, 0, 0, 0, 0};
  D3DTLVERTEX out = {};
  D3DTRANSFORMDATA td = {};
  td.dwSize = sizeof td;
  td.lpIn = &in;
  td.dwInSize = sizeof in;
  td.lpOut = &out;
  td.dwOutSize = sizeof out;
  DWORD offscreen = 1;
  ASSERT_EQ(d3d_driver->TransformVertices(display.viewport, 1, &td, D3DTRANSFORM_CLIPPED, &offscreen),
            D3D_OK);
  EXPECT_EQ(offscreen, 0u);
  // With the player's view and projection: x / z × 256 about the centre, y upwards.
  EXPECT_NEAR(out.sx, 128 + 20.0f / 128 * 256, 1e-3f);
  EXPECT_NEAR(out.sy, 64 + 10.0f / 128 * 256, 1e-3f);
  const RgbFrame f = BackBuffer();
  EXPECT_EQ(f.At((int)out.sx, (int)out.sy), 0xFF0000u);
  EXPECT_EQ(f.At((int)out.sx + 8, (int)out.sy), 0u);
}

TEST_F(PipelineTest, AlphaBlendAndItsScreenDoor) {
  GL_SCENE_START(0);
  const D3DTLVERTEX green[4] = {Tl(0, 0, 0xFF00FF00), Tl(64, 0, 0xFF00FF00), Tl(0, 32, 0xFF00FF00),
                                Tl(64, 32, 0xFF00FF00)};
  D3DTLVERTEX red[4] = {Tl(0, 0, 0x80FF0000), Tl(64, 0, 0x80FF0000), Tl(0, 32, 0x80FF0000),
                        Tl(64, 32, 0x80FF0000)};
  auto both = [&]() {
    D3DRECT all = {0, 0, 256, 128};
    d3d_driver->Clear(display.viewport, 1, &all, D3DCLEAR_TARGET);
    d3d_driver->BeginScene(display.device);
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_DESTBLEND, D3DBLEND_ZERO);
    d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, green, 4, kQuad,
                                     6, 1);
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, red, 4, kQuad, 6, 1);
    d3d_driver->EndScene(display.device);
    return BackBuffer();
  };
  RgbFrame f = both();
  const uint32_t p = f.At(10, 10);
  EXPECT_NEAR((int)(p >> 16), 128, 2);
  EXPECT_NEAR((int)(p >> 8 & 0xFF), 127, 2);
  EXPECT_EQ(p & 0xFF, 0u);

  d3d_driver->SetRenderState(display.device, D3DRENDERSTATE_STIPPLEDALPHA, 1);
  f = both();
  int reds = 0, greens = 0;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) {
      if (f.At(x, y) == 0xFF0000u) reds++;
      if (f.At(x, y) == 0x00FF00u) greens++;
    }
  EXPECT_EQ(reds + greens, 64 * 32);  // every pixel one or the other
  EXPECT_EQ(reds, 64 * 32 / 2);       // half of each 4 x 4 pattern for alpha 0x80
}

TEST_F(PipelineTest, SixteenBitFullScreenTargetWithDither) {
  GL_SCENE_START(OPT_FULLSCREEN | OPT_DITHER);
  DDSURFACEDESC d = {};
  d.dwSize = sizeof d;
  ASSERT_EQ(ddraw_driver->GetSurfaceDesc(display.back_buffer, &d), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 16u);
  const int w = (int)d.dwWidth, h = (int)d.dwHeight;
  // Full green and a mid grey: the grey is dithered between neighbouring 5-6-5 steps.
  const D3DTLVERTEX q[4] = {Tl(0, 0, 0xFF00FF00), Tl(32, 0, 0xFF00FF00), Tl(0, 16, 0xFF00FF00),
                            Tl(32, 16, 0xFF00FF00)};
  const D3DTLVERTEX g[4] = {Tl(0, 16, 0xFF7B7B7B), Tl(32, 16, 0xFF7B7B7B), Tl(0, 32, 0xFF7B7B7B),
                            Tl(32, 32, 0xFF7B7B7B)};
  auto greys_in_a_row = [&]() {
    D3DRECT all = {0, 0, w, h};
    d3d_driver->Clear(display.viewport, 1, &all, D3DCLEAR_TARGET);
    d3d_driver->BeginScene(display.device);
    d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, q, 4, kQuad, 6, 1);
    d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, g, 4, kQuad, 6, 1);
    d3d_driver->EndScene(display.device);
    const RgbFrame f = BackBuffer();
    EXPECT_EQ(f.At(10, 10), 0x00FF00u);
    std::vector<uint32_t> greys;
    for (int x = 0; x < 4; x++)
      if (std::find(greys.begin(), greys.end(), f.At(x, 20)) == greys.end()) greys.push_back(f.At(x, 20));
    for (uint32_t v : greys) EXPECT_NEAR((int)(v >> 16), 0x7B, 12);
    return greys.size();
  };
  EXPECT_GE(greys_in_a_row(), 2u);  // more than one 5-6-5 value along a row of one colour
  engine.options &= ~OPT_DITHER;
  ApplyRenderStates();
  EXPECT_EQ(greys_in_a_row(), 1u);
}

}  // namespace
