// Runs the window service's queue for the GTK window tests.
#pragma once
#include <chrono>

#include "engine/platform/window.h"

constexpr int PUMP_DEADLINE_MS = 20000;

// Runs the window system and the queue (through the accelerators when given) until cond holds
// or the deadline passes; its last answer.
template <class Cond>
bool PumpUntil(Cond cond, HACCEL accelerators = nullptr, int deadline_ms = PUMP_DEADLINE_MS) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  MSG msg;
  while (true) {
    while (window_driver->PeekMessage(&msg))
      if (!accelerators || !window_driver->TranslateAccelerator(msg.hwnd, accelerators, &msg))
        window_driver->DispatchMessage(&msg);
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    window_driver->WaitMessage(5);
  }
}
