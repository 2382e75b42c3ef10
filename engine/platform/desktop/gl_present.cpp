// The display's own GL context for the read-back present: EGL on GDK's X display, OpenGL 3.3
// core, no surface (EGL_KHR_surfaceless_context; a 1 x 1 pbuffer where that is missing). Every
// frame is drawn into framebuffer objects, so the context never needs a window of its own.
#include "engine/platform/desktop/gl_present.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct PresentState {
  bool chosen = false;
  int path = GL_PRESENT_AREA;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;  // the pbuffer, when surfaceless contexts are missing
  std::string renderer;
};

PresentState& S() {
  static PresentState s;
  return s;
}

void Drop() {
  PresentState& s = S();
  if (s.display == EGL_NO_DISPLAY) return;
  eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (s.surface != EGL_NO_SURFACE) eglDestroySurface(s.display, s.surface);
  if (s.context != EGL_NO_CONTEXT) eglDestroyContext(s.display, s.context);
  // The display stays initialised: EGL shares it with anything else on the same X connection.
  s.context = EGL_NO_CONTEXT;
  s.surface = EGL_NO_SURFACE;
}

// Makes the context; leaves the renderer's name. False when EGL or GL 3.3 core is not there.
bool MakeContext() {
#ifdef GDK_WINDOWING_X11
  PresentState& s = S();
  GdkDisplay* gd = gdk_display_get_default();
  if (!gd || !GDK_IS_X11_DISPLAY(gd) || !epoxy_has_egl()) return false;
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_x11") &&
      !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_KHR_platform_x11"))
    return false;
  s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, gdk_x11_display_get_xdisplay(gd), nullptr);
  if (s.display == EGL_NO_DISPLAY || !eglInitialize(s.display, nullptr, nullptr)) {
    s.display = EGL_NO_DISPLAY;
    return false;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) return false;
  const bool surfaceless = epoxy_has_egl_extension(s.display, "EGL_KHR_surfaceless_context");
  const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                         surfaceless ? 0 : EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(s.display, want, &config, 1, &n) || n < 1) return false;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, attributes);
  if (s.context == EGL_NO_CONTEXT) return false;
  if (!surfaceless) {
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    s.surface = eglCreatePbufferSurface(s.display, config, size);
    if (s.surface == EGL_NO_SURFACE) return false;
  }
  if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context)) return false;
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) return false;
  const char* r = (const char*)glGetString(GL_RENDERER);
  s.renderer = r ? r : "";
  return true;
#else
  return false;
#endif
}

}  // namespace

bool GlRendererIsSoftware(const std::string& renderer) {
  std::string low = renderer;
  for (char& c : low) c = (char)tolower((unsigned char)c);
  return low.find("llvmpipe") != std::string::npos || low.find("softpipe") != std::string::npos ||
         low.find("swrast") != std::string::npos || low.find("software") != std::string::npos;
}

int GlPresentChoose() {
  PresentState& s = S();
  if (s.chosen) return s.path;
  s.chosen = true;
  const char* forced = getenv("ORVION_PRESENT");
  const bool area = forced && strcmp(forced, "area") == 0;
  const bool read_back = forced && strcmp(forced, "read-back") == 0;
  if (area) return s.path;
  if (!MakeContext()) {
    Drop();
    s.renderer.clear();
    if (read_back) fprintf(stderr, "display: no EGL context for the read-back present; the GL area presents\n");
    return s.path;
  }
  if (read_back || GlRendererIsSoftware(s.renderer)) {
    s.path = GL_PRESENT_READ_BACK;
  } else {
    Drop();
    s.renderer.clear();
  }
  return s.path;
}

int GlPresentMakeCurrent() {
  PresentState& s = S();
  if (s.path != GL_PRESENT_READ_BACK || s.context == EGL_NO_CONTEXT) return 0;
  if (eglGetCurrentContext() == s.context) return 1;
  return eglMakeCurrent(s.display, s.surface, s.surface, s.context) ? 1 : 0;
}

const std::string& GlPresentRenderer() { return S().renderer; }
