// The headless window service: no display. One main window with a menu model, a message queue
// tests post into, fixed frame metrics for AdjustWindowRectEx, message boxes and spawned
// programs recorded instead of shown.
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/menu_model.h"
#include "engine/platform/window_common.h"
#include "engine/platform/window.h"

struct PlatWindow {
  WNDPROC proc;
  std::string title;
  DWORD style, ex_style;
  int x, y, width, height;  // outer
  int client_w, client_h;
  MenuModel menu;
  bool has_menu;
  bool destroyed;
};


namespace {

// Frame metrics of the headless window: an 8-pixel border, a 23-pixel caption, a 20-pixel menu.
enum { HL_BORDER = 8, HL_CAPTION = 23, HL_MENU = 20 };

struct HlWindowState {
  std::mutex lock;  // queue only; everything else is UI-thread state
  std::deque<MSG> queue;
  std::map<std::string, WindowClassDesc> classes;
  std::map<std::string, std::string> class_menus;
  PlatWindow* main = nullptr;
  std::vector<HlBox> boxes;
  std::vector<std::string> spawned;
  std::vector<PlatDrop*> drops;
};

HlWindowState& W() {
  static HlWindowState s;
  return s;
}

void HlWindowReset() {
  HlWindowState& w = W();
  {
    std::lock_guard<std::mutex> g(w.lock);
    w.queue.clear();
  }
  w.classes.clear();
  delete w.main;
  w.main = nullptr;
  w.boxes.clear();
  w.spawned.clear();
  for (auto d : w.drops) delete d;
  w.drops.clear();
}

struct ResetRegistration {
  ResetRegistration() { HlAddResetHook(HlWindowReset); }
} reset_registration;

int Fails(const char* name) {
  int64_t r;
  return HlShouldFail(name, &r);
}

int HlRegisterClass(const WindowClassDesc* desc) {
  HlRecord("RegisterClass %s", desc->class_name);
  if (Fails("RegisterClass")) return 0;
  W().classes[desc->class_name] = *desc;
  return 1;
}

int HlAdjust(RECT* r, DWORD style, int has_menu, DWORD) {
  if (!(style & WS_POPUP)) {
    r->left -= HL_BORDER;
    r->right += HL_BORDER;
    r->top -= HL_BORDER + HL_CAPTION;
    r->bottom += HL_BORDER;
  }
  if (has_menu) r->top -= HL_MENU;
  return 1;
}

void ClientFromOuter(PlatWindow* w) {
  RECT r = {0, 0, 0, 0};
  HlAdjust(&r, w->style, w->has_menu, w->ex_style);
  w->client_w = w->width - (r.right - r.left);
  w->client_h = w->height - (r.bottom - r.top);
}

HWND HlCreateWindow(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                    int y, int width, int height) {
  HlRecord("CreateWindow %s %s %dx%d ex=%x style=%x", class_name, title, width, height, ex_style,
           style);
  if (Fails("CreateWindow")) return nullptr;
  auto it = W().classes.find(class_name);
  if (it == W().classes.end()) return nullptr;
  PlatWindow* w = new PlatWindow();
  w->proc = it->second.proc;
  w->title = title;
  w->style = style;
  w->ex_style = ex_style;
  w->x = x == CW_USEDEFAULT ? 100 : x;
  w->y = y == CW_USEDEFAULT ? 100 : y;
  w->width = width;
  w->height = height;
  int count = 0;
  const MenuItemDesc* items = PlatFindMenu(it->second.menu, &count);
  w->has_menu = items != nullptr;
  if (items) MenuModelBuild(&w->menu, items, count);
  ClientFromOuter(w);
  delete W().main;
  W().main = w;
  return w;
}

void HlShowWindow(HWND w, int show) { HlRecord("ShowWindow %d", show); }
void HlUpdateWindow(HWND) { HlRecord("UpdateWindow"); }

int HlDestroyWindow(HWND w) {
  HlRecord("DestroyWindow");
  if (!w || w->destroyed) return 0;
  w->destroyed = true;
  if (w->proc) w->proc(w, WM_DESTROY, 0, 0);
  return 1;
}

int HlPeekMessage(MSG* msg) {
  std::lock_guard<std::mutex> g(W().lock);
  if (W().queue.empty()) return 0;
  *msg = W().queue.front();
  W().queue.pop_front();
  return 1;
}

void HlWaitMessage(DWORD timeout_ms) {
  {
    std::lock_guard<std::mutex> g(W().lock);
    if (!W().queue.empty()) return;
  }
  if (timeout_ms > 0 && HlWaitAdvancesClock()) HlAdvanceMs(timeout_ms);
}

int HlPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> g(W().lock);
  MSG m{};
  m.hwnd = window;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  W().queue.push_back(m);
  return 1;
}

void HlPostQuitMessage(int code) {
  HlRecord("PostQuitMessage %d", code);
  HlPostMessage(nullptr, WM_QUIT, (WPARAM)code, 0);
}

LRESULT HlDispatchMessage(const MSG* msg) {
  PlatWindow* w = msg->hwnd;
  if (!w || !w->proc || w->destroyed) return 0;
  return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

LRESULT HlDefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE && window) HlDestroyWindow(window);
  return 0;
}

int HlTranslateAccelerator(HWND window, HACCEL table, MSG* msg) {
  int cmd = AccelCommandFor(table, msg);
  if (cmd < 0 || !window) return 0;
  if (window->proc) window->proc(window, WM_COMMAND, (WPARAM)(0x10000u | (unsigned)cmd), 0);
  return 1;
}

HACCEL HlLoadAccelerators(HINSTANCE, const char* name) { return AccelTableFor(name); }

// The menu handle of the headless window is the window itself.
HMENU HlGetMenu(HWND w) { return w && w->has_menu ? (HMENU)w : nullptr; }
MenuModel* ModelOf(HMENU m) { return m ? &((PlatWindow*)m)->menu : nullptr; }

DWORD HlCheckMenuItem(HMENU m, UINT id, UINT flags) {
  if (!ModelOf(m)) return (DWORD)-1;
  return (DWORD)MenuModelCheck(ModelOf(m), id, (flags & MF_CHECKED) != 0, nullptr);
}

int HlCheckMenuRadioItem(HMENU m, UINT first, UINT last, UINT check, UINT) {
  if (!ModelOf(m)) return 0;
  return MenuModelRadio(ModelOf(m), first, last, check, nullptr);
}

int HlEnableMenuItem(HMENU m, UINT id, UINT flags) {
  if (!ModelOf(m)) return -1;
  return MenuModelEnable(ModelOf(m), id, (flags & (MF_GRAYED | MF_DISABLED)) == 0);
}

int HlInsertMenuItem(HMENU m, UINT before, UINT id, const char* text) {
  if (!ModelOf(m)) return 0;
  return MenuModelInsert(ModelOf(m), before, id, TextToUtf8(text)) >= 0;
}

int HlGetMenuState(HMENU m, UINT id) {
  if (!ModelOf(m)) return -1;
  int i = MenuModelFind(ModelOf(m), id);
  if (i < 0) return -1;
  const MenuModelItem& it = ModelOf(m)->items[i];
  return (int)((it.checked ? (UINT)MF_CHECKED : 0u) | (it.enabled ? 0u : (UINT)MF_GRAYED));
}

void HlDrawMenuBar(HWND) { HlRecord("DrawMenuBar"); }

int HlGetClientRect(HWND w, RECT* r) {
  if (!w) return 0;
  *r = {0, 0, w->client_w, w->client_h};
  return 1;
}

int HlClientToScreen(HWND w, POINT* p) {
  if (!w) return 0;
  RECT r = {0, 0, 0, 0};
  HlAdjust(&r, w->style, w->has_menu, w->ex_style);
  p->x += w->x - r.left;
  p->y += w->y - r.top;
  return 1;
}

int HlSetWindowPos(HWND w, int x, int y, int width, int height, UINT flags) {
  HlRecord("SetWindowPos %d %d %d %d %x", x, y, width, height, flags);
  if (!w) return 0;
  if (!(flags & SWP_NOMOVE)) {
    w->x = x;
    w->y = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    w->width = width;
    w->height = height;
    ClientFromOuter(w);
  }
  return 1;
}

int HlRedrawWindow(HWND, UINT flags) {
  HlRecord("RedrawWindow %x", flags);
  return 1;
}

int HlMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  HlRecord("MessageBox %s", caption ? caption : "");
  W().boxes.push_back(
      {caption ? caption : "", text ? text : "", TextToUtf8(text), type, owner != nullptr});
  return IDOK;
}

UINT HlDragQueryFile(HDROP d, UINT index, char* name, UINT size) {
  return DropQueryFile(d, index, name, size);
}

void HlDragFinish(HDROP d) {
  HlRecord("DragFinish");
  auto& v = W().drops;
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == d) {
      delete d;
      v.erase(v.begin() + (long)i);
      return;
    }
}

int HlSpawnProcess(const char* program, const char* argument) {
  HlRecord("SpawnProcess %s %s", program, argument ? argument : "");
  if (Fails("SpawnProcess")) return 0;
  W().spawned.push_back(std::string(program) + " " + (argument ? argument : ""));
  return 1;
}

}  // namespace

const WindowDriver window_headless = {
    "headless",        HlRegisterClass,      HlCreateWindow,     HlShowWindow,
    HlUpdateWindow,    HlDestroyWindow,      HlPeekMessage,      HlWaitMessage,
    HlPostMessage,     HlPostQuitMessage,    HlDispatchMessage,  HlDefWindowProc,
    HlTranslateAccelerator, HlLoadAccelerators, HlGetMenu,       HlCheckMenuItem,
    HlCheckMenuRadioItem, HlEnableMenuItem,  HlInsertMenuItem,   HlGetMenuState,
    HlDrawMenuBar,     HlGetClientRect,      HlClientToScreen,   HlAdjust,
    HlSetWindowPos,    HlRedrawWindow,       HlMessageBox,       HlDragQueryFile,
    HlDragFinish,      HlSpawnProcess,
};


HWND HlMainWindow() { return W().main && !W().main->destroyed ? W().main : nullptr; }

void HlPost(UINT message, WPARAM wparam, LPARAM lparam) {
  HlPostMessage(W().main, message, wparam, lparam);
}

int HlPendingMessages() {
  std::lock_guard<std::mutex> g(W().lock);
  return (int)W().queue.size();
}

void HlSetClientSize(int width, int height) {
  PlatWindow* w = W().main;
  if (!w) return;
  RECT r = {0, 0, width, height};
  HlAdjust(&r, w->style, w->has_menu, w->ex_style);
  w->width = r.right - r.left;
  w->height = r.bottom - r.top;
  w->client_w = width;
  w->client_h = height;
}

void HlSetWindowOrigin(int x, int y) {
  PlatWindow* w = W().main;
  if (!w) return;
  RECT r = {0, 0, 0, 0};
  HlAdjust(&r, w->style, w->has_menu, w->ex_style);
  w->x = x + r.left;
  w->y = y + r.top;
}

void HlDropFiles(const std::vector<std::string>& names) {
  PlatDrop* d = new PlatDrop{names};
  W().drops.push_back(d);
  HlPost(WM_DROPFILES, (WPARAM)d, 0);
}

int HlMenuChecked(UINT id) {
  PlatWindow* w = W().main;
  if (!w) return -1;
  int i = MenuModelFind(&w->menu, id);
  return i < 0 ? -1 : w->menu.items[i].checked ? 1 : 0;
}

int HlMenuEnabled(UINT id) {
  PlatWindow* w = W().main;
  if (!w) return -1;
  int i = MenuModelFind(&w->menu, id);
  return i < 0 ? -1 : w->menu.items[i].enabled ? 1 : 0;
}

std::string HlMenuText(UINT id) {
  PlatWindow* w = W().main;
  if (!w) return "";
  int i = MenuModelFind(&w->menu, id);
  return i < 0 ? "" : w->menu.items[i].text;
}

std::vector<UINT> HlMenuIds() {
  std::vector<UINT> ids;
  if (W().main)
    for (auto& it : W().main->menu.items)
      if (it.kind == MENU_ITEM) ids.push_back(it.id);
  return ids;
}

std::vector<HlBox> HlBoxes() { return W().boxes; }
std::vector<std::string> HlSpawned() { return W().spawned; }
