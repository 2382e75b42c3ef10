// The headless synthesizer control: a SoundFont path to find and change, audio output names,
// recorded calls and injectable failures.
#include <mutex>

#include "engine/platform/audio_options.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/synth_control.h"

namespace {
const char kDefault[] = "/headless/default.sf2";

std::mutex lock;
std::string soundfont = kDefault;
std::vector<std::string> drivers{"headless", "file"};

// The process-wide audio options go back with the headless binding: a test starts from the
// defaults whatever the one before it set.
void Reset() {
  PlatResetAudioOptions();
  std::lock_guard<std::mutex> g(lock);
  soundfont = kDefault;
  drivers = {"headless", "file"};
}
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

int Find(std::string* path, std::string* message) {
  int64_t r = 0;
  const char* named = PlatAudioSoundFont();
  std::lock_guard<std::mutex> g(lock);
  const std::string found = named ? named : soundfont;
  if (HlShouldFail("FindSoundFont", &r) || found.empty()) {
    if (message) *message = "No SoundFont was found (headless).";
    return 0;
  }
  if (path) *path = found;
  return 1;
}

int Switch(const char* path, std::string* why) {
  HlRecord("SwitchSoundFont %s", path ? path : "");
  int64_t r = 0;
  if (!path || !*path || HlShouldFail("SwitchSoundFont", &r)) {
    if (why) *why = std::string("cannot load the SoundFont ") + (path ? path : "");
    return 0;
  }
  {
    std::lock_guard<std::mutex> g(lock);
    soundfont = path;
  }
  PlatSetAudioOptions(path, nullptr);
  return 1;
}

std::vector<std::string> Drivers() {
  std::lock_guard<std::mutex> g(lock);
  return drivers;
}
void ApplyOptions() {
  const SynthOptions o = PlatSynthOptions();
  HlRecord("ApplyOptions reverb %d chorus %d polyphony %d", o.reverb ? 1 : 0, o.chorus ? 1 : 0,
           o.polyphony);
}
}  // namespace

void HlSynthSetSoundFont(const std::string& path) {
  std::lock_guard<std::mutex> g(lock);
  soundfont = path;
}

std::string HlSynthSoundFont() {
  std::lock_guard<std::mutex> g(lock);
  return soundfont;
}

void HlSynthSetAudioDrivers(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> g(lock);
  drivers = names;
}

const SynthControl synth_headless = {"headless", Find, Switch, Drivers, ApplyOptions, nullptr};
