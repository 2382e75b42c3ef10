// Clock service: the multimedia millisecond clock (timeGetTime, wrapping at 32 bits), the tick
// count, calendar time, and a monotonic microsecond clock for the playback threads. The headless
// binding runs all of them on one virtual clock that tests advance by hand.
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

struct ClockDriver {
  const char* name;
  DWORD (*TimeGetTime)();      // milliseconds, wraps at 2^32
  DWORD (*GetTickCount)();     // milliseconds since some start, wraps at 2^32
  int64_t (*CalendarTime)();   // seconds since 1970
  uint64_t (*MonotonicUs)();   // microseconds, never wraps
  // Sleeps until MonotonicUs() reaches deadline_us (the virtual clock returns at once).
  void (*SleepUntilUs)(uint64_t deadline_us);
};

extern const ClockDriver* clock_driver;
extern const ClockDriver clock_headless;
extern const ClockDriver clock_posix;

inline DWORD TimeGetTime() { return clock_driver->TimeGetTime(); }
