// The player's start-up, its words, the window hook, the menus and the driver and device
// switches, on the headless binding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/display/render.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/window.h"
#include "app/command_ids.h"
#include "app/support/player_fixture.h"

using namespace playertest;

namespace {

// Checks the player from its command line to its message loop, on a headless platform whose menus,
// MIDI messages, message boxes and spawned programs can be read back. A typical test hands a line
// of words to Start, compares player, engine, midi and render with the menu marks, then sends menu
// ids through PlayerCommand. Work that a command or word puts off is carried out by the next Frame
// or Frames call. Devices and data directories have to be set before Start, which already uses
// them. A test that starts twice destroys the window, clears window_ and calls PlayerResetState in
// between.
class StartUp : public PlayerTest {};

TEST_F(StartUp, DefaultsAndMenuMarks) {
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(player.songs.driver, DRIVER_TIMER);
  EXPECT_EQ(engine.options, 0xA0002u);
  EXPECT_EQ(player.settings.max_blocks, 20);
  EXPECT_EQ(player.settings.frame_period, 33);
  EXPECT_EQ(HlMenuChecked(CMD_DRIVER_TIMER), 1);
  EXPECT_EQ(HlMenuChecked(CMD_DRIVER_STREAM), 0);
  // The offset from CMD_BLOCKS picks an entry in a list of limits and is not the limit itself: +2
  // stands for 20 blocks and +4 for 50.
  EXPECT_EQ(HlMenuChecked(CMD_BLOCKS + 2), 1);  // at most 20 blocks
  EXPECT_EQ(HlMenuChecked(CMD_POLYGON), 1);
  EXPECT_EQ(HlMenuChecked(CMD_FPS), 0);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE), 1);  // the MIDI mapper
  EXPECT_EQ(render.render_stages, 0x71u);
  EXPECT_EQ(render.post_scene_hook, PlayerFpsHook);
  EXPECT_EQ(CountBlocks(0), 20);
}

TEST_F(StartUp, TheDriverMenuListsTheDevicesByProductName) {
  // The device list is replaced before Start because the start-up fills the menu from it; device n
  // of the list becomes item CMD_DEVICE + 1 + n, and CMD_DEVICE itself is the mapper.
  HlMidiSetDevices({{"Synth One", MIDICAPS_VOLUME, MOD_SWSYNTH}, {"Port Two", 0, MOD_MIDIPORT}});
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(player.settings.device_menu_count, 2);
  EXPECT_EQ(HlMenuText(CMD_DEVICE + 1), "Synth One");
  EXPECT_EQ(HlMenuText(CMD_DEVICE + 2), "Port Two");
  // In id order above the mapper.
  std::vector<UINT> ids = HlMenuIds();
  // Gives the place of an id in the menu's order, so the checks below compare positions and not id
  // values. The mapper has the lowest id of these items but comes last.
  auto at = [&](UINT id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(at(CMD_DEVICE + 1), at(CMD_DEVICE + 2));
  EXPECT_LT(at(CMD_DEVICE + 2), at(CMD_DEVICE));
}

// One command line with the driver and the OPT_MIDI_TIMER state it must lead to. The two are
// checked apart because a word can change either of them, and start-up has to bring them into
// agreement.
struct DriverCase {
  const char* line;
  int driver;
  bool timer_bit;
};

class StartUpDriver : public StartUp, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(StartUpDriver, TheDriverFollowsTheWordsAndTheTimerSwitch) {
  ASSERT_NE(Start(GetParam().line), nullptr);
  EXPECT_EQ(player.songs.driver, GetParam().driver);
  EXPECT_EQ((engine.options & OPT_MIDI_TIMER) != 0, GetParam().timer_bit);
  // The driver number doubles as the offset of its menu item from CMD_DRIVER, so renumbering the
  // drivers would also move the mark.
  EXPECT_EQ(HlMenuChecked(CMD_DRIVER + (UINT)GetParam().driver), 1);
  // The device items are greyed only with the MCI sequencer.
  EXPECT_EQ(HlMenuEnabled(CMD_DEVICE), GetParam().driver == DRIVER_MCI ? 0 : 1);
  // module_mask holds one bit per module number. The MCI sequencer plays without the MIDI module,
  // so its bit must be clear for that driver and set for the others.
  EXPECT_EQ((engine.module_mask & (1u << MOD_MIDI)) != 0, GetParam().driver != DRIVER_MCI);
}

// The timer bit and the driver number influence each other. With "-we2" alone the MCI driver stays
// and the bit stays set, but adding -s clears the bit and the stream driver wins. With "-s" alone
// no driver is named, so the default timer driver applies and sets the bit again.
INSTANTIATE_TEST_SUITE_P(
    Words, StartUpDriver,
    ::testing::Values(DriverCase{"-we2 -s", DRIVER_STREAM, false},  // -s clears the timer bit
                      DriverCase{"-we2", DRIVER_MCI, true},
                      DriverCase{"-we0", DRIVER_STREAM, false},      // kept in step
                      DriverCase{"-we1", DRIVER_TIMER, true},
                      DriverCase{"-we7", DRIVER_STREAM, false},      // out of range: 0
                      // The player's default driver sets the timer bit again.
                      DriverCase{"-s", DRIVER_TIMER, true}));

// 200 is cut to 80 and not rejected, which would have left the default of 20. CountBlocks has to
// agree with the setting, so the limit must be in force by the time the blocks exist.
TEST_F(StartUp, BlockCountIsLimitedTo80) {
  ASSERT_NE(Start("-wb200"), nullptr);
  EXPECT_EQ(player.settings.max_blocks, 80);
  EXPECT_EQ(CountBlocks(0), 80);
}

// An unusable number falls back to choice 0, the mapper, whose MIDI device id is -1; the start
// itself still succeeds.
TEST_F(StartUp, ADeviceNumberBeyondTheDevicesSelectsTheMapper) {
  ASSERT_NE(Start("-wd99"), nullptr);
  EXPECT_EQ(player.settings.device_choice, 0);
  EXPECT_EQ(midi.midi_device_id, -1);
}

// Three numberings meet here. The word and midi_device_id count devices from 0, while
// device_choice and the menu offset keep 0 for the mapper and so run one higher: -wd1 gives id 1,
// choice 2 and item CMD_DEVICE + 2.
TEST_F(StartUp, ADeviceNumberSelectsThatDevice) {
  ASSERT_NE(Start("-wd1"), nullptr);
  EXPECT_EQ(player.settings.device_choice, 2);
  EXPECT_EQ(midi.midi_device_id, 1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 2), 1);
}

TEST_F(StartUp, PlayerWordsSetTheirOptions) {
  // -WF and -wR show that the case of a word's letters does not matter. The last three words have
  // no check of their own here; the start only has to succeed with them on the line.
  ASSERT_NE(Start("-WF -wR -wp -wx30 -wy40 -wq -w -x256"), nullptr);
  EXPECT_EQ(player.settings.fps_display, 1);
  EXPECT_EQ(player.songs.shuffle, 1);
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
  EXPECT_EQ(player.settings.window_x, 30);
  EXPECT_EQ(player.settings.window_y, 40);
  EXPECT_EQ(HlMenuChecked(CMD_FPS), 1);
  EXPECT_EQ(HlMenuChecked(CMD_SHUFFLE), 1);
}

TEST_F(StartUp, AutomaticPlayStartsTheFirstSongOnTheFirstFrame) {
  ASSERT_NE(Start("-wp " + Song("a.mid") + " " + Song("b.mid")), nullptr);
  // Start only arms automatic play. The song is opened by the first frame, so the state must still
  // be MIDI_STOP at this point.
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  Frame();
  ASSERT_NE(player.songs.current_entry, nullptr);
  EXPECT_EQ(player.songs.current_entry->position, 0);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

TEST_F(StartUp, SongNamesWithBlanksPassWhole) {
  std::string name = Song("my song.mid");
  // Launch takes the words as separate arguments, whereas Start takes them in one line. A name
  // with a blank therefore needs Launch, and a program_count of 1 proves that the name was not
  // split into two songs.
  ASSERT_EQ(Launch({"-wp", name, "--soundfont=/x y/z.sf2"}), -1);
  ASSERT_EQ(player.songs.program_count, 1);
  EXPECT_EQ(std::string(player.songs.program_head->name), name);
  EXPECT_STREQ(PlatAudioSoundFont(), "/x y/z.sf2");
  // The audio options are kept by the platform layer and not in player or engine, so the test puts
  // them back itself.
  PlatSetAudioOptions("", "");
}

TEST_F(StartUp, AudioWordsReachTheSynthesizerOptions) {
  ASSERT_NE(Start("--soundfont=/tmp/a.sf2 --audio-file=/tmp/out.wav"), nullptr);
  EXPECT_STREQ(PlatAudioSoundFont(), "/tmp/a.sf2");
  EXPECT_STREQ(PlatAudioFile(), "/tmp/out.wav");
  PlatSetAudioOptions("", "");
}

TEST_F(StartUp, ChoosingTheSelectedDriverAgainDoesNothing) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  PlayCurrent();
  HlClearRecord();
  // The count is taken while the song plays, so an equal count afterwards means that the device
  // was not closed and opened again. auto_play staying at AUTO_NEXT shows that no restart was
  // queued either.
  int opens = HlMidiOpenCount();
  EXPECT_EQ(PlayerCommand(CMD_DRIVER_TIMER), 0);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(HlMidiOpenCount(), opens);
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
}

TEST_F(StartUp, SwitchingDriverRestartsTheSongOnTheNewOne) {
  // The song gets 20 notes so that it is still playing when the driver is switched after three
  // frames.
  ASSERT_NE(Start(Song("a.mid", {.notes = 20})), nullptr);
  PlayCurrent();
  Frames(3);
  // Drops the messages sent so far, so that the ones counted below come from the switch.
  HlMidiClearMessages();
  EXPECT_EQ(PlayerCommand(CMD_DRIVER_STREAM), 0);
  EXPECT_EQ(player.songs.driver, DRIVER_STREAM);
  EXPECT_EQ(engine.options & OPT_MIDI_TIMER, 0u);
  // The command itself only marks the song for a restart. The next frame starts it on the new
  // driver and sets auto_play back to AUTO_NEXT, which is why a frame is run before IsPlaying is
  // asked.
  EXPECT_EQ(player.songs.auto_play, AUTO_RESTART);
  EXPECT_EQ(HlMenuChecked(CMD_DRIVER_STREAM), 1);
  // The old device heard All Notes Off and All Sound Off before it closed.
  int sound_off = 0;
  // A three-byte message is six hex digits. Skipping the first two, the status byte with its
  // channel, leaves "7800" for controller 120 with value 0, All Sound Off. An example is "B07800"
  // on the first channel; 16 or more of them cover one for each MIDI channel.
  for (const std::string& m : HlMidiHexMessages()) sound_off += m.size() == 6 && m.substr(2) == "7800";
  EXPECT_GE(sound_off, 16);
  Frames(1);
  EXPECT_TRUE(IsPlaying());
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
  // To the MCI sequencer: the MIDI module leaves the mask, the device items grey out.
  PlayerCommand(CMD_DRIVER_MCI);
  EXPECT_EQ(engine.module_mask & (1u << MOD_MIDI), 0u);
  EXPECT_EQ(HlMenuEnabled(CMD_DEVICE), 0);
  Frames(1);
  // IsPlaying is asked here and not midi_state, because the MIDI module is out of the mask while
  // the sequencer plays.
  EXPECT_TRUE(IsPlaying());
  // And back to the timer driver.
  PlayerCommand(CMD_DRIVER_TIMER);
  EXPECT_NE(engine.options & OPT_MIDI_TIMER, 0u);
  EXPECT_NE(engine.module_mask & (1u << MOD_MIDI), 0u);
  Frames(1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

TEST_F(StartUp, ADeviceChosenWithTheMciDriverIsOnlyRemembered) {
  ASSERT_NE(Start("-we2"), nullptr);
  int opens = HlMidiOpenCount();
  EXPECT_EQ(PlayerCommand(CMD_DEVICE + 1), 0);
  EXPECT_EQ(player.settings.device_choice, 1);
  // The choice and the device id part ways on purpose: the choice moves to 1 at once, while the id
  // stays at the mapper's -1 because no MIDI device is in use.
  EXPECT_EQ(midi.midi_device_id, -1);
  EXPECT_EQ(HlMidiOpenCount(), opens);
  // Back on a MIDI driver the remembered device is the one opened, as the menu shows.
  PlayerCommand(CMD_DRIVER_TIMER);
  // Choice 1 becomes device id 0 when the timer driver brings the MIDI module back, by the same
  // offset of one as on the command line.
  EXPECT_EQ(midi.midi_device_id, 0);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 1), 1);
}

// With a MIDI driver the choice takes effect within the command, without a frame in between. The
// mark has to leave the mapper's item as it reaches the new one, since only one device can be
// selected.
TEST_F(StartUp, ADeviceChoiceReopensTheMidiModuleOnThatDevice) {
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(PlayerCommand(CMD_DEVICE + 2), 0);
  EXPECT_EQ(player.settings.device_choice, 2);
  EXPECT_EQ(midi.midi_device_id, 1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE + 2), 1);
  EXPECT_EQ(HlMenuChecked(CMD_DEVICE), 0);
  PlayerCommand(CMD_DEVICE);
  EXPECT_EQ(midi.midi_device_id, -1);
}

// The command switches between a period of 0, which means no waiting, and the default of 33, so a
// second call must restore exactly the start-up value.
TEST_F(StartUp, NoWaitTogglesTheFramePeriod) {
  ASSERT_NE(Start(""), nullptr);
  PlayerCommand(CMD_NO_WAIT);
  EXPECT_EQ(player.settings.frame_period, 0);
  EXPECT_EQ(HlMenuChecked(CMD_NO_WAIT), 1);
  PlayerCommand(CMD_NO_WAIT);
  EXPECT_EQ(player.settings.frame_period, 33);
  EXPECT_EQ(HlMenuChecked(CMD_NO_WAIT), 0);
}

TEST_F(StartUp, DisplayCommands) {
  ASSERT_NE(Start(""), nullptr);
  PlayerCommand(CMD_POLYGON);
  EXPECT_EQ(engine.options & OPT_POLYGON, 0u);
  // The polygon switch is kept in two places, the option bit and the drawing stages, and both must
  // change together. Turning it off removes 0x10 from the stages, 0x71 to 0x61, and leaves the
  // other bits alone.
  EXPECT_EQ(render.render_stages, 0x61u);
  EXPECT_EQ(HlMenuChecked(CMD_POLYGON), 0);
  PlayerCommand(CMD_POLYGON);
  EXPECT_EQ(render.render_stages, 0x71u);
  PlayerCommand(CMD_BLOCKS + 4);  // at most 50 blocks
  EXPECT_EQ(player.settings.max_blocks, 50);
  EXPECT_EQ(HlMenuChecked(CMD_BLOCKS + 4), 1);
  // The block limits exclude each other, so the mark of the start-up value must go when another is
  // chosen.
  EXPECT_EQ(HlMenuChecked(CMD_BLOCKS + 2), 0);
  PlayerCommand(CMD_FPS);
  EXPECT_EQ(player.settings.fps_display, 1);
  // Engine commands and the usage notes are not the player's.
  EXPECT_EQ(PlayerCommand(CMD_GOURAUD), 1);
  EXPECT_EQ(PlayerCommand(CMD_EXIT), 1);
  EXPECT_EQ(PlayerCommand(CMD_NOTE), 1);
}

TEST_F(StartUp, AClickIsScaledFromTheClientArea) {
  ASSERT_NE(Start(""), nullptr);
  // The client area is 512 by 256, which halves both coordinates: 100, 50 becomes 50, 25. The
  // rectangle starts at 10, 20 to show that its origin is not subtracted, since mouse messages
  // already count from the client area's corner; subtracting it would give 45, 15.
  engine.client_rect = {10, 20, 10 + 512, 20 + 256};
  EXPECT_EQ(PlayerWindowHook(window_, WM_LBUTTONDOWN, 0, MakeLParam(100, 50)), 1);
  EXPECT_EQ(player.blocks.pick_x, 50);
  EXPECT_EQ(player.blocks.pick_y, 25);
  EXPECT_EQ(player.blocks.pick_button, 1);
  PlayerWindowHook(window_, WM_RBUTTONDOWN, 0, MakeLParam(30, 40));
  EXPECT_EQ(player.blocks.pick_x, 15);
  EXPECT_EQ(player.blocks.pick_button, 2);
}

TEST_F(StartUp, TheManualOpensWithTheDesktopViewer) {
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(PlayerCommand(CMD_MANUAL), 0);
  // The headless platform records the command line that would have been run, so the check covers
  // both the viewer and the full path of the manual.
  auto spawned = HlSpawned();
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0], std::string("xdg-open ") + BUILD_DIR + "/orvio.txt");
}

TEST_F(StartUp, TheSampleSongIsAddedAndPlayed) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  EXPECT_EQ(PlayerCommand(CMD_SAMPLE), 0);
  EXPECT_EQ(player.songs.program_count, 2);
  ASSERT_NE(player.songs.current_entry, nullptr);
  // Positions count from 0, so the sample added behind a.mid is at 1. The title is looked for in
  // the status text as well, which proves that the sample was really loaded and not only listed.
  EXPECT_EQ(player.songs.current_entry->position, 1);
  EXPECT_EQ(std::string(player.songs.current_entry->name), std::string(BUILD_DIR) + "/P2.MID");
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_NE(std::string(player.status.song_text).find("Morning Blocks"), std::string::npos)
      << player.status.song_text;
}

TEST_F(StartUp, AMissingSampleSongPlaysTheLastSongInstead) {
  // Pointing the data directories at a folder that does not exist hides the sample. Nothing is
  // then added, the count stays at 2, and the command falls to position 1, the last of the songs
  // given.
  SetDataDirectories(Path("nowhere").c_str(), "");
  ASSERT_NE(Start(Song("a.mid") + " " + Song("b.mid")), nullptr);
  PlayerCommand(CMD_SAMPLE);
  EXPECT_EQ(player.songs.program_count, 2);
  EXPECT_EQ(player.songs.current_entry->position, 1);
}

TEST_F(StartUp, TheCurrentDirectoryComesFirstForDataFiles) {
  // The file is written to the scratch directory and found by its bare name, because that is the
  // current directory during a test. P2.MID is not there, so the search goes on to the build
  // directory and returns a full path.
  WriteText(Path("orvio.txt"), "local manual\n");
  char path[4096];
  ASSERT_TRUE(FindDataFile("orvio.txt", path, sizeof path));
  EXPECT_STREQ(path, "orvio.txt");
  ASSERT_TRUE(FindDataFile("P2.MID", path, sizeof path));
  EXPECT_EQ(std::string(path), std::string(BUILD_DIR) + "/P2.MID");
  EXPECT_FALSE(FindDataFile("no-such-file", path, sizeof path));
}

TEST_F(StartUp, AboutIsThePlayers) {
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(PlayerCommand(CMD_ABOUT), 0);
  ASSERT_FALSE(HlBoxes().empty());
  // Only the first 20 characters are compared, so the rest of the text may change freely.
  EXPECT_EQ(HlBoxes().back().text.substr(0, 20), "Orvion v1.00 Quillon");
  EXPECT_EQ(HlBoxes().back().caption, "Orvion");
}

TEST_F(StartUp, ExitEndsTheLoopWithCodeZero) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  // The exit command is queued before the loop runs, so PlayerRun finds it waiting and returns
  // instead of blocking the test. It goes through the window's messages because PlayerCommand
  // leaves CMD_EXIT to the engine.
  window_driver->PostMessage(window_, WM_COMMAND, CMD_EXIT, 0);
  int code = PlayerRun(window_);
  // The loop has ended, so the handle is dropped and not used again.
  window_ = nullptr;
  EXPECT_EQ(code, 0);
}

// The built scene script and images, copied into folder `data` (the core files compile there).
void CopySceneSources(const std::string& data) {
  for (const char* f : {"orvio.qsc", "numbers.qim", "extra.qim"}) {
    std::vector<uint8_t> bytes;
    FILE* in = fopen((std::string(BUILD_DIR) + "/" + f).c_str(), "rb");
    // A failed ASSERT returns from this helper only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The macro also requires the function to return
    // void.
    ASSERT_NE(in, nullptr) << f;
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(in);
    WriteFile(data + "/" + f, bytes);
  }
}

TEST_F(StartUp, TheSceneLoadsFromTheCoreFilesToo) {
  // Compile the scene into core files in a directory of its own, then start from them alone.
  std::string data = Path("data");
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(CopySceneSources(data));
  SetDataDirectories(data.c_str(), "");
  // The word -+ makes this start compile the script into core files; the check for core.mei
  // confirms that they were written beside it.
  ASSERT_NE(Start("-+"), nullptr);
  EXPECT_EQ(access((data + "/core.mei").c_str(), R_OK), 0);
  // Table 0 has 34 elements, so slot 33 is the last. It holds a model number, and comparing that
  // model's vertex count between both starts covers the table and the model data behind it.
  int16_t from_script = player.scene.player_table_storage[0][33];
  int vertices = player.scene.player_models[from_script].vertex_count;
  window_driver->DestroyWindow(window_);
  window_ = nullptr;
  // Without the script the second start has nothing but the core files to load from, so it cannot
  // pass by compiling again.
  remove((data + "/orvio.qsc").c_str());
  // The reset brings the built-in data directories back; the scene stays in its own.
  PlayerResetState();
  SetDataDirectories(data.c_str(), "");
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(player.scene.player_tables[0].element_count, 34);
  EXPECT_EQ(player.scene.player_models[player.scene.player_table_storage[0][33]].vertex_count,
            vertices);
  EXPECT_GT(vertices, 0);
}

// Damaged core files do not end the player: the damage is reported once, and the scene comes
// from the script beside them, or stays empty without one.
TEST_F(StartUp, DamagedCoreFilesFallBackToTheScriptOrAnEmptyScene) {
  const std::string data = Path("data");
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  ASSERT_NO_FATAL_FAILURE(CopySceneSources(data));
  SetDataDirectories(data.c_str(), "");
  ASSERT_NE(Start("-+"), nullptr);  // compiles the core files
  window_driver->DestroyWindow(window_);
  window_ = nullptr;
  // The round with the script has to come first, because the second round deletes it for good.
  for (bool script : {true, false}) {
    SCOPED_TRACE(script ? "beside the script" : "alone");
    // Three bytes cannot be a valid core.mea. The file is damaged anew in each round, so the
    // second does not depend on what the first start left on disk.
    WriteFile(data + "/core.mea", {1, 2, 3});
    if (!script) remove((data + "/orvio.qsc").c_str());
    PlayerResetState();
    SetDataDirectories(data.c_str(), "");
    // Counted after the reset and just before the start, so that exactly one more box means that
    // this start reported the damage once, whatever was shown earlier.
    const size_t boxes = HlBoxes().size();
    ASSERT_NE(Start(Song("a.mid")), nullptr);
    ASSERT_EQ(HlBoxes().size(), boxes + 1) << Shown();
    EXPECT_EQ(HlBoxes().back().text, "core.mea illegal data\r\n");
    // With the script the table is complete again at 34 elements; without it the table is empty.
    // The song list must hold its one song either way, since the damage concerns the scene only.
    EXPECT_EQ(player.scene.player_tables[0].element_count, script ? 34 : 0);
    EXPECT_EQ(player.songs.program_count, 1);
    window_driver->DestroyWindow(window_);
    window_ = nullptr;
  }
}

}  // namespace
