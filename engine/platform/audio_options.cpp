// The synthesizers' SoundFont, audio destination and settings, set at start-up from the command
// line and the settings file; the SoundFont also from the menu.
#include "engine/platform/audio_options.h"

#include <mutex>

const SynthControl* synth_control = nullptr;

namespace {
std::mutex options_lock;
std::string soundfont;   // empty: none named, the search decides
std::string audio_file;  // empty: the sound server
std::string saved_soundfont;
std::string audio_driver_name;
SynthOptions synth_options;
}  // namespace

void PlatSetAudioOptions(const char* new_soundfont, const char* new_audio_file) {
  std::lock_guard<std::mutex> g(options_lock);
  if (new_soundfont) soundfont = new_soundfont;
  if (new_audio_file) audio_file = new_audio_file;
}

// The returned pointers stay valid until the next PlatSetAudioOptions, which runs on the UI
// thread as the synthesizers' opens do.
const char* PlatAudioSoundFont() {
  std::lock_guard<std::mutex> g(options_lock);
  return soundfont.empty() ? nullptr : soundfont.c_str();
}

const char* PlatAudioFile() {
  std::lock_guard<std::mutex> g(options_lock);
  return audio_file.empty() ? nullptr : audio_file.c_str();
}

void PlatSetSavedSoundFont(const char* path) {
  std::lock_guard<std::mutex> g(options_lock);
  saved_soundfont = path ? path : "";
}

std::string PlatSavedSoundFont() {
  std::lock_guard<std::mutex> g(options_lock);
  return saved_soundfont;
}

void PlatSetAudioDriverName(const char* name) {
  std::lock_guard<std::mutex> g(options_lock);
  audio_driver_name = name ? name : "";
}

std::string PlatAudioDriverName() {
  std::lock_guard<std::mutex> g(options_lock);
  return audio_driver_name;
}

void PlatSetSynthOptions(const SynthOptions& options) {
  std::lock_guard<std::mutex> g(options_lock);
  synth_options = options;
  if (synth_options.polyphony < 1) synth_options.polyphony = 1;
  if (synth_options.polyphony > 65535) synth_options.polyphony = 65535;
  if (!(synth_options.gain > 0.0f)) synth_options.gain = SynthOptions{}.gain;
  if (synth_options.gain > 10.0f) synth_options.gain = 10.0f;
}

SynthOptions PlatSynthOptions() {
  std::lock_guard<std::mutex> g(options_lock);
  return synth_options;
}

void PlatResetAudioOptions() {
  std::lock_guard<std::mutex> g(options_lock);
  soundfont.clear();
  audio_file.clear();
  saved_soundfont.clear();
  audio_driver_name.clear();
  synth_options = SynthOptions{};
}
