// The main loop and frame pacing on the multimedia millisecond clock.
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"
#include "engine/platform/posted_reports.h"
#include "engine/platform/window.h"

void ResetFrameClock() {
  DWORD now = TimeGetTime();
  engine.frame_count = 0;
  engine.fps_base_time = now;
  engine.next_frame_time = now;
}

int PaceFrame(int period, int late_code) {
  if (period == 0) return 1;
  DWORD now = TimeGetTime();
  if ((int32_t)(now - engine.next_frame_time) < 0) return 0;
  engine.next_frame_time += (DWORD)period;
  if ((int32_t)(now - engine.next_frame_time) < 0) return 1;
  engine.next_frame_time += (DWORD)period;
  return late_code;
}

// Milliseconds until the next frame is due (0 when due now).
static DWORD TimeToNextFrame() {
  int32_t d = (int32_t)(engine.next_frame_time - TimeGetTime());
  return d > 0 ? (DWORD)d : 0;
}

// What the platform's threads left to report (a recording that stopped) is shown by the UI
// thread, as every other message.
static void ShowPostedReports() {
  char text[512];
  while (PlatTakeReport(text, sizeof text)) ShowMessage("%s", text);
}

int RunMainLoop(MSG* msg, int frame_period, HACCEL accelerators) {
  int late_code = frame_period < 0 ? 1 : 2;
  int period = frame_period < 0 ? -frame_period : frame_period;
  while (!(engine.run_state & RUN_QUIT)) {
    if (window_driver->PeekMessage(msg)) {
      if (msg->message == WM_QUIT) {
        RequestQuit();
        window_driver->PostQuitMessage(0);
        return 0;
      }
      if (!window_driver->TranslateAccelerator(msg->hwnd, accelerators, msg))
        window_driver->DispatchMessage(msg);
      continue;
    }
    ShowPostedReports();
    int due = PaceFrame(period, late_code);
    if (due == 1) {
      if (engine.run_state == 0) {
        for (int i = 0; const ModuleEntry* m = EngineModuleAt(i); i++)
          if (m->render_frame) m->render_frame();
        return 1;
      }
      // Not rendering (pending start-up, minimised): wait for the window instead of spinning.
      window_driver->WaitMessage((DWORD)(period > 0 ? period : 1));
      continue;
    }
    if (due == 2) return 1;
    // Not due yet: sleep in the window system until a message arrives or the frame is due,
    // instead of polling a whole core away.
    window_driver->WaitMessage(TimeToNextFrame());
  }
  // Ended by the quit bit (Exit, a failure): the record would still hold the last dispatched
  // message, whose wParam is no exit code (for Exit it is the command id 2). End as a WM_QUIT
  // with code 0 does.
  msg->message = WM_QUIT;
  msg->wParam = 0;
  return 0;
}
