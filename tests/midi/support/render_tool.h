// Runs of build/orvion-render for the tests of the tool: its exit status and standard error, the
// event list it wrote, and the WAV file it wrote.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "midi/support/test_files.h"

namespace rendertool {

// Starts the tool as a child process and turns what it leaves behind into values a test can check.
// Output passes through files in the test's temporary directory, which are read only after the
// child has exited, so no pipe has to be drained while it runs.
inline const char kSoundFont[] = "--soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2";

struct ToolRun {
  // Stays -1 if the tool could not be started or was ended by a signal, which no exit status (0 to
  // 255) can be mistaken for.
  int status = -1;
  std::string err;
  std::string out;
};

// Runs build/orvion-render with its standard error and output kept (in dir/stderr.txt and
// dir/stdout.txt).
inline ToolRun Render(const testfiles::TempDir& dir, std::vector<std::string> args) {
  const std::string program = std::string(BUILD_DIR) + "/orvion-render";
  const std::string err_path = dir / "stderr.txt";
  const std::string out_path = dir / "stdout.txt";
  // The pointers refer to program and to the by-value args, so both must live until the spawn; the
  // list has to end in a null.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncated on opening, so a second run in the same directory does not keep the first one's
  // text.
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid;
  ToolRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(err_path);
  std::stringstream text;
  text << in.rdbuf();
  run.err = text.str();
  std::ifstream out_in(out_path);
  std::stringstream out_text;
  out_text << out_in.rdbuf();
  run.out = out_text.str();
  return run;
}

// A file that cannot be opened gives an empty list.
inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Wav {
  uint32_t frames = 0;
  int peak = 0;
  std::vector<uint8_t> bytes;
};

// Reads a WAV file the tool wrote, checking its header.
inline Wav ReadWav(const std::string& path) {
  Wav w;
  EXPECT_TRUE(testfiles::ReadBytes(path, &w.bytes));
  // Too short for a header: frames and peak stay 0.
  if (w.bytes.size() < 44) return w;
  EXPECT_EQ(memcmp(w.bytes.data(), "RIFF", 4), 0);
  EXPECT_EQ(memcmp(w.bytes.data() + 8, "WAVEfmt ", 8), 0);
  uint32_t rate, data;
  memcpy(&rate, &w.bytes[24], 4);
  memcpy(&data, &w.bytes[40], 4);
  EXPECT_EQ(rate, 44100u);
  EXPECT_EQ(data, w.bytes.size() - 44);
  // Four bytes make a stereo frame, so 176400 bytes are 44100 frames, one second.
  w.frames = data / 4;
  for (size_t i = 44; i + 1 < w.bytes.size(); i += 2) {
    int16_t s;
    memcpy(&s, &w.bytes[i], 2);
    // Widened to int first, so that -32768 yields 32768.
    w.peak = std::max(w.peak, std::abs((int)s));
  }
  return w;
}

}  // namespace rendertool
