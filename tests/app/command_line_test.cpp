// The player's command line as the program receives it: songs, engine switches, player words
// and long options, "--", the check before any window, and the arguments of a file manager's
// "Open with" of many files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/headless/hl_control.h"

using namespace playertest;

namespace {

// Launches the player with given arguments on the headless binding and reads back its exit code,
// output and globals. The parameterized test takes one LineCase at a time: it makes the song
// files, launches, compares the code and both streams, and looks at the player's state only when a
// start was expected. Separate tests cover a window that cannot be created, the grouping of the
// help text, a path of 4095 bytes and more songs than the table holds.
struct LineCase {
  const char* what;
  std::vector<std::string> args;
  int exit_code;                    // -1: the player starts
  std::vector<std::string> songs;   // the program's names, in order (files made beforehand)
  std::string error;                // expected on stderr ("" none)
  std::string output;               // contained in stdout ("" not checked)
  const char* soundfont = nullptr;  // the SoundFont set, when checked
  const char* audio_file = nullptr;
  const char* audio_driver = nullptr;
  int driver = DRIVER_TIMER;
  uint32_t options = 0xA0002;
  int auto_play = AUTO_OFF;
  int separate = 0;
};

const std::string kHint = "; see orvion --help\n";

// Rows are filled by position, so a row must spell out what comes before the field it needs: the
// -we2.mid row passes two empty strings and three nullptr to reach DRIVER_MCI. Fields left off
// keep their defaults. Rows with an exit code list no songs even if a.mid is an argument, because
// the test returns before comparing names.
std::vector<LineCase> Cases() {
  return {
      {"songs and a player word", {"-wp", "a.mid", "b.mid"}, -1, {"a.mid", "b.mid"}, "", "",
       nullptr, nullptr, nullptr, DRIVER_TIMER, 0xA0002, AUTO_NEXT},
      {"-- ends the switches", {"a.mid", "--", "-we2.mid", "--audio-file=x", "--", "-h"}, -1,
       {"a.mid", "-we2.mid", "--audio-file=x", "--", "-h"}},
      {"a name starting with - before -- is a switch", {"-we2.mid"}, -1, {}, "", "", nullptr,
       nullptr, nullptr, DRIVER_MCI},
      {"a switch before -- keeps its meaning", {"-we2", "--", "-wp"}, -1, {"-wp"}, "", "",
       nullptr, nullptr, nullptr, DRIVER_MCI},
      {"-h stays the engine's stippled alpha", {"-h"}, -1, {}, "", "", nullptr, nullptr, nullptr,
       DRIVER_TIMER, 0xA0002 | OPT_STIPPLED_ALPHA},
      {"a value after a blank", {"--soundfont", "/x y/z.sf2", "a.mid"}, -1, {"a.mid"}, "", "",
       "/x y/z.sf2"},
      {"both forms together", {"--soundfont=/s.sf2", "--audio-file", "/o.wav", "a.mid"}, -1,
       {"a.mid"}, "", "", "/s.sf2", "/o.wav"},
      {"the rows of the sound and the session",
       {"--audio-driver", "file", "--separate"}, -1, {}, "", "", nullptr, nullptr,
       "file", DRIVER_TIMER, 0xA0002, AUTO_OFF, 1},
      {"--list-devices answers before any window", {"a.mid", "--list-devices"}, 0, {}, "",
       "MIDI output devices (-wdN):\n"},
      {"an unknown option", {"a.mid", "--foo"}, 2, {}, "orvion: unknown option --foo" + kHint},
      {"an unknown option with a value", {"--foo=bar"}, 2, {},
       "orvion: unknown option --foo" + kHint},
      {"a missing value", {"a.mid", "--soundfont"}, 2, {},
       "orvion: option --soundfont needs a value" + kHint},
      {"a value for an option without one", {"--help=all"}, 2, {},
       "orvion: option --help takes no value" + kHint},
      {"--help", {"a.mid", "--help"}, 0, {}, "", "--audio-driver=NAME"},
      {"--version", {"--version", "--foo"}, 0, {}, "", "Orvion v1.00 Quillon\n"},
  };
}

class CommandLine : public PlayerTest, public ::testing::WithParamInterface<LineCase> {
 protected:
  // The sound options outlast a launch. Left set, the /o.wav of one row would fail the next, whose
  // null audio_file demands that PlatAudioFile() is null.
  void TearDown() override {
    PlatSetAudioOptions("", "");
    PlatSetAudioDriverName("");
    PlayerTest::TearDown();
  }
};

TEST_P(CommandLine, ArgumentsBecomeSongsSettingsOrAnExit) {
  const LineCase& c = GetParam();
  for (const std::string& s : c.songs) Song(s);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = Launch(c.args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, c.exit_code);
  // Stderr must match exactly, so a row with an empty error also demands silence there; stdout is
  // only searched.
  EXPECT_EQ(err, c.error);
  if (!c.output.empty()) {
    EXPECT_NE(out.find(c.output), std::string::npos) << out;
  }
  if (c.exit_code >= 0) {
    // Refused or answered before any window.
    EXPECT_EQ(window_, nullptr);
    // A null window_ could also mean a window made and destroyed again; the record shows that none
    // was requested.
    EXPECT_EQ(HlCountRecord("CreateWindow"), 0);
    return;
  }
  ASSERT_NE(window_, nullptr);
  std::vector<std::string> names;
  for (SongEntry* e = player.songs.program_head; e; e = e->next) names.push_back(e->name);
  EXPECT_EQ(names, c.songs);
  EXPECT_EQ(player.songs.driver, c.driver);
  EXPECT_EQ(engine.options, c.options);
  EXPECT_EQ(player.songs.auto_play, c.auto_play);
  EXPECT_EQ(player.words.separate, c.separate);
  // A null soundfont means not checked, while a null audio_file below means that no file may be
  // set.
  if (c.soundfont) {
    EXPECT_STREQ(PlatAudioSoundFont(), c.soundfont);
  }
  if (c.audio_file) EXPECT_STREQ(PlatAudioFile(), c.audio_file);
  else EXPECT_EQ(PlatAudioFile(), nullptr);
  EXPECT_EQ(PlatAudioDriverName(), c.audio_driver ? c.audio_driver : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                           // Test names must be unique and free of blanks and punctuation, so only
                           // letters and digits are kept: "--help" becomes "help". Two
                           // descriptions that differ only in signs would clash.
                           std::string name;
                           for (const char* p = info.param.what; *p; p++)
                             if (isalnum((unsigned char)*p)) name += *p;
                           return name;
                         });

class CommandLineStart : public PlayerTest {};

TEST_F(CommandLineStart, AStartUpThatFailsEndsWithCodeOne) {
  HlFail("CreateWindow", 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlayerMain(""), 1);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(HlBoxes().empty());
  EXPECT_NE(HlBoxes().back().text.find("ウィンドウ作成時にエラー発生"), std::string::npos);
}

TEST_F(CommandLineStart, HelpListsEveryLongOptionByGroup) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Launch({"--help"}), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // The blank in "-h " keeps it from matching inside "--help".
  for (const char* text : {"--soundfont=PATH", "--audio-file=PATH", "--audio-driver=NAME",
                           "--list-devices", "--separate", "--help", "--version", "-wbN", "-h "})
    EXPECT_NE(out.find(text), std::string::npos) << text;
  // A missing heading gives npos, the largest value, and fails here; a missing option would pass,
  // but the loop above catches it.
  EXPECT_LT(out.find("Sound:"), out.find("--soundfont"));
  EXPECT_LT(out.find("Session:"), out.find("--separate"));
}

// A path as long as Linux allows, its directories made one by one.
std::string LongPath(const std::string& base) {
  std::string path = base;
  // Each round adds 191 bytes while the path is shorter than 3885. A base of 100 bytes takes 20
  // rounds to 3920; the last name then gets 170 letters, and with "/" and ".mid" the path is
  // exactly 4095. Whatever the rounds leave, the last name has at most 209 bytes, within the 255
  // that Linux file systems commonly allow.
  while (path.size() + 200 < 4095 - 10) {
    path += "/" + std::string(190, 'd');
    mkdir(path.c_str(), 0755);
  }
  path += "/" + std::string(4095 - path.size() - 5, 's') + ".mid";
  return path;
}

TEST_F(CommandLineStart, ASongNameOfAnyLengthPassesWhole) {
  std::string path = LongPath(dir_);
  ASSERT_EQ(path.size(), 4095u);
  WriteFile(path, BuildSong(SongRecipe()));
  ASSERT_EQ(Launch({"-wp", path}), -1);
  ASSERT_EQ(player.songs.program_count, 1);
  EXPECT_EQ(std::string(player.songs.program_head->name), path);
}

// Stand-in words of the line that stand for songs.
int SongWords(const char* line) {
  int n = 0;
  for (const char* p = line; *p; p++) n += (unsigned char)*p == 0x7F;
  return n;
}

TEST_F(CommandLineStart, EveryArgumentUpToTheSongTableIsTakenAndTheRestReportedOnce) {
  // An "Open with" of many files with long absolute paths, and more than the table holds.
  for (int count : {300, 1100}) {
    // Drops the songs of the round before, so that stash_songs counts this round alone.
    PlayerClearStash();
    std::vector<std::string> words = {"orvion"};
    for (int i = 0; i < count; i++)
      words.push_back("/home/someone/Music/" + std::string(280, 'x') + "/" + std::to_string(i) + ".mid");
    std::vector<char*> argv;
    // Pointers are taken only once words is complete, since a push_back may move the strings.
    for (std::string& w : words) argv.push_back(w.data());
    static char line[1 << 16];
    testing::internal::CaptureStderr();
    PlayerBuildCommandLine((int)argv.size(), argv.data(), line, sizeof line);
    std::string err = testing::internal::GetCapturedStderr();
    int taken = count < ARGUMENT_SONGS_MAX ? count : ARGUMENT_SONGS_MAX;
    EXPECT_EQ(SongWords(line), taken) << count;
    EXPECT_EQ(player.words.stash_songs, taken);
    if (count <= ARGUMENT_SONGS_MAX) {
      EXPECT_EQ(err, "");
    } else {
      // words[0] is the program, so song i is words[i + 1]. Songs 0 to 1023 fill the table,
      // words[1025] is the first one left out, and 1100 - 1024 gives 76.
      EXPECT_EQ(err, "orvion: the player holds 1024 songs; 76 more songs left out, from: " +
                         words[1025] + "\n");
    }
  }
}

}  // namespace
