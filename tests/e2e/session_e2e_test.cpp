// The real player in a user session of its own (a private session bus and the tests' X
// server): a later start hands its songs to the running player, --separate starts a second
// one, the desktop's media controls (MPRIS 2, driven with gdbus) play, pause and skip and see
// every change, and SIGTERM, SIGINT, SIGHUP or the end of the X server end the player as
// File > Exit does, with the WAV file's header true to its data.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/support/player_fixture.h"
#include "e2e/support/e2e_support.h"

extern char** environ;

namespace {

const int kDeadlineMs = 30000;

// Starts a program with fixed arguments, its output into `log`; the pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return r == 0 ? pid : -1;
}

// Starts an X server on a display number it picks itself (written to the pipe once it takes
// clients); its pid, or -1.
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int r = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  pollfd p = {fds[0], POLLIN, 0};
  char c;
  while (r == 0 && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (r != 0) return -1;
  if (number.empty()) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = ":" + number;
  return pid;
}

void Stop(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t Le32(const std::string& b, size_t at) {
  return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

// Whether the WAV file's header tells its true length: the RIFF size is the file's size less 8
// and the data chunk runs to the end of the file. The sound's length in seconds goes to
// `seconds`.
bool WavHeaderTrue(const std::string& path, double* seconds, std::string* why) {
  std::string b = ReadAll(path);
  if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE")) return *why = "no WAV", false;
  if (Le32(b, 4) != b.size() - 8) return *why = "RIFF size " + std::to_string(Le32(b, 4)) + " for " + std::to_string(b.size()), false;
  size_t at = 12;
  uint32_t rate = 0, frame_bytes = 0;
  while (at + 8 <= b.size()) {
    uint32_t size = Le32(b, at + 4);
    if (!b.compare(at, 4, "fmt ") && at + 24 <= b.size()) {
      rate = Le32(b, at + 12);
      frame_bytes = (uint8_t)b[at + 20] | (uint8_t)b[at + 21] << 8;
    }
    if (!b.compare(at, 4, "data")) {
      if (size != b.size() - at - 8) return *why = "data size " + std::to_string(size) + " for " + std::to_string(b.size() - at - 8), false;
      if (!rate || !frame_bytes) return *why = "no format", false;
      *seconds = (double)size / frame_bytes / rate;
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return *why = "no data chunk", false;
}

class PlayerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    if (e2e::Run({"dbus-daemon", "--version"}) != 0) GTEST_SKIP() << "no dbus-daemon";
    char name[] = "/tmp/orvion-session-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // A session bus of the test's own, for the players and gdbus it starts.
    std::string out;
    ASSERT_EQ(e2e::Run({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"}, &out), 0);
    std::istringstream lines(out);
    std::string address, pid;
    std::getline(lines, address);
    std::getline(lines, pid);
    ASSERT_FALSE(address.empty());
    bus_pid_ = atoi(pid.c_str());
    const char* before = getenv("DBUS_SESSION_BUS_ADDRESS");
    bus_before_ = before ? before : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  void TearDown() override {
    for (e2e::Player* p : {&first_, &second_}) e2e::KillPlayer(p);
    Stop(&monitor_);
    Stop(&xvfb_);
    if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
    if (bus_before_.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else setenv("DBUS_SESSION_BUS_ADDRESS", bus_before_.c_str(), 1);
    if (HasFailure() || getenv("ORVION_E2E_KEEP")) {
      fprintf(stderr, "e2e files kept in %s\n", dir_.c_str());
    } else if (!dir_.empty()) {
      std::string cmd = "rm -rf " + dir_;  // our own scratch directory
      if (system(cmd.c_str()) != 0) perror("rm");
    }
  }
  std::string Song(const std::string& name, const char* title, int notes) {
    playertest::SongRecipe recipe;
    recipe.title = title;
    recipe.notes = notes;
    std::string path = dir_ + "/" + name;
    playertest::WriteFile(path, playertest::BuildSong(recipe));
    return path;
  }
  // A property of the player through the session bus ("" when nobody answers).
  std::string Property(const std::string& interface, const std::string& name) {
    std::string out;
    if (e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                  "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get", interface, name},
                 &out) != 0)
      return "";
    return out;
  }
  std::string PlayerProperty(const std::string& name) { return Property("org.mpris.MediaPlayer2.Player", name); }
  bool Call(const std::string& method) {
    return e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                     "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Player." + method}) == 0;
  }
  bool PropertyShows(const std::string& name, const std::string& text) {
    return e2e::WaitUntil([&] { return PlayerProperty(name).find(text) != std::string::npos; }, kDeadlineMs);
  }
  // The player with songs and a WAV file for its sound, once it is on the bus.
  void StartFirst(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--audio-file=" + dir_ + "/first.wav"};
    all.insert(all.end(), args.begin(), args.end());
    ASSERT_TRUE(e2e::StartPlayer(&first_, all, dir_));
    ASSERT_TRUE(PropertyShows("CanPlay", "true")) << ReadAll(dir_ + "/player.log");
  }
  double WavSeconds(const std::string& path) {
    double length = 0;
    return e2e::WavRms(path, 0, 0, &length) >= 0 ? length : 0;
  }

  std::string dir_;
  std::string bus_before_;
  int bus_pid_ = -1;
  pid_t monitor_ = -1, xvfb_ = -1;
  e2e::Player first_, second_;
};

TEST_F(PlayerSession, ALaterStartHandsItsSongsToTheRunningPlayerAndEnds) {
  std::string one = Song("one.mid", "First song", 200);
  // The later start names its song relative to a directory of its own.
  ASSERT_EQ(mkdir((dir_ + "/later").c_str(), 0700), 0);
  std::string two = Song("later/two.mid", "Second song", 200);
  StartFirst({one});
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Stopped"));
  // The second start ends at once with code 0; the first one takes its song and, with -wp,
  // plays it.
  std::string out;
  EXPECT_EQ(e2e::Run({"env", "-C", dir_ + "/later", std::string(BUILD_DIR) + "/orvion", "-wp", "two.mid"}, &out), 0);
  EXPECT_TRUE(PropertyShows("Metadata", "/org/orvion/track/1")) << PlayerProperty("Metadata");
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
  std::string metadata = PlayerProperty("Metadata");
  EXPECT_NE(metadata.find("'Second song'"), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("'file://" + two + "'"), std::string::npos) << metadata;
  // Only the first player has a window.
  std::string ids;
  e2e::Run({"xdotool", "search", "--name", "Orvion v1.00 Quillon"}, &ids);
  int windows = 0;
  for (char c : ids) windows += c == '\n';
  EXPECT_EQ(windows, 1) << ids;
  ASSERT_TRUE(e2e::FindPlayerWindow(&first_, kDeadlineMs));
}

TEST_F(PlayerSession, SeparateStartsAPlayerOfItsOwn) {
  StartFirst({Song("one.mid", "First song", 50)});
  ASSERT_TRUE(e2e::StartPlayer(&second_, {"--separate", "--audio-file=" + dir_ + "/second.wav",
                                          Song("two.mid", "Second song", 50)}, dir_));
  EXPECT_TRUE(e2e::FindPlayerWindow(&second_, kDeadlineMs));
  EXPECT_TRUE(e2e::FindPlayerWindow(&first_, kDeadlineMs));
  EXPECT_NE(first_.window, second_.window);
  // Both are still running.
  EXPECT_EQ(waitpid(second_.pid, nullptr, WNOHANG), 0);
  EXPECT_EQ(waitpid(first_.pid, nullptr, WNOHANG), 0);
}

TEST_F(PlayerSession, MediaControlsAndMediaKeysPlayPauseSkipAndSignalEveryChange) {
  std::string one = Song("one.mid", "First song", 400), two = Song("two.mid", "Second song", 400);
  StartFirst({one, two});
  // What the desktop finds.
  std::string xml;
  ASSERT_EQ(e2e::Run({"gdbus", "introspect", "--session", "--dest", "org.mpris.MediaPlayer2.orvion",
                      "--object-path", "/org/mpris/MediaPlayer2"}, &xml), 0);
  for (const char* want : {"interface org.mpris.MediaPlayer2 ", "interface org.mpris.MediaPlayer2.Player ",
                           "PlayPause()", "OpenUri(", "readwrite d Volume", "readwrite b Shuffle"})
    EXPECT_NE(xml.find(want), std::string::npos) << want;
  EXPECT_NE(Property("org.mpris.MediaPlayer2", "Identity").find("'Orvion'"), std::string::npos);
  EXPECT_NE(Property("org.mpris.MediaPlayer2", "DesktopEntry").find("'orvion'"), std::string::npos);

  std::string signals = dir_ + "/monitor.log";
  monitor_ = Spawn({"gdbus", "monitor", "--session", "--dest", "org.mpris.MediaPlayer2.orvion"}, signals);
  ASSERT_GT(monitor_, 0);
  ASSERT_TRUE(e2e::WaitUntil([&] { return ReadAll(signals).find("is owned by") != std::string::npos; }, kDeadlineMs));

  ASSERT_TRUE(Call("Play"));
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
  EXPECT_TRUE(PropertyShows("Metadata", "'First song'"));
  ASSERT_TRUE(Call("Pause"));
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Paused"));
  ASSERT_TRUE(Call("Next"));
  EXPECT_TRUE(PropertyShows("Metadata", "'Second song'"));
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
  ASSERT_EQ(e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Set",
                      "org.mpris.MediaPlayer2.Player", "Shuffle", "<true>"}), 0);
  EXPECT_TRUE(PropertyShows("Shuffle", "true"));
  // The sound follows: the synthesizer's file fills while it plays.
  EXPECT_TRUE(e2e::WaitUntil([&] { return WavSeconds(dir_ + "/first.wav") > 1.0; }, kDeadlineMs));

  for (const char* change : {"'PlaybackStatus': <'Playing'>", "'PlaybackStatus': <'Paused'>",
                             "'Second song'", "'Shuffle': <true>"})
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadAll(signals).find(change) != std::string::npos; }, kDeadlineMs))
        << change << "\n" << ReadAll(signals);
  // The window's media keys do the same: play/pause pauses the playing song, next plays the
  // next one (from the last, the first).
  ASSERT_TRUE(e2e::FindPlayerWindow(&first_, kDeadlineMs));
  e2e::Key(first_, "XF86AudioPlay");
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Paused"));
  e2e::Key(first_, "XF86AudioNext");
  EXPECT_TRUE(PropertyShows("Metadata", "'First song'"));
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
  // Quit ends the player as Exit does.
  ASSERT_EQ(e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", "org.mpris.MediaPlayer2.Quit"}), 0);
  EXPECT_EQ(e2e::WaitPlayer(&first_, kDeadlineMs), 0);
}

// The desktop's seek bar: the length is in the metadata, Seek and SetPosition move the playing
// song, and Position follows.
TEST_F(PlayerSession, SeekAndSetPositionMoveTheSongAndPositionFollows) {
  std::string one = Song("one.mid", "First song", 400);  // 400 half-second notes: 200 s
  StartFirst({one});
  ASSERT_TRUE(Call("Play"));
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
  EXPECT_TRUE(PropertyShows("Metadata", "'mpris:length': <int64 200000000>")) << PlayerProperty("Metadata");
  // Position in microseconds, -1 when it cannot be read.
  auto position = [&]() -> long long {
    const std::string out = PlayerProperty("Position");
    const size_t at = out.find("int64 ");
    return at == std::string::npos ? -1 : atoll(out.c_str() + at + 6);
  };
  auto near = [&](long long from_us) {
    return e2e::WaitUntil([&] {
      const long long p = position();
      return p >= from_us && p < from_us + 10000000;
    }, kDeadlineMs);
  };
  const std::string mpris = "org.mpris.MediaPlayer2.Player.";
  ASSERT_EQ(e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", mpris + "Seek", "60000000"}), 0);
  EXPECT_TRUE(near(60000000)) << position();
  ASSERT_EQ(e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", mpris + "SetPosition", "/org/orvion/track/0",
                      "120000000"}), 0);
  EXPECT_TRUE(near(120000000)) << position();
  ASSERT_EQ(e2e::Run({"gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.orvion", "--object-path",
                      "/org/mpris/MediaPlayer2", "--method", mpris + "Seek", "--", "-30000000"}), 0);
  EXPECT_TRUE(near(90000000)) << position();
  EXPECT_TRUE(PropertyShows("PlaybackStatus", "Playing"));
}

TEST_F(PlayerSession, SignalsEndThePlayerAsExitDoesAndTheRecordingStaysTrue) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  std::string song = Song("long.mid", "Long song", 2000);
  for (const auto& c : cases) {
    std::string wav = dir_ + "/" + c.name + ".wav";
    ASSERT_TRUE(e2e::StartPlayer(&first_, {"-wp", "--audio-file=" + wav, song}, dir_));
    ASSERT_TRUE(e2e::WaitUntil([&] { return WavSeconds(wav) > 1.5; }, kDeadlineMs)) << c.name;
    kill(first_.pid, c.signal);
    EXPECT_EQ(e2e::WaitPlayer(&first_, kDeadlineMs), 0) << c.name;
    double seconds = 0;
    std::string why;
    EXPECT_TRUE(WavHeaderTrue(wav, &seconds, &why)) << c.name << ": " << why;
    EXPECT_GT(seconds, 1.5) << c.name;
  }
}

TEST_F(PlayerSession, ASignalEndsThePlayerWhileAMessageBoxWaits) {
  // A file that is no song: the loader's report stays on the screen until answered.
  playertest::WriteText(dir_ + "/notes.mid", "not a song\n");
  std::string saved = getenv("ORVION_NO_DIALOGS") ? getenv("ORVION_NO_DIALOGS") : "";
  unsetenv("ORVION_NO_DIALOGS");
  bool started = e2e::StartPlayer(&first_, {"--audio-file=" + dir_ + "/box.wav", dir_ + "/notes.mid",
                                            Song("one.mid", "First song", 50)}, dir_);
  if (!saved.empty()) setenv("ORVION_NO_DIALOGS", saved.c_str(), 1);
  ASSERT_TRUE(started);
  ASSERT_TRUE(e2e::WaitUntil([&] {
    std::string ids;
    e2e::Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(first_.pid), "--name", "^Orvion$"},
             &ids);
    return !ids.empty();
  }, kDeadlineMs));
  kill(first_.pid, SIGTERM);
  EXPECT_EQ(e2e::WaitPlayer(&first_, kDeadlineMs), 0);
}

TEST_F(PlayerSession, WithoutASessionBusThePlayerPlaysOnItsOwnSilently) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-bus").c_str(), 1);
  std::string wav = dir_ + "/alone.wav";
  ASSERT_TRUE(e2e::StartPlayer(&first_, {"-wp", "--audio-file=" + wav, Song("one.mid", "First song", 400)}, dir_));
  ASSERT_TRUE(e2e::FindPlayerWindow(&first_, kDeadlineMs));
  EXPECT_TRUE(e2e::WaitUntil([&] { return WavSeconds(wav) > 1.0; }, kDeadlineMs));
  kill(first_.pid, SIGTERM);
  EXPECT_EQ(e2e::WaitPlayer(&first_, kDeadlineMs), 0);
  // Nothing about the bus is said.
  std::string log = ReadAll(dir_ + "/player.log");
  for (const char* word : {"GLib", "GIO", "D-Bus", "DBus", "dbus", "bus"})
    EXPECT_EQ(log.find(word), std::string::npos) << word << " in: " << log;
}

TEST_F(PlayerSession, LosingTheXServerEndsThePlayerAsExitDoes) {
  // An X server of the test's own.
  std::string display;
  xvfb_ = StartXvfb(&display);
  ASSERT_GT(xvfb_, 0);
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", display.c_str(), 1);
  bool up = e2e::WaitUntil([] { return e2e::DisplayAvailable(); }, kDeadlineMs);
  std::string wav = dir_ + "/lost.wav";
  bool started = up && e2e::StartPlayer(&first_, {"-wp", "--audio-file=" + wav, Song("long.mid", "Long", 2000)}, dir_);
  bool shown = started && e2e::FindPlayerWindow(&first_, kDeadlineMs);
  if (saved.empty()) unsetenv("DISPLAY");
  else setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_TRUE(up && started && shown);
  ASSERT_TRUE(e2e::WaitUntil([&] { return WavSeconds(wav) > 1.5; }, kDeadlineMs));
  Stop(&xvfb_);
  // Exit's code, a word on stderr, and the recording closed.
  EXPECT_EQ(e2e::WaitPlayer(&first_, kDeadlineMs), 0);
  EXPECT_NE(ReadAll(dir_ + "/player.log").find("the display went away"), std::string::npos);
  double seconds = 0;
  std::string why;
  EXPECT_TRUE(WavHeaderTrue(wav, &seconds, &why)) << why;
  EXPECT_GT(seconds, 1.5);
}

}  // namespace
