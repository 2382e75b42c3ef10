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
#include "engine/platform/desktop/soundfont_samples.h"
#include "engine/platform/desktop/soundfont_search.h"

struct FluidHost {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  bool offline = false;
  int sfont_id = -1;    // the SoundFont loaded, FLUID_FAILED before
  std::vector<int> replaced;  // SoundFonts replaced while notes sounded from them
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

const char* const kAudioDrivers[] = {"pulseaudio", "pipewire", "alsa", "jack", "sdl2"};

// FluidSynth has no fallback between its audio drivers: the one named by --audio-driver, or
// each one built in, in order.
bool StartAudioDriver(FluidHost* host) {
  // Never start a JACK server just to find there is none.
  setenv("JACK_NO_START_SERVER", "1", 0);
  const std::string named = PlatAudioDriverName();
  if (!named.empty()) {
    if (fluid_settings_setstr(host->settings, "audio.driver", named.c_str()) == FLUID_OK)
      host->driver = new_fluid_audio_driver(host->settings, host->synth);
    if (host->driver) return true;
    last_error = "the audio output " + named + " did not start";
    return false;
  }
  for (const char* name : kAudioDrivers) {
    if (fluid_settings_setstr(host->settings, "audio.driver", name) != FLUID_OK) continue;
    host->driver = new_fluid_audio_driver(host->settings, host->synth);
    if (host->driver) return true;
  }
  last_error = "no audio output";
  return false;
}

// Every open synthesizer, for a SoundFont change (UI thread, as opens and closes are).
std::mutex hosts_lock;
std::vector<FluidHost*> open_hosts;
std::atomic<int> replaced_count{0};  // SoundFonts waiting in the hosts' `replaced` lists

// Unloads the replaced SoundFonts of a host once no voice sounds (hosts_lock held). FluidSynth
// would free one still sounding on a timer thread of its own, unsynchronised with the thread
// that renders; at a silent moment it goes at once, on this thread.
void UnloadReplaced(FluidHost* host) {
  if (host->replaced.empty() || fluid_synth_get_active_voice_count(host->synth) > 0) return;
  for (int id : host->replaced) fluid_synth_sfunload(host->synth, id, 0);
  replaced_count -= (int)host->replaced.size();
  host->replaced.clear();
}

// FluidSynth's compiled default SoundFont, where the library has the setting.
std::string CompiledDefaultSoundFont() {
  fluid_settings_t* s = new_fluid_settings();
  if (!s) return "";
  char* value = nullptr;
  std::string path;
  if (fluid_settings_getstr_default(s, "synth.default-soundfont", &value) == FLUID_OK && value)
    path = value;
  delete_fluid_settings(s);
  return path;
}

// Samples are read from the SoundFont when a preset that uses them is selected, not all at load
// time: a song needs a few dozen of FluidR3_GM's instruments, and loading the whole file also
// starts a pool of OpenMP threads that then sleep for the rest of the run. A SoundFont without
// silence after its samples is loaded whole: read on demand it would click at the end of notes
// (soundfont_samples.h). FluidSynth reads the setting at each load, so each SoundFont has its own.
int LoadSoundFont(FluidHost* host, const char* path, int reset_presets) {
  fluid_settings_setint(host->settings, "synth.dynamic-sample-loading",
                        SoundFontSamplesEndInSilence(path));
  return fluid_synth_sfload(host->synth, path, reset_presets);
}

std::string LoggedReason() {
  std::lock_guard<std::mutex> g(log_lock);
  return log_text;
}
}  // namespace

int FluidHostFindSoundFont(std::string* path, std::string* message) {
  SoundFontPlaces places = SoundFontPlacesFromEnvironment();
  const char* named = PlatAudioSoundFont();
  places.named = named ? named : "";
  places.saved = PlatSavedSoundFont();
  places.compiled_default = CompiledDefaultSoundFont();
  std::vector<std::string> searched;
  std::string found;
  if (SoundFontSearch(places, &found, &searched)) {
    if (path) *path = found;
    return 1;
  }
  if (message) *message = SoundFontMissingMessage(searched);
  return 0;
}

FluidHost* FluidHostOpen(int offline) {
  QuietLogs();
  last_error.clear();
  std::string soundfont;
  if (!FluidHostFindSoundFont(&soundfont, nullptr)) {
    last_error = "no SoundFont found";
    return nullptr;
  }
  struct stat st;
  if (stat(soundfont.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    last_error = "no SoundFont " + soundfont;
    return nullptr;
  }
  const SynthOptions options = PlatSynthOptions();
  FluidHost* host = new FluidHost;
  host->offline = offline != 0;
  host->settings = new_fluid_settings();
  if (!host->settings) {
    delete host;
    last_error = "cannot create the synthesizer's settings";
    return nullptr;
  }
  fluid_settings_setnum(host->settings, "synth.sample-rate", FLUID_HOST_RATE);
  fluid_settings_setnum(host->settings, "synth.gain", options.gain);
  fluid_settings_setint(host->settings, "synth.reverb.active", options.reverb ? 1 : 0);
  fluid_settings_setint(host->settings, "synth.chorus.active", options.chorus ? 1 : 0);
  fluid_settings_setint(host->settings, "synth.polyphony", options.polyphony);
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
  host->sfont_id = LoadSoundFont(host, soundfont.c_str(), 1);
  if (host->sfont_id == FLUID_FAILED) {
    last_error = "cannot load the SoundFont " + soundfont;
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
  std::lock_guard<std::mutex> g(hosts_lock);
  open_hosts.push_back(host);
  return host;
}

// The new SoundFont goes on top of the old one, every channel takes its program again from it
// (fluid_synth_program_reset keeps bank and program numbers), then the old one is unloaded:
// voices still sounding from it finish on its samples, which FluidSynth frees after them.
int FluidHostSwitchSoundFont(const char* path, std::string* why) {
  QuietLogs();
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (why) *why = std::string("no SoundFont ") + (path ? path : "");
    return 0;
  }
  if (!fluid_is_soundfont(path)) {
    if (why) *why = std::string("not a SoundFont: ") + path;
    return 0;
  }
  std::lock_guard<std::mutex> g(hosts_lock);
  for (FluidHost* host : open_hosts) {
    const int id = LoadSoundFont(host, path, 0);
    if (id == FLUID_FAILED) {
      if (why) {
        *why = std::string("cannot load the SoundFont ") + path;
        const std::string reason = LoggedReason();
        if (!reason.empty()) *why += " (" + reason + ")";
      }
      return 0;  // the first host fails before any has changed; a later one keeps its old one
    }
    fluid_synth_program_reset(host->synth);
    if (host->sfont_id != FLUID_FAILED) {
      host->replaced.push_back(host->sfont_id);
      replaced_count++;
    }
    host->sfont_id = id;
    UnloadReplaced(host);
  }
  PlatSetAudioOptions(path, nullptr);
  return 1;
}

void FluidHostTidy() {
  if (replaced_count.load() == 0) return;
  std::lock_guard<std::mutex> g(hosts_lock);
  for (FluidHost* host : open_hosts) UnloadReplaced(host);
}

void FluidHostApplyOptions() {
  const SynthOptions options = PlatSynthOptions();
  std::lock_guard<std::mutex> g(hosts_lock);
  for (FluidHost* host : open_hosts) {
    fluid_synth_reverb_on(host->synth, -1, options.reverb ? 1 : 0);
    fluid_synth_chorus_on(host->synth, -1, options.chorus ? 1 : 0);
    fluid_synth_set_polyphony(host->synth, options.polyphony);
  }
}

std::vector<std::string> FluidHostAudioDrivers() {
  std::vector<std::string> names;
  fluid_settings_t* s = new_fluid_settings();
  if (!s) return names;
  fluid_settings_foreach_option(
      s, "audio.driver", &names, [](void* data, const char*, const char* option) {
        ((std::vector<std::string>*)data)->push_back(option);
      });
  delete_fluid_settings(s);
  return names;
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
  {
    std::lock_guard<std::mutex> g(hosts_lock);
    for (size_t i = 0; i < open_hosts.size(); i++)
      if (open_hosts[i] == host) open_hosts.erase(open_hosts.begin() + (long)i);
    replaced_count -= (int)host->replaced.size();  // deleted with the synthesizer
  }
  if (host->driver) delete_fluid_audio_driver(host->driver);
  FluidWavFinish(host->synth);
  if (host->synth) delete_fluid_synth(host->synth);
  if (host->settings) delete_fluid_settings(host->settings);
  delete host;
}

const char* FluidHostLastError() { return last_error.c_str(); }

void FluidHostSetCores(int cores) { render_cores = cores < 1 ? 1 : cores > 64 ? 64 : cores; }
