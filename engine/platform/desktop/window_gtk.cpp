// The real window service on GTK 3: a GtkWindow with a GtkMenuBar above a client area of the
// configured size: a GtkGLArea, or a GtkDrawingArea when the display presents by reading its
// frames back (gl_present.h). GTK's signals feed the shared message queue, menu loop and drop lists
// (engine/platform/window_common.h); the menu model's marks are mirrored into the GTK widgets.
// The engine's loop drains the queue through PeekMessage, which also runs GTK's own event
// handling.
#include <epoxy/gl.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/desktop/gl_present.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/menu_model.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"
#include "engine/platform/window_common.h"

extern char** environ;

namespace {

// The GTK side of a window.
struct GtkParts {
  GtkWidget* window;
  GtkWidget* box;
  GtkWidget* menubar;
  GtkWidget* area;
  int last_x, last_y;  // last reported position, for WM_MOVE
  bool iconified;
  // The client area's screen origin, asked of the X server only after the window moved, was
  // resized or mapped (a round trip each time), not on every frame.
  int origin_x, origin_y;
  bool origin_known;
  GtkRenderHandler render;
  void* render_user;
  // The X server said every pixel of the window is covered (VisibilityNotify), or it is unmapped.
  bool covered;
};

// The window manager draws the frame outside what GTK reports: only the menu bar counts. Its
// height here may differ from the real bar by a few pixels; the client area is sized from the
// same number, so the GL area is always exactly the requested client size and the window grows
// around it.
enum { GTK_MENU_HEIGHT = 24 };

void ShowItem(HWND w, int index);
void InsertItem(HWND w, int index);
void RemoveItem(HWND w, int index);

void Wake() { g_main_context_wakeup(nullptr); }

const WinBinding gtk_binding = {&window_gtk, {0, 0, GTK_MENU_HEIGHT}, Wake, ShowItem, InsertItem,
                                RemoveItem};

WinSystem& G() {
  static WinSystem s{&gtk_binding};
  return s;
}

// The GTK side of a window of this binding; null for others.
GtkParts* P(HWND w) { return w && w->system == &G() ? (GtkParts*)w->parts : nullptr; }

void Post(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  WinPostMessage(&G(), w, message, wparam, lparam);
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

// A command item is a GtkCheckMenuItem while it is checked (a tick, or a dot for a radio group)
// and a plain GtkMenuItem otherwise: like a Windows menu, an item shows a mark only while it has
// one, so commands and notes never look like options. The menus reserve the marks' column for
// every item, so the texts stay aligned.
GtkWidget* MakeItemWidget(PlatWindow* w, MenuModelItem& it) {
  std::string accel;
  std::string label = MnemonicText(it.text, &accel);
  GtkWidget* item = it.checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
  if (it.checked) {
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), it.radio);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
  }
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
  gtk_widget_set_sensitive(item, it.enabled);
  g_object_set_data(G_OBJECT(item), "orvion-id", GUINT_TO_POINTER(it.id));
  g_signal_connect(item, "activate", G_CALLBACK(OnItemActivate), w);
  gtk_widget_show_all(item);
  it.widget = item;
  return item;
}

// Shows the model's marks on the widget without the widget telling us about it. An item whose
// mark comes or goes gets the other kind of widget in the same place.
void ShowItem(HWND w, int index) {
  MenuModelItem& it = w->menu.items[index];
  GtkWidget* old = (GtkWidget*)it.widget;
  if (!old) return;
  if ((GTK_IS_CHECK_MENU_ITEM(old) != 0) != it.checked) {
    GtkWidget* shell = gtk_widget_get_parent(old);
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    int pos = g_list_index(children, old);
    g_list_free(children);
    gtk_widget_destroy(old);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), MakeItemWidget(w, it), pos);
    return;
  }
  if (it.checked) {
    GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(old);
    g_signal_handlers_block_by_func(check, (gpointer)OnItemActivate, w);
    gtk_check_menu_item_set_draw_as_radio(check, it.radio);
    gtk_check_menu_item_set_active(check, TRUE);
    g_signal_handlers_unblock_by_func(check, (gpointer)OnItemActivate, w);
  }
  gtk_widget_set_sensitive(old, it.enabled);
}

void OnItemActivate(GtkMenuItem* item, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  UINT id = (UINT)GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id"));
  // GTK toggles a check item on its own; the marks follow the model, which only the
  // application changes.
  int i = MenuModelFind(&w->menu, id);
  if (i >= 0) ShowItem(w, i);
  WinMenuChosen(w, id);
}

// A popup of the menu bar opening starts the menu loop; the bar's deactivation ends it.
void OnMenuShow(GtkWidget*, gpointer data) { WinMenuOpened((PlatWindow*)data); }
void OnMenuBarDeactivate(GtkMenuShell*, gpointer data) { WinMenuClosed((PlatWindow*)data); }

// The widget of the inserted item goes before the widget of the item after it.
void InsertItem(HWND w, int index) {
  GtkWidget* before = (GtkWidget*)w->menu.items[index + 1].widget;
  if (!before) return;
  GtkWidget* shell = gtk_widget_get_parent(before);
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  int pos = g_list_index(children, before);
  g_list_free(children);
  GtkWidget* widget = MakeItemWidget(w, w->menu.items[index]);
  gtk_menu_shell_insert(GTK_MENU_SHELL(shell), widget, pos);
}

void RemoveItem(HWND w, int index) {
  GtkWidget* widget = (GtkWidget*)w->menu.items[index].widget;
  w->menu.items[index].widget = nullptr;
  if (widget) gtk_widget_destroy(widget);
}

void BuildMenuBar(PlatWindow* w) {
  GtkWidget* menubar = P(w)->menubar;
  std::vector<GtkWidget*> shells(w->menu.items.size(), nullptr);
  for (size_t i = 0; i < w->menu.items.size(); i++) {
    MenuModelItem& it = w->menu.items[i];
    GtkWidget* parent = it.parent < 0 ? menubar : shells[it.parent];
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
  g_signal_connect(menubar, "deactivate", G_CALLBACK(OnMenuBarDeactivate), w);
}

// Black until the display draws (its handler installed).
gboolean DefaultRender(GtkWidget*, cairo_t* cr, void*) {
  if (cr) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
  } else {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return TRUE;
}

gboolean OnRender(GtkGLArea* area, GdkGLContext*, gpointer data) {
  GtkParts* p = P((PlatWindow*)data);
  if (p && p->render) return p->render(GTK_WIDGET(area), nullptr, p->render_user);
  return DefaultRender(GTK_WIDGET(area), nullptr, nullptr);
}

gboolean OnDraw(GtkWidget* area, cairo_t* cr, gpointer data) {
  GtkParts* p = P((PlatWindow*)data);
  if (p && p->render) return p->render(area, cr, p->render_user);
  return DefaultRender(area, cr, nullptr);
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

// The media keys of a keyboard, as WM_APPCOMMAND codes; 0 for other keys. The play key of most
// keyboards is a play/pause toggle.
int AppCommandOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_AudioPlay: return APPCOMMAND_MEDIA_PLAY_PAUSE;
    case GDK_KEY_AudioPause: return APPCOMMAND_MEDIA_PAUSE;
    case GDK_KEY_AudioStop: return APPCOMMAND_MEDIA_STOP;
    case GDK_KEY_AudioNext: return APPCOMMAND_MEDIA_NEXTTRACK;
    case GDK_KEY_AudioPrev: return APPCOMMAND_MEDIA_PREVIOUSTRACK;
    default: return 0;
  }
}

gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  if (int command = AppCommandOf(e->keyval)) {
    if (e->type == GDK_KEY_PRESS) Post(w, WM_APPCOMMAND, 0, MakeLParam(0, command));
    return FALSE;
  }
  WORD vk = VirtualKeyOf(e->keyval);
  LPARAM held = (LPARAM)(((e->state & GDK_SHIFT_MASK) ? WIN_KEY_SHIFT : 0u) |
                         ((e->state & GDK_CONTROL_MASK) ? WIN_KEY_CONTROL : 0u) |
                         ((e->state & GDK_MOD1_MASK) ? WIN_KEY_ALT : 0u));
  if (vk) Post(w, e->type == GDK_KEY_PRESS ? WM_KEYDOWN : WM_KEYUP, vk, held);
  // Let GTK see the key too (menu mnemonics with Alt, focus handling).
  return FALSE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data) {
  Post((PlatWindow*)data, WM_ACTIVATEAPP, e->in ? 1 : 0, 0);
  return FALSE;
}

gboolean OnConfigure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  GtkParts* p = P(w);
  p->origin_known = false;
  if (e->x != p->last_x || e->y != p->last_y) {
    p->last_x = e->x;
    p->last_y = e->y;
    Post(w, WM_MOVE, 0, MakeLParam(e->x, e->y));
  }
  return FALSE;
}

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
  P((PlatWindow*)data)->origin_known = false;
  P((PlatWindow*)data)->covered = false;
  return FALSE;
}

gboolean OnUnmapped(GtkWidget*, GdkEvent*, gpointer data) {
  P((PlatWindow*)data)->covered = true;
  return FALSE;
}

gboolean OnVisibility(GtkWidget*, GdkEventVisibility* e, gpointer data) {
  P((PlatWindow*)data)->covered = e->state == GDK_VISIBILITY_FULLY_OBSCURED;
  return FALSE;
}

void OnAreaSize(GtkWidget*, GdkRectangle* a, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  P(w)->origin_known = false;  // the area may sit elsewhere in the window (the menu bar)
  if (!P(w)->iconified) Post(w, WM_SIZE, SIZE_RESTORED, MakeLParam(a->width, a->height));
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  PlatWindow* w = (PlatWindow*)data;
  GtkParts* p = P(w);
  if (!(e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  bool iconified = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (iconified == p->iconified) return FALSE;
  p->iconified = iconified;
  p->origin_known = false;
  GtkAllocation a;
  gtk_widget_get_allocation(p->area, &a);
  Post(w, WM_SIZE, iconified ? SIZE_MINIMIZED : SIZE_RESTORED, MakeLParam(a.width, a.height));
  return FALSE;
}

void OnDragData(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                guint time, gpointer user) {
  PlatWindow* w = (PlatWindow*)user;
  gchar** uris = gtk_selection_data_get_uris(data);
  std::vector<std::string> names;
  if (uris) {
    for (gchar** u = uris; *u; u++) {
      gchar* name = g_filename_from_uri(*u, nullptr, nullptr);
      if (name) {
        names.emplace_back(name);
        g_free(name);
      }
    }
    g_strfreev(uris);
  }
  gtk_drag_finish(ctx, !names.empty(), FALSE, time);
  WinDropFiles(w, names);
}

int GRegisterClass(const WindowClassDesc* desc) {
  if (!GtkBindingInit()) return 0;
  return WinRegisterClass(&G(), desc);
}

int GAdjust(RECT* r, DWORD style, int has_menu, DWORD) {
  return WinAdjustRect(&gtk_binding.frame, r, style, has_menu);
}

void SetIcon(GtkParts* p, const char* name) {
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
  gtk_window_set_icon(GTK_WINDOW(p->window), pb);
  g_object_unref(pb);
}

void ApplyFullscreen(GtkParts* p, bool on) {
  GtkWindow* win = GTK_WINDOW(p->window);
  gtk_window_set_decorated(win, !on);
  gtk_window_set_keep_above(win, on);
  if (on)
    gtk_window_fullscreen(win);
  else
    gtk_window_unfullscreen(win);
}

HWND GCreateWindow(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                   int y, int width, int height) {
  HWND w = WinCreateWindow(&G(), ex_style, class_name, style, width, height);
  if (!w) return nullptr;
  GtkParts* p = new GtkParts();
  w->parts = p;
  p->last_x = p->last_y = -1;

  p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(p->window), TextToUtf8(title).c_str());
  SetIcon(p, WinFindClass(&G(), class_name)->icon);
  p->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(p->window), p->box);
  p->menubar = gtk_menu_bar_new();
  if (w->has_menu) {
    BuildMenuBar(w);
    gtk_box_pack_start(GTK_BOX(p->box), p->menubar, FALSE, FALSE, 0);
  }
  if (GlPresentChoose() == GL_PRESENT_READ_BACK) {
    p->area = gtk_drawing_area_new();
    g_signal_connect(p->area, "draw", G_CALLBACK(OnDraw), w);
  } else {
    p->area = gtk_gl_area_new();
    gtk_gl_area_set_required_version(GTK_GL_AREA(p->area), 3, 3);
    gtk_gl_area_set_has_depth_buffer(GTK_GL_AREA(p->area), FALSE);
    gtk_gl_area_set_auto_render(GTK_GL_AREA(p->area), FALSE);
    g_signal_connect(p->area, "render", G_CALLBACK(OnRender), w);
  }
  g_object_set_data(G_OBJECT(p->area), "orvion-client-area", (gpointer)1);
  gtk_widget_set_size_request(p->area, w->client_w, w->client_h);
  gtk_widget_set_can_focus(p->area, TRUE);
  gtk_widget_add_events(p->area, GDK_BUTTON_PRESS_MASK);
  gtk_box_pack_start(GTK_BOX(p->box), p->area, TRUE, TRUE, 0);

  g_signal_connect(p->area, "button-press-event", G_CALLBACK(OnButton), w);
  g_signal_connect(p->area, "size-allocate", G_CALLBACK(OnAreaSize), w);
  g_signal_connect(p->window, "delete-event", G_CALLBACK(OnDelete), w);
  g_signal_connect(p->window, "key-press-event", G_CALLBACK(OnKey), w);
  g_signal_connect(p->window, "key-release-event", G_CALLBACK(OnKey), w);
  g_signal_connect(p->window, "focus-in-event", G_CALLBACK(OnFocus), w);
  g_signal_connect(p->window, "focus-out-event", G_CALLBACK(OnFocus), w);
  g_signal_connect(p->window, "configure-event", G_CALLBACK(OnConfigure), w);
  g_signal_connect(p->window, "window-state-event", G_CALLBACK(OnWindowState), w);
  g_signal_connect(p->window, "map-event", G_CALLBACK(OnMapped), w);
  g_signal_connect(p->window, "unmap-event", G_CALLBACK(OnUnmapped), w);
  // Deprecated in GTK 3 because compositing window managers never report covered windows;
  // without one (and under X servers that tell) a covered player draws nothing.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_add_events(p->window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(p->window, "visibility-notify-event", G_CALLBACK(OnVisibility), w);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (ex_style & WS_EX_ACCEPTFILES) {
    static GtkTargetEntry targets[] = {{(gchar*)"text/uri-list", 0, 0}};
    gtk_drag_dest_set(p->window, GTK_DEST_DEFAULT_ALL, targets, 1, GDK_ACTION_COPY);
    g_signal_connect(p->window, "drag-data-received", G_CALLBACK(OnDragData), w);
  }
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT) gtk_window_move(GTK_WINDOW(p->window), x, y);
  if (style & WS_POPUP) ApplyFullscreen(p, true);
  gtk_widget_show_all(p->box);
  return w;
}

void GShowWindow(HWND w, int show) {
  GtkParts* p = P(w);
  if (!p || !p->window) return;
  if (show == SW_HIDE)
    gtk_widget_hide(p->window);
  else if (show == SW_RESTORE)
    gtk_window_present(GTK_WINDOW(p->window));  // out of the taskbar and in front
  else
    gtk_widget_show(p->window);
}

void GUpdateWindow(HWND w) {
  if (!w) return;
  WinUpdateWindow(w);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

int GDestroyWindow(HWND w) {
  if (!WinDestroyWindow(w)) return 0;
  if (GtkParts* p = P(w)) {
    gtk_widget_destroy(p->window);
    p->window = p->area = p->menubar = p->box = nullptr;
  }
  for (auto& it : w->menu.items) it.widget = nullptr;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return 1;
}

int GPeekMessage(MSG* msg) {
  // Let GTK turn pending window-system events into queued messages first.
  for (int i = 0; i < 64 && gtk_events_pending(); i++) gtk_main_iteration_do(FALSE);
  return WinPeekMessage(&G(), msg);
}

gboolean WaitTimeout(gpointer flag) {
  *(bool*)flag = true;
  return G_SOURCE_REMOVE;
}

void GWaitMessage(DWORD timeout_ms) {
  if (WinPendingMessages(&G()) > 0 || timeout_ms == 0) return;
  bool fired = false;
  guint source = g_timeout_add(timeout_ms, WaitTimeout, &fired);
  // One blocking iteration: returns on any window event, a posted message (wakeup) or the timeout.
  g_main_context_iteration(nullptr, TRUE);
  if (!fired) g_source_remove(source);
}

int GPostMessage(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  return WinPostMessage(&G(), w, message, wparam, lparam);
}

void GPostQuitMessage(int code) { WinPostQuitMessage(&G(), code); }

void GDrawMenuBar(HWND w) {
  GtkParts* p = P(w);
  if (p && p->menubar) gtk_widget_queue_draw(p->menubar);
}

int GGetClientRect(HWND w, RECT* r) {
  GtkParts* p = P(w);
  if (!p || !p->area) return 0;
  GtkAllocation a;
  gtk_widget_get_allocation(p->area, &a);
  if (a.width <= 1 && a.height <= 1) {
    a.width = w->client_w;  // not allocated yet
    a.height = w->client_h;
  }
  *r = {0, 0, a.width, a.height};
  return 1;
}

int GClientToScreen(HWND w, POINT* point) {
  GtkParts* p = P(w);
  if (!p || !p->area) return 0;
  if (!p->origin_known) {
    GdkWindow* gw = gtk_widget_get_window(p->window);
    int ox = 0, oy = 0;
    if (gw) gdk_window_get_origin(gw, &ox, &oy);
    int ax = 0, ay = 0;
    gtk_widget_translate_coordinates(p->area, p->window, 0, 0, &ax, &ay);
    p->origin_x = ox + ax;
    p->origin_y = oy + ay;
    // Known only once the window exists on the screen; before that it is asked again.
    p->origin_known = gw && gtk_widget_get_mapped(p->window);
  }
  point->x += p->origin_x;
  point->y += p->origin_y;
  return 1;
}

// The size and position change reach the queue from GTK's signals (WM_SIZE, WM_MOVE).
int GSetWindowPos(HWND w, int x, int y, int width, int height, UINT flags) {
  GtkParts* p = P(w);
  if (!p || !p->window) return 0;
  if (!(flags & SWP_NOMOVE)) gtk_window_move(GTK_WINDOW(p->window), x, y);
  if (!(flags & SWP_NOSIZE)) {
    WinSetOuterSize(w, width, height);
    gtk_widget_set_size_request(p->area, w->client_w, w->client_h);
    // Shrink to the natural size: the GL area at its requested size under the menu bar.
    gtk_window_resize(GTK_WINDOW(p->window), 1, 1);
  }
  return 1;
}

int GRedrawWindow(HWND w, UINT) {
  GtkParts* p = P(w);
  if (p && p->window) gtk_widget_queue_draw(p->window);
  return 1;
}

// The message boxes being shown, innermost last; once the program is ending no box waits for
// an answer.
std::vector<GtkWidget*> open_dialogs;
bool boxes_closed = false;

int GMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  std::string body = TextToUtf8(text);
  std::string title = TextToUtf8(caption);
  // Unattended runs (tests, scripts) cannot answer a modal box: the text goes to stderr.
  if (getenv("ORVION_NO_DIALOGS") || boxes_closed) {
    fprintf(stderr, "%s: %s", title.c_str(), body.c_str());
    if (body.empty() || body.back() != '\n') fputc('\n', stderr);
    return WinBoxDefaultAnswer(type);
  }
  if (!GtkBindingInit()) {
    fprintf(stderr, "%s: %s\n", title.c_str(), body.c_str());
    return WinBoxDefaultAnswer(type);
  }
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  GtkMessageType kind = GTK_MESSAGE_INFO;
  if ((type & 0xF0) == MB_ICONERROR) kind = GTK_MESSAGE_ERROR;
  if ((type & 0xF0) == MB_ICONWARNING) kind = GTK_MESSAGE_WARNING;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if ((type & 0xF) == MB_OKCANCEL) buttons = GTK_BUTTONS_OK_CANCEL;
  if ((type & 0xF) == MB_YESNO) buttons = GTK_BUTTONS_YES_NO;
  GtkParts* owner_parts = P(owner);
  GtkWindow* parent =
      owner_parts && owner_parts->window ? GTK_WINDOW(owner_parts->window) : nullptr;
  GtkWidget* d = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, buttons, "%s", body.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.c_str());
  if (parent) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  open_dialogs.push_back(d);
  int r = gtk_dialog_run(GTK_DIALOG(d));
  open_dialogs.pop_back();
  gtk_widget_destroy(d);
  switch (r) {
    case GTK_RESPONSE_YES: return IDYES;
    case GTK_RESPONSE_NO: return IDNO;
    case GTK_RESPONSE_CANCEL:
    case GTK_RESPONSE_DELETE_EVENT: return (type & 0xF) == MB_OK ? IDOK : IDCANCEL;
    default: return IDOK;
  }
}

int GInputBox(HWND owner, const char* prompt, const char* caption, char* answer, int size) {
  if (!answer || size <= 0) return 0;
  // Unattended runs cannot answer: cancelled.
  if (getenv("ORVION_NO_DIALOGS") || !GtkBindingInit()) return 0;
  GtkParts* owner_parts = P(owner);
  GtkWindow* parent =
      owner_parts && owner_parts->window ? GTK_WINDOW(owner_parts->window) : nullptr;
  GtkWidget* d = gtk_dialog_new_with_buttons(TextToUtf8(caption).c_str(), parent, GTK_DIALOG_MODAL,
                                             "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                                             GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(d));
  gtk_container_set_border_width(GTK_CONTAINER(box), 8);
  GtkWidget* label = gtk_label_new(TextToUtf8(prompt).c_str());
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), TextToUtf8(answer).c_str());
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 4);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
  gtk_widget_show_all(d);
  if (parent) gtk_window_set_keep_above(GTK_WINDOW(d), TRUE);
  const int r = gtk_dialog_run(GTK_DIALOG(d));
  int given = 0;
  if (r == GTK_RESPONSE_OK) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
    size_t n = strlen(text);
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    memcpy(answer, text, n);
    answer[n] = 0;
    given = 1;
  }
  gtk_widget_destroy(d);
  return given;
}

void GDragFinish(HDROP d) { WinDragFinish(&G(), d); }

int GSpawnProcess(const char* program, const char* argument) {
  char* argv[3] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return 0;
  // Reap it when it ends so that no zombie stays behind; the player does not wait for it.
  g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  return 1;
}

// The display's end. Xlib calls the IO error handler when the connection broke (GDK's own
// handler ends the process at once, with code 1); from here no call of the window system may
// run.
void (*display_lost_handler)() = nullptr;
bool display_lost = false;

void DisplayLost() {
  if (display_lost) return;
  display_lost = true;
  boxes_closed = true;  // a report on the way out goes to stderr, not to a window
  fprintf(stderr, "orvion: the display went away; the player ends\n");
  if (display_lost_handler) display_lost_handler();
  exit(1);
}

#ifdef GDK_WINDOWING_X11
int OnXConnectionLost(Display*) {
  DisplayLost();
  return 0;
}
#endif

// Other backends report the end by the display's "closed" signal.
void OnDisplayClosed(GdkDisplay*, gboolean is_error, gpointer) {
  if (is_error) DisplayLost();
}

void WatchDisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(OnXConnectionLost);
    return;
  }
#endif
  g_signal_connect(display, "closed", G_CALLBACK(OnDisplayClosed), nullptr);
}

}  // namespace

void GtkSetDisplayLostHandler(void (*handler)()) { display_lost_handler = handler; }

void GtkCloseMessageBoxes() {
  // Each box's own loop ends with the answer of a closed box; the box is taken down by its
  // MessageBox call.
  boxes_closed = true;
  for (GtkWidget* d : open_dialogs) gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
}

int GtkBindingInit() {
  static int state = -1;
  if (state >= 0) return state;
  // On Mesa's software rasteriser a frame of the engine's size is far too small to share out:
  // rasterising on the drawing thread itself costs less than handing every frame to another
  // thread and waiting for it. Only the software rasteriser reads this; a user's setting wins.
  setenv("LP_NUM_THREADS", "0", 0);
  state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  // An X server that is there may still refuse a connection for a moment when many clients
  // connect at once (seen with several players and test tools starting together): try again
  // for up to two seconds before the window is given up. Without DISPLAY there is nothing to
  // wait for.
  const char* display = getenv("DISPLAY");
  for (int attempt = 0; !state && display && *display && attempt < 20; attempt++) {
    g_usleep(100 * 1000);
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
  }
  if (!state && display && *display)
    fprintf(stderr, "orvion: cannot open the display %s\n", display);
  if (state) WatchDisplay();
  return state;
}

GtkWidget* GtkWindowWidget(HWND w) { return P(w) ? P(w)->window : nullptr; }
GtkWidget* GtkWindowClientArea(HWND w) { return P(w) ? P(w)->area : nullptr; }
GtkWidget* GtkWindowMenuBar(HWND w) { return P(w) ? P(w)->menubar : nullptr; }

void GtkWindowSetRenderHandler(HWND w, GtkRenderHandler handler, void* user) {
  GtkParts* p = P(w);
  if (!p) return;
  p->render = handler;
  p->render_user = user;
}

static int GIsWindowCovered(HWND w) {
  GtkParts* p = P(w);
  return p && p->window && p->covered ? 1 : 0;
}

void GtkWindowSetFullscreen(HWND w, int on) {
  GtkParts* p = P(w);
  if (p && p->window) ApplyFullscreen(p, on != 0);
}

const WindowDriver window_gtk = {
    "gtk",          GRegisterClass,    GCreateWindow,      GShowWindow,
    GUpdateWindow,  GDestroyWindow,    GPeekMessage,       GWaitMessage,
    GPostMessage,   GPostQuitMessage,  WinDispatchMessage, WinDefWindowProc,
    WinTranslateAccelerator, WinLoadAccelerators, WinGetMenu, WinCheckMenuItem,
    WinCheckMenuRadioItem, WinEnableMenuItem, WinInsertMenuItem, WinGetMenuState,
    GDrawMenuBar,   GGetClientRect,    GClientToScreen,    GAdjust,
    GSetWindowPos,  GRedrawWindow,     GMessageBox,        WinDragQueryFile,
    GDragFinish,    GSpawnProcess,     WinDeleteMenuItem,
    GInputBox,      GIsWindowCovered,
};
