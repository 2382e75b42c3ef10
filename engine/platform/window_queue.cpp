// The Win32-style message queue of a window binding, dispatch to the class's window procedure
// and the default window procedure.
#include "engine/platform/window_common.h"

// Posting appends to the queue and WinPeekMessage takes from its front, each under the lock;
// WinDispatchMessage then calls the window procedure without holding it. Wake also runs after the
// lock is released, so the hook can look at the queue without deadlocking.
int WinPostMessage(WinSystem* s, HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> g(s->lock);
    MSG m{};
    m.hwnd = w ? w : s->main;
    m.message = message;
    m.wParam = wparam;
    m.lParam = lparam;
    s->queue.push_back(m);
  }
  if (s->binding->Wake) s->binding->Wake();
  return 1;
}

void WinPostQuitMessage(WinSystem* s, int exit_code) {
  {
    std::lock_guard<std::mutex> g(s->lock);
    MSG m{};
    // hwnd stays null, so dispatching this message does nothing; the message loop has to recognise
    // WM_QUIT itself.
    m.message = WM_QUIT;
    m.wParam = (WPARAM)exit_code;
    s->queue.push_back(m);
  }
  if (s->binding->Wake) s->binding->Wake();
}

int WinPeekMessage(WinSystem* s, MSG* msg) {
  std::lock_guard<std::mutex> g(s->lock);
  if (s->queue.empty()) return 0;
  *msg = s->queue.front();
  s->queue.pop_front();
  return 1;
}

int WinPendingMessages(WinSystem* s) {
  std::lock_guard<std::mutex> g(s->lock);
  return (int)s->queue.size();
}

LRESULT WinDispatchMessage(const MSG* msg) {
  PlatWindow* w = msg->hwnd;
  if (!w || !w->proc || w->destroyed) return 0;
  return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

LRESULT WinDefWindowProc(HWND w, UINT message, WPARAM, LPARAM) {
  // Goes through the driver and not WinDestroyWindow, so that the binding takes down its own side
  // as well.
  if (message == WM_CLOSE && w) w->system->binding->driver->DestroyWindow(w);
  return 0;
}
