// The headless window service: no display. Windows, their menus, the queue, accelerators and
// drops follow the shared rules (engine/platform/window_common.h); this binding adds fixed frame
// metrics, a position and outer size per window, the call record and failure injection, records
// message boxes and spawned programs instead of showing them, and lets tests play the user
// (hl_control.h).
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/menu_model.h"
#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"
#include "engine/platform/window_common.h"

namespace {

// The headless side of a window: its outer rectangle on the virtual screen.
struct HlParts {
  std::string title;
  // The rectangle includes the frame. The client size lives in the window's own client_w and
  // client_h, so code that changes one size has to bring the other along.
  int x, y, width, height;
};

// Frame metrics of the headless window: an 8-pixel border, a 23-pixel caption, a 20-pixel menu.
enum { HL_BORDER = 8, HL_CAPTION = 23, HL_MENU = 20 };

// HlAdjust reads the same metrics that the window system gets here, so both work from one frame
// size.
const WinBinding hl_binding = {&window_headless, {HL_BORDER, HL_CAPTION, HL_MENU}, nullptr, nullptr,
                               nullptr};

struct HlWindowState {
  WinSystem system{&hl_binding};
  std::vector<HlBox> boxes;
  std::vector<std::string> spawned;
  // Answers the user gives the next input dialogs, in order; none left: cancelled.
  std::vector<std::string> input_answers;
  bool covered = false;  // what IsWindowCovered answers
  std::vector<std::string> input_prompts;  // of every input dialog shown
};

// Built on the first call, so code that runs during static initialisation finds it constructed.
HlWindowState& W() {
  static HlWindowState s;
  return s;
}

WinSystem* Sys() { return &W().system; }

// Null for a null handle or a window of another system, whose parts would be of a different type.
// Callers take null as failure.
HlParts* P(HWND w) { return w && w->system == Sys() ? (HlParts*)w->parts : nullptr; }

// Handed to WinReset to free the parts that HlCreateWindow allocated; deleting null does nothing.
void FreeParts(HWND w) { delete P(w); }

void HlWindowReset() {
  WinReset(Sys(), FreeParts);
  W().boxes.clear();
  W().input_answers.clear();
  W().covered = false;
  W().input_prompts.clear();
  W().spawned.clear();
}

struct ResetRegistration {
  ResetRegistration() { HlAddResetHook(HlWindowReset); }
} reset_registration;

// The injected value in r is dropped, since the callers report failure as plain 0 or null.
int Fails(const char* name) {
  int64_t r;
  return HlShouldFail(name, &r);
}

int HlRegisterClass(const WindowClassDesc* desc) {
  // Recorded before the failure check, so a test also sees the attempts that it made fail.
  HlRecord("RegisterClass %s", desc->class_name);
  if (Fails("RegisterClass")) return 0;
  return WinRegisterClass(Sys(), desc);
}

int HlAdjust(RECT* r, DWORD style, int has_menu, DWORD) {
  return WinAdjustRect(&hl_binding.frame, r, style, has_menu);
}

HWND HlCreateWindow(DWORD ex_style, const char* class_name, const char* title, DWORD style, int x,
                    int y, int width, int height) {
  HlRecord("CreateWindow %s %s %dx%d ex=%x style=%x", class_name, title, width, height, ex_style,
           style);
  // Checked before a window exists, so an injected failure leaves nothing to undo.
  if (Fails("CreateWindow")) return nullptr;
  HWND w = WinCreateWindow(Sys(), ex_style, class_name, style, width, height);
  if (!w) return nullptr;
  HlParts* p = new HlParts();
  w->parts = p;
  p->title = title ? title : "";
  // Each coordinate defaults by itself: x = CW_USEDEFAULT with y = 40 places the window at (100,
  // 40).
  p->x = x == CW_USEDEFAULT ? 100 : x;
  p->y = y == CW_USEDEFAULT ? 100 : y;
  p->width = width;
  p->height = height;
  return w;
}

void HlShowWindow(HWND, int show) { HlRecord("ShowWindow %d", show); }

void HlUpdateWindow(HWND w) {
  HlRecord("UpdateWindow");
  WinUpdateWindow(w);
}

int HlDestroyWindow(HWND w) {
  HlRecord("DestroyWindow");
  return WinDestroyWindow(w);
}

int HlPeekMessage(MSG* msg) { return WinPeekMessage(Sys(), msg); }

void HlWaitMessage(DWORD timeout_ms) {
  // A queued message ends the wait at once. Otherwise the virtual clock moves by the whole timeout
  // instead of the thread sleeping, and timers that come due fire inside this call: a periodic 10
  // ms timer set just before a 30 ms wait fires three times.
  if (WinPendingMessages(Sys()) > 0) return;
  if (timeout_ms > 0 && HlWaitAdvancesClock()) HlAdvanceMs(timeout_ms);
}

int HlPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return WinPostMessage(Sys(), window, message, wparam, lparam);
}

void HlPostQuitMessage(int code) {
  HlRecord("PostQuitMessage %d", code);
  WinPostQuitMessage(Sys(), code);
}

void HlDrawMenuBar(HWND) { HlRecord("DrawMenuBar"); }

int HlGetClientRect(HWND w, RECT* r) {
  if (!w) return 0;
  *r = {0, 0, w->client_w, w->client_h};
  return 1;
}

int HlClientToScreen(HWND w, POINT* point) {
  HlParts* p = P(w);
  if (!p) return 0;
  POINT o = WinClientOffset(w);
  // The parts hold the outer corner, so the client offset is added too: corner (100, 100), offset
  // (8, 31) and point (5, 5) give (113, 136).
  point->x += p->x + o.x;
  point->y += p->y + o.y;
  return 1;
}

// As a window system does, the change comes back as WM_MOVE (client origin) and WM_SIZE.
int HlSetWindowPos(HWND w, int x, int y, int width, int height, UINT flags) {
  HlRecord("SetWindowPos %d %d %d %d %x", x, y, width, height, flags);
  HlParts* p = P(w);
  if (!p) return 0;
  // A move to the present position posts nothing.
  if (!(flags & SWP_NOMOVE) && (x != p->x || y != p->y)) {
    // Stored before the message is posted, so whoever handles WM_MOVE already finds the new
    // position.
    p->x = x;
    p->y = y;
    POINT o = WinClientOffset(w);
    WinPostMessage(Sys(), w, WM_MOVE, 0, MakeLParam(x + o.x, y + o.y));
  }
  if (!(flags & SWP_NOSIZE)) {
    // Taken before WinSetOuterSize, because WM_SIZE is posted only if the client area really
    // changed.
    int old_w = w->client_w, old_h = w->client_h;
    p->width = width;
    p->height = height;
    WinSetOuterSize(w, width, height);
    if (w->client_w != old_w || w->client_h != old_h)
      WinPostMessage(Sys(), w, WM_SIZE, SIZE_RESTORED, MakeLParam(w->client_w, w->client_h));
  }
  return 1;
}

int HlRedrawWindow(HWND, UINT flags) {
  HlRecord("RedrawWindow %x", flags);
  return 1;
}

int HlMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  HlRecord("MessageBox %s", caption ? caption : "");
  // The text is kept both as passed and as UTF-8, so a test can compare either form.
  W().boxes.push_back(
      {caption ? caption : "", text ? text : "", TextToUtf8(text), type, owner != nullptr});
  // Nothing waits for a user: the answer follows from the type alone.
  return WinBoxDefaultAnswer(type);
}

void HlDragFinish(HDROP d) {
  HlRecord("DragFinish");
  WinDragFinish(Sys(), d);
}

int HlSpawnProcess(const char* program, const char* argument) {
  HlRecord("SpawnProcess %s %s", program, argument ? argument : "");
  if (Fails("SpawnProcess")) return 0;
  // The space is added even without an argument, so "viewer" alone is listed as "viewer ".
  W().spawned.push_back(std::string(program) + " " + (argument ? argument : ""));
  return 1;
}

int HlInputBox(HWND, const char* prompt, const char* caption, char* answer, int size) {
  HlRecord("InputBox %s", caption ? caption : "");
  W().input_prompts.push_back(TextToUtf8(prompt));
  // The prompt is already noted, so cancelled dialogs are listed too. An unusable buffer cancels
  // without using up an answer.
  if (W().input_answers.empty() || !answer || size <= 0) return 0;
  const std::string given = W().input_answers.front();
  W().input_answers.erase(W().input_answers.begin());
  // One byte is kept for the terminator: "hello" with size 4 is cut to "hel", and size 1 gives an
  // empty answer that still counts as given.
  const size_t n = given.size() < (size_t)size - 1 ? given.size() : (size_t)size - 1;
  memcpy(answer, given.data(), n);
  answer[n] = 0;
  return 1;
}

int HlIsWindowCovered(HWND) { return W().covered ? 1 : 0; }

// The main window while it is not destroyed.
HWND Live() {
  HWND w = WinMainWindow(Sys());
  return w && !w->destroyed ? w : nullptr;
}

}  // namespace

// Entries are matched by position, so they must keep the member order of WindowDriver. The Win
// entries go straight to the shared rules, past the recording and failure injection done here.
const WindowDriver window_headless = {
    "headless",        HlRegisterClass,      HlCreateWindow,     HlShowWindow,
    HlUpdateWindow,    HlDestroyWindow,      HlPeekMessage,      HlWaitMessage,
    HlPostMessage,     HlPostQuitMessage,    WinDispatchMessage, WinDefWindowProc,
    WinTranslateAccelerator, WinLoadAccelerators, WinGetMenu,    WinCheckMenuItem,
    WinCheckMenuRadioItem, WinEnableMenuItem, WinInsertMenuItem, WinGetMenuState,
    HlDrawMenuBar,     HlGetClientRect,      HlClientToScreen,   HlAdjust,
    HlSetWindowPos,    HlRedrawWindow,       HlMessageBox,       WinDragQueryFile,
    HlDragFinish,      HlSpawnProcess,       WinDeleteMenuItem,
    HlInputBox,        HlIsWindowCovered,
};

HWND HlMainWindow() { return Live(); }

void HlPost(UINT message, WPARAM wparam, LPARAM lparam) {
  WinPostMessage(Sys(), nullptr, message, wparam, lparam);
}

int HlPendingMessages() { return WinPendingMessages(Sys()); }

// Sets the size as if it had always been so: unlike HlSetWindowPos it records nothing and posts no
// WM_SIZE.
void HlSetClientSize(int width, int height) {
  HWND w = WinMainWindow(Sys());
  HlParts* p = P(w);
  if (!p) return;
  RECT r = {0, 0, width, height};
  HlAdjust(&r, w->style, w->has_menu, w->ex_style);
  // Adjusting can move the left edge below 0, hence the difference: -8 to 648 is an outer width of
  // 656.
  p->width = r.right - r.left;
  p->height = r.bottom - r.top;
  w->client_w = width;
  w->client_h = height;
}

// Takes the client origin, not the outer corner, and undoes the offset that HlClientToScreen adds.
// No WM_MOVE is posted.
void HlSetWindowOrigin(int x, int y) {
  HWND w = WinMainWindow(Sys());
  HlParts* p = P(w);
  if (!p) return;
  POINT o = WinClientOffset(w);
  p->x = x - o.x;
  p->y = y - o.y;
}

int HlDropFiles(const std::vector<std::string>& names) { return WinDropFiles(Live(), names); }

void HlOpenMenu() { WinMenuOpened(Live()); }
void HlCloseMenu() { WinMenuClosed(Live()); }
int HlMenuOpen() { return WinMenuIsOpen(Live()); }

int HlChooseMenuItem(UINT id) {
  HWND w = Live();
  // Closed first, so the menu no longer counts as open when the choice is handled.
  WinMenuClosed(w);
  return WinMenuChosen(w, id);
}

namespace {
// The result points into the window's own menu, so read it before the menu changes.
const MenuModelItem* Item(UINT id) {
  HWND w = WinMainWindow(Sys());
  if (!w) return nullptr;
  int i = MenuModelFind(&w->menu, id);
  return i < 0 ? nullptr : &w->menu.items[i];
}
}  // namespace

// -1 means no main window or no such item, which keeps a missing item apart from an unchecked one
// (0).
int HlMenuChecked(UINT id) {
  const MenuModelItem* it = Item(id);
  return it ? it->checked ? 1 : 0 : -1;
}

int HlMenuEnabled(UINT id) {
  const MenuModelItem* it = Item(id);
  return it ? it->enabled ? 1 : 0 : -1;
}

// A missing item and one without text both give an empty string; HlMenuChecked can tell them
// apart.
std::string HlMenuText(UINT id) {
  const MenuModelItem* it = Item(id);
  return it ? it->text : "";
}

// In the order of the menu model, leaving out entries of any other kind; empty without a main
// window.
std::vector<UINT> HlMenuIds() {
  std::vector<UINT> ids;
  if (HWND w = WinMainWindow(Sys()))
    for (auto& it : w->menu.items)
      if (it.kind == MENU_ITEM) ids.push_back(it.id);
  return ids;
}

// The lists are returned as copies, so a test may keep one across a reset.
std::vector<HlBox> HlBoxes() { return W().boxes; }
std::vector<std::string> HlSpawned() { return W().spawned; }
void HlAnswerInputBox(const std::string& answer) { W().input_answers.push_back(answer); }
void HlSetWindowCovered(int covered) { W().covered = covered != 0; }
std::vector<std::string> HlInputPrompts() { return W().input_prompts; }
