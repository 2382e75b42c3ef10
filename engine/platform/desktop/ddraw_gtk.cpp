// The gtk display binding: the shared pixel-memory object model with render targets in the GL
// area of the main window. What it reports: the desktop at the X screen's depth, the primary
// display driver (3D hardware when the GL renderer is a GPU driver), the "RGB Emulation" device
// and, on a GPU driver, the "Direct3D HAL" device, the classic full-screen sizes the monitor
// holds at 8, 16, 24 and 32 bits, the six texture formats, and the reserved system colours while
// the screen is at 8 bits. A display mode makes the window full screen (an 8-bit mode is shown
// through its palette); surfaces in video memory are lost while the window is minimised.
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/ddraw_core.h"
#include "engine/platform/desktop/ddraw_gtk_gl.h"
#include "engine/platform/desktop/ddraw_gl_surface.h"
#include "engine/platform/desktop/window_gtk.h"

namespace {

struct GtkDisplay {
  bool probed = false;
  bool gpu = false;
  std::string renderer;
  std::vector<DdDriverInfo> drivers;
  std::vector<DdDeviceInfo> devices;
  std::vector<DdMode> modes;
  DDSURFACEDESC formats[DD_TEXTURE_FORMAT_COUNT];
  HWND mode_window = nullptr;
  DWORD mode_bpp = 0;  // of the display mode set, 0 without one
  bool was_fullscreen = false;
  bool covered = false;  // full screen made by hand (no window manager to ask)
  int saved_x = 0, saved_y = 0, saved_w = 0, saved_h = 0;
};

GtkDisplay& D() {
  static GtkDisplay d;
  return d;
}

void Probe() {
  if (D().probed) return;
  std::string r;
  bool gpu = false;
  if (!GlProbe(&r, &gpu)) return;
  D().probed = true;
  D().gpu = gpu;
  D().renderer = r;
}

GdkMonitor* Monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  HWND w = GlWindow();
  GtkWidget* top = w ? GtkWindowWidget(w) : nullptr;
  GdkWindow* gw = top ? gtk_widget_get_window(top) : nullptr;
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

// --- Backend ---
const DdDriverInfo* Drivers(int* n) {
  D().drivers = {DdPrimaryDriver(D().gpu)};
  *n = 1;
  return D().drivers.data();
}

const DdDeviceInfo* Devices(int* n) {
  Probe();
  D().devices = {DdRgbEmulationDevice()};
  if (D().gpu) D().devices.push_back(DdHalDevice());
  *n = (int)D().devices.size();
  return D().devices.data();
}

const DdMode* Modes(int* n) {
  DWORD mw = 0, mh = 0;
  if (GdkMonitor* m = Monitor()) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    mw = (DWORD)g.width;
    mh = (DWORD)g.height;
  }
  DdMode m[DD_STANDARD_MODE_MAX];
  D().modes.assign(m, m + DdStandardModes(mw, mh, m, DD_STANDARD_MODE_MAX));
  *n = (int)D().modes.size();
  return D().modes.data();
}

const DDSURFACEDESC* Formats(int* n) {
  DdStandardTextureFormats(D().formats);
  *n = DD_TEXTURE_FORMAT_COUNT;
  return D().formats;
}

// The X screen's pixel format as Windows counts its depth: palettised up to 8 bits, 5-5-5 at 15,
// 5-6-5 at 16, and 24-bit colour in 32-bit pixels (as X stores it).
DDPIXELFORMAT DesktopFormat() {
  GdkScreen* screen = gdk_screen_get_default();
  GdkVisual* visual = screen ? gdk_screen_get_system_visual(screen) : nullptr;
  const int depth = visual ? gdk_visual_get_depth(visual) : 24;
  if (depth <= 8) return DdFormatOfBpp(8);
  if (depth <= 15) return DdFormatOfBpp(15);
  if (depth <= 16) return DdFormatOfBpp(16);
  return DdFormatOfBpp(32);
}

void Desktop(DWORD* w, DWORD* h, DDPIXELFORMAT* f) {
  // The screen spans every monitor (the coordinates windows are placed in).
  int right = 0, bottom = 0;
  if (GdkDisplay* display = gdk_display_get_default()) {
    for (int i = 0; i < gdk_display_get_n_monitors(display); i++) {
      GdkRectangle g;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &g);
      right = std::max(right, g.x + g.width);
      bottom = std::max(bottom, g.y + g.height);
    }
  }
  *w = right > 0 ? (DWORD)right : 1024;
  *h = bottom > 0 ? (DWORD)bottom : 768;
  *f = DesktopFormat();
}

uint64_t Budget() { return 0; }

HRESULT DrawCreated(DdDraw* dd) {
  if (!GtkBindingInit()) return DDERR_NODIRECTDRAWHW;
  Probe();
  if (!D().probed) return DDERR_NODIRECTDRAWHW;
  dd->driver.hw_caps = DdPrimaryDriver(D().gpu).hw_caps;
  return DD_OK;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer) {
  if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
    DdLoseVideoSurfaces();
  return FALSE;
}

void OnUnrealize(GtkWidget*, gpointer) { GlContextLost(); }

HRESULT CooperativeLevelSet(DdDraw* dd) {
  if (!dd->window) return DD_OK;
  GtkWidget* top = GtkWindowWidget(dd->window);
  GtkWidget* area = GtkWindowClientArea(dd->window);
  if (!top || !area) return DDERR_INVALIDPARAMS;
  GlSetWindow(dd->window);
  GtkWindowSetRenderHandler(dd->window, GlRender, nullptr);
  if (!g_object_get_data(G_OBJECT(top), "orvion-display")) {
    g_object_set_data(G_OBJECT(top), "orvion-display", (gpointer)1);
    g_signal_connect(top, "window-state-event", G_CALLBACK(OnWindowState), nullptr);
  }
  // A GL area's context goes with the area; the read-back present's own context stays.
  if (GTK_IS_GL_AREA(area) && !g_object_get_data(G_OBJECT(area), "orvion-display")) {
    g_object_set_data(G_OBJECT(area), "orvion-display", (gpointer)1);
    g_signal_connect(area, "unrealize", G_CALLBACK(OnUnrealize), nullptr);
  }
  return DD_OK;
}

// Whether a window manager will carry out a full-screen request (an X server without one, as
// in a kiosk or under Xvfb, ignores it).
bool ManagerDoesFullscreen(GtkWidget* top) {
#ifdef GDK_WINDOWING_X11
  GdkScreen* screen = gtk_widget_get_screen(top);
  if (GDK_IS_X11_SCREEN(screen))
    return gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
#endif
  return true;
}

HRESULT DisplayModeSet(DdDraw* dd, bool on) {
  HWND w = on ? dd->window : D().mode_window;
  GtkWidget* top = w ? GtkWindowWidget(w) : nullptr;
  if (on && top) {
    GdkWindow* gw = gtk_widget_get_window(top);
    D().was_fullscreen = gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN);
    D().mode_window = w;
    D().mode_bpp = dd->mode.bpp;
    GtkWindowSetFullscreen(w, 1);
    D().covered = false;
    GdkMonitor* m = Monitor();
    if (m && !ManagerDoesFullscreen(top)) {
      // Nobody else will: cover the monitor with the window ourselves.
      GtkWindow* win = GTK_WINDOW(top);
      gtk_window_get_position(win, &D().saved_x, &D().saved_y);
      gtk_window_get_size(win, &D().saved_w, &D().saved_h);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      gtk_window_move(win, g.x, g.y);
      gtk_window_resize(win, g.width, g.height);
      D().covered = true;
    }
  } else if (!on && top) {
    if (!D().was_fullscreen) {
      GtkWindowSetFullscreen(w, 0);
      if (D().covered) {
        gtk_window_move(GTK_WINDOW(top), D().saved_x, D().saved_y);
        gtk_window_resize(GTK_WINDOW(top), D().saved_w, D().saved_h);
      }
    }
    D().covered = false;
    D().mode_window = nullptr;
    D().mode_bpp = 0;
  }
  GlQueuePresent();
  return DD_OK;
}

const DdBackend gtk_backend = {.Drivers = Drivers,
                               .Devices = Devices,
                               .Modes = Modes,
                               .TextureFormats = Formats,
                               .Desktop = Desktop,
                               .VideoBudget = Budget,
                               .DrawCreated = DrawCreated,
                               .SurfaceCreated = GlSurfaceCreated,
                               .SurfaceRestored = nullptr,
                               .SurfaceFreed = GlSurfaceFreed,
                               .ReadBack = GlReadBack,
                               .WriteBack = GlWriteBack,
                               .ZBufferAttached = GlZBufferAttached,
                               .CooperativeLevelSet = CooperativeLevelSet,
                               .DisplayModeSet = DisplayModeSet};

// --- Routines that differ from the shared model ---
int DesktopBpp() { return DdFormatBits(DesktopFormat()); }

// The screen is at 8 bits in an 8-bit display mode, or on an 8-bit desktop without a mode.
bool ScreenPalettised() { return D().mode_bpp ? D().mode_bpp == 8 : DesktopBpp() == 8; }
int SystemPaletteSize() { return ScreenPalettised() ? 256 : 0; }
int SystemPaletteEntries(int start, int count, PALETTEENTRY* entries) {
  if (!ScreenPalettised() || !entries || start < 0 || start >= 256 || count <= 0) return 0;
  if (count > 256 - start) count = 256 - start;
  PALETTEENTRY all[256];
  DdStaticSystemPalette(all);
  memcpy(entries, all + start, sizeof(PALETTEENTRY) * (size_t)count);
  return count;
}

void UseSoftware(int on) {
  if (!on) return;
  // Mesa reads this when GL first starts in the process; a context already running on a GPU
  // driver keeps it.
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  if (D().probed && D().gpu)
    fprintf(stderr, "display: GL already runs on %s; the software rasteriser applies from the next start\n",
            D().renderer.c_str());
}

HRESULT Blt(IDirectDrawSurface* dest, RECT* dr, IDirectDrawSurface* source, RECT* sr, DWORD flags,
            DDBLTFX* fx) {
  DdSurface* d = DdSurfaceOf(dest);
  DdSurface* s = source ? DdSurfaceOf(source) : nullptr;
  if (!d || (source && !s)) return DDERR_INVALIDOBJECT;
  DdBltOp op;
  HRESULT r = DdPrepareBlt(d, dr, s, sr, flags, fx, &op);
  if (r != DD_OK) return r;
  return d->render_target ? GlBlt(op) : DdBltThroughPixels(op);
}

HRESULT BltFast(IDirectDrawSurface* dest, DWORD x, DWORD y, IDirectDrawSurface* source, RECT* sr,
                DWORD flags) {
  DdSurface* d = DdSurfaceOf(dest);
  DdSurface* s = DdSurfaceOf(source);
  DdBltOp op;
  HRESULT r = DdPrepareBltFast(d, x, y, s, sr, flags, &op);
  if (r != DD_OK) return r;
  return d->render_target ? GlBlt(op) : DdBltThroughPixels(op);
}

HRESULT Flip(IDirectDrawSurface* surface, IDirectDrawSurface* target, DWORD flags) {
  DdSurface* front = DdSurfaceOf(surface);
  DdSurface* back;
  HRESULT r = DdPrepareFlip(front, target, &back);
  if (r != DD_OK) return r;
  return GlFlip(front, back);
}

}  // namespace

const DDrawDriver ddraw_gtk = {
    "gtk",
    DesktopBpp,
    SystemPaletteSize,
    SystemPaletteEntries,
    UseSoftware,
    DdcQueryInterface,
    DdcAddRef,
    DdcRelease,
    DdcDirectDrawEnumerate,
    DdcDirectDrawCreate,
    DdcGetCaps,
    DdcSetCooperativeLevel,
    DdcEnumDisplayModes,
    DdcSetDisplayMode,
    DdcRestoreDisplayMode,
    DdcFlipToGDISurface,
    DdcGetDisplayMode,
    DdcCreateSurface,
    DdcCreatePalette,
    DdcCreateClipper,
    DdcGetAvailableVidMem,
    DdcLock,
    DdcUnlock,
    DdcGetSurfaceDesc,
    DdcGetAttachedSurface,
    DdcAddAttachedSurface,
    Blt,
    BltFast,
    Flip,
    DdcSetColorKey,
    DdcGetColorKey,
    DdcSetPalette,
    DdcGetPalette,
    DdcSetClipper,
    DdcIsLost,
    DdcRestore,
    DdcSetEntries,
    DdcGetEntries,
    DdcSetHWnd,
    DdcEnumDevices,
    DdcCreateDevice,
    DdcCreateViewport,
    DdcAddViewport,
    DdcDeleteViewport,
    DdcSetCurrentViewport,
    DdcSetViewport,
    DdcGetViewport,
    DdcEnumTextureFormats,
    DdcGetHandle,
    DdcLoad,
    &gtk_backend,
};
