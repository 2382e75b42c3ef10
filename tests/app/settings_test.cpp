// The settings file kept between runs, on the headless binding: what the menus change comes back
// at the next start, the command line wins without being written back, and a damaged file is
// reported once and replaced by the defaults.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/command_ids.h"
#include "app/resources.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

using namespace playertest;

namespace {

// Runs the player against a real settings.ini in the test's own directory, found by pointing
// XDG_CONFIG_HOME there. A test either writes the file and starts the player on it, or changes
// things through the menus and reads the file back with GLib, past the player's own reader.
// Restart stands in for a second process: player and engine state are reset while the file stays,
// so a choice found again afterwards has come from the file. The variable and PlayerUseSettings(1)
// have to be in place before Start.
class Settings : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    const char* old = getenv("XDG_CONFIG_HOME");
    // The flag tells a variable that was unset from one set to an empty string, so TearDown can
    // put back either.
    had_config_ = old != nullptr;
    if (old) old_config_ = old;
    setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    // Choice 0 in the device menu is the mapper, so these two devices are choices 1 and 2 with the
    // device ids 0 and 1.
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                      {"Headless Port", 0, MOD_MIDIPORT}});
    PlayerUseSettings(1);
  }
  void TearDown() override {
    PlayerTest::TearDown();
    if (had_config_) setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::string File() const { return Path("config/orvion/settings.ini"); }
  void WriteSettings(const std::string& text) {
    // mkdir makes one level at a time, so the parent comes first; a folder that already exists is
    // no obstacle, as the results are not looked at.
    mkdir(Path("config").c_str(), 0700);
    mkdir(Path("config/orvion").c_str(), 0700);
    WriteText(File(), text);
  }
  // The player ends (its window goes) and starts again in a fresh process state.
  HWND Restart(const std::string& line) {
    // The old window goes before the platform is reset under it. The device list set by a test
    // outlives the reset, while the message boxes of the first run are no longer counted after it.
    if (window_) window_driver->DestroyWindow(window_);
    window_ = nullptr;
    PlatformUseHeadless();
    HlReset();
    PlayerRegisterModules();
    EngineResetAll();
    PlayerResetState();
    PlayerRegisterResources();
    SetDataDirectories(BUILD_DIR, "");
    // Turned on again after the player's state is reset and before Start, which is to find the
    // file.
    PlayerUseSettings(1);
    return Start(line);
  }
  // A key's value as the file holds it, "" when absent.
  std::string Value(const char* group, const char* key) {
    // An absent file, an absent key and an empty value all give "". The value is the raw text of
    // the file, so a number is compared as it was written.
    GKeyFile* f = g_key_file_new();
    std::string value;
    if (g_key_file_load_from_file(f, File().c_str(), G_KEY_FILE_NONE, nullptr)) {
      gchar* v = g_key_file_get_value(f, group, key, nullptr);
      if (v) value = v;
      g_free(v);
    }
    g_key_file_free(f);
    return value;
  }
  void Choose(UINT id) {
    // A failed assertion here leaves only Choose, not the test that called it.
    ASSERT_EQ(HlChooseMenuItem(id), 1);
    Frame();
  }
  bool had_config_ = false;
  std::string old_config_;
};

TEST_F(Settings, WhatTheMenusChangeComesBackAtTheNextStart) {
  ASSERT_NE(Start(""), nullptr);
  Choose(CMD_DRIVER_STREAM);
  Choose(CMD_DEVICE + 2);  // "Headless Port"
  Choose(CMD_SHUFFLE);
  Choose(CMD_REPEAT + (UINT)REPEAT_ONE);
  EXPECT_EQ(HlMenuChecked(CMD_REVERB), 1);
  Choose(CMD_REVERB);
  EXPECT_EQ(HlMenuChecked(CMD_REVERB), 0);
  // The switch reaches the synthesizer at once, together with the options that were not touched.
  EXPECT_EQ(HlCountRecord("ApplyOptions reverb 0 chorus 1 polyphony 256"), 1);
  ASSERT_EQ(ApplySoundFont("/songs/my font.sf2"), 1);
  HlSetClientSize(512, 300);
  // Read while the first player still runs: a menu change is written when it is made, not at the
  // end, and the device is kept by its name.
  EXPECT_EQ(Value("playback", "device"), "Headless Port");

  // The ports are listed in another order at the next start: the device is found by name.
  HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                    {"Another Port", 0, MOD_MIDIPORT},
                    {"Headless Port", 0, MOD_MIDIPORT}});
  ASSERT_NE(Restart(""), nullptr);
  EXPECT_EQ(player.songs.driver, DRIVER_STREAM);
  EXPECT_EQ(HlMenuChecked(CMD_DRIVER_STREAM), 1);
  // "Headless Port" is now the third device: id 2, and choice 3 because the mapper takes choice 0.
  // A saved number would have picked "Another Port".
  EXPECT_EQ(player.settings.device_choice, 3);
  EXPECT_EQ(midi.midi_device_id, 2);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 3), 1);
  EXPECT_EQ(player.songs.shuffle, 1);
  EXPECT_EQ(HlMenuChecked(CMD_SHUFFLE), 1);
  EXPECT_EQ(player.songs.repeat_mode, REPEAT_ONE);
  EXPECT_EQ(HlMenuChecked(CMD_REPEAT + (UINT)REPEAT_ONE), 1);
  EXPECT_EQ(PlatSavedSoundFont(), "/songs/my font.sf2");
  EXPECT_FALSE(PlatSynthOptions().reverb);
  EXPECT_TRUE(PlatSynthOptions().chorus);
  EXPECT_EQ(HlMenuChecked(CMD_REVERB), 0);
  EXPECT_EQ(HlMenuChecked(CMD_CHORUS), 1);
  RECT r = {};
  ASSERT_EQ(window_driver->GetClientRect(window_, &r), 1);
  EXPECT_EQ(r.right - r.left, 512);
  EXPECT_EQ(r.bottom - r.top, 300);
  EXPECT_EQ(Shown(), "");
}

TEST_F(Settings, SynthesizerOptionsAndAudioOutputReachTheSynthesizer) {
  WriteSettings(
      "[sound]\naudio-driver=alsa\n"
      "[synthesizer]\nreverb=false\nchorus=false\npolyphony=64\ngain=0.5\n");
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(PlatAudioDriverName(), "alsa");
  const SynthOptions o = PlatSynthOptions();
  EXPECT_FALSE(o.reverb);
  EXPECT_FALSE(o.chorus);
  EXPECT_EQ(o.polyphony, 64);
  EXPECT_FLOAT_EQ(o.gain, 0.5f);
  EXPECT_EQ(Shown(), "");
  // Written back as read.
  Choose(CMD_SHUFFLE);
  // The shuffle choice has the file written with the synthesizer's options in it; 0.5 has to come
  // out as "0.5", without added digits.
  EXPECT_EQ(Value("synthesizer", "gain"), "0.5");
  EXPECT_EQ(Value("synthesizer", "polyphony"), "64");
  EXPECT_EQ(Value("synthesizer", "reverb"), "false");
  EXPECT_EQ(Value("sound", "audio-driver"), "alsa");
}

TEST_F(Settings, TheCommandLineWinsAndIsNotWrittenBack) {
  WriteSettings(
      "[sound]\nsoundfont=/saved.sf2\naudio-driver=alsa\n"
      "[playback]\ndriver=0\ndevice=Headless Port\nshuffle=false\n");
  // Each option differs from the file: -we1 gives the timer driver, -wr turns shuffle on, and -wd0
  // names device id 0, which is choice 1.
  ASSERT_NE(Start("-we1 -wr -wd0 --soundfont=/named.sf2 --audio-driver=file"), nullptr);
  EXPECT_EQ(player.songs.driver, DRIVER_TIMER);
  EXPECT_EQ(player.songs.shuffle, 1);
  EXPECT_EQ(player.settings.device_choice, 1);
  EXPECT_STREQ(PlatAudioSoundFont(), "/named.sf2");
  EXPECT_EQ(PlatAudioDriverName(), "file");
  // A menu change writes only its own setting.
  Choose(CMD_BLOCKS + 0);
  Choose(CMD_FPS);
  // Shuffle is on from -wr, so a single choice turns it off.
  Choose(CMD_SHUFFLE);  // off
  window_driver->DestroyWindow(window_);
  window_ = nullptr;
  EXPECT_EQ(Value("playback", "driver"), "0");
  EXPECT_EQ(Value("playback", "device"), "Headless Port");
  EXPECT_EQ(Value("playback", "shuffle"), "false");
  EXPECT_EQ(Value("sound", "soundfont"), "/saved.sf2");
  EXPECT_EQ(Value("sound", "audio-driver"), "alsa");
  // Changed in the menus, the command line's device is written.
  ASSERT_NE(Restart("-wd0"), nullptr);
  // Device choice 1 is already in force from -wd0; going by way of choice 2 makes the return to it
  // a change, which is then written.
  Choose(CMD_DEVICE + 2);
  Choose(CMD_DEVICE + 1);
  EXPECT_EQ(Value("playback", "device"), "Headless Synth");
}

TEST_F(Settings, ASavedDeviceThatIsGoneLeavesTheMapper) {
  WriteSettings("[playback]\ndevice=Unplugged Synth\n");
  ASSERT_NE(Start(""), nullptr);
  // A device that is not plugged in is no damage to the file: the player falls back to choice 0,
  // the mapper with id -1, and says nothing.
  EXPECT_EQ(player.settings.device_choice, 0);
  EXPECT_EQ(midi.midi_device_id, -1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE), 1);
  EXPECT_EQ(Shown(), "");
}

struct Damage {
  // Becomes part of the test's name, so it holds letters only and differs in each row.
  const char* name;
  const char* text;  // null: the path is a directory, which cannot be read as a file
  // Text the message must contain besides "settings file".
  const char* shown;
};

class SettingsDamage : public Settings, public ::testing::WithParamInterface<Damage> {};

TEST_P(SettingsDamage, IsReportedOnceAndReplacedByTheDefaults) {
  if (GetParam().text) {
    WriteSettings(GetParam().text);
  } else {
    mkdir(Path("config").c_str(), 0700);
    mkdir(Path("config/orvion").c_str(), 0700);
    mkdir(File().c_str(), 0700);
  }
  ASSERT_NE(Start(""), nullptr);
  // One box for the whole file, even where several of its values are wrong.
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find("settings file"), std::string::npos) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find(GetParam().shown), std::string::npos) << Shown();
  EXPECT_EQ(player.songs.driver, DRIVER_TIMER);
  EXPECT_EQ(player.songs.shuffle, 0);
  EXPECT_EQ(player.settings.device_choice, 0);
  EXPECT_EQ(PlatSavedSoundFont(), "");
  const SynthOptions o = PlatSynthOptions();
  // The WrongTypes file holds a readable reverb=false, yet reverb is on here: one bad value gives
  // up the whole file, not just its own key.
  EXPECT_TRUE(o.reverb);
  EXPECT_EQ(o.polyphony, 256);
  // The next start finds the defaults (or, for the directory, reports it once again).
  ASSERT_NE(Restart(""), nullptr);
  // Restart begins with no boxes, so this counts the second start alone. A text file was replaced
  // during the first start; the directory still stands in the way.
  EXPECT_EQ(HlBoxes().size(), GetParam().text ? 0u : 1u) << Shown();
  EXPECT_EQ(player.songs.driver, DRIVER_TIMER);
}

// WrongTypes has bad values under playback too, but the row asks only that the message names
// synthesizer.polyphony.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsDamage,
    ::testing::Values(
        Damage{"Garbage", "\x01\x02 not a key file \xff\xfe\n[unclosed\n=\n", "damaged"},
        Damage{"WrongTypes",
               "[playback]\ndriver=stream\nshuffle=perhaps\n[synthesizer]\npolyphony=lots\n"
               "reverb=false\n",
               "synthesizer.polyphony"},
        Damage{"OutOfRange", "[window]\nwidth=-5\nheight=128\n[playback]\ndriver=9\n",
               "window.width"},
        Damage{"Unreadable", nullptr, "damaged"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(Settings, NothingIsReadOrWrittenWhenTurnedOff) {
  // Takes back what SetUp turned on, and has to come before Start.
  PlayerUseSettings(0);
  WriteSettings("[playback]\nshuffle=true\n");
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(player.songs.shuffle, 0);
  Choose(CMD_DRIVER_STREAM);
  // The file written above has no driver key, so finding one would mean that the menu choice had
  // been saved.
  EXPECT_EQ(Value("playback", "driver"), "");
}

}  // namespace
