// End-to-end helpers: the real player started under the X server of the tests (DISPLAY, :99 by
// default), its window found and photographed, input sent through the XTEST extension
// (xdotool), files dropped onto it by a real XDND drag from a helper process, and the WAV file
// its synthesizer writes read back.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// Whether an X server answers; tests skip without one.
bool DisplayAvailable();

// Checks the condition every 50 ms until it holds (true) or `timeout_ms` passed (false).
bool WaitUntil(const std::function<bool()>& condition, int timeout_ms);

// Runs a program with fixed arguments and waits; its exit status, -1 when it did not exit.
int Run(const std::vector<std::string>& argv, std::string* output = nullptr);

struct Player {
  pid_t pid = -1;
  std::string window;  // X window id (decimal), "" until found
  int x = 0, y = 0, width = 0, height = 0;  // the toplevel on the screen
};

// Starts build/orvion with the arguments, in `directory`, under the tests' display.
bool StartPlayer(Player* player, const std::vector<std::string>& args, const std::string& directory);
// Starts `program` (a path) the same way, with `environment` ("NAME=value" entries) over ours;
// an entry "NAME=" with nothing after it removes NAME.
bool StartProgram(Player* player, const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory, const std::vector<std::string>& environment);
// Waits for its window (title "Orvion v1.00 Quillon") and reads its geometry.
bool FindPlayerWindow(Player* player, int timeout_ms);
// Waits for the player to exit; its exit code, -1 on a timeout or a signal (it is killed then).
int WaitPlayer(Player* player, int timeout_ms);
void KillPlayer(Player* player);

// The client area: the 256 x 128 pixels below the menu bar, at the window's bottom.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom
  const uint8_t* At(int x, int y) const { return &rgb[(size_t)(y * width + x) * 3]; }
};
bool CaptureClient(const Player& player, Image* image);
// Captures the client area until it shows what `shows` looks for (true) or `timeout_ms` passed
// (false); `image` holds the last capture either way.
bool WaitForScreen(const Player& player, Image* image, const std::function<bool(const Image&)>& shows,
                   int timeout_ms);
bool SavePng(const Image& image, const std::string& path);

// Pointer and keys through XTEST. Coordinates are in the client area.
void Click(const Player& player, int x, int y, int button);
void Key(const Player& player, const std::string& key);
// A menu command by its mnemonics: the menu's key (e.g. "alt+f"), and once the menu is on the
// screen, the item's key. False when the menu did not open.
bool MenuCommand(const Player& player, const std::string& menu_key, const std::string& item_key);

// A real XDND drag of the files (as a text/uri-list) from a helper window onto the client
// area's point (x, y), released once the player has accepted it. Returns when the helper has
// seen the drag end.
bool DropFiles(const Player& player, const std::vector<std::string>& paths, int x, int y);

// The WAV file the synthesizer writes in real time: the 16-bit stereo samples written so far
// (the header may not be final yet). RMS of the samples from `from_s` to `to_s` seconds.
double WavRms(const std::string& path, double from_s, double to_s, double* length_s = nullptr);

// A text of the status panel, as the player's font draws it: the mask of lit pixels of the
// line (256 x 10), 1 = lit.
std::vector<uint8_t> TextMask(const std::string& text);
// Whether every lit pixel of the mask is white in the image at the panel line's origin.
bool LineShows(const Image& image, int line_y, const std::string& text);

}  // namespace e2e
