// The installed player: installed into a prefix other than the configured one, moved, and
// staged with DESTDIR, each started from another directory under the X server, its scene shown
// and its manual found through the data lookup; the installed desktop files checked by their
// validators; and the real program's exit codes for a bad option and a missing display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/support/e2e_support.h"

extern char** environ;

namespace {

const int kDeadlineMs = 30000;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string RealPath(const std::string& path) {
  char out[PATH_MAX];
  return realpath(path.c_str(), out) ? out : "";
}

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/orvion-install-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/stub").c_str(), 0755), 0);
    // Help > Manual starts xdg-open with the manual's path: this one only writes the path down.
    std::string stub = dir_ + "/stub/xdg-open";
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << dir_ << "/manual-opened'\n";
    chmod(stub.c_str(), 0755);
  }
  void TearDown() override {
    e2e::KillPlayer(&player_);
    if (HasFailure() || getenv("ORVION_E2E_KEEP")) {
      fprintf(stderr, "install test files kept in %s\n", dir_.c_str());
    } else {
      std::string cmd = "rm -rf " + dir_;  // our own scratch directory
      if (system(cmd.c_str()) != 0) perror("rm");
    }
  }

  // cmake --install of the build, with the extra arguments; DESTDIR when given.
  void Install(const std::vector<std::string>& args, const std::string& destdir = "") {
    std::vector<std::string> argv = {"cmake", "--install", BUILD_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!destdir.empty()) setenv("DESTDIR", destdir.c_str(), 1);
    std::string out;
    int code = e2e::Run(argv, &out);
    unsetenv("DESTDIR");
    ASSERT_EQ(code, 0) << out;
  }

  // Lit pixels of the scene between the two panels: the blocks.
  static int SceneLit(const e2e::Image& image) {
    int lit = 0;
    for (int y = 34; y < 106; y++)
      for (int x = 0; x < 256; x++) {
        const uint8_t* p = image.At(x, y);
        lit += p[0] + p[1] + p[2] > 90;
      }
    return lit;
  }

  // Starts the program from another directory: its scene is shown and F1 hands the manual of
  // `data` (the installed share/orvion) to the viewer.
  void RunsFrom(const std::string& program, const std::string& data) {
    if (!e2e::DisplayAvailable()) GTEST_SKIP() << "no X server";
    remove((dir_ + "/manual-opened").c_str());
    const char* path = getenv("PATH");
    ASSERT_TRUE(e2e::StartProgram(&player_, program, {"--audio-file=" + dir_ + "/out.wav"}, dir_ + "/elsewhere",
                                  {"PATH=" + dir_ + "/stub:" + (path ? path : "/usr/bin:/bin"),
                                   "XDG_DATA_HOME=" + dir_ + "/no-home", "XDG_DATA_DIRS=" + dir_ + "/no-dirs"}));
    ASSERT_TRUE(e2e::FindPlayerWindow(&player_, kDeadlineMs)) << ReadAll(dir_ + "/elsewhere/player.log");
    e2e::Image image;
    EXPECT_TRUE(e2e::WaitForScreen(player_, &image, [](const e2e::Image& i) { return SceneLit(i) > 800; },
                                   kDeadlineMs))
        << "no blocks: " << ReadAll(dir_ + "/elsewhere/player.log");
    e2e::Key(player_, "F1");
    EXPECT_TRUE(e2e::WaitUntil([&] { return !ReadAll(dir_ + "/manual-opened").empty(); }, kDeadlineMs));
    std::string opened = ReadAll(dir_ + "/manual-opened");
    if (!opened.empty() && opened.back() == '\n') opened.pop_back();
    EXPECT_EQ(RealPath(opened), RealPath(data + "/orvio.txt")) << opened;
    e2e::KillPlayer(&player_);
    // Nothing went wrong on the way: no message box (its text goes to the log here), no report
    // of the scene, the display or the synthesizer.
    std::string log = ReadAll(dir_ + "/elsewhere/player.log");
    for (const char* bad : {"Orvion:", "orvion:", "orvio.qsc", "DirectX Failed", "fluidsynth: error"})
      EXPECT_EQ(log.find(bad), std::string::npos) << bad << " in:\n" << log;
  }

  std::string dir_;
  e2e::Player player_;
};

TEST_F(Installed, AnotherPrefixAndThenMovedStillFindsItsData) {
  std::string prefix = dir_ + "/prefix";
  ASSERT_NO_FATAL_FAILURE(Install({"--prefix", prefix}));
  for (const char* program : {"orvion", "orvion-render", "zpack", "songbundle", "qimtool"})
    EXPECT_EQ(access((prefix + "/bin/" + program).c_str(), X_OK), 0) << program;
  ASSERT_NO_FATAL_FAILURE(RunsFrom(prefix + "/bin/orvion", prefix + "/share/orvion"));
  std::string moved = dir_ + "/moved";
  ASSERT_EQ(rename(prefix.c_str(), moved.c_str()), 0);
  RunsFrom(moved + "/bin/orvion", moved + "/share/orvion");
}

TEST_F(Installed, StagedWithDestdirRunsFromTheStage) {
  std::string stage = dir_ + "/stage";
  ASSERT_NO_FATAL_FAILURE(Install({}, stage));
  std::string root = stage + INSTALL_PREFIX;
  ASSERT_EQ(access((root + "/bin/orvion").c_str(), X_OK), 0);
  RunsFrom(root + "/bin/orvion", root + "/share/orvion");
}

// The player a package installed (tools/test-deb.sh sets ORVION_PACKAGED_PREFIX, e.g. /usr).
TEST_F(Installed, ThePackagedPlayerRunsFromAnywhere) {
  const char* prefix = getenv("ORVION_PACKAGED_PREFIX");
  if (!prefix) GTEST_SKIP() << "no packaged player named (ORVION_PACKAGED_PREFIX)";
  RunsFrom(std::string(prefix) + "/bin/orvion", std::string(prefix) + "/share/orvion");
}

// Runs a checker; its output when it fails.
::testing::AssertionResult Accepts(const std::vector<std::string>& argv) {
  std::string out;
  int code = e2e::Run(argv, &out);
  if (code == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << argv[0] << " " << argv.back() << " (" << code << "):\n" << out;
}

TEST_F(Installed, TheDesktopFilesPassTheirValidators) {
  std::string prefix = dir_ + "/prefix";
  ASSERT_NO_FATAL_FAILURE(Install({"--prefix", prefix}));
  std::string share = prefix + "/share";
  EXPECT_TRUE(Accepts({"desktop-file-validate", share + "/applications/orvion.desktop"}));
  EXPECT_TRUE(Accepts({"appstreamcli", "validate", "--no-net", share + "/metainfo/io.github.orvion.Orvion.metainfo.xml"}));
  // With the address of the published screenshot configured, its element is valid too.
  EXPECT_TRUE(Accepts({"appstreamcli", "validate", "--no-net",
                       std::string(BUILD_DIR) + "/metainfo-check/with-screenshot.metainfo.xml"}));
  for (const char* page : {"orvion", "orvion-render", "zpack", "songbundle", "qimtool"}) {
    // man reports roff mistakes on its error output; none may come.
    std::string out;
    std::string file = share + "/man/man1/" + page + ".1.gz";
    EXPECT_EQ(e2e::Run({"sh", "-c", "MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l \"$1\" 2>&1 >/dev/null", "sh", file}, &out), 0);
    EXPECT_EQ(out, "") << page;
    std::string text;
    e2e::Run({"sh", "-c", "MANWIDTH=200 LC_ALL=C.UTF-8 man -l \"$1\" 2>/dev/null | col -b", "sh", file}, &text);
    EXPECT_NE(text.find("NAME"), std::string::npos) << page;
  }
  // The player's page names every long option and player word --help lists.
  std::string page;
  e2e::Run({"sh", "-c", "MANWIDTH=200 LC_ALL=C.UTF-8 man -l \"$1\" 2>/dev/null | col -b", "sh",
            share + "/man/man1/orvion.1.gz"}, &page);
  std::string help, completion = ReadAll(share + "/bash-completion/completions/orvion");
  e2e::Run({prefix + "/bin/orvion", "--help"}, &help);
  for (const char* word : {"--soundfont", "--audio-file", "--audio-driver", "--list-devices", "--separate",
                           "--help", "--version", "-wb", "-wd", "-we", "-wf", "-wp", "-wr", "-wx", "-wy"}) {
    EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_NE(page.find(word), std::string::npos) << word;
    EXPECT_NE(completion.find(word), std::string::npos) << word;
  }
  EXPECT_TRUE(Accepts({"bash", "-n", share + "/bash-completion/completions/orvion"}));
  // The completion offers the long options and their values, the player words, and songs
  // after "--".
  struct Completion {
    std::string words, expected;
  };
  for (const Completion& c : std::vector<Completion>{{"--sou", "--soundfont="},
                                                      {"--audio-driver al", "alsa"},
                                                      {"-wf", "-wf"},
                                                      {"-- --he", ""}}) {
    std::string out;
    e2e::Run({"bash", "-c",
              "shopt -s extglob; source \"$1\"; read -ra COMP_WORDS <<<\"orvion $2\"; "
              "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _orvion; echo \"${COMPREPLY[*]}\"",
              "bash", share + "/bash-completion/completions/orvion", c.words},
             &out);
    EXPECT_EQ(out, c.expected + "\n") << c.words;
  }
  // The song bundle's type is registered; the MIDI types stay the system's.
  ASSERT_TRUE(Accepts({"update-mime-database", share + "/mime"}));
  std::string globs = ReadAll(share + "/mime/globs2");
  EXPECT_NE(globs.find("application/x-orvion-song-bundle:*.midb"), std::string::npos) << globs;
  EXPECT_EQ(globs.find("audio/midi"), std::string::npos);
  // Every size of the theme, and the scalable drawing.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    std::string icon = share + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/orvion.png";
    std::string out;
    ASSERT_EQ(e2e::Run({"identify", "-format", "%wx%h", icon}, &out), 0) << icon;
    EXPECT_EQ(out, std::to_string(size) + "x" + std::to_string(size));
  }
  EXPECT_EQ(access((share + "/icons/hicolor/scalable/apps/orvion.svg").c_str(), R_OK), 0);
}

// Runs the build's player with the arguments and without DISPLAY or WAYLAND_DISPLAY; its exit
// code, its error output in *err.
int RunWithoutDisplay(const std::vector<std::string>& args, std::string* err, bool display) {
  std::vector<std::string> all = {std::string(BUILD_DIR) + "/orvion"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; e++)
    if (display || (strncmp(*e, "DISPLAY=", 8) && strncmp(*e, "WAYLAND_DISPLAY=", 16))) env.push_back(*e);
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char path[] = "/tmp/orvion-stderr-XXXXXX";
  int fd = mkstemp(path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  *err = ReadAll(path);
  unlink(path);
  return spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RealCommandLine, ABadOptionEndsWithTwoAndNoDisplayWithOne) {
  std::string err;
  EXPECT_EQ(RunWithoutDisplay({"--foo", "song.mid"}, &err, true), 2);
  EXPECT_EQ(err, "orvion: unknown option --foo; see orvion --help\n");
  EXPECT_EQ(RunWithoutDisplay({"-wp"}, &err, false), 1);
  EXPECT_NE(err.find("ウィンドウ作成時にエラー発生"), std::string::npos) << err;
}

}  // namespace
