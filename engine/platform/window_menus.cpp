// The window's menu on HMENU (the window itself), its menu loop, and accelerator tables. The
// model holds the marks; the binding is told which items to show.
#include "engine/platform/window_common.h"

#include "engine/platform/text_codec.h"

namespace {

// An HMENU here is the window pointer under another type, so each call casts it back and works on
// that window's MenuModel. The model holds the state, and the binding hears through optional hooks
// which items to redraw, add or drop. Opening and closing a menu keep in_menu_loop in step with
// the posted messages, and that flag also holds accelerators back. A chosen item is queued as
// WM_COMMAND, whereas an accelerator calls the window procedure at once.
PlatWindow* WindowOf(HMENU m) { return (PlatWindow*)m; }

void Show(PlatWindow* w, int index) {
  if (w->system->binding->MenuItemShown) w->system->binding->MenuItemShown(w, index);
}

}  // namespace

HMENU WinGetMenu(HWND w) { return w && w->has_menu ? (HMENU)w : nullptr; }

DWORD WinCheckMenuItem(HMENU m, UINT id, UINT flags) {
  if (!m) return (DWORD)-1;
  PlatWindow* w = WindowOf(m);
  std::vector<int> changed;
  int old = MenuModelCheck(&w->menu, id, (flags & MF_CHECKED) != 0, &changed);
  for (int i : changed) Show(w, i);
  return (DWORD)old;
}

int WinCheckMenuRadioItem(HMENU m, UINT first, UINT last, UINT check, UINT) {
  if (!m) return 0;
  PlatWindow* w = WindowOf(m);
  if (!MenuModelRadio(&w->menu, first, last, check, nullptr)) return 0;
  // The radio look applies to the whole group, changed or not.
  for (size_t i = 0; i < w->menu.items.size(); i++) {
    const MenuModelItem& it = w->menu.items[i];
    if (it.kind == MENU_ITEM && it.id >= first && it.id <= last) Show(w, (int)i);
  }
  return 1;
}

int WinEnableMenuItem(HMENU m, UINT id, UINT flags) {
  if (!m) return -1;
  PlatWindow* w = WindowOf(m);
  // MF_ENABLED is 0 and cannot be tested for, so enabled means that neither the grey nor the
  // disabled bit is set.
  int old = MenuModelEnable(&w->menu, id, (flags & (MF_GRAYED | MF_DISABLED)) == 0);
  if (old >= 0) Show(w, MenuModelFind(&w->menu, id));
  return old;
}

int WinInsertMenuItem(HMENU m, UINT before, UINT id, const char* text) {
  if (!m) return 0;
  PlatWindow* w = WindowOf(m);
  int i = MenuModelInsert(&w->menu, before, id, TextToUtf8(text));
  if (i < 0) return 0;
  // Called after the model has the item, so that index i already names it.
  if (w->system->binding->MenuItemInserted) w->system->binding->MenuItemInserted(w, i);
  return 1;
}

int WinDeleteMenuItem(HMENU m, UINT id) {
  if (!m) return 0;
  PlatWindow* w = WindowOf(m);
  const int i = MenuModelFind(&w->menu, id);
  if (i < 0) return 0;
  // Called before the model changes, while index i still names the item that is leaving.
  if (w->system->binding->MenuItemRemoving) w->system->binding->MenuItemRemoving(w, i);
  MenuModelRemove(&w->menu, id);
  return 1;
}

int WinGetMenuState(HMENU m, UINT id) { return m ? MenuModelState(&WindowOf(m)->menu, id) : -1; }

void WinMenuOpened(HWND w) {
  if (!w || w->destroyed || !w->has_menu) return;
  // Moving from one popup to the next without closing posts WM_INITMENUPOPUP twice but
  // WM_ENTERMENULOOP once.
  if (!w->in_menu_loop) {
    w->in_menu_loop = true;
    WinPostMessage(w->system, w, WM_ENTERMENULOOP, 0, 0);
  }
  WinPostMessage(w->system, w, WM_INITMENUPOPUP, 0, 0);
}

void WinMenuClosed(HWND w) {
  // WinDestroyWindow clears the flag too, so a menu closing after that posts nothing.
  if (!w || !w->in_menu_loop) return;
  w->in_menu_loop = false;
  WinPostMessage(w->system, w, WM_EXITMENULOOP, 0, 0);
}

int WinMenuIsOpen(HWND w) { return w && w->in_menu_loop; }

int WinMenuChosen(HWND w, UINT id) {
  if (!w || w->destroyed) return 0;
  int i = MenuModelFind(&w->menu, id);
  if (i < 0 || !w->menu.items[i].enabled) return 0;
  return WinPostMessage(w->system, w, WM_COMMAND, (WPARAM)id, 0);
}

HACCEL WinLoadAccelerators(HINSTANCE, const char* name) {
  int count = 0;
  const AccelDesc* e = PlatFindAccel(name, &count);
  if (!e) return nullptr;
  static std::vector<PlatAccel*> tables;  // live for the process, as the resources are
  for (PlatAccel* t : tables)
    if (t->entries == e) return t;
  tables.push_back(new PlatAccel{e, count});
  return tables.back();
}

int WinAccelCommand(HACCEL table, const MSG* msg) {
  if (!table || msg->message != WM_KEYDOWN) return -1;
  for (int i = 0; i < table->count; i++) {
    const AccelDesc& a = table->entries[i];
    if (!(a.flags & FVIRTKEY) || a.key != (WORD)msg->wParam) continue;
    const uint32_t wanted = ((a.flags & FSHIFT) ? WIN_KEY_SHIFT : 0u) |
                            ((a.flags & FCONTROL) ? WIN_KEY_CONTROL : 0u) |
                            ((a.flags & FALT) ? WIN_KEY_ALT : 0u);
    const uint32_t held = (uint32_t)msg->lParam & (WIN_KEY_SHIFT | WIN_KEY_CONTROL | WIN_KEY_ALT);
    // The first match in table order wins. With Ctrl+Shift held, an entry with FCONTROL alone is
    // passed over, but one without modifiers matches, so a plain entry placed before a modified
    // one for the same key hides it.
    if (wanted == 0 || held == wanted) return a.cmd;
  }
  return -1;
}

int WinTranslateAccelerator(HWND w, HACCEL table, MSG* msg) {
  int cmd = WinAccelCommand(table, msg);
  if (cmd < 0 || !w || w->destroyed || w->in_menu_loop) return 0;
  // Command 40 is sent as 0x10028: the low word is the command, and the 1 in the high word tells
  // it from a menu choice.
  if (w->proc) w->proc(w, WM_COMMAND, (WPARAM)(0x10000u | (unsigned)cmd), 0);
  return 1;
}
