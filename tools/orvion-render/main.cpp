// orvion-render: plays the first song of a MIDI file through the engine's own sequencer into the
// embedded synthesizer, on a virtual clock and as fast as the machine allows, and writes what the
// synthesizer made as a 44.1 kHz stereo WAV file, and optionally every message the output device
// received as CSV.
//
//   orvion-render [--driver=timer|stream] [--soundfont=PATH] [--wav=OUT.wav] [--events=OUT.csv]
//                 [--loop] [--tail=MS] [--max-seconds=N] [--cores=N] [--verbose] FILE
//   orvion-render --info FILE
//
// --info plays nothing: it prints what the song is, one "key: value" per line (song_info.h).
//
// The clock starts at 0 when the song starts; the timer driver's 6 ms timer fires at 6, 12, 18 …
// ms, and between two firings exactly the samples of that stretch of time are rendered. Where the
// song has nothing due for a while (a long rest, a long last delta), the clock jumps over the
// stretch: to the timer's firing a period before the next event's exact time (the drivers play
// no event before its time), or to the millisecond at which the stream device plays its next
// record, rendering the samples in between. Events and sound are the same as when stepping. The run ends when the song has stopped (with --loop,
// after its second time through), or after --max-seconds of song time (default 6 hours, which is
// also the most a WAV file holds), then --tail milliseconds more are rendered for the notes to
// die away (default 0). The synthesizer renders on N cores (default 1: more cores finish a dense
// song sooner but cost more CPU time in all, as FluidSynth wakes its worker threads for every
// block, and on a busy or small machine they compete with the rest of its work); the sound does
// not depend on N.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/fluidsynth_wav.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_stream_control.h"
#include "engine/platform/headless/mmtimer_control.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/platform.h"
#include "tools/orvion-render/song_info.h"
#include "tools/orvion-render/song_times.h"

namespace {

struct Options {
  bool stream = false;
  bool loop = false;
  const char* soundfont = nullptr;
  const char* wav = nullptr;
  const char* events = nullptr;
  const char* file = nullptr;
  long tail_ms = 0;
  long max_seconds = 6 * 3600;
  int cores = 0;  // 0: the default
  bool verbose = false;
  bool info = false;
  bool help = false;
};

// WAV data is limited to 4 GB; stop well before (6 hours).
constexpr uint64_t kWavMaxUs = 6ull * 3600 * 1000000;
// --max-seconds: up to 30 days, well inside the 49.7 days of the 32-bit millisecond clock.
constexpr long kMaxSecondsLimit = 30l * 24 * 3600;
// How much earlier than its exact time a driver may play an event (rounding): the clock never
// jumps closer to the next event than this.
constexpr uint64_t kJumpMarginUs = TIMER_PERIOD_MS * 1000u;

void Usage(FILE* to) {
  fprintf(to,
          "usage: orvion-render [--driver=timer|stream] [--soundfont=PATH] [--wav=OUT.wav]\n"
          "                     [--events=OUT.csv] [--loop] [--tail=MS] [--max-seconds=N]\n"
          "                     [--cores=N] [--verbose] FILE\n"
          "       orvion-render --info FILE\n"
          "  --info                 play nothing; print the song's facts, one \"key: value\" a line:\n"
          "                         songs (in the file), length_ms, length (m:ss.mmm), format,\n"
          "                         tracks, division, tempo_changes, title (of the first song;\n"
          "                         length_ms -1 when the division has no beats)\n"
          "  --help                 this text\n"
          "  --driver=timer|stream  the engine's driver that plays the song (default timer)\n"
          "  --soundfont=PATH       the synthesizer's SoundFont\n"
          "  --wav=OUT.wav          the sound, 44.1 kHz stereo 16-bit (an existing file that is\n"
          "                         not a WAV file is not replaced)\n"
          "  --events=OUT.csv       every message the synthesizer received, with its millisecond\n"
          "  --loop                 play a looping song twice through (timer driver)\n"
          "  --tail=MS              render MS milliseconds more after the song has stopped\n"
          "  --max-seconds=N        stop after N seconds of song time (default 21600, 6 hours;\n"
          "                         at most %ld); a song cut there is reported\n"
          "  --cores=N              the synthesizer renders on N cores (default 1; the sound\n"
          "                         is the same)\n"
          "  --verbose              tell how far the song's clock went, in how many steps\n",
          kMaxSecondsLimit);
}

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (strncmp(a, "--driver=", 9) == 0) {
      if (strcmp(a + 9, "timer") == 0) o->stream = false;
      else if (strcmp(a + 9, "stream") == 0) o->stream = true;
      else return false;
    } else if (strncmp(a, "--soundfont=", 12) == 0) {
      o->soundfont = a + 12;
    } else if (strncmp(a, "--wav=", 6) == 0) {
      o->wav = a + 6;
    } else if (strncmp(a, "--events=", 9) == 0) {
      o->events = a + 9;
    } else if (strcmp(a, "--loop") == 0) {
      o->loop = true;
    } else if (strncmp(a, "--tail=", 7) == 0) {
      char* end = nullptr;
      errno = 0;
      o->tail_ms = strtol(a + 7, &end, 10);
      if (errno || !end || *end || o->tail_ms < 0 || o->tail_ms > 600000) return false;
    } else if (strncmp(a, "--max-seconds=", 14) == 0) {
      char* end = nullptr;
      errno = 0;
      o->max_seconds = strtol(a + 14, &end, 10);
      if (errno || end == a + 14 || *end || o->max_seconds < 1 ||
          o->max_seconds > kMaxSecondsLimit)
        return false;
    } else if (strcmp(a, "--verbose") == 0) {
      o->verbose = true;
    } else if (strcmp(a, "--info") == 0) {
      o->info = true;
    } else if (strcmp(a, "--help") == 0) {
      o->help = true;
      return true;
    } else if (strncmp(a, "--cores=", 8) == 0) {
      char* end = nullptr;
      const long n = strtol(a + 8, &end, 10);
      if (!end || *end || n < 1 || n > 64) return false;
      o->cores = (int)n;
    } else if (a[0] == '-' && a[1] == '-') {
      return false;
    } else if (!o->file) {
      o->file = a;
    } else {
      return false;
    }
  }
  return o->file != nullptr;
}

void ToStderr(const char* text) { fprintf(stderr, "%s", text); }

// The event list: one line per message the output device received.
FILE* events_file = nullptr;
void OnMessage(const uint8_t* bytes, int length, void*) {
  if (!events_file) return;
  fprintf(events_file, "%llu,", (unsigned long long)(HlNowUs() / 1000u));
  for (int i = 0; i < length; i++) fprintf(events_file, "%02x", bytes[i]);
  fputc('\n', events_file);
}

struct WavOut {
  FILE* file = nullptr;
  uint64_t frames = 0;
  std::vector<int16_t> block;
};

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

void HeaderBytes(const WavOut* w, uint8_t* out) {
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                   16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0,
                   'd', 'a', 't', 'a', 0, 0, 0, 0};
  const uint32_t data = (uint32_t)(w->frames * 4);
  Put32(h + 4, 36 + data);
  Put32(h + 24, FLUID_HOST_RATE);
  Put32(h + 28, FLUID_HOST_RATE * 4);
  Put32(h + 40, data);
  memcpy(out, h, sizeof h);
}

void WriteHeader(WavOut* w) {
  uint8_t h[44];
  HeaderBytes(w, h);
  fseek(w->file, 0, SEEK_SET);
  fwrite(h, sizeof h, 1, w->file);
  fseek(w->file, 0, SEEK_END);
}

// The header at the end, for the frames that reached the file: after a failed write (a full
// disk) the file holds other than the whole blocks written. Written beside the stdio buffer, which may
// still hold what could not be written. False when the data or the header did not all go.
bool FinishHeader(WavOut* w) {
  const bool flushed = fflush(w->file) == 0;
  struct stat st;
  // Every byte on disk after the header is a rendered sample, in order: the header counts the
  // whole frames among them.
  if (fstat(fileno(w->file), &st) == 0)
    w->frames = st.st_size >= 44 ? ((uint64_t)st.st_size - 44) / 4 : 0;
  uint8_t h[44];
  HeaderBytes(w, h);
  return pwrite(fileno(w->file), h, sizeof h, 0) == (ssize_t)sizeof h && flushed;
}

// Renders the synthesizer's samples up to the virtual time `us`; silence without a synthesizer
// (the stream driver closes its device, and with it the synthesizer, when it stops).
bool RenderUntil(WavOut* w, FluidHost* host, uint64_t us) {
  if (!w->file) return true;
  const uint64_t target = us * FLUID_HOST_RATE / 1000000u;
  while (w->frames < target) {
    const int n = (int)(target - w->frames < 4096 ? target - w->frames : 4096);
    w->block.resize((size_t)n * 2);
    if (!host) std::fill(w->block.begin(), w->block.end(), (int16_t)0);
    else if (!FluidHostRender(host, w->block.data(), n)) return false;
    if (fwrite(w->block.data(), sizeof(int16_t), (size_t)n * 2, w->file) != (size_t)n * 2)
      return false;
    w->frames += (uint64_t)n;
  }
  return true;
}

// The timer's first firing at or after `us`, its next firing being `next` (period grid).
uint64_t FiringAtOrAfter(uint64_t next, uint64_t us) {
  constexpr uint64_t period = TIMER_PERIOD_MS * 1000u;
  if (us <= next) return next;
  const uint64_t periods = (us - next + period - 1) / period;
  return periods > (UINT64_MAX - next) / period ? UINT64_MAX : next + periods * period;
}

// The next moment the clock goes to, at `now`. Timer driver: the timer's next firing, or, while
// the song's next event is further off, the firing just before it. Stream driver: the next
// millisecond, or the millisecond at which the stream plays its next record. UINT64_MAX when
// nothing will ever happen.
uint64_t NextMoment(const Options& o, uint64_t now, SongTimes* times, const MidiSong* song) {
  if (o.stream) {
    const uint64_t next = now + 1000u;
    const uint64_t due = HlStreamNextUs();
    if (due == UINT64_MAX) return UINT64_MAX;
    const uint64_t at = due / 1000u * 1000u + (due % 1000u ? 1000u : 0u);
    return at > next ? at : next;
  }
  const uint64_t next = HlTimerNextUs();
  if (next == UINT64_MAX || !times || timer.timer_loop_count.load() != 0) return next;
  const uint64_t due = SongTimesNextUs(times, song);
  if (due <= kJumpMarginUs) return next;
  return FiringAtOrAfter(next, due - kJumpMarginUs);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    Usage(stderr);
    return 2;
  }
  if (o.help) {
    Usage(stdout);
    return 0;
  }
  if (o.info) {
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("orvion-render", ToStderr);
    return SongInfoPrint(o.file, stdout) ? 0 : 1;
  }
  if (o.stream && o.loop) {
    fprintf(stderr, "orvion-render: --loop is for --driver=timer\n");
    return 2;
  }
  // A name mistyped or taken for a song must not cost a file that is not a recording.
  std::string why;
  if (o.wav && !FluidWavMayReplace(o.wav, &why)) {
    fprintf(stderr, "orvion-render: %s\n", why.c_str());
    return 1;
  }

  // The virtual clock and timer, the real synthesizer rendering offline.
  PlatformUseHeadless();
  HlReset();
  midi_out_driver = &midi_out_fluidsynth_alsa;
  MidiOutSynthSetOffline(1);
  // Long buffers come back at once: the drivers on the virtual clock find them free again just as
  // on a real clock, and what they send does not depend on how threads are scheduled.
  MidiOutSynthSetHandBackAtOnce(1);
  if (o.soundfont) PlatSetAudioOptions(o.soundfont, nullptr);
  FluidHostSetCores(o.cores ? o.cores : 1);
  SetMessageCaption("orvion-render", ToStderr);
  MidiResetState();
  engine.options = o.stream ? 0u : (uint32_t)OPT_MIDI_TIMER;
  midi.midi_device_id = -1;

  const int first = songs.song_count;
  // The loader's reports name the file; one that is no regular file is refused at once (a FIFO
  // is not waited on) and said so.
  MessageBatchFile(o.file);
  const int added = MidiLoadFile(o.file);
  MessageBatchFile(nullptr);
  if (added == 0 || !songs.song_table[first]) {
    if (const char* refusal = FileLastRefusal())
      fprintf(stderr, "orvion-render: %s: %s\n", o.file, refusal);
    else
      fprintf(stderr, "orvion-render: %s holds no song\n", o.file);
    return 1;
  }
  if (!MidiInit() || !MidiOutSynthHost()) {
    fprintf(stderr, "orvion-render: the synthesizer cannot start\n");
    MidiTerm();
    return 1;
  }
  FluidHost* host = MidiOutSynthHost();

  WavOut wav;
  if (o.wav) {
    wav.file = fopen(o.wav, "wb");
    if (!wav.file) {
      fprintf(stderr, "orvion-render: cannot write %s\n", o.wav);
      MidiTerm();
      return 1;
    }
    WriteHeader(&wav);
  }
  if (o.events) {
    events_file = fopen(o.events, "w");
    if (!events_file) {
      fprintf(stderr, "orvion-render: cannot write %s\n", o.events);
      MidiTerm();
      return 1;
    }
    fputs("ms,message\n", events_file);
  }
  MidiOutSetMonitor(OnMessage, nullptr);

  // The player starts every song at full volume.
  MidiSetVolume(127);
  int result = 0;
  if (!MidiPlay(first, o.loop ? 1 : 0)) result = 1;
  MidiSong* song = songs.song_table[first];
  SongTimes times;
  const bool timed = !o.stream && SongTimesBuild(song, &times);
  // The song goes on until it stops, or up to the limit of song time.
  const uint64_t limit_us = (uint64_t)o.max_seconds * 1000000u;
  const uint64_t stop_us = o.wav && kWavMaxUs < limit_us ? kWavMaxUs : limit_us;
  uint64_t now_us = 0, steps = 0;
  bool ok = true;
  while (result == 0 && midi.midi_state.load() != MIDI_STOP) {
    const uint64_t next = NextMoment(o, now_us, timed ? &times : nullptr, song);
    if (next > stop_us) {
      ok = RenderUntil(&wav, host, stop_us);
      HlSetTimeMs(stop_us / 1000u);
      now_us = stop_us;
      if (stop_us < limit_us)
        fprintf(stderr, "orvion-render: stopped after 6 hours of sound\n");
      else
        fprintf(stderr, "orvion-render: the song was cut at %ld s of song time (--max-seconds=%ld)\n",
                o.max_seconds, o.max_seconds);
      break;
    }
    ok = RenderUntil(&wav, host, next);
    if (!ok) break;
    HlJumpToUs(next);
    now_us = next;
    steps++;
    if (o.loop && timer.timer_loop_count.load() >= 2) MidiStop();
  }
  MidiStop();
  // The stop may have closed the device and its synthesizer: the tail comes from the one open
  // now, if any.
  host = MidiOutSynthHost();
  if (ok && o.tail_ms) ok = RenderUntil(&wav, host, now_us + (uint64_t)o.tail_ms * 1000u);
  if (o.verbose)
    fprintf(stderr, "orvion-render: %llu.%03llu s of song time in %llu clock steps\n",
            (unsigned long long)(now_us / 1000000u), (unsigned long long)(now_us / 1000u % 1000u),
            (unsigned long long)steps);
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();

  if (wav.file) {
    if (!FinishHeader(&wav)) ok = false;
    if (fclose(wav.file) != 0) ok = false;
  }
  if (events_file && fclose(events_file) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "orvion-render: writing the output failed\n");
    return 1;
  }
  return result;
}

// FluidSynth loads SoundFont samples on OpenMP threads; libgomp is not built for
// ThreadSanitizer, so its own synchronisation is invisible to it (sanitizer builds only).
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libgomp.so.1\nrace:libgomp.so.1\n";
}
