// The desktop's real depth in a window: the player started on X servers of their own at 16 and
// 24 bits reports the display format its sprite surfaces get (the format-report switch "-`").
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const int kDeadlineMs = 30000;

// A process started with fixed arguments, ended by its id.
struct Child {
  pid_t pid = -1;
  ~Child() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// An X server (Xvfb) of the given depth; its display number, or "" when it does not start.
std::string StartServer(int depth, Child* server) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The server also goes when this program dies (as tests/with-x.sh does it).
  std::vector<std::string> args = {"setpriv", "--pdeathsig", "TERM", "Xvfb", "-displayfd", "3",
                                   "-screen", "0", "640x480x" + std::to_string(depth),
                                   "-nolisten", "tcp"};
  std::vector<char*> argv = Argv(args);
  int spawned = posix_spawnp(&server->pid, argv[0], &actions, nullptr, argv.data(), environ);
  if (spawned != 0)  // no setpriv here
    spawned = posix_spawnp(&server->pid, argv[3], &actions, nullptr, argv.data() + 3, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  if (spawned == 0) {
    pollfd p = {fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, kDeadlineMs) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  } else {
    server->pid = -1;
  }
  close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

// What the player writes before it is ended (messages go to stderr without dialogs).
std::string PlayerReport(const std::string& display, const std::string& log) {
  Child player;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; e++)
    if (strncmp(*e, "DISPLAY=", 8) != 0) env_strings.emplace_back(*e);
  env_strings.push_back("DISPLAY=" + display);
  env_strings.push_back("ORVION_NO_DIALOGS=1");
  std::vector<char*> env = Argv(env_strings);
  std::vector<std::string> args = {std::string(BUILD_DIR) + "/orvion", "-`",
                                   "--audio-file=" + log + ".wav"};
  std::vector<char*> argv = Argv(args);
  const int spawned = posix_spawn(&player.pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "";
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < end) {
    text.clear();
    if (FILE* f = fopen(log.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      fclose(f);
    }
    if (text.find("Sprite Format") != std::string::npos) break;
    if (waitpid(player.pid, nullptr, WNOHANG) == player.pid) {
      player.pid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return text;
}

TEST(DesktopDepth, AWindowTakesTheXScreensDepth) {
  const struct {
    int depth;
    const char* format;
  } cases[] = {
      {16, "Sprite Format flag=40, rgb=16 (f800,7e0,1f)"},
      {24, "Sprite Format flag=40, rgb=32 (ff0000,ff00,ff)"},  // 24-bit colour in 32-bit pixels
  };
  char dir[] = "/tmp/orvion-depth-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    Child server;
    const std::string display = StartServer(c.depth, &server);
    if (display.empty()) GTEST_SKIP() << "no X server of depth " << c.depth;
    const std::string log = std::string(dir) + "/player-" + std::to_string(c.depth) + ".log";
    const std::string report = PlayerReport(display, log);
    EXPECT_NE(report.find(c.format), std::string::npos) << report;
    remove(log.c_str());
    remove((log + ".wav").c_str());
  }
  rmdir(dir);
}

}  // namespace
