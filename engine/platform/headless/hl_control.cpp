// The headless binding's shared machinery: the virtual clock with its listeners, the call record
// and failure injection.
#include "engine/platform/headless/hl_control.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/platform/clock.h"

namespace {

// Keeps the one state that the headless services share: a clock that moves only when told to, the
// lines they record and the failures that tests arm. Advancing the clock calls the listeners on
// the advancing thread with the state lock free, so they may record calls or change the listener
// list. Recording a call and asking whether it should fail are separate steps, and each takes the
// lock for itself. HlReset empties the state first and then runs the routines that services
// registered.
struct Listener {
  int handle;
  HlClockListener routine;
  void* context;
};

struct Failure {
  int64_t result;
  int times;
};

struct HlState {
  std::mutex lock;                  // record, failures, listener list
  std::recursive_mutex advance;     // one advancing thread at a time; listeners may re-enter
  std::atomic<uint64_t> now_us{0};
  std::vector<Listener> listeners;
  // HlReset leaves this alone, so a handle from before a reset does not match a listener added
  // after it.
  int next_handle = 1;
  std::vector<std::string> record;
  std::map<std::string, Failure> failures;
  std::vector<void (*)()> reset_hooks;
  std::atomic<int> wait_advances{1};
};

// Built on first use, because services register reset routines from static constructors, which may
// run before this file's own statics are set up.
HlState& St() {
  static HlState state;
  return state;
}

}  // namespace

void HlAddResetHook(void (*reset)()) {
  std::lock_guard<std::mutex> g(St().lock);
  for (auto r : St().reset_hooks)
    if (r == reset) return;
  St().reset_hooks.push_back(reset);
}

void HlReset() {
  std::vector<void (*)()> hooks;
  {
    std::lock_guard<std::mutex> g(St().lock);
    St().record.clear();
    St().failures.clear();
    St().listeners.clear();
    // Copied so that the routines run with the lock free; one that called HlRecord under it would
    // deadlock.
    hooks = St().reset_hooks;
  }
  St().now_us = 0;
  St().wait_advances = 1;
  for (auto r : hooks) r();
}

uint64_t HlNowUs() { return St().now_us.load(); }

void HlSetTimeMs(uint64_t ms) { St().now_us = ms * 1000u; }

// Calls every listener with the time now (the advancing thread holds St().advance).
static void CallListeners(uint64_t now) {
  std::vector<Listener> copy;
  {
    std::lock_guard<std::mutex> g(St().lock);
    // Listeners added or removed during the calls below change the list, not this copy, and count
    // from the next step.
    copy = St().listeners;
  }
  for (const Listener& l : copy) l.routine(now, l.context);
}

void HlAdvanceUs(uint64_t us) {
  std::lock_guard<std::recursive_mutex> a(St().advance);
  while (us > 0) {
    // 2500 us goes as 1000, 1000 and 500, with the listeners called after each.
    uint64_t step = us < 1000 ? us : 1000;
    us -= step;
    CallListeners(St().now_us.fetch_add(step) + step);
  }
}

void HlJumpToUs(uint64_t us) {
  std::lock_guard<std::recursive_mutex> a(St().advance);
  if (us <= St().now_us.load()) return;
  St().now_us = us;
  CallListeners(us);
}

void HlAdvanceMs(uint64_t ms) { HlAdvanceUs(ms * 1000u); }

int HlAddClockListener(HlClockListener listener, void* context) {
  std::lock_guard<std::mutex> g(St().lock);
  int h = St().next_handle++;
  St().listeners.push_back({h, listener, context});
  return h;
}

void HlRemoveClockListener(int handle) {
  std::lock_guard<std::mutex> g(St().lock);
  auto& v = St().listeners;
  for (size_t i = 0; i < v.size(); i++)
    if (v[i].handle == handle) {
      v.erase(v.begin() + (long)i);
      return;
    }
}

void HlSetWaitAdvancesClock(int on) { St().wait_advances = on; }
int HlWaitAdvancesClock() { return St().wait_advances; }

void HlRecord(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  // Longer lines are cut to 511 characters.
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(St().lock);
  St().record.emplace_back(line);
}

std::vector<std::string> HlRecordLines() {
  std::lock_guard<std::mutex> g(St().lock);
  return St().record;
}

void HlClearRecord() {
  std::lock_guard<std::mutex> g(St().lock);
  St().record.clear();
}

int HlCountRecord(const char* prefix) {
  std::lock_guard<std::mutex> g(St().lock);
  size_t n = strlen(prefix);
  int count = 0;
  for (const auto& l : St().record)
    if (l.compare(0, n, prefix) == 0) count++;
  return count;
}

void HlFail(const char* call, int64_t result, int times) {
  std::lock_guard<std::mutex> g(St().lock);
  St().failures[call] = {result, times};
}

void HlClearFailures() {
  std::lock_guard<std::mutex> g(St().lock);
  St().failures.clear();
}

int HlShouldFail(const char* call, int64_t* result) {
  std::lock_guard<std::mutex> g(St().lock);
  auto it = St().failures.find(call);
  if (it == St().failures.end() || it->second.times == 0) return 0;
  if (result) *result = it->second.result;
  // A count of 2 fails two calls and then stays at 0, which the test above takes as no failure. A
  // negative count is not lowered, so it lasts until cleared or replaced.
  if (it->second.times > 0) it->second.times--;
  return 1;
}

// The virtual clocks.
static DWORD HlTimeGetTime() { return (DWORD)(HlNowUs() / 1000u); }
static int64_t HlCalendarTime() { return 1700000000 + (int64_t)(HlNowUs() / 1000000u); }
// Returns at once and leaves the clock where it is.
static void HlSleepUntilUs(uint64_t) {}

const ClockDriver clock_headless = {"headless", HlTimeGetTime, HlTimeGetTime, HlCalendarTime,
                                    HlNowUs, HlSleepUntilUs};
