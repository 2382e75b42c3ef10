// The display on the real bindings under an X server (Xvfb with Mesa llvmpipe): start-up on the
// window's GL context, a frame filled on the GPU and presented stretched into a window twice the
// engine's size (read back from the X window), and full-screen modes at every depth.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/display/texture.h"
#include "engine/display/display.h"
#include "engine/display/render.h"
#include "engine/platform/d3d.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/ddraw_core.h"
#include "engine/platform/desktop/ddraw_gl_surface.h"
#include "engine/platform/desktop/gl_present.h"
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

// 0xRRGGBB pixels of the client area as the X server shows them.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[(size_t)y * width + x]; }
};

Shot Screenshot(HWND window) {
  Shot s;
  GtkWidget* top = GtkWindowWidget(window);
  GtkWidget* area = GtkWindowClientArea(window);
  int ox = 0, oy = 0;
  gtk_widget_translate_coordinates(area, top, 0, 0, &ox, &oy);
  int w = gtk_widget_get_allocated_width(area), h = gtk_widget_get_allocated_height(area);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), ox, oy, w, h);
  if (!shot) return s;
  s.width = gdk_pixbuf_get_width(shot);
  s.height = gdk_pixbuf_get_height(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* data = gdk_pixbuf_get_pixels(shot);
  s.px.resize((size_t)s.width * s.height);
  for (int y = 0; y < s.height; y++)
    for (int x = 0; x < s.width; x++) {
      const guchar* p = data + (size_t)y * stride + (size_t)x * channels;
      s.px[(size_t)y * s.width + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
  g_object_unref(shot);
  return s;
}

class XvfbDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("DISPLAY", ":99", 0);
    setenv("ORVION_NO_DIALOGS", "1", 1);
    PlatformUseDesktop();
    if (!GtkBindingInit()) GTEST_SKIP() << "no X display";
    shown.clear();
    SetMessageCaption("test", Collect);
  }
  void TearDown() override {
    if (engine.window) {
      TerminateModules();
      window_driver->DestroyWindow(engine.window);
      Pump(50);
    }
  }
  HWND Start(const char* command_line) {
    HWND w = EngineCreateWindow(nullptr, command_line, OPT_LIGHT, 256, 128, 16, "VekMidi", "Orvion test",
                                1u << MOD_DISPLAY);
    Pump(300);
    return w;
  }
  void Present() {
    UpdateClientRect(engine.window);
    ddraw_driver->Blt(display.primary, &engine.client_rect, display.back_buffer, &engine.back_rect,
                      DDBLT_WAIT, nullptr);
    Pump(300);
  }
  // Other tests' windows may cover ours on a shared X server (nothing keeps what lies beneath):
  // raise it, present again and look until the probes agree, three times at most.
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  Shot ShotMatching(const std::vector<Probe>& probes) {
    Shot s;
    for (int attempt = 0; attempt < 3; attempt++) {
      gdk_window_raise(gtk_widget_get_window(GtkWindowWidget(engine.window)));
      Present();
      s = Screenshot(engine.window);
      bool all = s.width > 0;
      for (const Probe& p : probes)
        all = all && p.x < s.width && p.y < s.height && s.At(p.x, p.y) == p.rgb;
      if (all) break;
    }
    return s;
  }
};

// The test servers render with Mesa's software rasteriser, where frames are read back and
// painted by cairo into a drawing area; ORVION_PRESENT=area keeps the GL area (the second run of
// these suites).
TEST_F(XvfbDisplayTest, ClientAreaIsTheChosenPresent) {
  HWND w = Start("");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  GtkWidget* area = GtkWindowClientArea(w);
  const char* forced = getenv("ORVION_PRESENT");
  if (forced && strcmp(forced, "area") == 0) {
    EXPECT_TRUE(GTK_IS_GL_AREA(area));
    EXPECT_EQ(GlPresentChoose(), GL_PRESENT_AREA);
  } else {
    EXPECT_TRUE(GTK_IS_DRAWING_AREA(area));
    EXPECT_EQ(GlPresentChoose(), GL_PRESENT_READ_BACK);
    EXPECT_TRUE(GlRendererIsSoftware(GlPresentRenderer())) << GlPresentRenderer();
  }
  EXPECT_NE(GlSurfaceFramebuffer(display.back_buffer), 0u);
}

TEST_F(XvfbDisplayTest, WindowedStartUpOnTheGlContext) {
  HWND w = Start("");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(engine.bits_per_pixel, 32);
  EXPECT_NE(display.device, nullptr);
  EXPECT_NE(display.viewport, nullptr);
  EXPECT_TRUE(display.device_score & DEV_TEXTURES);
  EXPECT_EQ(display.texture_format_level, 0x41);
  EXPECT_NE(GlSurfaceFramebuffer(display.back_buffer), 0u);
  EXPECT_NE(GlSurfaceFramebuffer(display.primary), 0u);
  // The back buffer's pixels survive a trip through the GPU.
  RECT r = {3, 4, 5, 6};
  FillSurface(display.back_buffer, 0x00123456, &r);
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->Lock(display.back_buffer, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + 4 * d.lPitch;
  EXPECT_EQ(DdReadPixel(row + 3 * 4, 4) & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(DdReadPixel(row + 5 * 4, 4) & 0xFFFFFF, 0u);
  ddraw_driver->Unlock(display.back_buffer, d.lpSurface);
}

TEST_F(XvfbDisplayTest, FilledFramePresentedStretchedTwice) {
  HWND w = Start("");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  window_driver->SetWindowPos(w, 0, 0, 512, 256, SWP_NOMOVE | SWP_NOZORDER);
  Pump(400);
  GtkWidget* area = GtkWindowClientArea(w);
  ASSERT_EQ(gtk_widget_get_allocated_width(area), 512);
  ASSERT_EQ(gtk_widget_get_allocated_height(area), 256);
  FillSurface(display.back_buffer, 0, nullptr);
  RECT red = {0, 0, 128, 64}, green = {128, 64, 256, 128}, dot = {10, 100, 11, 101};
  FillSurface(display.back_buffer, 0xFF0000, &red);
  FillSurface(display.back_buffer, 0x00FF00, &green);
  FillSurface(display.back_buffer, 0x0000FF, &dot);
  const std::vector<Probe> probes = {
      {0, 0, 0xFF0000},     {255, 127, 0xFF0000}, {256, 127, 0},        {255, 128, 0},
      {256, 128, 0x00FF00}, {511, 255, 0x00FF00}, {20, 200, 0x0000FF},  {21, 201, 0x0000FF},
      {19, 200, 0},         {22, 200, 0},         {20, 199, 0},         {20, 202, 0},
      {400, 20, 0},
  };
  Shot s = ShotMatching(probes);
  ASSERT_EQ(s.width, 512);
  ASSERT_EQ(s.height, 256);
  for (const auto& p : probes) EXPECT_EQ(s.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// The scene keeps its size and shape in full screen: the mode-sized frame shows it as large as
// it fits, centred, with black around it however dirty the frame was.
TEST_F(XvfbDisplayTest, FullScreenAtSixteenBitsShowsTheSceneFitted) {
  HWND w = Start("-f");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  EXPECT_TRUE(engine.options & OPT_FULLSCREEN);
  EXPECT_EQ(engine.bits_per_pixel, 16);
  EXPECT_EQ(display.mode_width, 320);
  EXPECT_EQ(display.mode_height, 200);
  EXPECT_EQ(engine.width, 256);
  EXPECT_EQ(engine.height, 128);
  DDPIXELFORMAT f;
  int bw = 0, bh = 0;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, &bw, &bh, &f, nullptr));
  EXPECT_EQ(bw, 256);
  EXPECT_EQ(bh, 128);
  EXPECT_EQ(f.dwRGBBitCount, 16u);
  EXPECT_EQ(f.dwRBitMask, 0xF800u);
  Pump(300);
  GdkWindow* gw = gtk_widget_get_window(GtkWindowWidget(w));
  GdkRectangle mon;
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw), &mon);
  EXPECT_EQ(gdk_window_get_width(gw), mon.width);
  EXPECT_EQ(gdk_window_get_height(gw), mon.height);

  FillSurface(display.back_buffer, 0xF800, nullptr);  // red in 5-6-5
  FillSurface(display.frame_buffer, 0x07E0, nullptr);  // green: what an earlier frame left
  SetRenderStages(0, 0);
  Shot s;
  for (int attempt = 0; attempt < 3; attempt++) {
    gdk_window_raise(gw);
    ASSERT_EQ(RenderFrame(), 1);
    Pump(300);
    s = Screenshot(w);
    if (s.width > 0 && s.At(s.width / 2, s.height / 2) == 0xFF0000u) break;
  }
  ASSERT_GT(s.width, 320);
  // The mode fills the area with its shape kept; the scene (2:1) fills the mode's width.
  const double k = std::min((double)s.width / 320, (double)s.height / 200);
  const int mx = (s.width - (int)(320 * k)) / 2, my = (s.height - (int)(200 * k)) / 2;
  const int left = mx, right = mx + (int)(320 * k), top = my + (int)(20 * k), bottom = my + (int)(180 * k);
  EXPECT_NEAR(top, s.height - bottom, 1);
  EXPECT_NEAR(left, s.width - right, 1);
  for (int y : {top + 1, (top + bottom) / 2, bottom - 2})
    for (int x : {left + 1, s.width / 2, right - 2}) EXPECT_EQ(s.At(x, y), 0xFF0000u) << x << "," << y;
  for (int x : {left + 1, s.width / 2, right - 2}) {
    EXPECT_EQ(s.At(x, top - 2), 0u) << "above, " << x;
    EXPECT_EQ(s.At(x, bottom + 1), 0u) << "below, " << x;
    EXPECT_EQ(s.At(x, 0), 0u);
    EXPECT_EQ(s.At(x, s.height - 1), 0u);
  }
}

// The depths a full-screen mode may have, with and without a flip chain, on the GL binding:
// start-up without a message and a presented frame of the fitted scene. At 8 bits the screen
// shows the palette entry's colour.
TEST_F(XvfbDisplayTest, FullScreenDepthsStartAndPresent) {
  const struct {
    const char* words;
    int bits;
    DWORD red;  // a red pixel in the back buffer's format (8 bits: the system colour 249)
  } cases[] = {
      {"-f -b8", 8, 249},          {"-f -b24", 24, 0xFF0000},     {"-f -b32", 32, 0xFF0000},
      {"-f -i -b8", 8, 249},       {"-f -i -b24", 24, 0xFF0000},  {"-f -i", 16, 0xF800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    shown.clear();
    HWND w = Start(c.words);
    ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
    EXPECT_TRUE(shown.empty()) << shown[0];
    EXPECT_EQ(engine.bits_per_pixel, c.bits);
    DDPIXELFORMAT f;
    ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, nullptr, nullptr, &f, nullptr));
    EXPECT_EQ(DdFormatBits(f), c.bits);
    EXPECT_NE(display.device, nullptr);
    FillSurface(display.back_buffer, c.red, nullptr);
    // A grey the device draws into the top left corner; an 8-bit screen shows the nearest of
    // its palette's colours, the system grey (128, 128, 128).
    const D3DTLVERTEX q[4] = {{0, 0, 0.5f, 1, 0xFF7B7B7B, 0, 0, 0}, {16, 0, 0.5f, 1, 0xFF7B7B7B, 0, 0, 0},
                              {0, 16, 0.5f, 1, 0xFF7B7B7B, 0, 0, 0}, {16, 16, 0.5f, 1, 0xFF7B7B7B, 0, 0, 0}};
    const WORD quad[6] = {0, 1, 2, 2, 1, 3};
    d3d_driver->BeginScene(display.device);
    d3d_driver->DrawIndexedPrimitive(display.device, D3DPT_TRIANGLELIST, D3DVT_TLVERTEX, (void*)q, 4,
                                     (WORD*)quad, 6, D3DDP_WAIT);
    d3d_driver->EndScene(display.device);
    SetRenderStages(0, 0);
    Shot s;
    for (int attempt = 0; attempt < 3; attempt++) {
      gdk_window_raise(gtk_widget_get_window(GtkWindowWidget(w)));
      ASSERT_EQ(RenderFrame(), 1);
      Pump(300);
      s = Screenshot(w);
      if (s.width > 0 && s.At(s.width / 2, s.height / 2) == 0xFF0000u) break;
    }
    ASSERT_GT(s.width, 0);
    EXPECT_EQ(s.At(s.width / 2, s.height / 2), 0xFF0000u);
    // The scene's corner (0, 0) lands at the fitted rectangle's corner; 8 scene pixels in.
    const double k = std::min((double)s.width / 320, (double)s.height / 200);
    const int gx = (s.width - (int)(320 * k)) / 2 + (int)(8 * 1.25 * k);
    const int gy = (s.height - (int)(200 * k)) / 2 + (int)((20 + 8 * 1.25) * k);
    const uint32_t grey = s.At(gx, gy);
    if (c.bits == 8)
      EXPECT_EQ(grey, 0x808080u);
    else
      EXPECT_NEAR((int)(grey & 0xFF), 0x7B, 4);
    EXPECT_EQ(s.At(s.width / 2, 1), 0u);
    EXPECT_EQ(s.At(s.width / 2, s.height - 2), 0u);
    // The back buffer reads back as it was filled; at 8 bits the grey as the index of its
    // nearest palette entry.
    DDSURFACEDESC d;
    InitDesc(&d, sizeof d);
    ASSERT_EQ(ddraw_driver->Lock(display.back_buffer, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const int bytes = c.bits / 8;
    auto pixel = [&](int x, int y) {
      const uint32_t v = DdReadPixel(static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes, bytes);
      return c.bits == 32 ? v & 0xFFFFFFu : v;
    };
    EXPECT_EQ(pixel(100, 60), c.red);
    if (c.bits == 8) {
      PALETTEENTRY e[256];
      ASSERT_EQ(ddraw_driver->GetEntries(display.palette, 0, 0, 256, e), DD_OK);
      const PALETTEENTRY& g = e[pixel(8, 8)];
      EXPECT_EQ(std::vector<int>({g.peRed, g.peGreen, g.peBlue}), std::vector<int>({128, 128, 128}));
    }
    ddraw_driver->Unlock(display.back_buffer, d.lpSurface);
    TerminateModules();
    window_driver->DestroyWindow(engine.window);
    engine.window = nullptr;
    Pump(100);
  }
}

// Minimising loses the surfaces; coming back restores them through the window procedure, and
// frames show again. (No window manager here: the state changes are handed to the window.)
TEST_F(XvfbDisplayTest, MinimisedWindowLosesItsSurfacesAndGetsThemBack) {
  HWND w = Start("");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  GtkWidget* top = GtkWindowWidget(w);
  auto change = [&](int state) {
    GdkEvent* e = gdk_event_new(GDK_WINDOW_STATE);
    e->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    e->window_state.changed_mask = GDK_WINDOW_STATE_ICONIFIED;
    e->window_state.new_window_state = (GdkWindowState)state;
    gtk_widget_event(top, e);
    gdk_event_free(e);
    Pump(100);
  };
  change(GDK_WINDOW_STATE_ICONIFIED);
  EXPECT_TRUE(engine.run_state & RUN_MINIMIZED);
  EXPECT_EQ(ddraw_driver->IsLost(display.primary), DDERR_SURFACELOST);
  EXPECT_EQ(ddraw_driver->IsLost(display.back_buffer), DDERR_SURFACELOST);
  EXPECT_EQ(FillSurface(display.back_buffer, 0xFF, nullptr), 1);  // refused while lost, not a crash
  change(0);
  EXPECT_FALSE(engine.run_state & RUN_MINIMIZED);
  EXPECT_EQ(ddraw_driver->IsLost(display.primary), DD_OK);
  EXPECT_EQ(ddraw_driver->IsLost(display.back_buffer), DD_OK);
  FillSurface(display.back_buffer, 0x00FFFF, nullptr);
  Shot s = ShotMatching({{10, 10, 0x00FFFF}});
  ASSERT_GT(s.width, 10);
  EXPECT_EQ(s.At(10, 10), 0x00FFFFu);
}

}  // namespace
