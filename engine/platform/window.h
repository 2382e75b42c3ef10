// Window and message service: the window class and main window, the Win32-style message queue
// that feeds the window procedure, menus with check and radio marks, accelerators, message boxes,
// dropped files and starting the manual viewer. Both bindings follow the same rules for the queue,
// the default window procedure, accelerators, menus, frames and drops
// (engine/platform/window_common.h).
#pragma once
#include "engine/platform/wintypes.h"

// A menu resource: a flat list in document order. POPUP opens a submenu whose items follow
// until the matching END; SEPARATOR is a line; ITEM is a command with its id.
enum MenuItemKind : int { MENU_ITEM = 0, MENU_SEPARATOR = 1, MENU_POPUP = 2, MENU_END = 3 };
struct MenuItemDesc {
  int kind;
  UINT id;
  const char* text;  // UTF-8 here; '&' marks the mnemonic, '\t' starts the accelerator text
};
struct AccelDesc {
  BYTE flags;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  WORD key;    // virtual key
  WORD cmd;    // command id sent as WM_COMMAND
};
// An icon resource: width × height pixels, 32-bit 0xAARRGGBB, rows top to bottom.
struct IconDesc {
  int width, height;
  const uint32_t* pixels;
};

// Resources are data tables the application registers by name before creating the window.
void PlatRegisterMenu(const char* name, const MenuItemDesc* items, int count);
void PlatRegisterAccel(const char* name, const AccelDesc* entries, int count);
void PlatRegisterIcon(const char* name, const IconDesc* icon);
const MenuItemDesc* PlatFindMenu(const char* name, int* count);
const AccelDesc* PlatFindAccel(const char* name, int* count);
const IconDesc* PlatFindIcon(const char* name);

struct WindowClassDesc {
  UINT style;
  WNDPROC proc;
  const char* icon;        // icon resource name
  const char* menu;        // menu resource name
  const char* class_name;
};

struct WindowDriver {
  const char* name;
  int (*RegisterClass)(const WindowClassDesc* desc);  // 0 on failure
  HWND (*CreateWindow)(DWORD ex_style, const char* class_name, const char* title, DWORD style,
                       int x, int y, int width, int height);  // outer size; null on failure
  void (*ShowWindow)(HWND window, int show);
  void (*UpdateWindow)(HWND window);  // queues a WM_PAINT for the window
  int (*DestroyWindow)(HWND window);
  // Message queue. PeekMessage removes the next message (PM_REMOVE, no filter) and returns 1, or
  // returns 0 when none is pending; it also lets the window system deliver its events.
  int (*PeekMessage)(MSG* msg);
  // Waits until a message may be pending or timeout_ms passed (0 = only poll).
  void (*WaitMessage)(DWORD timeout_ms);
  // Thread-safe: posts a message to the window's queue (any thread); a null window means the main
  // window.
  int (*PostMessage)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void (*PostQuitMessage)(int exit_code);
  LRESULT (*DispatchMessage)(const MSG* msg);  // calls the window procedure of the class
  // The default window procedure: WM_CLOSE destroys the window.
  LRESULT (*DefWindowProc)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // 1 when translated and sent; accelerators are ignored while a menu of the window is open.
  int (*TranslateAccelerator)(HWND window, HACCEL table, MSG* msg);
  HACCEL (*LoadAccelerators)(HINSTANCE instance, const char* name);
  // Menus, by command id on the window's menu.
  HMENU (*GetMenu)(HWND window);
  DWORD (*CheckMenuItem)(HMENU menu, UINT id, UINT flags);  // MF_CHECKED / MF_UNCHECKED; old state
  int (*CheckMenuRadioItem)(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
  int (*EnableMenuItem)(HMENU menu, UINT id, UINT flags);  // MF_ENABLED / MF_GRAYED; old state
  int (*InsertMenuItem)(HMENU menu, UINT before_id, UINT new_id, const char* text);  // read by TextToUtf8
  int (*GetMenuState)(HMENU menu, UINT id);  // MF_ bits of the item, -1 when absent
  void (*DrawMenuBar)(HWND window);
  // Geometry.
  int (*GetClientRect)(HWND window, RECT* rect);
  int (*ClientToScreen)(HWND window, POINT* point);
  int (*AdjustWindowRectEx)(RECT* rect, DWORD style, int has_menu, DWORD ex_style);
  // The new client size and place come back as WM_SIZE and WM_MOVE.
  int (*SetWindowPos)(HWND window, int x, int y, int width, int height, UINT flags);
  int (*RedrawWindow)(HWND window, UINT flags);
  // Message box; texts are read by TextToUtf8 (text_codec.h). Returns the button id; a box that
  // nobody can answer gives its first button.
  int (*MessageBox)(HWND owner, const char* text, const char* caption, UINT type);
  // Dropped files (from WM_DROPFILES's wParam, only for WS_EX_ACCEPTFILES windows). index
  // 0xFFFFFFFF asks for the count.
  UINT (*DragQueryFile)(HDROP drop, UINT index, char* name, UINT size);
  void (*DragFinish)(HDROP drop);  // frees the list; a second finish of it is ignored
  // Starts program with one argument, without a shell; does not wait. 1 on success.
  int (*SpawnProcess)(const char* program, const char* argument);
  // Removes a command item inserted earlier (DeleteMenu by command); 0 when absent.
  int (*DeleteMenuItem)(HMENU menu, UINT id);
  // A line of text asked of the user: a modal dialog with the prompt, an entry holding
  // `answer` as given, OK and Cancel; texts are read by TextToUtf8. On OK the answer (UTF-8, cut
  // to size - 1 bytes and NUL-terminated) replaces `answer` and the result is 1; a cancelled
  // dialog, or one nobody can answer, leaves it and gives 0.
  int (*InputBox)(HWND owner, const char* prompt, const char* caption, char* answer, int size);
  // 1 while the window system reports the window hidden or wholly covered by other windows, so
  // that nothing drawn would show; 0 when any part may show or the system cannot tell.
  int (*IsWindowCovered)(HWND window);
};

extern const WindowDriver* window_driver;
extern const WindowDriver window_headless;
extern const WindowDriver window_gtk;
