// The engine's window procedure: the application's hook first, then the engine's view of the
// window (client rectangle, minimised state, activation, menu loop), its own menu commands and
// the multimedia notifications.
#include <cstdio>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"
#include "engine/platform/window.h"

// Handles the engine window's messages in stages: the application's hook may consume a message,
// then EngineWindowProc acts on it, and what it does not answer itself goes on to the default
// procedure. The results land in the shared engine record: the client rectangle in screen
// coordinates, the run-state bits and the option bits. Modules are told through optional callbacks
// in their table records. A menu option flips its bit, notifies the modules and then redraws the
// check marks from the same bits.
enum : UINT {
  CMD_ABOUT = 1,
  CMD_EXIT = 2,
  CMD_GOURAUD = 3,
  CMD_LINEAR = 4,
  CMD_PERSPECTIVE = 5,
  CMD_DITHER = 6,
  CMD_SIZE_RESET = 7,
};

void SetAppWindowHook(AppWindowHook hook) { engine_links.app_window_hook = hook; }

// Each registered module's record, in the table's calling order.
#define EACH_MODULE(m) \
  for (int each_ = 0; const ModuleEntry* m = EngineModuleAt(each_); each_++)

// Client coordinates start at 0,0, so the origin is mapped to the screen and the size added to it:
// a 640 by 480 client area at screen position 100,80 gives 100,80,740,560. A null window or a
// failed query leaves the previous rectangle in place.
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
  EACH_MODULE(m) if (m->restore_lost) m->restore_lost();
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
      // Turns the wanted client size into an outer size with frame and menu (the argument 1). Left
      // and top may come back negative, hence the differences below: -8 to 648 makes a width of
      // 656.
      window_driver->AdjustWindowRectEx(&r, EngineWindowStyle(), 1, WS_EX_APPWINDOW);
      window_driver->SetWindowPos(window, 0, 0, r.right - r.left, r.bottom - r.top,
                                  SWP_NOZORDER | SWP_NOMOVE);
      return;
    }
    default:
      return;
  }
  // Only the four option commands get here, each with its own bit, so the exclusive-or switches
  // that option on or off.
  engine.options ^= bit;
  EACH_MODULE(m) if (m->apply_render_states) m->apply_render_states();
  UpdateEngineMenuChecks();
}

LRESULT EngineWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  AppWindowHook hook = engine_links.app_window_hook;
  // Zero from the hook ends the processing here, even for WM_DESTROY; any other value lets the
  // engine handle the message too.
  if (hook && hook(window, message, wparam, lparam) == 0) return 0;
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
        EACH_MODULE(m) if (m->acquire_input) m->acquire_input(0);
      } else if (engine.run_state == 0) {
        // Reached only with no run-state bit set; a minimised window gets its surfaces back in
        // WM_SIZE instead.
        RestoreSurfaces();
        EACH_MODULE(m) if (m->restore_palette) m->restore_palette();
        EACH_MODULE(m) if (m->acquire_input) m->acquire_input(1);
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
        // GDI draws the menu, so its surface must be the visible one before the bar and frame are
        // redrawn.
        EACH_MODULE(m) if (m->flip_to_gdi) m->flip_to_gdi();
        window_driver->DrawMenuBar(window);
        window_driver->RedrawWindow(window, RDW_FRAME);
      }
      break;
    case WM_EXITMENULOOP:
      ResetFrameClock();
      break;
    case MM_MCINOTIFY:
      EACH_MODULE(m) if (m->mci_notify) m->mci_notify(wparam, lparam);
      return 0;
    case MM_MOM_DONE:
      EACH_MODULE(m) if (m->play_song) m->play_song((int)wparam, (int)lparam);
      return 0;
    default:
      break;
  }
  return window_driver->DefWindowProc(window, message, wparam, lparam);
}
