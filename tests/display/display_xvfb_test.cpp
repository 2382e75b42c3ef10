// The display on the real bindings under an X server (Xvfb with Mesa llvmpipe): start-up on the
// window's GL context, a frame filled on the GPU and presented stretched into a window twice the
// engine's size (read back from the X window), and full-screen mode at 16 bits.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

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
  GtkWidget* area = GtkWindowGLArea(window);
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
  GtkWidget* area = GtkWindowGLArea(w);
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

TEST_F(XvfbDisplayTest, FullScreenAtSixteenBits) {
  HWND w = Start("-f");
  ASSERT_NE(w, nullptr) << (shown.empty() ? "" : shown[0]);
  EXPECT_TRUE(engine.options & OPT_FULLSCREEN);
  EXPECT_EQ(engine.bits_per_pixel, 16);
  EXPECT_EQ(engine.width, 320);
  EXPECT_EQ(engine.height, 200);
  DDPIXELFORMAT f;
  int bw = 0, bh = 0;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, &bw, &bh, &f, nullptr));
  EXPECT_EQ(bw, 320);
  EXPECT_EQ(bh, 200);
  EXPECT_EQ(f.dwRGBBitCount, 16u);
  EXPECT_EQ(f.dwRBitMask, 0xF800u);
  Pump(300);
  GdkWindow* gw = gtk_widget_get_window(GtkWindowWidget(w));
  GdkRectangle mon;
  gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_display_get_default(), gw), &mon);
  EXPECT_EQ(gdk_window_get_width(gw), mon.width);
  EXPECT_EQ(gdk_window_get_height(gw), mon.height);
  // The mode fills the monitor with its aspect kept.
  FillSurface(display.back_buffer, 0xF800, nullptr);  // red in 5-6-5
  Shot s = ShotMatching({{640, 512, 0xFF0000}});
  ASSERT_GT(s.width, 320);
  EXPECT_EQ(s.At(s.width / 2, s.height / 2), 0xFF0000u);
  double k = std::min((double)s.width / 320, (double)s.height / 200);
  int top = (s.height - (int)(200 * k)) / 2, left = (s.width - (int)(320 * k)) / 2;
  if (top > 1) {
    EXPECT_EQ(s.At(s.width / 2, top - 1), 0u);
    EXPECT_EQ(s.At(s.width / 2, top + 1), 0xFF0000u);
  } else if (left > 1) {
    EXPECT_EQ(s.At(left + 1, s.height / 2), 0xFF0000u);
  }
  if (left > 1) {
    EXPECT_EQ(s.At(left - 1, s.height / 2), 0u);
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
