// gl_triangle [SECONDS]: the baseline of the player's CPU benchmark. A bare GTK window of the
// player's size (a menu bar above a 256 x 128 GtkGLArea) drawing one triangle 30 times a second
// with OpenGL 3.3 core, for SECONDS (default: until closed). bench/player_bench.sh runs it beside
// the player and compares the CPU time of the two.
#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <initializer_list>

namespace {

GLuint program, vao, buffer;
int frame;

GLuint Compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  return s;
}

void Realize(GtkGLArea* area, gpointer) {
  gtk_gl_area_make_current(area);
  if (gtk_gl_area_get_error(area)) return;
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

gboolean Render(GtkGLArea*, GdkGLContext*, gpointer) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(program);
  glUniform1f(glGetUniformLocation(program, "t"), (float)frame * 0.05f);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  return TRUE;
}

gboolean Tick(gpointer area) {
  frame++;
  gtk_gl_area_queue_render(GTK_GL_AREA(area));
  return G_SOURCE_CONTINUE;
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
  GtkWidget* area = gtk_gl_area_new();
  gtk_gl_area_set_required_version(GTK_GL_AREA(area), 3, 3);
  gtk_widget_set_size_request(area, 256, 128);
  g_signal_connect(area, "realize", G_CALLBACK(Realize), nullptr);
  g_signal_connect(area, "render", G_CALLBACK(Render), nullptr);
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), area, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  g_timeout_add(33, Tick, area);
  if (argc > 1) g_timeout_add((guint)(atof(argv[1]) * 1000), Quit, nullptr);
  gtk_main();
  return 0;
}
