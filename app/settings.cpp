// The settings file: read at start-up into player.config and applied before the command line,
// written back when a menu changes a setting and at exit. GLib's key file does the format;
// g_file_set_contents writes a temporary file beside the old one and renames it over it, so a
// crash never leaves half a file.
#include <glib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/window.h"

namespace {

// The load and the save share these group names, so a key is read back from the group it was
// written to.
const char kWindow[] = "window";
const char kSound[] = "sound";
const char kSynth[] = "synthesizer";
const char kPlayback[] = "playback";

// Bounds of the window's client width and height, both inclusive when the file is read. A window
// below MIN_SIZE is not recorded either, since the next load would take its size for damage and
// drop the whole file.
enum { MIN_SIZE = 64, MAX_SIZE = 16384 };

// Null becomes an empty string, and text that does not fit is cut to size - 1 bytes.
void CopyText(char* to, size_t size, const char* from) {
  snprintf(to, size, "%s", from ? from : "");
}

// A value read from the file, or the damage noted when it is there with the wrong type.
struct Reader {
  GKeyFile* file;
  std::string damage;  // the first key of the wrong type

  // Takes over the error and frees it. An absent key or group is no damage: the field keeps the
  // default it had before the read. Only the first damaged key is kept for the message.
  void Note(const char* group, const char* key, GError* error) {
    if (error->code != G_KEY_FILE_ERROR_KEY_NOT_FOUND &&
        error->code != G_KEY_FILE_ERROR_GROUP_NOT_FOUND && damage.empty())
      damage = std::string(group) + "." + key;
    g_error_free(error);
  }
  // Stores the value only when it lies in lo to hi, both included; otherwise the field is left as
  // it was and the key is noted.
  void Int(const char* group, const char* key, int* value, int lo, int hi) {
    GError* error = nullptr;
    const int v = g_key_file_get_integer(file, group, key, &error);
    // GLib returns 0 on failure, which is also a valid value for some keys, so the error decides
    // and not the number.
    if (error) return Note(group, key, error);
    if (v < lo || v > hi) {
      if (damage.empty()) damage = std::string(group) + "." + key;
      return;
    }
    *value = v;
  }
  void Bool(const char* group, const char* key, bool* value) {
    GError* error = nullptr;
    const gboolean v = g_key_file_get_boolean(file, group, key, &error);
    if (error) return Note(group, key, error);
    *value = v != FALSE;
  }
  void Double(const char* group, const char* key, double* value, double lo, double hi) {
    GError* error = nullptr;
    const double v = g_key_file_get_double(file, group, key, &error);
    if (error) return Note(group, key, error);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(v >= lo && v <= hi)) {
      if (damage.empty()) damage = std::string(group) + "." + key;
      return;
    }
    *value = v;
  }
  // The size counts the terminating zero, so size - 1 bytes still fit. Longer text is noted as
  // damage instead of cut, because a shortened path or device name would mean something else.
  void Text(const char* group, const char* key, char* value, size_t size) {
    GError* error = nullptr;
    gchar* v = g_key_file_get_string(file, group, key, &error);
    if (error) return Note(group, key, error);
    if (strlen(v) < size) CopyText(value, size, v);
    else if (damage.empty()) damage = std::string(group) + "." + key;
    g_free(v);
  }
};

// The device whose whole name is `name`: its number from 0, or -1.
int DeviceNamed(const char* name) {
  // The file keeps the device's name, so its number is looked up again at each load. Of two
  // devices with the same name the first is taken.
  if (!name[0] || !midi_out_driver) return -1;
  const int devices = (int)midi_out_driver->GetNumDevs();
  char found[DEVICE_NAME_SIZE];
  for (int d = 0; d < devices; d++)
    if (MidiOutGetDevName((UINT)d, found, sizeof found) == MMSYSERR_NOERROR && !strcmp(found, name))
      return d;
  return -1;
}

// The file's values become the player's start values and the audio options; the command line,
// parsed afterwards, changes what it names.
void Apply() {
  const PlayerConfig& c = player.config;
  player.songs.driver = c.driver;
  player.songs.shuffle = c.shuffle ? 1 : 0;
  player.songs.repeat_mode = c.repeat;
  player.songs.loop_count = c.loop_count;
  const int device = DeviceNamed(c.device);
  // The choice counts devices from 1 and uses 0 for none found: device 0 becomes 1, and -1 becomes
  // 0.
  player.settings.device_choice = device < 0 ? 0 : device + 1;
  PlatSetSavedSoundFont(c.soundfont);
  PlatSetAudioDriverName(c.audio_driver);
  SynthOptions options;
  options.reverb = c.reverb;
  options.chorus = c.chorus;
  options.polyphony = c.polyphony;
  options.gain = (float)c.gain;
  PlatSetSynthOptions(options);
}

}  // namespace

// Must come before PlayerLoadSettings to have an effect on it. While off, loading, saving and
// noting changes return at once.
void PlayerUseSettings(int on) { player.config.enabled = on != 0; }

// Leaves an empty path when neither variable is usable, which the callers take as having no file.
// With XDG_CONFIG_HOME=/tmp/c the result is /tmp/c/orvion/settings.ini.
void PlayerSettingsPath(char* path, int size) {
  const char* config = getenv("XDG_CONFIG_HOME");
  const char* home = getenv("HOME");
  // A relative XDG_CONFIG_HOME is invalid and ignored.
  if (config && config[0] == '/') snprintf(path, (size_t)size, "%s/orvion/settings.ini", config);
  else if (home && home[0]) snprintf(path, (size_t)size, "%s/.config/orvion/settings.ini", home);
  else path[0] = 0;
}

// Returns 1 only when a file was read and all its values were valid. A missing or damaged file
// gives 0, though the defaults are still applied.
int PlayerLoadSettings() {
  if (!player.config.enabled) return 0;
  // Starting from the defaults lets the reads below skip absent keys. The assignment also resets
  // enabled, so it is set again.
  player.config = PlayerConfig{};
  player.config.enabled = true;
  char path[PATH_MAX];
  PlayerSettingsPath(path, sizeof path);
  if (!path[0]) return 0;
  struct stat st;
  if (stat(path, &st) != 0) {  // no file yet: the defaults
    Apply();
    return 0;
  }
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::string damage;
  if (!g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, &error)) {
    damage = error->message;
    g_error_free(error);
  } else {
    // Reading goes on after a bad value, but one is enough to discard the good ones below.
    Reader r{file, ""};
    PlayerConfig& c = player.config;
    r.Int(kWindow, "width", &c.width, MIN_SIZE, MAX_SIZE);
    r.Int(kWindow, "height", &c.height, MIN_SIZE, MAX_SIZE);
    r.Text(kSound, "soundfont", c.soundfont, sizeof c.soundfont);
    r.Text(kSound, "audio-driver", c.audio_driver, sizeof c.audio_driver);
    r.Bool(kSynth, "reverb", &c.reverb);
    r.Bool(kSynth, "chorus", &c.chorus);
    r.Int(kSynth, "polyphony", &c.polyphony, 1, 65535);
    r.Double(kSynth, "gain", &c.gain, 0.001, 10.0);
    // The range check relies on DRIVER_STREAM being the lowest driver number and DRIVER_MCI the
    // highest; the repeat modes below rely on the same order.
    r.Int(kPlayback, "driver", &c.driver, DRIVER_STREAM, DRIVER_MCI);
    r.Text(kPlayback, "device", c.device, sizeof c.device);
    r.Bool(kPlayback, "shuffle", &c.shuffle);
    r.Int(kPlayback, "repeat", &c.repeat, REPEAT_OFF, REPEAT_ALL);
    r.Int(kPlayback, "loop-count", &c.loop_count, 0, 1000);
    // A loop-count of 1001, for example, reports "the value of playback.loop-count is not valid".
    if (!r.damage.empty()) damage = "the value of " + r.damage + " is not valid";
  }
  g_key_file_free(file);
  if (!damage.empty()) {
    // Once: the defaults replace the file, so the next start finds it whole.
    ShowMessage("The settings file %s is damaged (%s); the defaults are used instead.", path,
                damage.c_str());
    // Drops the values already read as well. Without enabled set again, the save would return
    // without writing.
    player.config = PlayerConfig{};
    player.config.enabled = true;
    PlayerSaveSettings();
  }
  Apply();
  return damage.empty() ? 1 : 0;
}

// Builds the key file from nothing, so unknown keys and comments added by hand are lost. Returns 0
// on failure and shows no message.
int PlayerSaveSettings() {
  if (!player.config.enabled) return 0;
  char path[PATH_MAX];
  PlayerSettingsPath(path, sizeof path);
  if (!path[0]) return 0;
  const PlayerConfig& c = player.config;
  GKeyFile* file = g_key_file_new();
  // Without a known size the keys are left out, as a written 0 would read back as damage.
  if (c.width > 0 && c.height > 0) {
    g_key_file_set_integer(file, kWindow, "width", c.width);
    g_key_file_set_integer(file, kWindow, "height", c.height);
  }
  g_key_file_set_string(file, kSound, "soundfont", c.soundfont);
  g_key_file_set_string(file, kSound, "audio-driver", c.audio_driver);
  g_key_file_set_boolean(file, kSynth, "reverb", c.reverb);
  g_key_file_set_boolean(file, kSynth, "chorus", c.chorus);
  g_key_file_set_integer(file, kSynth, "polyphony", c.polyphony);
  char gain[G_ASCII_DTOSTR_BUF_SIZE];
  // Formats with a decimal point whatever the locale, as the reader expects, and keeps four
  // significant digits: 0.123456 is written as 0.1235.
  g_key_file_set_value(file, kSynth, "gain", g_ascii_formatd(gain, sizeof gain, "%.4g", c.gain));
  g_key_file_set_integer(file, kPlayback, "driver", c.driver);
  g_key_file_set_string(file, kPlayback, "device", c.device);
  g_key_file_set_boolean(file, kPlayback, "shuffle", c.shuffle);
  g_key_file_set_integer(file, kPlayback, "repeat", c.repeat);
  g_key_file_set_integer(file, kPlayback, "loop-count", c.loop_count);
  gchar* dir = g_path_get_dirname(path);
  // The result is not checked, because a folder that could not be made fails the save below.
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  GError* error = nullptr;
  const gboolean saved = g_key_file_save_to_file(file, path, &error);
  if (error) g_error_free(error);
  g_key_file_free(file);
  return saved ? 1 : 0;
}

// Takes a mask of SETTING_ bits and copies only those settings from the running player. A value
// given on the command line therefore does not reach the file until its own setting changes.
void PlayerSettingChanged(int which) {
  if (!player.config.enabled) return;
  PlayerConfig& c = player.config;
  if (which & SETTING_DRIVER) c.driver = player.songs.driver;
  if (which & SETTING_SHUFFLE) c.shuffle = player.songs.shuffle != 0;
  if (which & SETTING_REPEAT) c.repeat = player.songs.repeat_mode;
  if (which & SETTING_DEVICE) CopyText(c.device, sizeof c.device, player.settings.device_name);
  if (which & SETTING_SYNTH) {
    // Polyphony and gain are not copied, so the file keeps the ones in player.config.
    const SynthOptions o = PlatSynthOptions();
    c.reverb = o.reverb;
    c.chorus = o.chorus;
  }
  if (which & SETTING_SOUNDFONT) {
    const char* named = PlatAudioSoundFont();
    CopyText(c.soundfont, sizeof c.soundfont, named);
  }
  // A full-screen or minimized window's size is not the one to come back to.
  if ((which & SETTING_WINDOW_SIZE) && engine.window && !(engine.options & OPT_FULLSCREEN) &&
      !(engine.run_state & RUN_MINIMIZED)) {
    // The client area is recorded without frame and menu, which PlayerApplyWindowSize adds back.
    RECT r = {};
    if (window_driver->GetClientRect(engine.window, &r) && r.right - r.left >= MIN_SIZE &&
        r.bottom - r.top >= MIN_SIZE) {
      c.width = r.right - r.left;
      c.height = r.bottom - r.top;
    }
  }
  PlayerSaveSettings();
}

void PlayerApplyWindowSize(HWND window) {
  const PlayerConfig& c = player.config;
  if (!window || c.width <= 0 || c.height <= 0 || (engine.options & OPT_FULLSCREEN)) return;
  RECT r = {0, 0, c.width, c.height};
  // Grows the client rectangle to the outer one, with room for the menu bar. Left and top can turn
  // negative, hence the subtractions: with a 4-pixel border, 640 wide becomes -4 to 644, or 648.
  window_driver->AdjustWindowRectEx(&r, EngineWindowStyle(), 1, WS_EX_APPWINDOW);
  // The flags make the call ignore the zero position and stacking order, so only the size changes.
  window_driver->SetWindowPos(window, 0, 0, r.right - r.left, r.bottom - r.top,
                              SWP_NOZORDER | SWP_NOMOVE);
}
