// The synthesizers' SoundFont and audio destination, set once at start-up from the command line.
#include "engine/platform/audio_options.h"

#include <mutex>
#include <string>

namespace {
const char kDefaultSoundFont[] = "/usr/share/sounds/sf2/default-GM.sf2";
std::mutex options_lock;
std::string soundfont;   // empty: the default
std::string audio_file;  // empty: the sound server
std::string audio_driver;  // empty: the default driver
}  // namespace

void PlatSetAudioOptions(const char* new_soundfont, const char* new_audio_file) {
  std::lock_guard<std::mutex> g(options_lock);
  if (new_soundfont) soundfont = new_soundfont;
  if (new_audio_file) audio_file = new_audio_file;
}

void PlatSetAudioDriver(const char* name) {
  std::lock_guard<std::mutex> g(options_lock);
  audio_driver = name ? name : "";
}

const char* PlatAudioDriver() {
  std::lock_guard<std::mutex> g(options_lock);
  return audio_driver.empty() ? nullptr : audio_driver.c_str();
}

// The returned pointers stay valid until the next PlatSetAudioOptions; options are set before
// any synthesizer opens.
const char* PlatAudioSoundFont() {
  std::lock_guard<std::mutex> g(options_lock);
  return soundfont.empty() ? kDefaultSoundFont : soundfont.c_str();
}

const char* PlatAudioFile() {
  std::lock_guard<std::mutex> g(options_lock);
  return audio_file.empty() ? nullptr : audio_file.c_str();
}
