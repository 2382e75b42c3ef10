// The real window service on GTK 3: a GtkWindow with a GtkMenuBar above a GtkGLArea client area
// of the configured size, and a Win32-style message queue fed from GTK's signals. The engine's
// loop drains the queue through PeekMessage, which also runs GTK's own event handling.
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/menu_model.h"
#include "engine/platform/window_common.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"

extern char** environ;

struct PlatWindow {
  WNDPROC proc;
  GtkWidget* window;
  GtkWidget* box;
  GtkWidget* menubar;
  GtkWidget* area;
  MenuModel menu;
  DWORD style, ex_style;
  int client_w, client_h;   // requested client size
  int last_x, last_y;       // last reported position, for WM_MOVE
  bool iconified;
  bool in_menu_loop;
  bool destroyed;
  GtkRenderHandler render;
  void* render_user;
};


namespace {

// Height the frame adds for the menu bar in AdjustWindowRectEx. The real bar may differ by a few
// pixels; the client area is sized from the same number, so the GL area is always exactly the
// requested client size and the window grows around it.
enum { GTK_MENU_HEIGHT = 24 };

struct GtkWindowState {
  std::mutex lock;  // the queue; posted from playback threads
  std::deque<MSG> queue;
  std::map<std::string, WindowClassDesc> classes;
  PlatWindow* main = nullptr;
};

GtkWindowState& G() {
  static GtkWindowState s;
  return s;
}

void Post(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> g(G().lock);
    MSG m{};
    m.hwnd = w;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    G().queue.push_back(m);
  }
  g_main_context_wakeup(nullptr);
}

// GDK key values to the virtual keys of accelerator tables.
WORD VirtualKeyOf(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return (WORD)(VK_F1 + (keyval - GDK_KEY_F1));
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return (WORD)('A' + (keyval - GDK_KEY_a));
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return (WORD)keyval;
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return (WORD)keyval;
  switch (keyval) {
    case GDK_KEY_Left: return VK_LEFT;
    case GDK_KEY_Right: return VK_RIGHT;
    case GDK_KEY_Up: return VK_UP;
    case GDK_KEY_Down: return VK_DOWN;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return VK_RETURN;
    case GDK_KEY_Escape: return VK_ESCAPE;
    case GDK_KEY_space: return VK_SPACE;
    case GDK_KEY_Tab: return VK_TAB;
    case GDK_KEY_BackSpace: return VK_BACK;
    default: return 0;
  }
}

// "&File" → "_File", "&&" → "&", "_" → "__"; the text after '\t' is the accelerator label.
std::string MnemonicText(const std::string& text, std::string* accel_text) {
  std::string out;
  size_t tab = text.find('\t');
  std::string label = tab == std::string::npos ? text : text.substr(0, tab);
  if (accel_text) *accel_text = tab == std::string::npos ? "" : text.substr(tab + 1);
  for (size_t i = 0; i < label.size(); i++) {
    char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        i++;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

void OnItemActivate(GtkMenuItem* item, gpointer data);

// Shows the model's check mark on the widget without the widget telling us about it.
void SyncItem(PlatWindow* w, int index) {
  MenuModelItem& it = w->menu.items[index];
  if (!it.widget) return;
  GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(it.widget);
  g_signal_handlers_block_by_func(check, (gpointer)OnItemActivate, w);
  gtk_check_menu_item_set_draw_as_radio(check, it.radio);
  gtk_check_menu_item_set_active(check, it.checked);
  g_signal_handlers_unblock_by_func(check, (gpointer)OnItemActivate, w);
  gtk_widget_set_sensitive(GTK_WIDGET(check), it.enabled);
}

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  UINT id = (UINT)GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id"));
  // GTK toggles a check item on its own; the marks follow the model, which only the
  // application changes.
  int i = MenuModelFind(&w->menu, id);
  if (i >= 0) SyncItem(w, i);
  Post(w, WM_COMMAND, (WPARAM)id, 0);
}

GtkWidget* MakeItemWidget(PlatWindow* w, MenuModelItem& it) {
  std::string accel;
  std::string label = MnemonicText(it.text, &accel);
  GtkWidget* item = gtk_check_menu_item_new();
  GtkWidget* hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* text = gtk_label_new_with_mnemonic(label.c_str());
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_box_pack_start(GTK_BOX(hbox), text, TRUE, TRUE, 0);
  if (!accel.empty()) {
    GtkWidget* key = gtk_label_new(accel.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(key), "accelerator");
    gtk_widget_set_opacity(key, 0.6);
    gtk_box_pack_end(GTK_BOX(hbox), key, FALSE, FALSE, 0);
  }
  gtk_container_add(GTK_CONTAINER(item), hbox);
  gtk_label_set_mnemonic_widget(GTK_LABEL(text), item);
  g_object_set_data(G_OBJECT(item), "orvion-id", GUINT_TO_POINTER(it.id));
  g_signal_connect(item, "activate", G_CALLBACK(OnItemActivate), w);
  gtk_widget_show_all(item);
  it.widget = item;
  return item;
}

void OnMenuShow(GtkWidget*, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (!w->in_menu_loop) {
    w->in_menu_loop = true;
    Post(w, WM_ENTERMENULOOP, 0, 0);
  }
  Post(w, WM_INITMENUPOPUP, 0, 0);
}

void OnMenuBarDeactivate(GtkMenuShell*, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (w->in_menu_loop) {
    w->in_menu_loop = false;
    Post(w, WM_EXITMENULOOP, 0, 0);
  }
}

void BuildMenuBar(PlatWindow* w) {
  std::vector<GtkWidget*> shells(w->menu.items.size(), nullptr);
  for (size_t i = 0; i < w->menu.items.size(); i++) {
    MenuModelItem& it = w->menu.items[i];
    GtkWidget* parent = it.parent < 0 ? w->menubar : shells[it.parent];
    if (!parent) continue;
    GtkWidget* widget;
    if (it.kind == MENU_SEPARATOR) {
      widget = gtk_separator_menu_item_new();
    } else if (it.kind == MENU_POPUP) {
      widget = gtk_menu_item_new_with_mnemonic(MnemonicText(it.text, nullptr).c_str());
      GtkWidget* sub = gtk_menu_new();
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
      if (it.parent < 0) g_signal_connect(sub, "show", G_CALLBACK(OnMenuShow), w);
      shells[i] = sub;
      it.widget = nullptr;
    } else {
      widget = MakeItemWidget(w, it);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(parent), widget);
  }
  g_signal_connect(w->menubar, "deactivate", G_CALLBACK(OnMenuBarDeactivate), w);
}

gboolean DefaultRender(GtkGLArea*, GdkGLContext*, void*) {
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return TRUE;
}

gboolean OnRender(GtkGLArea* area, GdkGLContext* context, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (w->render) return w->render(area, context, w->render_user);
  return DefaultRender(area, context, nullptr);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Post((PlatWindow*)data, WM_CLOSE, 0, 0);
  return TRUE;  // the window goes only through DestroyWindow
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (e->type != GDK_BUTTON_PRESS) return FALSE;
  LPARAM pos = MakeLParam((int)e->x, (int)e->y);
  if (e->button == 1) Post(w, WM_LBUTTONDOWN, 1, pos);
  if (e->button == 3) Post(w, WM_RBUTTONDOWN, 2, pos);
  return FALSE;
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  WORD vk = VirtualKeyOf(e->keyval);
  if (vk) Post(w, e->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP, vk, 0);
  // Let GTK see the key too (menu mnemonics with Alt, focus handling).
  return FALSE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
  Post((PlatWindow*)data, WM_ACTIVATEAPP, e->in ? 1 : 0, 0);
  return FALSE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (e->x != w->last_x || e->y != w->last_y) {
    w->last_x = e->x;
    w->last_y = e->y;
    Post(w, WM_MOVE, 0, MakeLParam(e->x, e->y));
  }
  return FALSE;
}

void OnAreaSize(GtkWidget*, GdkRectangle* a, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (!w->iconified) Post(w, WM_SIZE, SIZE_RESTORED, MakeLParam(a->width, a->height));
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (iconified == w->iconified) return FALSE;
  w->iconified = iconified;
  GtkAllocation a;
  gtk_widget_get_allocation(w->area, &a);
  Post(w, WM_SIZE, iconified ? SIZE_MINIMIZED : SIZE_RESTORED, MakeLParam(a.width, a.height));
  return FALSE;
}

void OnDragData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                guint time, gpointer user) {
  PlatWindow* w = (PlatWindow*)user;
  gchar** uris = gtk_selection_data_get_uris(data);
  PlatDrop* drop = new PlatDrop();
  if (uris) {
    for (gchar** u = uris; *u; u++) {
      gchar* name = g_filename_from_uri(*u, nullptr, nullptr);
      if (name) {
        drop->names.emplace_back(name);
        g_free(name);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(ctx, !drop->names.empty(), FALSE, time);
  if (drop->names.empty()) {
    delete drop;
    return;
  }
  Post(w, WM_DROPFILES, (WPARAM)drop, 0);
}

int GRegisterClass(const WindowClassDesc* desc) {
  if (!GtkBindingInit()) return 0;
  G().classes[desc->class_name] = *desc;
  return 1;
}

int GAdjust(RECT* r, DWORD style, int has_menu, DWORD) {
  // The window manager draws the frame outside what GTK reports; only the menu bar counts.
  if (has_menu) r->top -= GTK_MENU_HEIGHT;
  return 1;
}

void SetIcon(PlatWindow* w, const char* name) {
  const IconDesc* icon = PlatFindIcon(name);
  if (!icon || icon->width <= 0 || icon->height <= 0) return;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < icon->height; y++)
    for (int x = 0; x < icon->width; x++) {
      uint32_t c = icon->pixels[y * icon->width + x];
      guchar* p = px + y * stride + x * 4;
      p[0] = (guchar)(c >> 16);
      p[1] = (guchar)(c >> 8);
      p[2] = (guchar)c;
      p[3] = (guchar)(c >> 24);
    }
  gtk_window_set_icon(GTK_WINDOW(w->window), pb);
  g_object_unref(pb);
}

void ApplyFullscreen(PlatWindow* w, bool on) {
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_decorated(win, !on);
  gtk_window_set_keep_above(win, on);
  if (on)
    gtk_window_fullscreen(win);
  else
    gtk_window_unfullscreen(win);
}

HWND GCreateWindow(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                   int y, int width, int height) {
  auto it = G().classes.find(class_name);
  if (it == G().classes.end()) return nullptr;
  PlatWindow* w = new PlatWindow();
  w->proc = it->second.proc;
  w->style = style;
  w->ex_style = ex_style;
  int count = 0;
  const MenuItemDesc* items = PlatFindMenu(it->second.menu, &count);
  RECT r = {0, 0, 0, 0};
  GAdjust(&r, style, items != nullptr, ex_style);
  w->client_w = width - (r.right - r.left);
  w->client_h = height - (r.bottom - r.top);
  if (w->client_w < 1) w->client_w = 1;
  if (w->client_h < 1) w->client_h = 1;
  w->last_x = w->last_y = -1;

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), TextToUtf8(title).c_str());
  SetIcon(w, it->second.icon);
  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->window), w->box);
  w->menubar = gtk_menu_bar_new();
  if (items) {
    MenuModelBuild(&w->menu, items, count);
    BuildMenuBar(w);
    gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
  }
  w->area = gtk_gl_area_new();
  gtk_gl_area_set_required_version(GTK_GL_AREA(w->area), 3, 3);
  gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(w->area), FALSE);
  gtk_gl_area_set_auto_render(GTK_GL_AREA(w->area), FALSE);
  gtk_widget_set_size_request(w->area, w->client_w, w->client_h);
  gtk_widget_set_can_focus(w->area, TRUE);
  gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK);
  gtk_box_pack_start(GTK_BOX(w->box), w->area, TRUE, TRUE, 0);

  g_signal_connect(w->area, "render", G_CALLBACK(OnRender), w);
  g_signal_connect(w->area, "button-press-event", G_CALLBACK(OnButton), w);
  g_signal_connect(w->area, "size-allocate", G_CALLBACK(OnAreaSize), w);
  g_signal_connect(w->window, "delete-event", G_CALLBACK(OnDelete), w);
  g_signal_connect(w->window, "key-press-event", G_CALLBACK(OnKey), w);
  g_signal_connect(w->window, "key-release-event", G_CALLBACK(OnKey), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(OnFocus), w);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(OnFocus), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(OnConfigure), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(OnWindowState), w);
  if (ex_style & WS_EX_ACCEPTFILES) {
    static GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_dest_set(w->window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(w->window, "drag-data-received", G_CALLBACK(OnDragData), w);
  }
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) gtk_window_move(GTK_WINDOW(w->window), x, y);
  if (style & WS_POPUP) ApplyFullscreen(w, true);
  gtk_widget_show_all(w->box);
  G().main = w;
  return w;
}

void GShowWindow(HWND w, int show) {
  if (!w) return;
  if (show == SW_HIDE)
    gtk_widget_hide(w->window);
  else
    gtk_widget_show(w->window);
}

void GUpdateWindow(HWND w) {
  if (!w) return;
  Post(w, WM_PAINT, 0, 0);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

int GDestroyWindow(HWND w) {
  if (!w || w->destroyed) return 0;
  w->destroyed = true;
  if (w->proc) w->proc(w, WM_DESTROY, 0, 0);
  gtk_widget_destroy(w->window);
  w->window = w->area = w->menubar = w->box = nullptr;
  for (auto& it : w->menu.items) it.widget = nullptr;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return 1;
}

int GPeekMessage(MSG* msg) {
  // Let GTK turn pending window-system events into queued messages first.
  for (int i = 0; i < 64 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
  std::lock_guard<std::mutex> g(G().lock);
  if (G().queue.empty()) return 0;
  *msg = G().queue.front();
  G().queue.pop_front();
  return 1;
}

gboolean WaitTimeout(gpointer flag) {
  *(bool*)flag = true;
  return G_SOURCE_REMOVE;
}

void GWaitMessage(DWORD timeout_ms) {
  {
    std::lock_guard<std::mutex> g(G().lock);
    if (!G().queue.empty()) return;
  }
  if (timeout_ms == 0) return;
  bool fired = false;
  guint source = g_timeout_add(timeout_ms, WaitTimeout, &fired);
  // One blocking iteration: returns on any window event, a posted message (wakeup) or the timeout.
  g_main_context_iteration(nullptr, TRUE);
  if (!fired) g_source_remove(source);
}

int GPostMessage(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  Post(w ? w : G().main, message, wparam, lparam);
  return 1;
}

void GPostQuitMessage(int code) { Post(nullptr, WM_QUIT, (WPARAM)code, 0); }

LRESULT GDispatchMessage(const MSG* msg) {
  PlatWindow* w = msg->hwnd;
  if (!w || !w->proc || w->destroyed) return 0;
  return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

LRESULT GDefWindowProc(HWND w, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE && w) GDestroyWindow(w);
  return 0;
}

int GTranslateAccelerator(HWND w, HACCEL table, MSG* msg) {
  int cmd = AccelCommandFor(table, msg);
  if (cmd < 0 || !w || w->in_menu_loop) return 0;
  if (w->proc) w->proc(w, WM_COMMAND, (WPARAM)(0x10000u | (unsigned)cmd), 0);
  return 1;
}

HACCEL GLoadAccelerators(HINSTANCE, const char* name) { return AccelTableFor(name); }

HMENU GGetMenu(HWND w) { return w && !w->menu.items.empty() ? (HMENU)w : nullptr; }

void SyncChanged(PlatWindow* w, const std::vector<int>& changed) {
  for (int i : changed) SyncItem(w, i);
}

DWORD GCheckMenuItem(HMENU m, UINT id, UINT flags) {
  if (!m) return (DWORD)-1;
  PlatWindow* w = (PlatWindow*)m;
  std::vector<int> changed;
  int old = MenuModelCheck(&w->menu, id, (flags & MF_CHECKED) != 0, &changed);
  SyncChanged(w, changed);
  return (DWORD)old;
}

int GCheckMenuRadioItem(HMENU m, UINT first, UINT last, UINT check, UINT) {
  if (!m) return 0;
  PlatWindow* w = (PlatWindow*)m;
  int r = MenuModelRadio(&w->menu, first, last, check, nullptr);
  // The radio look applies to the whole group, changed or not.
  for (size_t i = 0; i < w->menu.items.size(); i++) {
    const MenuModelItem& it = w->menu.items[i];
    if (it.kind == MENU_ITEM && it.id >= first && it.id <= last) SyncItem(w, (int)i);
  }
  return r;
}

int GEnableMenuItem(HMENU m, UINT id, UINT flags) {
  if (!m) return -1;
  PlatWindow* w = (PlatWindow*)m;
  int old = MenuModelEnable(&w->menu, id, (flags & (MF_GRAYED | MF_DISABLED)) == 0);
  int i = MenuModelFind(&w->menu, id);
  if (i >= 0) SyncItem(w, i);
  return old;
}

int GInsertMenuItem(HMENU m, UINT before, UINT id, const char* text) {
  if (!m) return 0;
  PlatWindow* w = (PlatWindow*)m;
  int b = MenuModelFind(&w->menu, before);
  if (b < 0) return 0;
  GtkWidget* before_widget = (GtkWidget*)w->menu.items[b].widget;
  int i = MenuModelInsert(&w->menu, before, id, TextToUtf8(text));
  if (i < 0) return 0;
  if (before_widget) {
    GtkWidget* shell = gtk_widget_get_parent(before_widget);
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    int pos = g_list_index(children, before_widget);
    g_list_free(children);
    GtkWidget* widget = MakeItemWidget(w, w->menu.items[i]);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), widget, pos);
  }
  return 1;
}

int GGetMenuState(HMENU m, UINT id) {
  if (!m) return -1;
  PlatWindow* w = (PlatWindow*)m;
  int i = MenuModelFind(&w->menu, id);
  if (i < 0) return -1;
  const MenuModelItem& it = w->menu.items[i];
  return (int)((it.checked ? (UINT)MF_CHECKED : 0u) | (it.enabled ? 0u : (UINT)MF_GRAYED));
}

void GDrawMenuBar(HWND w) {
  if (w && w->menubar) gtk_widget_queue_draw(w->menubar);
}

int GGetClientRect(HWND w, RECT* r) {
  if (!w || !w->area) return 0;
  GtkAllocation a;
  gtk_widget_get_allocation(w->area, &a);
  if (a.width <= 1 && a.height <= 1) {
    a.width = w->client_w;  // not allocated yet
    a.height = w->client_h;
  }
  *r = {0, 0, a.width, a.height};
  return 1;
}

int GClientToScreen(HWND w, POINT* p) {
  if (!w || !w->area) return 0;
  GdkWindow* gw = gtk_widget_get_window(w->window);
  int ox = 0, oy = 0;
  if (gw) gdk_window_get_origin(gw, &ox, &oy);
  int ax = 0, ay = 0;
  gtk_widget_translate_coordinates(w->area, w->window, 0, 0, &ax, &ay);
  p->x += ox + ax;
  p->y += oy + ay;
  return 1;
}

int GSetWindowPos(HWND w, int x, int y, int width, int height, UINT flags) {
  if (!w || !w->window) return 0;
  if (!(flags & SWP_NOMOVE)) gtk_window_move(GTK_WINDOW(w->window), x, y);
  if (!(flags & SWP_NOSIZE)) {
    RECT r = {0, 0, 0, 0};
    GAdjust(&r, w->style, !w->menu.items.empty(), w->ex_style);
    w->client_w = width - (r.right - r.left);
    w->client_h = height - (r.bottom - r.top);
    gtk_widget_set_size_request(w->area, w->client_w, w->client_h);
    // Shrink to the natural size: the GL area at its requested size under the menu bar.
    gtk_window_resize(GTK_WINDOW(w->window), 1, 1);
  }
  return 1;
}

int GRedrawWindow(HWND w, UINT) {
  if (w && w->window) gtk_widget_queue_draw(w->window);
  return 1;
}

int GMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::string body = TextToUtf8(text);
  std::string title = TextToUtf8(caption);
  // Unattended runs (tests, scripts) cannot answer a modal box: the text goes to stderr.
  if (getenv("ORVION_NO_DIALOGS")) {
    fprintf(stderr, "%s: %s", title.c_str(), body.c_str());
    if (body.empty() || body.back() != '\n') fputc('\n', stderr);
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
  }
  if (!GtkBindingInit()) {
    fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return IDOK;
  }
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  GtkMessageType kind = GTK_MESSAGE_INFO;
  if ((type & 0xF0) == MB_ICONERROR) kind = GTK_MESSAGE_ERROR;
  if ((type & 0xF0) == MB_ICONWARNING) kind = GTK_MESSAGE_WARNING;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if ((type & 0xF) == MB_OKCANCEL) buttons = GTK_BUTTONS_OK_CANCEL;
  if ((type & 0xF) == MB_YESNO) buttons = GTK_BUTTONS_YES_NO;
  GtkWindow* parent = owner && owner->window ? GTK_WINDOW(owner->window) : nullptr;
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, buttons, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  if (parent) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  int r = gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
  switch (r) {
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    case GTK_RESPONSE_CANCEL:
    case GTK_RESPONSE_DELETE_EVENT: return (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    default: return IDOK;
  }
}

UINT GDragQueryFile(HDROP d, UINT index, char* name, UINT size) {
  return DropQueryFile(d, index, name, size);
}

void GDragFinish(HDROP d) { delete d; }

int GSpawnProcess(const char* program, const char* argument) {
  char* argv[3] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
  // Reap it when it ends so that no zombie stays behind; the player does not wait for it.
  g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  return 1;
}

}  // namespace

int GtkBindingInit() {
  static int state = -1;
  if (state >= 0) return state;
  // On Mesa's software rasteriser a frame of the engine's size is far too small to share out:
  // one rendering thread costs less than waking a thread per core for every frame. Only the
  // software rasteriser reads this, and a user's own setting wins.
  setenv("LP_NUM_THREADS", "1", 0);
  state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  if (state) {
    // Every command item can carry a check mark; like a Windows menu, the mark's column is kept
    // but an unchecked mark is not drawn.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "menuitem check:not(:checked), menuitem radio:not(:checked) { opacity: 0; }", -1,
        nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  return state;
}

GtkWidget* GtkWindowWidget(HWND w) { return w ? w->window : nullptr; }
GtkWidget* GtkWindowGLArea(HWND w) { return w ? w->area : nullptr; }
GtkWidget* GtkWindowMenuBar(HWND w) { return w ? w->menubar : nullptr; }

void GtkWindowSetRenderHandler(HWND w, GtkRenderHandler handler, void* user) {
  if (!w) return;
  w->render = handler;
  w->render_user = user;
}

void GtkWindowSetFullscreen(HWND w, int on) {
  if (w && w->window) ApplyFullscreen(w, on != 0);
}

const WindowDriver window_gtk = {
    "gtk",          GRegisterClass,    GCreateWindow,      GShowWindow,
    GUpdateWindow,  GDestroyWindow,    GPeekMessage,       GWaitMessage,
    GPostMessage,   GPostQuitMessage,  GDispatchMessage,   GDefWindowProc,
    GTranslateAccelerator, GLoadAccelerators, GGetMenu,   GCheckMenuItem,
    GCheckMenuRadioItem, GEnableMenuItem, GInsertMenuItem, GGetMenuState,
    GDrawMenuBar,   GGetClientRect,    GClientToScreen,    GAdjust,
    GSetWindowPos,  GRedrawWindow,     GMessageBox,        GDragQueryFile,
    GDragFinish,    GSpawnProcess,
};
