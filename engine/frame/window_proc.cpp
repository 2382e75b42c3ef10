// The engine's window procedure: the application's hook first, then the engine's view of the
// window (client rectangle, minimised state, activation, menu loop), its own menu commands and
// the multimedia notifications.
#include <cstdio>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/frame/module_hooks.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"

enum : UINT {
  CMD_ABOUT = 1,
  CMD_EXIT = 2,
  CMD_GOURAUD = 3,
  CMD_LINEAR = 4,
  CMD_PERSPECTIVE = 5,
  CMD_DITHER = 6,
  CMD_SIZE_RESET = 7,
};

static AppWindowHook app_window_hook;

void SetAppWindowHook(AppWindowHook hook) { app_window_hook = hook; }

void UpdateClientRect(HWND window) {
  if (!window) return;
  RECT r;
  POINT origin = {0, 0};
  if (!window_driver->GetClientRect(window, &r)) return;
  window_driver->ClientToScreen(window, &origin);
  engine.client_rect = {origin.x, origin.y, origin.x + (r.right - r.left),
                        origin.y + (r.bottom - r.top)};
}

void RestoreSurfaces() {
  if (DisplayRestoreLost) DisplayRestoreLost();
}

void RequestQuit() {
  TerminateModules();
  engine.run_state |= RUN_QUIT;
}

void UpdateEngineMenuChecks() {
  HMENU menu = window_driver->GetMenu(engine.window);
  if (!menu) return;
  auto mark = [&](UINT id, uint32_t bit) {
    window_driver->CheckMenuItem(menu, id, (engine.options & bit) ? MF_CHECKED : MF_UNCHECKED);
  };
  mark(CMD_GOURAUD, OPT_GOURAUD);
  mark(CMD_LINEAR, OPT_LINEAR);
  mark(CMD_PERSPECTIVE, OPT_PERSPECTIVE);
  mark(CMD_DITHER, OPT_DITHER);
}

static void EngineCommand(HWND window, UINT id) {
  uint32_t bit = 0;
  switch (id) {
    case CMD_ABOUT:
      ShowMessage("%s %s", VEKLIB_NAME, VEKLIB_VERSION);
      return;
    case CMD_EXIT:
      engine.run_state |= RUN_QUIT;
      return;
    case CMD_GOURAUD: bit = OPT_GOURAUD; break;
    case CMD_LINEAR: bit = OPT_LINEAR; break;
    case CMD_PERSPECTIVE: bit = OPT_PERSPECTIVE; break;
    case CMD_DITHER: bit = OPT_DITHER; break;
    case CMD_SIZE_RESET: {
      RECT r = {0, 0, engine.width, engine.height};
      window_driver->AdjustWindowRectEx(&r, EngineWindowStyle(), 1, WS_EX_APPWINDOW);
      window_driver->SetWindowPos(window, 0, 0, r.right - r.left, r.bottom - r.top,
                                  SWP_NOZORDER | SWP_NOMOVE);
      return;
    }
    default:
      return;
  }
  engine.options ^= bit;
  if (ApplyRenderStates) ApplyRenderStates();
  UpdateEngineMenuChecks();
}

LRESULT EngineWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (app_window_hook && app_window_hook(window, message, wparam, lparam) == 0) return 0;
  switch (message) {
    case WM_DESTROY:
      RequestQuit();
      window_driver->PostQuitMessage(0);
      break;
    case WM_MOVE:
      UpdateClientRect(window);
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        engine.run_state |= RUN_MINIMIZED;
      } else if (engine.run_state & RUN_MINIMIZED) {
        RestoreSurfaces();
        engine.run_state &= ~RUN_MINIMIZED;
        ResetFrameClock();
      } else {
        UpdateClientRect(window);
      }
      break;
    case WM_PAINT:
      return 1;
    case WM_ACTIVATEAPP:
      if (wparam == 0) {
        if (InputAcquire) InputAcquire(0);
      } else if (engine.run_state == 0) {
        RestoreSurfaces();
        if (DisplayRestorePalette) DisplayRestorePalette();
        if (InputAcquire) InputAcquire(1);
      }
      break;
    case WM_KEYDOWN:
    case WM_KEYUP:
      return 0;
    case WM_COMMAND:
      EngineCommand(window, LoWord(wparam));
      return 0;
    case WM_INITMENUPOPUP:
      UpdateEngineMenuChecks();
      return 0;
    case WM_ENTERMENULOOP:
      if (engine.options & OPT_FULLSCREEN) {
        if (DisplayFlipToGdi) DisplayFlipToGdi();
        window_driver->DrawMenuBar(window);
        window_driver->RedrawWindow(window, RDW_FRAME);
      }
      break;
    case WM_EXITMENULOOP:
      ResetFrameClock();
      break;
    case MM_MCINOTIFY:
      if (MediaNotify) MediaNotify(wparam, lparam);
      return 0;
    case MM_MOM_DONE:
      if (MidiPlay) MidiPlay((int)wparam, (int)lparam);
      return 0;
    default:
      break;
  }
  return window_driver->DefWindowProc(window, message, wparam, lparam);
}
