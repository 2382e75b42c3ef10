// The player on the headless binding, for tests: a scratch directory as the current directory,
// small MIDI files written on demand, the player's data files from the build directory, and the
// player started through its own start-up steps.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player.h"
#include "engine/platform/wintypes.h"

namespace playertest {

// A Standard MIDI File (format 1): a first track with the optional title, then one track with
// `notes` quarter notes at 120 beats per minute (division 96) on channel 1.
struct SongRecipe {
  const char* title = nullptr;   // track name bytes (may hold any bytes)
  size_t title_length = 0;       // 0: strlen(title)
  int notes = 4;
  int tempo_bpm = 120;
  bool running_status_before_title = false;  // channel events in track 0 before the name
};
std::vector<uint8_t> BuildSong(const SongRecipe& recipe);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& path, const std::string& text);

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Path of a file in the scratch directory (also the current directory).
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Writes a song into the scratch directory and returns its path.
  std::string Song(const std::string& name, const SongRecipe& recipe = SongRecipe());
  // Runs the player's start-up over the command line; the main window, or null.
  HWND Start(const std::string& command_line);
  // Runs the player's entry over the program's arguments (the program name is added) up to the
  // main loop: the check of the long options, then start-up. The exit code the entry ends with
  // (0 or 2 from the check, 1 when start-up failed), or -1 with the window in window_.
  int Launch(const std::vector<std::string>& args);
  // Runs one pass of the main loop: the frame routine, then the messages and a due frame.
  void Frame();
  // Frames with `ms` of virtual time between them.
  void Frames(int count, int ms = 33);
  // Messages shown so far, joined.
  std::string Shown() const;

  std::string dir_;
  std::string old_cwd_;
  HWND window_ = nullptr;
  MSG msg_ = {};
};

// The block slots that are occupied, in slot order.
std::vector<int> OccupiedSlots();
// Sets a block's projected corners so that it covers the screen rectangle (picking reads them).
void SetBlockScreenBox(int slot, float left, float top, float right, float bottom);

}  // namespace playertest
