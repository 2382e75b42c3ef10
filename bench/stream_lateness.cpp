// Lateness of the stream driver: a song converted into stream buffers and played by the stream
// device into a recording device; each message's arrival is compared with the time its record
// was due (the stream's start plus the record's tick, which is the song's tick + 1).
//
//   stream_lateness [SECONDS]                (default 60)
//     the dense song at 960 ticks a second on the real stream thread (its own clock, absolute
//     deadlines): the p50, p99 and max lateness in milliseconds.
//   stream_lateness --drift [MINUTES] [--virtual]    (default 25)
//     a long song whose tempo changes every 16 beats, through awkward tempos at division 384,
//     against the exact time of each event on its own tempo map: lateness in the first and the
//     last minute, their difference (the drift), the whole song's spread, and how long after
//     its End of Track's exact time the song was seen stopped. On the real stream thread (it
//     takes the song's length) or, with --virtual, on the headless stream's virtual clock
//     advanced a millisecond at a time (a message then arrives at the first millisecond at or
//     after its time: 0 to 1 ms late).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/platform.h"

namespace {

// The engine on the headless binding (recording device), the stream driver selected.
void SetUpEngine(bool real_thread) {
  PlatformUseHeadless();
  PlayerRegisterModules();
  if (real_thread) {
    clock_driver = &clock_posix;
    midi_stream_driver = &midi_stream_thread;
  }
  MidiResetState();
  engine.options = 0;  // the stream driver
  midi.midi_device_id = -1;
}

int DenseLateness(int seconds) {
  SetUpEngine(true);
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

// A song of `minutes` whose tempo changes every 16 beats, with the exact time of each message
// (µs from the song's tick 0, on its own tempo map) and of its End of Track.
struct TempoSong {
  smf::Bytes image;
  std::vector<double> due_us;
  double end_us = 0;
  int tempo_changes = 0;
};

TempoSong MakeTempoSong(int minutes) {
  const uint32_t kDivision = 384;
  // 120, 130, 92, 180, 140 and 104 beats a minute, none a whole number of µs per tick.
  const uint32_t kTempos[] = {500000, 461538, 652174, 333333, 428571, 577000};
  struct Event {
    uint32_t tick;
    uint8_t bytes[3];
    int length;
  };
  std::vector<Event> events;
  std::vector<std::pair<uint32_t, uint32_t>> tempo_map;  // tick, µs per quarter
  // Time in µs × division: integer sums of ticks × tempo, exact.
  uint64_t scaled = 0;
  uint32_t beat = 0;
  const uint64_t length_scaled = (uint64_t)minutes * 60 * 1000000 * kDivision;
  for (; scaled < length_scaled; beat++) {
    const uint32_t tick = beat * kDivision;
    if (beat % 16 == 0) {
      const uint32_t tempo = kTempos[(beat / 16) % 6];
      tempo_map.push_back({tick, tempo});
      events.push_back({tick, {0, 0, 0}, 0});  // the tempo event's place
    }
    for (int ch = 0; ch < 4; ch++) {
      const uint32_t on = tick + (uint32_t)ch * 29;
      const uint8_t note = (uint8_t)(48 + (beat * 5 + (uint32_t)ch * 7) % 36);
      events.push_back({on, {(uint8_t)(0x90 | ch), note, 90}, 3});
      events.push_back({on + 150, {(uint8_t)(0x80 | ch), note, 64}, 3});
    }
    scaled += (uint64_t)kDivision * tempo_map.back().second;
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  TempoSong song;
  song.tempo_changes = (int)tempo_map.size();
  auto exact_us = [&](uint32_t tick) {
    uint64_t s = 0;
    for (size_t i = 0; i < tempo_map.size() && tempo_map[i].first < tick; i++) {
      const uint32_t until = i + 1 < tempo_map.size() && tempo_map[i + 1].first < tick
                                 ? tempo_map[i + 1].first
                                 : tick;
      s += (uint64_t)(until - tempo_map[i].first) * tempo_map[i].second;
    }
    return (double)s / kDivision;
  };
  smf::Track track;
  uint32_t last = 0;
  size_t next_tempo = 0;
  for (const Event& e : events) {
    if (e.length == 0) {
      track.Tempo(e.tick - last, tempo_map[next_tempo++].second);
    } else {
      smf::Append(&track.data, smf::Vlq(e.tick - last));
      track.data.insert(track.data.end(), e.bytes, e.bytes + e.length);
      song.due_us.push_back(exact_us(e.tick));
    }
    last = e.tick;
  }
  // Room after the last Note Off: the song ends at the beat after it.
  const uint32_t end_tick = (last / kDivision + 1) * kDivision;
  track.End(end_tick - last);
  song.end_us = exact_us(end_tick);
  song.image = smf::File(0, (int16_t)kDivision, {track});
  return song;
}

uint64_t (*arrival_clock)() = nullptr;
uint64_t RealUs() { return clock_posix.MonotonicUs(); }
void OnArrival(const uint8_t*, int, void*) { lateness_arrivals.push_back(arrival_clock()); }

// Percentile q of the lateness of the messages due in [from_us, to_us) after the start.
double Within(const std::vector<double>& due, const std::vector<double>& late, double from_us,
              double to_us, double q) {
  std::vector<double> v;
  for (size_t i = 0; i < due.size(); i++)
    if (due[i] >= from_us && due[i] < to_us) v.push_back(late[i]);
  return v.empty() ? 0 : LatenessPercentile(v, q);
}

int Drift(int minutes, bool virtual_clock) {
  SetUpEngine(!virtual_clock);
  const TempoSong song = MakeTempoSong(minutes);
  if (!MidiLoadImage(song.image.data(), (uint32_t)song.image.size()) || !MidiInit() ||
      !midi.midi_handle.load()) {
    fprintf(stderr, "stream_lateness: cannot set up\n");
    return 1;
  }
  arrival_clock = virtual_clock ? HlNowUs : RealUs;
  lateness_arrivals.reserve(song.due_us.size() + 4096);
  MidiOutSetMonitor(OnArrival, nullptr);
  MidiPlay(0, 0);
  const uint64_t start_us = arrival_clock();  // the stream's clock started in the play's last step
  while (midi.midi_state.load() != MIDI_STOP) {
    if (virtual_clock)
      HlAdvanceMs(1);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint64_t stopped_us = arrival_clock();
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();

  if (!LatenessAllArrived("stream_lateness", song.due_us.size())) return 1;
  // The stream plays the song's tick 0 one tick after its start, at its own first tempo.
  const double first_tick_us = 500000.0 / 384;
  std::vector<double> late_ms;
  for (size_t i = 0; i < song.due_us.size(); i++)
    late_ms.push_back(((double)lateness_arrivals[i] - (double)start_us - first_tick_us -
                       song.due_us[i]) / 1000.0);
  const double minute = 60e6, length = song.end_us;
  const double first50 = Within(song.due_us, late_ms, 0, minute, 0.5);
  const double last50 = Within(song.due_us, late_ms, length - minute, length, 0.5);
  printf("stream driver drift, %.1f min song of %d tempos at division 384, %zu messages, %s\n",
         length / minute, song.tempo_changes, late_ms.size(),
         virtual_clock ? "virtual clock (1 ms steps)" : "real stream thread");
  if (!virtual_clock)
    printf("  real-time priority %s\n", LatenessRealTimeAllowed() ? "granted" : "refused");
  printf("  against the tempo map, first minute: p50 %.3f ms  max %.3f ms\n", first50,
         Within(song.due_us, late_ms, 0, minute, 1.0));
  printf("  against the tempo map, last minute:  p50 %.3f ms  max %.3f ms\n", last50,
         Within(song.due_us, late_ms, length - minute, length, 1.0));
  printf("  drift (last minute's p50 - first minute's): %.3f ms\n", last50 - first50);
  printf("  whole song: min %.3f ms  p50 %.3f ms  p99 %.3f ms  max %.3f ms  last message %.3f ms\n",
         LatenessPercentile(late_ms, 0.0), LatenessPercentile(late_ms, 0.5),
         LatenessPercentile(late_ms, 0.99), LatenessPercentile(late_ms, 1.0), late_ms.back());
  printf("  stopped %.3f ms after the End of Track's exact time (seen within %s)\n",
         ((double)stopped_us - (double)start_us - first_tick_us - song.end_us) / 1000.0,
         virtual_clock ? "a 1 ms step" : "a 1 ms poll");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--drift") == 0) {
    int minutes = 25;
    bool virtual_clock = false;
    for (int i = 2; i < argc; i++) {
      if (strcmp(argv[i], "--virtual") == 0)
        virtual_clock = true;
      else
        minutes = atoi(argv[i]);
    }
    if (minutes < 1) return 2;
    return Drift(minutes, virtual_clock);
  }
  const int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 1) return 2;
  return DenseLateness(seconds);
}
