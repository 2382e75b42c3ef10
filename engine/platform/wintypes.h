// The Windows-shaped vocabulary the engine is written in: handle types, message records, and the
// message, flag and result numbers it passes to and receives from the platform layer. The
// numbers are the values the engine's callers and data depend on; the handles are opaque
// pointers into whichever binding is in use.
#pragma once
#include <cstdint>

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int BOOL;
typedef int32_t HRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

struct PlatWindow;
struct PlatInstance;
struct PlatMenu;
struct PlatAccel;
struct PlatDrop;
typedef PlatWindow* HWND;
typedef PlatInstance* HINSTANCE;
typedef PlatMenu* HMENU;
typedef PlatAccel* HACCEL;
typedef PlatDrop* HDROP;

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

inline WORD LoWord(uintptr_t v) { return (WORD)(v & 0xFFFF); }
inline WORD HiWord(uintptr_t v) { return (WORD)((v >> 16) & 0xFFFF); }
inline LPARAM MakeLParam(int lo, int hi) { return (LPARAM)(uint32_t)(((uint32_t)(hi & 0xFFFF) << 16) | (uint32_t)(lo & 0xFFFF)); }

// Window messages the engine and the player handle.
enum : UINT {
  WM_NULL = 0x0000,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001C,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_COMMAND = 0x0111,
  WM_INITMENUPOPUP = 0x0117,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_ENTERMENULOOP = 0x0211,
  WM_EXITMENULOOP = 0x0212,
  WM_DEVICECHANGE = 0x0219,  // MIDI output devices came or went (the player posts it)
  WM_DROPFILES = 0x0233,
  // A media command (a media key of the window): the APPCOMMAND_ code in the high word of lParam.
  WM_APPCOMMAND = 0x0319,
  // The first message number free for an application's own messages.
  WM_APP = 0x8000,
  MM_MCINOTIFY = 953,
  MM_MOM_DONE = 969,
};

// WM_SIZE kinds.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

// Window styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000,
  WS_VISIBLE = 0x10000000,
  WS_CAPTION = 0x00C00000,
  WS_SYSMENU = 0x00080000,
  WS_THICKFRAME = 0x00040000,
  WS_MINIMIZEBOX = 0x00020000,
  WS_MAXIMIZEBOX = 0x00010000,
  WS_OVERLAPPEDWINDOW = 0x00CF0000,
  WS_EX_TOPMOST = 0x00000008,
  WS_EX_ACCEPTFILES = 0x00000010,
  WS_EX_APPWINDOW = 0x00040000,
};
enum : UINT { CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002 };
constexpr int CW_USEDEFAULT = (int)0x80000000;
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOW = 5, SW_RESTORE = 9 };
// WM_APPCOMMAND codes of the media keys.
enum : int {
  APPCOMMAND_MEDIA_NEXTTRACK = 11,
  APPCOMMAND_MEDIA_PREVIOUSTRACK = 12,
  APPCOMMAND_MEDIA_STOP = 13,
  APPCOMMAND_MEDIA_PLAY_PAUSE = 14,
  APPCOMMAND_MEDIA_PLAY = 46,
  APPCOMMAND_MEDIA_PAUSE = 47,
};
enum : UINT { SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004 };
enum : UINT { RDW_INVALIDATE = 0x0001, RDW_FRAME = 0x0400 };

// Menu flags.
enum : UINT {
  MF_BYCOMMAND = 0x0000,
  MF_BYPOSITION = 0x0400,
  MF_ENABLED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_UNCHECKED = 0x0000,
  MF_CHECKED = 0x0008,
  MF_STRING = 0x0000,
  MF_SEPARATOR = 0x0800,
  MF_POPUP = 0x0010,
};

// Message box types and answers.
enum : UINT {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  MB_ICONERROR = 0x0010,
  MB_ICONWARNING = 0x0030,
  MB_ICONINFORMATION = 0x0040,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Virtual keys used by accelerator tables.
enum : WORD {
  VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
  VK_F1 = 0x70, VK_F2, VK_F3, VK_F4, VK_F5, VK_F6, VK_F7, VK_F8, VK_F9, VK_F10, VK_F11, VK_F12,
};
// Accelerator entry flags.
enum : BYTE { FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

constexpr HRESULT S_OK = 0;
constexpr HRESULT DD_OK = 0;
