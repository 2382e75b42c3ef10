// The Driver menu's devices following the device list as it changes while the player runs, the
// SoundFont chooser, and the words about devices and outputs, on the headless binding.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/dialog.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/headless/synth_control.h"
#include "engine/platform/window.h"

using namespace playertest;

namespace {

// Drives the Driver menu, the SoundFont chooser and the device messages by changing the headless
// device list or making a call fail, then compares the menu, the MIDI state and the message boxes.
// A change in the device list reaches the menu only with the next Frame(), so the tests run one
// before they look. The Devices fixture sets two known devices before the player starts;
// SoundFontMenu adds a file chooser that answers from a global list.
const char kLongName[] = "A Synthesizer Started Later: its port with a name far beyond 31 bytes";

// Menu items run one ahead of device ids: CMD_DEVICE is the mapper, with choice 0 and id -1, and
// CMD_DEVICE + n is device n - 1. With this list "Headless Port" is item 2 and id 1.
class Devices : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                      {"Headless Port", 0, MOD_MIDIPORT}});
  }
  // The device items of the Driver menu, in menu order, with the mapper last.
  std::vector<std::string> DeviceItems() {
    std::vector<std::string> texts;
    for (UINT id : HlMenuIds())
      if (id >= CMD_DEVICE && id <= CMD_DEVICE + DEVICE_MENU_MAX) texts.push_back(HlMenuText(id));
    return texts;
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Choose(UINT id) {
    ASSERT_EQ(HlChooseMenuItem(id), 1);
    Frame();
  }
};

TEST_F(Devices, DevicesThatComeAndGoJoinAndLeaveTheMenuTheChoiceKeptByName) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  Choose(CMD_DEVICE + 2);  // "Headless Port"
  PlayCurrent();
  ASSERT_EQ(midi.midi_device_id, 1);

  HlMidiAddDevice({kLongName, 0, MOD_MIDIPORT});
  EXPECT_EQ(DeviceItems().size(), 3u) << "the menu changes on the UI thread, at the message";
  Frame();
  EXPECT_EQ(DeviceItems(), (std::vector<std::string>{"Headless Synth", "Headless Port", kLongName,
                                                     "MIDI MAPPER 演奏ﾄﾞﾗｲﾊﾞ"}));
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 2), 1);

  // A device before the chosen one leaves: the choice moves with its name, the song goes on.
  ASSERT_EQ(HlMidiRemoveDevice("Headless Synth"), 1);
  Frame();
  EXPECT_EQ(DeviceItems(),
            (std::vector<std::string>{"Headless Port", kLongName, "MIDI MAPPER 演奏ﾄﾞﾗｲﾊﾞ"}));
  // The port moved from id 1 to id 0 when the synthesizer left, so its choice falls from 2 to 1. A
  // choice kept by number would now point at the long-named device.
  EXPECT_EQ(player.settings.device_choice, 1);
  EXPECT_EQ(midi.midi_device_id, 0);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 1), 1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE), 0);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  const std::vector<UINT> ids = HlMenuIds();
  // Two devices remain, as items 1 and 2, so the third item must be gone and not merely renamed.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), CMD_DEVICE + 3), ids.end());

  // The chosen device leaves: the MIDI mapper takes over.
  ASSERT_EQ(HlMidiRemoveDevice("Headless Port"), 1);
  Frame();
  EXPECT_EQ(DeviceItems(), (std::vector<std::string>{kLongName, "MIDI MAPPER 演奏ﾄﾞﾗｲﾊﾞ"}));
  EXPECT_EQ(player.settings.device_choice, 0);
  EXPECT_EQ(midi.midi_device_id, -1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE), 1);
  EXPECT_EQ(Shown(), "");
}

TEST_F(Devices, WithTheMciDriverTheNewItemsAreGreyed) {
  ASSERT_NE(Start("-we2"), nullptr);
  HlMidiAddDevice({"Late Port", 0, MOD_MIDIPORT});
  Frame();
  EXPECT_EQ(HlMenuText(CMD_DEVICE + 3), "Late Port");
  EXPECT_EQ(HlMenuEnabled(CMD_DEVICE + 3), 0);
  EXPECT_EQ(HlMenuEnabled(CMD_DEVICE), 0);
}

// A chooser that answers at once with the paths it was given.
std::vector<std::string> dialog_answer;
int dialog_filter = -1;
// Calls back before it returns, so a test can check the result right after Choose(). An empty
// dialog_answer acts as a cancel: chosen is never called and the count is 0.
int AnswerAtOnce(HWND, int, int filter, const char*, const char*,
                 void (*chosen)(const char* path, void* user), void* user) {
  dialog_filter = filter;
  for (const std::string& p : dialog_answer) chosen(p.c_str(), user);
  return (int)dialog_answer.size();
}
const DialogDriver answering_dialog = {"answering", AnswerAtOnce, nullptr};

class SoundFontMenu : public Devices {
 protected:
  void SetUp() override {
    Devices::SetUp();
    // The chooser has to be in place before Start(), because a player started without one greys
    // the SoundFont item.
    bound_ = dialog_driver;
    dialog_driver = &answering_dialog;
  }
  const DialogDriver* bound_ = nullptr;
  void TearDown() override {
    dialog_driver = bound_;
    Devices::TearDown();
  }
};

TEST_F(Devices, WithoutAFileChooserTheSoundFontItemIsGreyed) {
  const DialogDriver* bound = dialog_driver;
  dialog_driver = nullptr;
  HWND window = Start("");
  // Put back before the ASSERT, which would otherwise leave the test with no chooser bound for
  // those that follow.
  dialog_driver = bound;
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(HlMenuEnabled(CMD_SOUNDFONT), 0);
}

TEST_F(SoundFontMenu, TheChosenSoundFontPlaysAtOnceAFailureKeepsTheOldOne) {
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(HlMenuEnabled(CMD_SOUNDFONT), 1);
  dialog_answer = {"/fonts/chosen.sf2"};
  Choose(CMD_SOUNDFONT);
  EXPECT_EQ(dialog_filter, (int)DIALOG_FILTER_SOUNDFONTS);
  EXPECT_EQ(HlCountRecord("SwitchSoundFont /fonts/chosen.sf2"), 1);
  EXPECT_EQ(HlSynthSoundFont(), "/fonts/chosen.sf2");
  EXPECT_STREQ(PlatAudioSoundFont(), "/fonts/chosen.sf2");
  EXPECT_EQ(Shown(), "");

  HlFail("SwitchSoundFont", 0);
  dialog_answer = {"/fonts/broken.sf2"};
  Choose(CMD_SOUNDFONT);
  // The refused font must show neither in the synthesizer nor in the stored option; both still
  // name the earlier one.
  EXPECT_EQ(HlSynthSoundFont(), "/fonts/chosen.sf2");
  EXPECT_STREQ(PlatAudioSoundFont(), "/fonts/chosen.sf2");
  EXPECT_NE(Shown().find("The SoundFont was not changed: cannot load the SoundFont "
                         "/fonts/broken.sf2"),
            std::string::npos)
      << Shown();

  // Cancelled: nothing changes, nothing is said.
  HlClearFailures();
  HlClearRecord();
  dialog_answer = {};
  // Compared with the count afterwards, so boxes shown earlier in this test do not matter.
  const size_t boxes = HlBoxes().size();
  Choose(CMD_SOUNDFONT);
  EXPECT_EQ(HlCountRecord("SwitchSoundFont"), 0);
  EXPECT_EQ(HlBoxes().size(), boxes);
}

TEST_F(Devices, NoSoundFontFoundIsSaidOnceAtStartUp) {
  HlSynthSetSoundFont("");
  ASSERT_NE(Start(""), nullptr);
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_EQ(HlBoxes()[0].text.find("No SoundFont was found (headless)."), 0u) << Shown();
}

TEST_F(SoundFontMenu, ASoundFontChosenAfterNoneWasFoundOpensTheDevice) {
  // The later open succeeds although nothing clears the failure, so the 1 limits it to a single
  // call. Start() still returns a window; only the MIDI handle stays null until a font is chosen.
  HlFail("midiOutOpen", MIDIERR_NODEVICE, 1);  // the synthesizer without a SoundFont
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  ASSERT_EQ(midi.midi_handle.load(), nullptr);
  dialog_answer = {"/fonts/found.sf2"};
  Choose(CMD_SOUNDFONT);
  EXPECT_NE(midi.midi_handle.load(), nullptr);
  PlayCurrent();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

TEST_F(Devices, ListDevicesPrintsEveryDeviceWithItsNumberAndEnds) {
  // Replaces the fixture's list, so the long name is device 1. The printed numbers are device ids
  // from 0, not menu positions, and the name must come out uncut.
  HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH}, {kLongName, 0, MOD_MIDIPORT}});
  testing::internal::CaptureStdout();
  EXPECT_EQ(PlayerMain("--list-devices"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("  0  Headless Synth\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("  1  ") + kLongName + "\n"), std::string::npos) << out;
  EXPECT_EQ(HlMainWindow(), nullptr);
}

TEST_F(Devices, AudioDriverByNameAndAnUnknownNameEndsWithTheAvailableOnes) {
  ASSERT_NE(Start("--audio-driver=file"), nullptr);
  EXPECT_EQ(PlatAudioDriverName(), "file");
  window_driver->DestroyWindow(window_);
  // The window is already destroyed, so the fixture must not keep its handle. With it gone, a main
  // window at the end could only come from the second launch.
  window_ = nullptr;
  // Clears "file", so that the empty name checked at the end shows the refused one was not kept.
  PlatSetAudioDriverName("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlayerMain("--audio-driver=nonesuch"), 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("nonesuch"), std::string::npos) << err;
  EXPECT_NE(err.find("available: headless, file"), std::string::npos) << err;
  EXPECT_EQ(PlatAudioDriverName(), "");
  EXPECT_EQ(HlMainWindow(), nullptr);
}

}  // namespace
