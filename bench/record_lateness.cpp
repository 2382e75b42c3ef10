// Onset lateness in a recording: a click track (a hi wood block every 150 ms) played by the timer
// driver on the real timer thread into the embedded synthesizer recording into a WAV file, as
// the player's --audio-file does. Each click's onset in the file is compared with the moment the
// driver sent its Note On; the constant offset (the sound's attack, where the file's time starts)
// is taken out as the median, and the spread around it is printed as p50, p99 and max of the
// absolute differences, once on a quiet machine and once with every core kept busy by spinning
// threads of normal priority.
//
//   record_lateness [SECONDS] [SOUNDFONT]     (defaults 20 and TimGM6mb)
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/clock.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/mmtimer.h"
#include "engine/platform/platform.h"
#include "lateness.h"
#include "midi/support/smf_builder.h"

namespace {

enum { CLICK_TICKS = 24 };  // at division 96 and 600000 µs per quarter: 150 ms

smf::Bytes ClickTrack(int seconds) {
  smf::Track t;
  t.Tempo(0, 600000);
  const int clicks = seconds * 1000 / 150;
  for (int i = 0; i < clicks; i++) t.NoteOn(i ? CLICK_TICKS - 4 : 0, 9, 76, 127).NoteOff(4, 9, 76);
  t.End(96);
  return smf::File(0, 96, {t});
}

std::vector<uint64_t> sends;  // ns on the monotonic clock of each click's Note On
void OnMessage(const uint8_t* bytes, int length, void*) {
  if (length == 3 && bytes[0] == 0x99 && bytes[2] != 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    sends.push_back((uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec);
  }
}

// Frames where a sound starts after at least 50 ms of near silence.
std::vector<long> Onsets(const std::string& path) {
  std::vector<long> onsets;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return onsets;
  fseek(f, 44, SEEK_SET);
  int16_t frame[2];
  long quiet = 2205, index = 0;  // the file starts in silence
  while (fread(frame, sizeof frame, 1, f) == 1) {
    const int a = std::abs((int)frame[0]);
    if (a > 1000 && quiet >= 2205) onsets.push_back(index);
    quiet = a < 100 ? quiet + 1 : a > 1000 ? 0 : quiet;
    index++;
  }
  fclose(f);
  return onsets;
}

bool Run(const char* label, const smf::Bytes& song, const std::string& wav) {
  PlatSetAudioOptions(nullptr, wav.c_str());
  MidiResetState();
  engine.options = OPT_MIDI_TIMER;
  midi.midi_device_id = -1;
  MidiFreeSongs(0);
  if (!MidiLoadImage(song.data(), (uint32_t)song.size()) || !MidiInit()) {
    fprintf(stderr, "record_lateness: cannot set up the synthesizer\n");
    return false;
  }
  sends.clear();
  sends.reserve(4096);
  MidiOutSetMonitor(OnMessage, nullptr);
  MidiSetVolume(127);
  MidiPlay(0, 0);
  while (midi.midi_state.load() != MIDI_STOP) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MidiOutSetMonitor(nullptr, nullptr);
  MidiTerm();  // the last close: the file is complete
  const std::vector<long> onsets = Onsets(wav);
  if (onsets.size() != sends.size() || sends.empty()) {
    fprintf(stderr, "record_lateness: %s: %zu clicks sent, %zu found in the file\n", label,
            sends.size(), onsets.size());
    return false;
  }
  // Onset time minus send time, both from the first click, in ms.
  std::vector<double> offset;
  for (size_t i = 0; i < sends.size(); i++)
    offset.push_back((double)(onsets[i] - onsets[0]) * 1000.0 / 44100.0 -
                     (double)(sends[i] - sends[0]) / 1e6);
  const double median = LatenessPercentile(offset, 0.5);
  std::vector<double> spread;
  for (double d : offset) spread.push_back(std::fabs(d - median));
  printf("  %-22s %4zu clicks: |onset - send| around the median  p50 %6.3f ms  p99 %6.3f ms  "
         "max %6.3f ms\n",
         label, spread.size(), LatenessPercentile(spread, 0.5), LatenessPercentile(spread, 0.99),
         LatenessPercentile(spread, 1.0));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? atoi(argv[1]) : 20;
  const char* soundfont = argc > 2 ? argv[2] : "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (seconds < 1) return 2;
  PlatformUseHeadless();
  PlayerRegisterModules();
  clock_driver = &clock_posix;
  mmtimer_driver = &mmtimer_thread;
  midi_out_driver = &midi_out_fluidsynth_alsa;
  char dir[] = "/tmp/orvion-record-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string quiet = std::string(dir) + "/quiet.wav", loaded = std::string(dir) + "/loaded.wav";
  PlatSetAudioOptions(soundfont, nullptr);
  const smf::Bytes song = ClickTrack(seconds);
  const unsigned cores = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
  printf("recorded click track, %d s, timer driver into --audio-file, real-time priority %s\n",
         seconds, LatenessRealTimeAllowed() ? "granted" : "refused");
  bool ok = Run("quiet machine", song, quiet);
  std::atomic<bool> spin{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < cores; i++)
    load.emplace_back([&] {
      volatile uint64_t x = 0;
      while (spin.load(std::memory_order_relaxed)) x = x + 1;
    });
  char label[64];
  snprintf(label, sizeof label, "%u cores kept busy", cores);
  ok = Run(label, song, loaded) && ok;
  spin = false;
  for (std::thread& t : load) t.join();
  unlink(quiet.c_str());
  unlink(loaded.c_str());
  rmdir(dir);
  return ok ? 0 : 1;
}
