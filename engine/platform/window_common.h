// The rules of the window service that both window bindings follow: the window record and the
// classes, the Win32-style message queue with its dispatch to the class's window procedure, the
// default window procedure, accelerators (ignored while a menu is open), the window's menu with
// check, radio and enable marks and its menu loop, the frame rules of AdjustWindowRectEx, dropped-
// file lists and the answer of an unattended message box.
//
// A binding keeps one WinSystem and fills a WinBinding: its frame metrics and the hooks by which
// its window system follows the core's state. The gtk binding mirrors the state into GTK widgets
// and feeds the queue from GTK's signals; the headless binding records calls and lets tests play
// the user through its control panel. Internal to engine/platform; UI thread only, except where a
// routine says "any thread".
#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/menu_model.h"
#include "engine/platform/window.h"

struct WinSystem;

// What a window adds around its client area, in pixels.
struct WinFrame {
  int border;   // left, right and below, for windows that are not WS_POPUP
  int caption;  // above the menu, for windows that are not WS_POPUP
  int menu;     // above the client area, for windows with a menu
};

// What a binding hands the core. Hooks may be null.
struct WinBinding {
  const WindowDriver* driver;  // the binding's table: DefWindowProc closes by its DestroyWindow
  WinFrame frame;
  // Any thread: a message was queued; a WaitMessage in progress is to return.
  void (*Wake)();
  // The marks or the enabled state of menu item `index` are to be shown.
  void (*MenuItemShown)(HWND window, int index);
  // A command item was inserted at `index`; the item it went before is now at index + 1.
  void (*MenuItemInserted)(HWND window, int index);
  // Command item `index` is about to leave the menu.
  void (*MenuItemRemoving)(HWND window, int index);
};

// The one window record (HWND); the menu handle of a window is the window itself.
struct PlatWindow {
  WinSystem* system;
  WNDPROC proc;
  DWORD style, ex_style;
  bool has_menu;           // the class names a menu resource
  MenuModel menu;
  int client_w, client_h;  // the client size asked for by CreateWindow and SetWindowPos
  bool in_menu_loop;       // a menu of the window is open
  bool destroyed;
  void* parts;             // the binding's side of the window (widgets, position)
};

struct PlatAccel {
  const AccelDesc* entries;
  int count;
};

struct PlatDrop {
  std::vector<std::string> names;
};

struct WinSystem {
  const WinBinding* binding;
  std::mutex lock;  // the queue and `main`: playback threads post messages
  std::deque<MSG> queue;
  PlatWindow* main = nullptr;  // the last window created
  std::map<std::string, WindowClassDesc> classes;
  // Every window made. Windows are never freed while the binding runs: queued messages and the
  // engine keep their handles after DestroyWindow.
  std::vector<PlatWindow*> windows;
  std::vector<PlatDrop*> drops;  // dropped-file lists not yet finished
};

// --- Classes and windows ----------------------------------------------------------------------
int WinRegisterClass(WinSystem* system, const WindowClassDesc* desc);
const WindowClassDesc* WinFindClass(WinSystem* system, const char* class_name);
// The record of a new window of a registered class (null for an unknown class): its menu built
// from the class's menu resource, its client size from the outer size. It becomes the main window.
HWND WinCreateWindow(WinSystem* system, DWORD ex_style, const char* class_name, DWORD style,
                     int width, int height);
// Marks the window destroyed and sends it WM_DESTROY; 0 when it is null or already destroyed. The
// binding takes its side down afterwards. A destroyed window receives no further messages.
int WinDestroyWindow(HWND window);
HWND WinMainWindow(WinSystem* system);  // any thread; null before the first window
// UpdateWindow: a WM_PAINT for the window joins the queue.
void WinUpdateWindow(HWND window);
// Frees every window (each binding side first through free_parts, when given) and every drop,
// empties the queue and forgets the classes.
void WinReset(WinSystem* system, void (*free_parts)(HWND window));

// --- Frame rules ------------------------------------------------------------------------------
// AdjustWindowRectEx with the binding's metrics: the client rectangle grows into the outer one.
int WinAdjustRect(const WinFrame* frame, RECT* rect, DWORD style, int has_menu);
// Offset of the client origin from the outer origin of the window.
POINT WinClientOffset(HWND window);
// The client size that an outer size leaves with the window's frame, at least 1 × 1 (the engine
// scales clicks by the client size). Stored as the window's requested client size.
void WinSetOuterSize(HWND window, int width, int height);

// --- Message queue ----------------------------------------------------------------------------
// Any thread. A null window means the main window; the binding is woken.
int WinPostMessage(WinSystem* system, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Any thread: WM_QUIT with the exit code as wParam, for no window.
void WinPostQuitMessage(WinSystem* system, int exit_code);
// Removes the oldest message: 1, or 0 when none is pending.
int WinPeekMessage(WinSystem* system, MSG* msg);
int WinPendingMessages(WinSystem* system);  // any thread
// Calls the window procedure of the message's window; 0 for no window or a destroyed one.
LRESULT WinDispatchMessage(const MSG* msg);
// The default window procedure: WM_CLOSE destroys the window (the close box ends the program
// through WM_DESTROY); every other message needs nothing and gives 0.
LRESULT WinDefWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// --- Accelerators -----------------------------------------------------------------------------
// The table of the named resource, made once and kept for the process; null when absent.
HACCEL WinLoadAccelerators(HINSTANCE instance, const char* name);
// The modifier keys held with a key, as the bindings put them into WM_KEYDOWN's lParam (bit 29
// is Alt, as on Windows; bits 25 and 26 are otherwise unused there).
enum : uint32_t { WIN_KEY_SHIFT = 1u << 25, WIN_KEY_CONTROL = 1u << 26, WIN_KEY_ALT = 1u << 29 };
// The command a WM_KEYDOWN translates to through the table (virtual-key entries), or -1. An
// entry with FSHIFT, FCONTROL or FALT needs exactly those modifiers held; an entry without any
// answers to its key whatever is held.
int WinAccelCommand(HACCEL table, const MSG* msg);
// Sends WM_COMMAND (high word 1) straight to the window procedure and returns 1 when the message
// is an accelerator of the table. Nothing is translated for no window, a destroyed one, or while
// a menu of the window is open (the menu has the keys then).
int WinTranslateAccelerator(HWND window, HACCEL table, MSG* msg);

// --- Menus ------------------------------------------------------------------------------------
HMENU WinGetMenu(HWND window);  // null for a window without a menu
DWORD WinCheckMenuItem(HMENU menu, UINT id, UINT flags);  // old MF_CHECKED state, -1 when absent
int WinCheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
int WinEnableMenuItem(HMENU menu, UINT id, UINT flags);  // old MF_GRAYED state, -1 when absent
int WinInsertMenuItem(HMENU menu, UINT before_id, UINT new_id, const char* text);
int WinGetMenuState(HMENU menu, UINT id);
int WinDeleteMenuItem(HMENU menu, UINT id);  // 0 when absent
// The user opened a popup of the menu bar: WM_ENTERMENULOOP when this starts the menu loop, then
// WM_INITMENUPOPUP (the engine sets its marks from it).
void WinMenuOpened(HWND window);
// The menu loop ended (the menu closed, or an item was chosen): WM_EXITMENULOOP.
void WinMenuClosed(HWND window);
int WinMenuIsOpen(HWND window);
// The user chose a command item: WM_COMMAND with the id (high word 0) is posted. 0 and nothing
// posted when the item is absent or greyed.
int WinMenuChosen(HWND window, UINT id);

// --- Dropped files ----------------------------------------------------------------------------
// Files dropped on the window: a drop list in a WM_DROPFILES. Nothing is posted (0) when the
// window was not made with WS_EX_ACCEPTFILES or no name is left.
int WinDropFiles(HWND window, const std::vector<std::string>& names);
// DragQueryFileA: the count for index 0xFFFFFFFF, else the name's length with the name copied
// (cut to size - 1 bytes and terminated).
UINT WinDragQueryFile(HDROP drop, UINT index, char* name, UINT size);
// DragFinish: frees a drop list of the system once; a finished or unknown one is ignored.
int WinDragFinish(WinSystem* system, HDROP drop);

// --- Message boxes ----------------------------------------------------------------------------
// The answer of a box that nobody answers (no display, unattended runs, tests): its first button.
int WinBoxDefaultAnswer(UINT type);
