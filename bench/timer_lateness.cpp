// Lateness of the timer driver, in two measures:
//
// 1. Against the song's exact tempo map: a long song whose tempo changes every two or three
//    beats to tempos that are no whole number of beats per minute, played on the virtual clock
//    (exact 6 ms firings, fast) and on the real timer thread. Each message's arrival is compared
//    with the exact time of its tick, worked out from the tempo events in microseconds per
//    quarter note from the song's start; printed: the worst and the final difference. A driver
//    that keeps to the tempo map sends every event within one 6 ms period after its time, with
//    no build-up towards the end.
// 2. Real-time jitter on the dense song (one tempo): each message's arrival through the real
//    periodic timer thread against the time of its tick from the play's start.
//
//   timer_lateness [SECONDS] [TEMPO_SONG_MINUTES]     (defaults 60 and 10)
//
// SECONDS is the length of the real-thread runs (the tempo song is cut to it there); the
// virtual-clock run plays the whole tempo song.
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
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/platform.h"

namespace {

// A tempo-changing song: track 0 the tempo map, track 1 a note every eighth (on and off).
struct TempoSong {
  smf::Bytes image;
  std::vector<double> due_us;  // exact time of each channel message from the song's start
};

TempoSong MakeTempoSong(double seconds) {
  const int division = 480;
  // Tempos that are no whole number of beats per minute (85.7, 130.0..., 95.0...) and slow
  // and fast ones, changed every two or three beats.
  const uint32_t tempos[] = {700000, 461538, 631579, 517241, 384615, 600001, 545454, 468750};
  struct Change {
    uint32_t tick, tempo;
  };
  std::vector<Change> changes;
  smf::Track map, notes;
  double time_us = 0;
  uint32_t tick = 0, last_tick = 0;
  for (int i = 0; time_us < seconds * 1e6; i++) {
    const uint32_t tempo = tempos[i % 8];
    map.Tempo(tick - last_tick, tempo);
    changes.push_back({tick, tempo});
    last_tick = tick;
    const uint32_t beats = 2 + (uint32_t)(i % 2);
    time_us += (double)beats * tempo;
    tick += beats * (uint32_t)division;
  }
  map.End(tick - last_tick);
  TempoSong song;
  // The exact time of a tick: through every tempo segment before it.
  auto exact = [&](uint32_t t) {
    double us = 0;
    for (size_t k = 0; k < changes.size(); k++) {
      const uint32_t from = changes[k].tick;
      const uint32_t to = k + 1 < changes.size() ? changes[k + 1].tick : UINT32_MAX;
      if (t <= from) break;
      us += (double)((t < to ? t : to) - from) * changes[k].tempo / division;
    }
    return us;
  };
  uint32_t at = 0;
  for (uint32_t t = 0; t + 60 < tick; t += 60) {
    const int note = 48 + (int)(t / 60 % 24);
    notes.NoteOn(t - at, t / 60 % 4, note, 90);
    song.due_us.push_back(exact(t));
    notes.NoteOff(30, t / 60 % 4, note);
    song.due_us.push_back(exact(t + 30));
    at = t + 30;
  }
  notes.End(tick - at);
  song.image = smf::File(1, (int16_t)division, {map, notes});
  return song;
}

std::vector<uint64_t> arrivals;  // µs on the clock in use
void OnMessage(const uint8_t*, int, void*) { arrivals.push_back(clock_driver->MonotonicUs()); }

void SetUpModule() {
  MidiResetState();
  engine.options = OPT_MIDI_TIMER;
  midi.midi_device_id = -1;
}

// Plays song 0 to its end; `advance` moves the clock while it plays (the virtual clock) or
// waits (real time). *start_us: the clock time of the song's start. False when it cannot start.
bool PlayToEnd(const smf::Bytes& image, size_t expected, void (*advance)(), uint64_t* start_us) {
  MidiFreeSongs(0);
  if (!MidiLoadImage(image.data(), (uint32_t)image.size()) || !MidiInit()) {
    fprintf(stderr, "timer_lateness: cannot set up\n");
    return false;
  }
  arrivals.clear();
  arrivals.reserve(expected + 64);
  MidiOutSetMonitor(OnMessage, nullptr);
  MidiPlay(0, 0);
  *start_us = timer.base_time_us.load();  // the song's time 0
  while (midi.midi_state.load() != MIDI_STOP) advance();
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();
  return true;
}

void AdvanceVirtual() { HlAdvanceMs(TIMER_PERIOD_MS); }
void WaitReal() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// Worst and final difference of the arrivals against the exact times.
bool ReportAgainstTempoMap(const char* run, const TempoSong& song, uint64_t start_us) {
  if (arrivals.size() < song.due_us.size()) {
    fprintf(stderr, "timer_lateness: %s: %zu of %zu messages arrived\n", run, arrivals.size(),
            song.due_us.size());
    return false;
  }
  double worst = -1e18, earliest = 1e18;
  std::vector<double> late_ms;
  for (size_t i = 0; i < song.due_us.size(); i++) {
    const double d = ((double)arrivals[i] - (double)start_us - song.due_us[i]) / 1000.0;
    late_ms.push_back(d);
    if (d > worst) worst = d;
    if (d < earliest) earliest = d;
  }
  printf("  %-13s %6zu messages over %7.1f s: worst %+9.3f ms  final %+9.3f ms  earliest "
         "%+8.3f ms  p50 %+7.3f ms\n",
         run, song.due_us.size(), song.due_us.back() / 1e6, worst, late_ms.back(), earliest,
         LatenessPercentile(late_ms, 0.5));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  const int minutes = argc > 2 ? atoi(argv[2]) : 10;
  if (seconds < 1 || minutes < 1) return 2;
  PlatformUseHeadless();  // the recording device
  PlayerRegisterModules();

  // 1. The tempo map: on the virtual clock, then on the real timer thread.
  const TempoSong whole = MakeTempoSong(minutes * 60.0);
  const TempoSong cut = MakeTempoSong(seconds);
  printf("timer driver against the exact tempo map (division 480, tempo change every 2-3 beats)\n");
  HlReset();
  SetUpModule();
  uint64_t start = 0;
  if (!PlayToEnd(whole.image, whole.due_us.size(), AdvanceVirtual, &start) ||
      !ReportAgainstTempoMap("virtual clock", whole, start))
    return 1;
  clock_driver = &clock_posix;
  mmtimer_driver = &mmtimer_thread;
  SetUpModule();
  if (!PlayToEnd(cut.image, cut.due_us.size(), WaitReal, &start) ||
      !ReportAgainstTempoMap("timer thread", cut, start))
    return 1;

  // 2. The dense song on the real timer thread.
  SetUpModule();
  const DenseSong song = MakeDenseSong(seconds);
  if (!PlayToEnd(song.image, song.ticks.size(), WaitReal, &start)) return 1;
  if (arrivals.size() < song.ticks.size()) {
    fprintf(stderr, "timer_lateness: %zu of %zu messages arrived\n", arrivals.size(),
            song.ticks.size());
    return 1;
  }
  std::vector<double> late_ms;
  for (size_t i = 0; i < song.ticks.size(); i++)
    late_ms.push_back(((double)arrivals[i] - (double)start - song.ticks[i] * 1e6 / song.ticks_per_second) /
                      1000.0);
  printf("timer thread on the dense song, %d s, %zu messages, %u ticks/s, real-time priority %s\n",
         seconds, late_ms.size(), song.ticks_per_second,
         LatenessRealTimeAllowed() ? "granted" : "refused");
  printf("  against the tick's time: p50 %.3f ms  p99 %.3f ms  max %.3f ms  min %.3f ms  final "
         "%.3f ms\n",
         LatenessPercentile(late_ms, 0.5), LatenessPercentile(late_ms, 0.99),
         LatenessPercentile(late_ms, 1.0), LatenessPercentile(late_ms, 0.0), late_ms.back());
  return 0;
}
