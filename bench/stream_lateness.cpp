// Real-time lateness of the stream driver: the dense song converted into stream buffers and
// played by the real stream thread (its own clock, absolute deadlines) into a recording device;
// each message's arrival is compared with the time its record was due (the stream's start plus
// the record's tick, which is the song's tick + 1, at 960 ticks a second).
//
//   stream_lateness [SECONDS]     (default 60)
//
// Prints the p50, p99 and max lateness in milliseconds.
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "dense_song.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/stream_driver.h"
#include "engine/platform/clock.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/platform.h"

namespace {
std::vector<uint64_t> arrivals;  // µs on the monotonic clock, in order

void OnMessage(const uint8_t*, int, void*) { arrivals.push_back(clock_real.MonotonicUs()); }

bool RealTimeAllowed() {
  bool allowed = false;
  std::thread probe([&] {
    sched_param p{};
    p.sched_priority = 10;
    allowed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
  });
  probe.join();
  return allowed;
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, (size_t)(q * (double)(v.size() - 1) + 0.5));
  return v[i];
}
}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 1) return 2;
  PlatformUse(PLAT_HEADLESS);  // the recording device
  clock_driver = &clock_real;
  midi_stream_driver = &midi_stream_gtk;  // the real stream thread
  MidiResetState();
  engine.options = 0;  // the stream driver
  midi_device_id = -1;

  const DenseSong song = MakeDenseSong(seconds);
  if (!MidiLoadImage(song.image.data(), (uint32_t)song.image.size()) || !MidiInit() ||
      !midi_handle.load()) {
    fprintf(stderr, "stream_lateness: cannot set up\n");
    return 1;
  }
  arrivals.reserve(song.ticks.size() + 4096);
  MidiOutSetMonitor(OnMessage, nullptr);
  const uint64_t before_us = clock_real.MonotonicUs();
  MidiPlay(0, 0);
  // The stream's clock starts in midiStreamRestart, the last step of the play.
  const uint64_t start_us = clock_real.MonotonicUs();
  while (midi_state.load() != MIDI_STOP)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();

  if (arrivals.size() < song.ticks.size()) {
    fprintf(stderr, "stream_lateness: %zu of %zu messages arrived\n", arrivals.size(),
            song.ticks.size());
    return 1;
  }
  std::vector<double> lateness_ms;
  for (size_t i = 0; i < song.ticks.size(); i++) {
    const double due_us = (double)start_us + (song.ticks[i] + 1) * 1e6 / song.ticks_per_second;
    lateness_ms.push_back(((double)arrivals[i] - due_us) / 1000.0);
  }
  printf("stream driver lateness, %d s dense song, %zu messages, real-time priority %s\n",
         seconds, lateness_ms.size(), RealTimeAllowed() ? "granted" : "refused");
  printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  min %.3f ms  (play primed in %.3f ms)\n",
         Percentile(lateness_ms, 0.5), Percentile(lateness_ms, 0.99), Percentile(lateness_ms, 1.0),
         Percentile(lateness_ms, 0.0), (double)(start_us - before_us) / 1000.0);
  return 0;
}
