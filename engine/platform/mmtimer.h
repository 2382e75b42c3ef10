// Periodic multimedia timer service. A timer calls its routine every `delay_ms` on a thread of
// its own (real binding, deadlines counted from the start on the monotonic clock so lateness
// never accumulates) or on the thread that advances the virtual clock (headless binding).
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

typedef void (*TimerCallback)(UINT timer_id, UINT message, uintptr_t user, uintptr_t param1,
                              uintptr_t param2);

enum : UINT { TIME_ONESHOT = 0x0, TIME_PERIODIC = 0x1 };

struct MmTimerDriver {
  const char* name;
  // Returns the timer's id (never 0), or 0 when no timer can be made.
  UINT (*SetEvent)(UINT delay_ms, UINT resolution_ms, TimerCallback callback, uintptr_t user,
                   UINT flags);
  // Stops the timer. From any other thread it returns only after a running call of the routine
  // has returned; from the timer's own routine it only stops further calls. 0 on success,
  // 97 (TIMERR_NOCANDO) for an unknown id.
  UINT (*KillEvent)(UINT timer_id);
};

enum : UINT { TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97 };

extern const MmTimerDriver* mmtimer_driver;
extern const MmTimerDriver mmtimer_headless;
extern const MmTimerDriver mmtimer_thread;

inline UINT TimeSetEvent(UINT delay_ms, UINT resolution_ms, TimerCallback callback,
                         uintptr_t user, UINT flags) {
  return mmtimer_driver->SetEvent(delay_ms, resolution_ms, callback, user, flags);
}
inline UINT TimeKillEvent(UINT timer_id) { return mmtimer_driver->KillEvent(timer_id); }
