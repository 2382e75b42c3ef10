// Headless periodic timers on the virtual clock: a timer of delay d set at virtual time t fires
// at t + d, t + 2d, ... on the thread that advances the clock (HlAdvanceMs), each at its exact
// virtual time. After a jump of the clock (HlSetTimeMs, HlJumpToUs) it fires once, late, like a
// real timer whose thread was held up, and then keeps to its period (HlTimerNextUs tells when).
#include <atomic>
#include <mutex>
#include <thread>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/mmtimer_control.h"
#include "engine/platform/mmtimer.h"

namespace {
enum { HL_TIMER_SLOTS = 16 };

struct HlTimer {
  std::atomic<bool> active{false};
  std::atomic<bool> running{false};  // its routine is being called
  UINT id = 0;
  uint64_t period_us = 0;
  uint64_t next_us = 0;
  bool periodic = false;
  TimerCallback callback = nullptr;
  uintptr_t user = 0;
  int listener = -1;
};

std::mutex timers_lock;
HlTimer timers[HL_TIMER_SLOTS];
UINT next_id = 1;
thread_local bool in_callback = false;

// Called after every clock step; fires the timer for each period that has come due.
void OnClock(uint64_t now_us, void* context) {
  HlTimer* t = (HlTimer*)context;
  for (;;) {
    TimerCallback callback;
    uintptr_t user;
    UINT id;
    {
      std::lock_guard<std::mutex> g(timers_lock);
      if (!t->active || now_us < t->next_us) return;
      if (t->periodic) {
        // A clock that jumped over several periods fires once, then keeps to the period grid.
        t->next_us += t->period_us;
        if (t->next_us <= now_us)
          t->next_us += (now_us - t->next_us) / t->period_us * t->period_us + t->period_us;
      } else {
        t->active = false;
      }
      callback = t->callback;
      user = t->user;
      id = t->id;
      t->running = true;
    }
    in_callback = true;
    callback(id, 0, user, 0, 0);
    in_callback = false;
    t->running = false;
  }
}

UINT HlSetEvent(UINT delay_ms, UINT resolution_ms, TimerCallback callback, uintptr_t user,
                UINT flags) {
  HlRecord("timeSetEvent %u", delay_ms);
  int64_t r;
  if (HlShouldFail("timeSetEvent", &r) || !callback) return 0;
  std::lock_guard<std::mutex> g(timers_lock);
  for (HlTimer& t : timers) {
    if (t.active || t.running) continue;
    if (t.listener >= 0) HlRemoveClockListener(t.listener);
    t.id = next_id++;
    if (next_id == 0) next_id = 1;
    t.period_us = (uint64_t)(delay_ms ? delay_ms : 1) * 1000u;
    t.next_us = HlNowUs() + t.period_us;
    t.periodic = (flags & TIME_PERIODIC) != 0;
    t.callback = callback;
    t.user = user;
    t.active = true;
    t.listener = HlAddClockListener(OnClock, &t);
    return t.id;
  }
  return 0;
}

UINT HlKillEvent(UINT id) {
  HlRecord("timeKillEvent");
  HlTimer* found = nullptr;
  {
    std::lock_guard<std::mutex> g(timers_lock);
    for (HlTimer& t : timers) {
      if (t.id == id && t.active) {
        t.active = false;
        HlRemoveClockListener(t.listener);
        t.listener = -1;
        found = &t;
        break;
      }
    }
  }
  if (!found) return TIMERR_NOCANDO;
  // A kill from another thread waits for a running call to return; one from inside a timer's
  // routine does not.
  if (!in_callback)
    while (found->running) std::this_thread::yield();
  return TIMERR_NOERROR;
}
}  // namespace

uint64_t HlTimerNextUs() {
  std::lock_guard<std::mutex> g(timers_lock);
  uint64_t next = UINT64_MAX;
  for (const HlTimer& t : timers)
    if (t.active && t.next_us < next) next = t.next_us;
  return next;
}

const MmTimerDriver mmtimer_headless = {"headless", HlSetEvent, HlKillEvent};
