// The real periodic timer: one thread per timer, sleeping to absolute deadlines on the monotonic
// clock (start + k × period), so a late wake-up never shifts the later ones. The thread asks for
// real-time scheduling and a 1 µs timer slack where the system allows it; otherwise it runs at
// normal priority.
#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/platform/mmtimer.h"

namespace {
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

struct RealTimer {
  UINT id;
  std::chrono::microseconds period;
  bool periodic;
  TimerCallback callback;
  uintptr_t user;
  std::mutex lock;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

struct Table {
  std::mutex lock;
  std::map<UINT, std::shared_ptr<RealTimer>> timers;
  UINT next_id = 1;
};
Table& Timers() {
  static Table* table = new Table;  // never destroyed: timer threads may outlive main
  return *table;
}

void RaisePriority() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  sched_param param{};
  param.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the right
}

void Run(std::shared_ptr<RealTimer> t) {
  RaisePriority();
  Clock::time_point next = Clock::now() + t->period;
  std::unique_lock<std::mutex> l(t->lock);
  while (!t->stop) {
    if (t->wake.wait_until(l, next, [&] { return t->stop; })) break;
    l.unlock();
    t->callback(t->id, 0, t->user, 0, 0);
    l.lock();
    if (!t->periodic) break;
    next += t->period;
    // After a stall of more than a period, go on from now instead of firing a burst.
    const Clock::time_point now = Clock::now();
    if (next + t->period < now) next = now + t->period;
  }
}

UINT RealSetEvent(UINT delay_ms, UINT resolution_ms, TimerCallback callback, uintptr_t user,
                  UINT flags) {
  if (!callback) return 0;
  auto t = std::make_shared<RealTimer>();
  t->period = std::chrono::milliseconds(delay_ms ? delay_ms : 1);
  t->periodic = (flags & TIME_PERIODIC) != 0;
  t->callback = callback;
  t->user = user;
  Table& table = Timers();
  std::lock_guard<std::mutex> g(table.lock);
  t->id = table.next_id++;
  if (table.next_id == 0) table.next_id = 1;
  try {
    t->thread = std::thread(Run, t);
  } catch (...) {
    return 0;
  }
  table.timers[t->id] = t;
  return t->id;
}

UINT RealKillEvent(UINT id) {
  std::shared_ptr<RealTimer> t;
  {
    Table& table = Timers();
    std::lock_guard<std::mutex> g(table.lock);
    auto it = table.timers.find(id);
    if (it == table.timers.end()) return TIMERR_NOCANDO;
    t = it->second;
    table.timers.erase(it);
  }
  {
    std::lock_guard<std::mutex> l(t->lock);
    t->stop = true;
  }
  t->wake.notify_all();
  if (t->thread.get_id() == std::this_thread::get_id()) {
    t->thread.detach();  // killed from its own routine: the thread ends after it returns
  } else if (t->thread.joinable()) {
    t->thread.join();    // waits for a running call of the routine
  }
  return TIMERR_NOERROR;
}
}  // namespace

const MmTimerDriver mmtimer_thread = {"real", RealSetEvent, RealKillEvent};
