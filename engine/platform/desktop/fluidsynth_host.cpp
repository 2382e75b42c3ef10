// FluidSynth synthesizers with their SoundFont and audio output.
#include "engine/platform/desktop/fluidsynth_host.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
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
  bool in_wav = false;  // mixed into the WAV file
};

namespace {
enum { WAV_BLOCK_FRAMES = 128 };  // about 2.9 ms per block

std::string last_error;
std::atomic<int> render_cores{1};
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

uint64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

void SleepUntilNs(uint64_t ns) {
  timespec t;
  t.tv_sec = (time_t)(ns / 1000000000ull);
  t.tv_nsec = (long)(ns % 1000000000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

// The WAV file of --audio-file is one output for the whole process, like a sound card: every
// live synthesizer (the MIDI output device, the MCI sequencer's) is mixed into it by one writer
// thread of ours, block by block at the pace of real time. The file records what a listener
// hears from the first open on: while no synthesizer is open (a song stopped on the stream
// driver, a driver being switched) the file's time goes on as silence, added when one opens
// again or when the program ends.
struct WavSink {
  std::mutex lock;  // everything below; the writer holds it while it renders a block
  std::condition_variable changed;
  std::vector<FluidHost*> hosts;
  std::string path;
  FILE* file = nullptr;
  bool written_before = false;  // by this process: later opens append instead of truncating
  uint64_t frames = 0;          // in the file
  uint64_t start_ns = 0;        // when the writer started, at `start_frames`
  uint64_t start_frames = 0;
  uint64_t catch_up_ns = 0;     // a close waits until the file reaches this moment
  uint64_t closed_ns = 0;       // the moment the file reached when the last synthesizer closed
  bool stop = false;
  std::thread writer;
};
WavSink& Sink() {
  static WavSink* sink = new WavSink;  // never destroyed: its thread may outlive main
  return *sink;
}

// Writes the header for `frames` and goes on at the end of the data.
void WriteHeader(WavSink& w) {
  uint8_t h[44];
  WavHeader(h, (uint32_t)w.frames);
  fseek(w.file, 0, SEEK_SET);
  fwrite(h, sizeof h, 1, w.file);
  fseek(w.file, (long)(44 + w.frames * 4), SEEK_SET);
}

// Frames of silence from the moment the file reached at the last close until now_ns: the file
// is extended with zero samples (a hole reads as zeros).
void AddSilence(WavSink& w, uint64_t now_ns) {
  if (now_ns <= w.closed_ns) return;
  w.frames += (now_ns - w.closed_ns) * FLUID_HOST_RATE / 1000000000ull;
  fflush(w.file);
  if (ftruncate(fileno(w.file), (off_t)(44 + w.frames * 4)) != 0) {
    fseek(w.file, 0, SEEK_END);  // the file keeps what it has
    w.frames = ((uint64_t)ftell(w.file) - 44) / 4;
  }
}

// At the program's end: the silence since the last synthesizer closed, up to now.
void FinishWavAtExit() {
  WavSink& w = Sink();
  std::lock_guard<std::mutex> g(w.lock);
  if (!w.hosts.empty() || !w.written_before || w.file) return;
  w.file = fopen(w.path.c_str(), "r+b");
  if (!w.file) return;
  AddSilence(w, NowNs());
  WriteHeader(w);
  fclose(w.file);
  w.file = nullptr;
}

// Renders and mixes one block of every open synthesizer and appends it, each block when its
// time has come; a writer held up catches up.
void WriteWav() {
  WavSink& w = Sink();
  float mix[WAV_BLOCK_FRAMES * 2], voice[WAV_BLOCK_FRAMES * 2];
  int16_t out[WAV_BLOCK_FRAMES * 2];
  std::unique_lock<std::mutex> l(w.lock);
  while (!w.stop) {
    memset(mix, 0, sizeof mix);
    for (FluidHost* host : w.hosts) {
      fluid_synth_write_float(host->synth, WAV_BLOCK_FRAMES, voice, 0, 2, voice, 1, 2);
      for (int i = 0; i < WAV_BLOCK_FRAMES * 2; i++) mix[i] += voice[i];
    }
    for (int i = 0; i < WAV_BLOCK_FRAMES * 2; i++) {
      const float v = mix[i] * 32768.0f;
      out[i] = (int16_t)(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : lrintf(v));
    }
    fwrite(out, sizeof out, 1, w.file);
    w.frames += WAV_BLOCK_FRAMES;
    const uint64_t due_ns =
        w.start_ns + (w.frames - w.start_frames) * 1000000000ull / FLUID_HOST_RATE;
    if (w.catch_up_ns) {
      if (due_ns >= w.catch_up_ns) {
        w.catch_up_ns = 0;
        w.changed.notify_all();
      }
      continue;
    }
    l.unlock();
    SleepUntilNs(due_ns);
    l.lock();
  }
}

bool StartWav(FluidHost* host, const char* path) {
  WavSink& w = Sink();
  std::lock_guard<std::mutex> g(w.lock);
  if (!w.hosts.empty() && w.path != path) {
    last_error = std::string("the audio file is in use: ") + w.path;
    return false;
  }
  if (w.hosts.empty()) {
    const bool append = w.written_before && w.path == path;
    w.file = fopen(path, append ? "r+b" : "wb");
    if (!w.file) {
      last_error = std::string("cannot write the audio file ") + path;
      return false;
    }
    if (!append) w.frames = 0;
    w.path = path;
    if (!w.written_before) std::atexit(FinishWavAtExit);
    w.written_before = true;
    if (append) AddSilence(w, NowNs());
    WriteHeader(w);
    w.start_ns = NowNs();
    w.start_frames = w.frames;
    w.stop = false;
    try {
      w.writer = std::thread(WriteWav);
    } catch (...) {
      fclose(w.file);
      w.file = nullptr;
      last_error = "cannot start the audio file writer";
      return false;
    }
  }
  w.hosts.push_back(host);
  host->in_wav = true;
  return true;
}

// Writes the file up to now, so it holds this synthesizer's sound until its close, then takes
// it out of the mix; the last one closes the file.
void FinishWav(FluidHost* host) {
  if (!host->in_wav) return;
  WavSink& w = Sink();
  std::unique_lock<std::mutex> l(w.lock);
  w.catch_up_ns = NowNs();
  w.changed.wait(l, [&] { return w.catch_up_ns == 0; });
  for (size_t i = 0; i < w.hosts.size(); i++)
    if (w.hosts[i] == host) w.hosts.erase(w.hosts.begin() + (long)i);
  host->in_wav = false;
  if (!w.hosts.empty()) return;
  w.stop = true;
  l.unlock();
  w.writer.join();
  l.lock();
  w.closed_ns = w.start_ns + (w.frames - w.start_frames) * 1000000000ull / FLUID_HOST_RATE;
  WriteHeader(w);
  fclose(w.file);
  w.file = nullptr;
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
  fluid_settings_setint(host->settings, "synth.cpu-cores", render_cores.load());
  // Samples are read from the SoundFont when a preset that uses them is selected, not all at
  // load time: a song needs a few dozen of FluidR3_GM's instruments, and loading the whole
  // file also starts a pool of OpenMP threads that then sleep for the rest of the run.
  fluid_settings_setint(host->settings, "synth.dynamic-sample-loading", 1);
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

// Offline output is rendered as floats and converted here: FluidSynth's own 16-bit output
// dithers every sample, which costs more than the conversion.
int FluidHostRender(FluidHost* host, int16_t* interleaved, int frames) {
  if (!host || !host->offline || !interleaved || frames < 0) return 0;
  float block[2 * 1024];
  while (frames > 0) {
    const int n = frames < 1024 ? frames : 1024;
    if (fluid_synth_write_float(host->synth, n, block, 0, 2, block, 1, 2) != FLUID_OK) return 0;
    for (int i = 0; i < 2 * n; i++) {
      const float v = block[i] * 32768.0f;
      interleaved[i] = (int16_t)(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : lrintf(v));
    }
    interleaved += 2 * n;
    frames -= n;
  }
  return 1;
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

void FluidHostSetCores(int cores) { render_cores = cores < 1 ? 1 : cores > 64 ? 64 : cores; }
