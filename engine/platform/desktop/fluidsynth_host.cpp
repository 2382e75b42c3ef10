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
#include "engine/platform/desktop/fluidsynth_wav.h"

struct FluidHost {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  bool offline = false;
};

namespace {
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
    if (file ? !FluidWavStart(host->synth, file, &last_error) : !StartAudioDriver(host)) {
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
  FluidWavFinish(host->synth);
  if (host->synth) delete_fluid_synth(host->synth);
  if (host->settings) delete_fluid_settings(host->settings);
  delete host;
}

const char* FluidHostLastError() { return last_error.c_str(); }

void FluidHostSetCores(int cores) { render_cores = cores < 1 ? 1 : cores > 64 ? 64 : cores; }
