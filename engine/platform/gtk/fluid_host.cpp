// FluidSynth synthesizers with their SoundFont and audio output.
#include "engine/platform/gtk/fluid_host.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/audio_options.h"

struct FluidHost {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  bool offline = false;
  // Real-time paced WAV output.
  FILE* wav = nullptr;
  std::thread writer;
  timespec wav_start{};
  std::atomic<uint64_t> stop_ns{0};  // set at the close: ns after wav_start to write up to
  uint32_t wav_frames = 0;
};

namespace {
enum { WAV_BLOCK_FRAMES = 128 };  // about 2.9 ms per block

std::string last_error;
std::mutex log_lock;
std::string log_text;  // FluidSynth's last error, kept instead of printed

void KeepLog(int level, const char* message, void* data) {
  std::lock_guard<std::mutex> g(log_lock);
  if (level <= FLUID_ERR) log_text = message ? message : "";
}

void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// FluidSynth prints errors and warnings to stderr by default, and so does alsa-lib under its
// ALSA driver when there is no sound card; the engine reports for itself.
void QuietLogs() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(SilentAlsaErrors);
    fluid_set_log_function(FLUID_PANIC, KeepLog, nullptr);
    fluid_set_log_function(FLUID_ERR, KeepLog, nullptr);
    fluid_set_log_function(FLUID_WARN, KeepLog, nullptr);
    fluid_set_log_function(FLUID_INFO, KeepLog, nullptr);
    fluid_set_log_function(FLUID_DBG, KeepLog, nullptr);
  });
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

void WavHeader(uint8_t h[44], uint32_t frames) {
  const uint32_t data = frames * 4;
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, FLUID_HOST_RATE);
  Put32(h + 28, FLUID_HOST_RATE * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
}

uint64_t SinceNs(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)(now.tv_sec - start.tv_sec) * 1000000000ull + (uint64_t)now.tv_nsec -
         (uint64_t)start.tv_nsec;
}

// Renders blocks into the WAV file, each when its time has come on the monotonic clock. A writer
// held up catches up; at the close it writes on up to the moment of the close, so the file is as
// long as the time the output was open.
void WriteWav(FluidHost* host) {
  int16_t block[WAV_BLOCK_FRAMES * 2];
  uint64_t frames = 0;
  for (;;) {
    const uint64_t stop_ns = host->stop_ns.load();
    if (stop_ns && frames * 1000000000ull / FLUID_HOST_RATE >= stop_ns) break;
    fluid_synth_write_s16(host->synth, WAV_BLOCK_FRAMES, block, 0, 2, block, 1, 2);
    fwrite(block, sizeof block, 1, host->wav);
    frames += WAV_BLOCK_FRAMES;
    host->wav_frames = (uint32_t)frames;
    if (stop_ns) continue;
    const uint64_t due_ns = frames * 1000000000ull / FLUID_HOST_RATE;
    timespec t;
    t.tv_sec = host->wav_start.tv_sec + (time_t)(due_ns / 1000000000ull);
    t.tv_nsec = host->wav_start.tv_nsec + (long)(due_ns % 1000000000ull);
    if (t.tv_nsec >= 1000000000L) {
      t.tv_sec++;
      t.tv_nsec -= 1000000000L;
    }
    // Woken early by the close, which then sets stop_ns.
    while (!host->stop_ns.load() && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr))
      ;
  }
}

bool StartWav(FluidHost* host, const char* path) {
  host->wav = fopen(path, "wb");
  if (!host->wav) {
    last_error = std::string("cannot write the audio file ") + path;
    return false;
  }
  uint8_t h[44];
  WavHeader(h, 0);
  fwrite(h, sizeof h, 1, host->wav);
  clock_gettime(CLOCK_MONOTONIC, &host->wav_start);
  try {
    host->writer = std::thread(WriteWav, host);
  } catch (...) {
    fclose(host->wav);
    host->wav = nullptr;
    last_error = "cannot start the audio file writer";
    return false;
  }
  return true;
}

void FinishWav(FluidHost* host) {
  if (!host->wav) return;
  host->stop_ns = SinceNs(host->wav_start) | 1;  // never 0
  if (host->writer.joinable()) host->writer.join();
  uint8_t h[44];
  WavHeader(h, host->wav_frames);
  fseek(host->wav, 0, SEEK_SET);
  fwrite(h, sizeof h, 1, host->wav);
  fclose(host->wav);
  host->wav = nullptr;
}

// FluidSynth has no fallback between its audio drivers: try each one built in, in order.
bool StartAudioDriver(FluidHost* host) {
  static const char* const kDrivers[] = {"pulseaudio", "pipewire", "alsa", "jack", "sdl2"};
  // Never start a JACK server just to find there is none.
  setenv("JACK_NO_START_SERVER", "1", 0);
  for (const char* name : kDrivers) {
    if (fluid_settings_setstr(host->settings, "audio.driver", name) != FLUID_OK) continue;
    host->driver = new_fluid_audio_driver(host->settings, host->synth);
    if (host->driver) return true;
  }
  last_error = "no audio output";
  return false;
}
}  // namespace

FluidHost* FluidHostOpen(int offline) {
  QuietLogs();
  last_error.clear();
  const char* soundfont = PlatAudioSoundFont();
  struct stat st;
  if (!soundfont || stat(soundfont, &st) != 0 || !S_ISREG(st.st_mode)) {
    last_error = std::string("no SoundFont ") + (soundfont ? soundfont : "");
    return nullptr;
  }
  FluidHost* host = new FluidHost;
  host->offline = offline != 0;
  host->settings = new_fluid_settings();
  if (!host->settings) {
    delete host;
    last_error = "cannot create the synthesizer's settings";
    return nullptr;
  }
  fluid_settings_setnum(host->settings, "synth.sample-rate", FLUID_HOST_RATE);
  fluid_settings_setnum(host->settings, "synth.gain", 0.2);
  // GS and XG resets name a device; 16 (0x10) is what songs address.
  fluid_settings_setint(host->settings, "synth.device-id", 16);
  fluid_settings_setint(host->settings, "synth.threadsafe-api", 1);
  host->synth = new_fluid_synth(host->settings);
  if (!host->synth) {
    last_error = "cannot create the synthesizer";
    FluidHostClose(host);
    return nullptr;
  }
  if (fluid_synth_sfload(host->synth, soundfont, 1) == FLUID_FAILED) {
    last_error = std::string("cannot load the SoundFont ") + soundfont;
    FluidHostClose(host);
    return nullptr;
  }
  if (!host->offline) {
    const char* file = PlatAudioFile();
    if (file ? !StartWav(host, file) : !StartAudioDriver(host)) {
      FluidHostClose(host);
      return nullptr;
    }
  }
  return host;
}

fluid_synth_t* FluidHostSynth(FluidHost* host) { return host ? host->synth : nullptr; }

int FluidHostRender(FluidHost* host, int16_t* interleaved, int frames) {
  if (!host || !host->offline || !interleaved || frames < 0) return 0;
  if (frames == 0) return 1;
  return fluid_synth_write_s16(host->synth, frames, interleaved, 0, 2, interleaved, 1, 2) ==
         FLUID_OK;
}

void FluidHostClose(FluidHost* host) {
  if (!host) return;
  if (host->driver) delete_fluid_audio_driver(host->driver);
  FinishWav(host);
  if (host->synth) delete_fluid_synth(host->synth);
  if (host->settings) delete_fluid_settings(host->settings);
  delete host;
}

const char* FluidHostLastError() { return last_error.c_str(); }
