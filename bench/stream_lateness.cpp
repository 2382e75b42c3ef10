// Real-time lateness of the stream driver: the dense song converted into stream buffers and
// played by the real stream thread (its own clock, absolute deadlines) into a recording device;
// each message's arrival is compared with the time its record was due (the stream's start plus
// the record's tick, which is the song's tick + 1, at 960 ticks a second).
//
//   stream_lateness [SECONDS]     (default 60)
//
// Prints the p50, p99 and max lateness in milliseconds.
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
#include "engine/midi/stream_driver.h"
#include "engine/platform/clock.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/platform.h"

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 1) return 2;
  PlatformUseHeadless();  // the recording device
  PlayerRegisterModules();
  clock_driver = &clock_posix;
  midi_stream_driver = &midi_stream_thread;  // the real stream thread
  MidiResetState();
  engine.options = 0;  // the stream driver
  midi.midi_device_id = -1;

  const DenseSong song = MakeDenseSong(seconds);
  if (!MidiLoadImage(song.image.data(), (uint32_t)song.image.size()) || !MidiInit() ||
      !midi.midi_handle.load()) {
    fprintf(stderr, "stream_lateness: cannot set up\n");
    return 1;
  }
  lateness_arrivals.reserve(song.ticks.size() + 4096);
  MidiOutSetMonitor(LatenessOnMessage, nullptr);
  const uint64_t before_us = clock_posix.MonotonicUs();
  MidiPlay(0, 0);
  // The stream's clock starts in midiStreamRestart, the last step of the play.
  const uint64_t start_us = clock_posix.MonotonicUs();
  while (midi.midi_state.load() != MIDI_STOP)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();

  if (!LatenessAllArrived("stream_lateness", song.ticks.size())) return 1;
  std::vector<double> lateness_ms;
  for (size_t i = 0; i < song.ticks.size(); i++) {
    const double due_us = (double)start_us + (song.ticks[i] + 1) * 1e6 / song.ticks_per_second;
    lateness_ms.push_back(((double)lateness_arrivals[i] - due_us) / 1000.0);
  }
  printf("stream driver lateness, %d s dense song, %zu messages, real-time priority %s\n",
         seconds, lateness_ms.size(), LatenessRealTimeAllowed() ? "granted" : "refused");
  printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  min %.3f ms  (play primed in %.3f ms)\n",
         LatenessPercentile(lateness_ms, 0.5), LatenessPercentile(lateness_ms, 0.99),
         LatenessPercentile(lateness_ms, 1.0), LatenessPercentile(lateness_ms, 0.0),
         (double)(start_us - before_us) / 1000.0);
  return 0;
}
