// gl_triangle [SECONDS] [--cairo]: the baseline of the player's CPU benchmark. A bare GTK window
// of the player's size (a menu bar above a 256 x 128 GtkGLArea) drawing one triangle 30 times a
// second with OpenGL 3.3 core, for SECONDS (default: until closed). bench/player_bench.sh runs it
// beside the player and compares the CPU time of the two.
//
// --cairo: the same triangle rendered into an off-screen framebuffer of a GL context of its own,
// read back once a frame and painted into a GtkDrawingArea by cairo (nearest-neighbour filter),
// so that GTK composites no GL area: the cheaper present on a software renderer, measured.
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

GLuint program, vao, buffer;
int frame;

// The --cairo path: its context, framebuffer and the image cairo paints.
enum { FRAME_W = 256, FRAME_H = 128 };
GdkGLContext* context;
GLuint fbo, colour_buffer;
cairo_surface_t* image;

GLuint Compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

void BuildScene() {
  program = glCreateProgram();
  glAttachShader(program, Compile(GL_VERTEX_SHADER,
                                  "#version 330 core\n"
                                  "layout(location = 0) in vec2 p;\n"
                                  "uniform float t;\n"
                                  "void main() { float c = cos(t), s = sin(t);\n"
                                  "  gl_Position = vec4(c * p.x - s * p.y, s * p.x + c * p.y, 0, 1); }\n"));
  glAttachShader(program, Compile(GL_FRAGMENT_SHADER,
                                  "#version 330 core\n"
                                  "out vec4 colour;\n"
                                  "void main() { colour = vec4(1, 0.5, 0.2, 1); }\n"));
  glLinkProgram(program);
  const float points[] = {0, 0.8f, -0.7f, -0.5f, 0.7f, -0.5f};
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof points, points, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glEnableVertexAttribArray(0);
}

void Realize(GtkGLArea* area, gpointer) {
  gtk_gl_area_make_current(area);
  if (gtk_gl_area_get_error(area)) return;
  BuildScene();
}

void DrawTriangle() {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glUniform1f(glGetUniformLocation(program, "t"), (float)frame * 0.05f);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

gboolean Render(GtkGLArea*, GdkGLContext*, gpointer) {
  DrawTriangle();
  return TRUE;
}

gboolean Tick(gpointer area) {
  frame++;
  gtk_gl_area_queue_render(GTK_GL_AREA(area));
  return G_SOURCE_CONTINUE;
}

// The read-back variants' frame: a framebuffer of the frame's size in the current context, the
// scene, and the image cairo paints.
void MakeOffScreenFrame() {
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &colour_buffer);
  glBindRenderbuffer(GL_RENDERBUFFER, colour_buffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, FRAME_W, FRAME_H);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_buffer);
  glViewport(0, 0, FRAME_W, FRAME_H);
  BuildScene();
  image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, FRAME_W, FRAME_H);
}

void RealizeCairo(GtkWidget* area, gpointer) {
  GError* error = nullptr;
  context = gdk_window_create_gl_context(gtk_widget_get_window(area), &error);
  if (!context) return;
  gdk_gl_context_set_required_version(context, 3, 3);
  if (!gdk_gl_context_realize(context, &error)) return;
  gdk_gl_context_make_current(context);
  MakeOffScreenFrame();
}

// --egl: the frame renders in an EGL context on the X display without a surface, so that no
// GDK window gets a GL context and GTK paints the toplevel with cairo alone.
EGLDisplay egl_display = EGL_NO_DISPLAY;
EGLContext egl_context = EGL_NO_CONTEXT;
bool egl;

void RealizeEgl(GtkWidget*, gpointer) {
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  egl_display = eglGetPlatformDisplayEXT(EGL_PLATFORM_X11_KHR, x, nullptr);
  if (egl_display == EGL_NO_DISPLAY || !eglInitialize(egl_display, nullptr, nullptr)) return;
  eglBindAPI(EGL_OPENGL_API);
  const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  if (!eglChooseConfig(egl_display, config_attributes, &config, 1, &n) || n < 1) return;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  egl_context = eglCreateContext(egl_display, config, EGL_NO_CONTEXT, attributes);
  if (egl_context == EGL_NO_CONTEXT) return;
  eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context);
  MakeOffScreenFrame();
  fprintf(stderr, "gl_triangle --egl: %s\n", (const char*)glGetString(GL_RENDERER));
}

// Renders off screen and reads the frame back into the image, bottom row last.
gboolean TickCairo(gpointer area) {
  frame++;
  if (egl) {
    if (egl_context == EGL_NO_CONTEXT || !image) return G_SOURCE_CONTINUE;
    eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context);
  } else {
    if (!context || !image) return G_SOURCE_CONTINUE;
    gdk_gl_context_make_current(context);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  DrawTriangle();
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < FRAME_H; y++)
    glReadPixels(0, FRAME_H - 1 - y, FRAME_W, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 pixels + (size_t)y * stride);
  cairo_surface_mark_dirty(image);
  gtk_widget_queue_draw(GTK_WIDGET(area));
  return G_SOURCE_CONTINUE;
}

gboolean DrawCairo(GtkWidget* area, cairo_t* cr, gpointer) {
  if (!image) return FALSE;
  const double sx = gtk_widget_get_allocated_width(area) / (double)FRAME_W;
  const double sy = gtk_widget_get_allocated_height(area) / (double)FRAME_H;
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  return TRUE;
}

gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "gl_triangle");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* bar = gtk_menu_bar_new();
  for (const char* title : {"_File", "_Display", "_Driver", "_Help"})
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_mnemonic(title));
  egl = argc > 2 && strcmp(argv[2], "--egl") == 0;
  const bool cairo = egl || (argc > 2 && strcmp(argv[2], "--cairo") == 0);
  GtkWidget* area;
  if (cairo) {
    area = gtk_drawing_area_new();
    g_signal_connect(area, "realize", G_CALLBACK(egl ? RealizeEgl : RealizeCairo), nullptr);
    g_signal_connect(area, "draw", G_CALLBACK(DrawCairo), nullptr);
  } else {
    area = gtk_gl_area_new();
    gtk_gl_area_set_required_version(GTK_GL_AREA(area), 3, 3);
    g_signal_connect(area, "realize", G_CALLBACK(Realize), nullptr);
    g_signal_connect(area, "render", G_CALLBACK(Render), nullptr);
  }
  gtk_widget_set_size_request(area, FRAME_W, FRAME_H);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  g_timeout_add(33, cairo ? TickCairo : Tick, area);
  if (argc > 1 && atof(argv[1]) > 0) g_timeout_add((guint)(atof(argv[1]) * 1000), Quit, nullptr);
  gtk_main();
  return 0;
}
