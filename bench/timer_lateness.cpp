// Real-time lateness of the timer driver: the dense song played through the real periodic
// timer thread and the real millisecond clock into a recording device; each message's arrival
// is compared with the time it was due, counted from the play's clock start (base_time_us):
//  - due: when the sequencer's own count makes its tick due, t + 1 ticks after the start (a tick
//    plays once the tick count due exceeds it);
//  - nominal: when its tick begins, t ticks after the start (one tick, about 1 ms here, earlier).
//
//   timer_lateness [SECONDS]     (default 60)
//
// Prints the p50, p99 and max lateness in milliseconds for both.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/player.h"
#include "dense_song.h"
#include "lateness.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/clock.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 1) return 2;
  PlatformUseHeadless();  // the recording device
  PlayerRegisterModules();
  clock_driver = &clock_posix;
  mmtimer_driver = &mmtimer_thread;
  MidiResetState();
  engine.options = OPT_MIDI_TIMER;
  midi.midi_device_id = -1;

  const DenseSong song = MakeDenseSong(seconds);
  if (!MidiLoadImage(song.image.data(), (uint32_t)song.image.size()) || !MidiInit()) {
    fprintf(stderr, "timer_lateness: cannot set up\n");
    return 1;
  }
  lateness_arrivals.reserve(song.ticks.size());
  MidiOutSetMonitor(LatenessOnMessage, nullptr);
  MidiPlay(0, 0);
  const uint64_t start_us = timer.base_time_us.load();  // the play's clock start
  while (midi.midi_state.load() != MIDI_STOP)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();

  if (!LatenessAllArrived("timer_lateness", song.ticks.size())) return 1;
  std::vector<double> due_ms, nominal_ms;
  for (size_t i = 0; i < song.ticks.size(); i++) {
    const double tick_us = 1e6 / song.ticks_per_second;
    const double nominal_us = (double)start_us + song.ticks[i] * tick_us;
    nominal_ms.push_back(((double)lateness_arrivals[i] - nominal_us) / 1000.0);
    due_ms.push_back(((double)lateness_arrivals[i] - nominal_us - tick_us) / 1000.0);
  }
  printf("timer driver lateness, %d s dense song, %zu messages, %u ticks/s, real-time priority %s\n",
         seconds, due_ms.size(), song.ticks_per_second,
         LatenessRealTimeAllowed() ? "granted" : "refused");
  const std::vector<double>* sets[] = {&due_ms, &nominal_ms};
  const char* names[] = {"due    ", "nominal"};
  for (int k = 0; k < 2; k++)
    printf("  against %s p50 %.3f ms  p99 %.3f ms  max %.3f ms  min %.3f ms\n", names[k],
           LatenessPercentile(*sets[k], 0.5), LatenessPercentile(*sets[k], 0.99),
           LatenessPercentile(*sets[k], 1.0), LatenessPercentile(*sets[k], 0.0));
  return 0;
}
