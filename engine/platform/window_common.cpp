// Window records and classes, the frame rules of AdjustWindowRectEx, dropped-file lists and the
// unattended answer of message boxes, as both window bindings keep them.
#include "engine/platform/window_common.h"

#include <cstring>

// Creating a window finds its class by name, copies the class's procedure into a new record,
// builds the menu and turns the outer size into a client size by the same frame arithmetic that
// gives the client offset. The WinSystem owns the records: a destroyed window stays in its list
// and a drop list stays until it is finished, because queued messages carry their pointers.
// WinReset frees whatever is left. A class must be registered before a window can be made of it.
int WinRegisterClass(WinSystem* s, const WindowClassDesc* desc) {
  if (!desc || !desc->class_name) return 0;
  // Registering a name again replaces its description; windows already made keep the procedure
  // they copied.
  s->classes[desc->class_name] = *desc;
  return 1;
}

const WindowClassDesc* WinFindClass(WinSystem* s, const char* class_name) {
  if (!class_name) return nullptr;
  auto it = s->classes.find(class_name);
  return it == s->classes.end() ? nullptr : &it->second;
}

HWND WinCreateWindow(WinSystem* s, DWORD ex_style, const char* class_name, DWORD style, int width,
                     int height) {
  const WindowClassDesc* wc = WinFindClass(s, class_name);
  if (!wc) return nullptr;
  // The parentheses zero the plain members, so destroyed, in_menu_loop and parts start out clear.
  PlatWindow* w = new PlatWindow();
  w->system = s;
  w->proc = wc->proc;
  w->style = style;
  w->ex_style = ex_style;
  int count = 0;
  const MenuItemDesc* items = PlatFindMenu(wc->menu, &count);
  w->has_menu = items != nullptr;
  if (items) MenuModelBuild(&w->menu, items, count);
  // Has to follow has_menu, which decides whether the menu height is taken off.
  WinSetOuterSize(w, width, height);
  s->windows.push_back(w);
  std::lock_guard<std::mutex> g(s->lock);
  s->main = w;
  return w;
}

int WinDestroyWindow(HWND w) {
  if (!w || w->destroyed) return 0;
  // Set before the procedure runs, so a nested call from WM_DESTROY returns 0 instead of sending
  // it twice.
  w->destroyed = true;
  w->in_menu_loop = false;
  if (w->proc) w->proc(w, WM_DESTROY, 0, 0);
  return 1;
}

HWND WinMainWindow(WinSystem* s) {
  std::lock_guard<std::mutex> g(s->lock);
  return s->main;
}

void WinUpdateWindow(HWND w) {
  if (w && !w->destroyed) WinPostMessage(w->system, w, WM_PAINT, 0, 0);
}

void WinReset(WinSystem* s, void (*free_parts)(HWND)) {
  {
    std::lock_guard<std::mutex> g(s->lock);
    // The queue and main point at the windows deleted below, so they are emptied first.
    s->queue.clear();
    s->main = nullptr;
  }
  for (PlatWindow* w : s->windows) {
    if (free_parts) free_parts(w);
    delete w;
  }
  s->windows.clear();
  s->classes.clear();
  for (PlatDrop* d : s->drops) delete d;
  s->drops.clear();
}

int WinAdjustRect(const WinFrame* f, RECT* r, DWORD style, int has_menu) {
  if (!r) return 0;
  if (!(style & WS_POPUP)) {
    r->left -= f->border;
    r->right += f->border;
    // With border 4, caption 20 and menu 18, an empty rectangle at 0,0 grows to -4,-42,4,4. An
    // outer size of 300 x 200 then leaves a client of 292 x 154.
    r->top -= f->border + f->caption;
    r->bottom += f->border;
  }
  if (has_menu) r->top -= f->menu;
  return 1;
}

POINT WinClientOffset(HWND w) {
  RECT r = {0, 0, 0, 0};
  WinAdjustRect(&w->system->binding->frame, &r, w->style, w->has_menu);
  return {-r.left, -r.top};
}

void WinSetOuterSize(HWND w, int width, int height) {
  RECT r = {0, 0, 0, 0};
  WinAdjustRect(&w->system->binding->frame, &r, w->style, w->has_menu);
  w->client_w = width - (r.right - r.left);
  w->client_h = height - (r.bottom - r.top);
  if (w->client_w < 1) w->client_w = 1;
  if (w->client_h < 1) w->client_h = 1;
}

int WinDropFiles(HWND w, const std::vector<std::string>& names) {
  if (!w || w->destroyed || !(w->ex_style & WS_EX_ACCEPTFILES) || names.empty()) return 0;
  PlatDrop* d = new PlatDrop{names};
  w->system->drops.push_back(d);
  return WinPostMessage(w->system, w, WM_DROPFILES, (WPARAM)d, 0);
}

UINT WinDragQueryFile(HDROP d, UINT index, char* name, UINT size) {
  if (!d) return 0;
  if (index == 0xFFFFFFFFu) return (UINT)d->names.size();
  if (index >= d->names.size()) return 0;
  const std::string& s = d->names[index];
  if (!name || size == 0) return (UINT)s.size();
  // One byte is kept for the terminator: "a.mid" with size 4 gives "a.m" and returns 3, while a
  // null buffer returns the full 5.
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(name, s.data(), n);
  name[n] = 0;
  return (UINT)n;
}

int WinDragFinish(WinSystem* s, HDROP d) {
  auto& v = s->drops;
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == d) {
      delete d;
      v.erase(v.begin() + (long)i);
      return 1;
    }
  return 0;
}

// The low four bits hold the button set; icon bits are masked off, so MB_YESNO with MB_ICONWARNING
// (0x34) still gives IDYES.
int WinBoxDefaultAnswer(UINT type) { return (type & 0xF) == MB_YESNO ? IDYES : IDOK; }
