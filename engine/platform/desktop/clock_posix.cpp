// The real clocks: CLOCK_MONOTONIC for the millisecond and microsecond clocks, the calendar
// for the random seed.
#include <ctime>

#include "engine/platform/clock.h"

static uint64_t RealMonotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

static DWORD RealTimeGetTime() { return (DWORD)(RealMonotonicUs() / 1000u); }

static int64_t RealCalendarTime() { return (int64_t)time(nullptr); }

static void RealSleepUntilUs(uint64_t deadline_us) {
  timespec ts;
  ts.tv_sec = (time_t)(deadline_us / 1000000u);
  ts.tv_nsec = (long)(deadline_us % 1000000u) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

const ClockDriver clock_posix = {"real", RealTimeGetTime, RealTimeGetTime, RealCalendarTime,
                                RealMonotonicUs, RealSleepUntilUs};

