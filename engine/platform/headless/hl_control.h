// Control panel of the headless binding, for tests: a virtual clock, a record of every platform
// call, injectable failures, and the window queue. Thread-safe: playback threads record too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "engine/platform/wintypes.h"

// Back to the start: clock 0, empty record, no failures, no windows, empty queues. Each headless
// service registers a reset routine for its own state (called by HlReset, in registration order).
void HlReset();
void HlAddResetHook(void (*reset)());

// Virtual time in microseconds; the millisecond clocks read it / 1000 (wrapping at 32 bits).
uint64_t HlNowUs();
// Sets the clock (e.g. just before a 32-bit wrap). Listeners are not called.
void HlSetTimeMs(uint64_t ms);
// Moves the clock forward in steps of at most one millisecond, calling every listener after
// each step, so timers and stream devices fire at their exact virtual times.
void HlAdvanceMs(uint64_t ms);
void HlAdvanceUs(uint64_t us);
// Moves the clock straight to `us` (never back) and calls every listener once, with that time:
// a periodic timer that came due fires once, late, and keeps to its period; a stream device
// plays what has come due. For a caller that knows nothing is due in between (orvion-render
// through a song's silence; see HlTimerNextUs and HlStreamNextUs).
void HlJumpToUs(uint64_t us);
// A listener is called on the advancing thread with the new time. Returns a handle for removal.
typedef void (*HlClockListener)(uint64_t now_us, void* context);
int HlAddClockListener(HlClockListener listener, void* context);
void HlRemoveClockListener(int handle);
// When on, WaitMessage with a timeout advances the clock by it (idle time passes); default on.
void HlSetWaitAdvancesClock(int on);
int HlWaitAdvancesClock();

// Call record. Bindings add lines like "CreateWindow VekMidi 262x147"; tests read them.
void HlRecord(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::vector<std::string> HlRecordLines();
void HlClearRecord();
// Number of recorded lines that begin with prefix.
int HlCountRecord(const char* prefix);

// Failure injection: the next `times` calls of the named operation (-1 = every call) fail with
// the given result. Bindings ask with HlShouldFail(name, &result) at each call.
void HlFail(const char* call, int64_t result, int times = -1);
void HlClearFailures();
int HlShouldFail(const char* call, int64_t* result);

// Window side, for tests of the message loop and the window procedure. The routines that play
// the user go through the same rules as the gtk binding's signals.
HWND HlMainWindow();                         // last created window while not destroyed, or null
void HlPost(UINT message, WPARAM wparam, LPARAM lparam);  // into the main window's queue
int HlPendingMessages();
void HlSetClientSize(int width, int height); // what GetClientRect reports from now on
void HlSetWindowOrigin(int x, int y);        // client origin on the screen
// Fabricated drops: the names become the HDROP of a WM_DROPFILES posted to the main window.
// Nothing is posted (0) when the window takes no drops (WS_EX_ACCEPTFILES) or the list is empty.
int HlDropFiles(const std::vector<std::string>& names);
// The user opening a popup of the main window's menu bar: WM_ENTERMENULOOP when the menu loop
// starts, then WM_INITMENUPOPUP. Accelerators are ignored until the menu closes.
void HlOpenMenu();
void HlCloseMenu();  // the menu closes without a choice: WM_EXITMENULOOP
int HlMenuOpen();
// The user choosing a command item: the menu closes and WM_COMMAND with the id is posted. 0 and
// no command when the item is absent or greyed.
int HlChooseMenuItem(UINT id);
// Menu state as the binding keeps it.
int HlMenuChecked(UINT id);   // 1 checked, 0 not, -1 no such item
int HlMenuEnabled(UINT id);
std::string HlMenuText(UINT id);
std::vector<UINT> HlMenuIds();  // every item id in menu order
// Message boxes shown: caption and text of each, in order, as the engine passed them, and the
// text as a box shows it (UTF-8 by TextToUtf8's rule, as the desktop binding decodes it).
struct HlBox {
  std::string caption, text;
  std::string shown;
  UINT type;
  bool owned;
};
std::vector<HlBox> HlBoxes();
// Programs started through SpawnProcess, "program argument".
std::vector<std::string> HlSpawned();
// The user typing `answer` into the next input dialog and choosing OK (each answer serves one
// dialog, in order; a dialog without one is cancelled), and the prompts of the dialogs shown.
void HlAnswerInputBox(const std::string& answer);
// What the window service answers when asked whether the window is covered (0 after a reset).
void HlSetWindowCovered(int covered);
std::vector<std::string> HlInputPrompts();
