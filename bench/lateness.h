// What the real-time lateness benchmarks share: the arrival time of each message the recording
// device received, whether real-time priority is granted, and percentiles of the lateness.
#pragma once
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/platform/clock.h"

inline std::vector<uint64_t> lateness_arrivals;  // µs on the monotonic clock, in order

// The recording device's monitor: notes when each message arrived.
inline void LatenessOnMessage(const uint8_t*, int, void*) {
  lateness_arrivals.push_back(clock_posix.MonotonicUs());
}

// Whether every one of `expected` messages arrived; says on stderr how many did when not.
inline bool LatenessAllArrived(const char* tool, size_t expected) {
  if (lateness_arrivals.size() >= expected) return true;
  fprintf(stderr, "%s: %zu of %zu messages arrived\n", tool, lateness_arrivals.size(), expected);
  return false;
}

// Whether this process may run threads at real-time priority (the playback threads ask for it).
inline bool LatenessRealTimeAllowed() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param p{};
    p.sched_priority = 10;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  });
  probe.join();
  return allowed;
}

inline double LatenessPercentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5));
  return v[i];
}
