// Waiting on real threads: a condition checked until it holds or a generous deadline passes,
// and how much sound a real-time WAV file holds so far.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

namespace realtime {

// Long enough for a loaded machine or a sanitizer build; a wait ends as soon as its condition
// holds.
constexpr double kDeadlineSeconds = 30.0;

// Checks `condition` every 2 ms until it holds (true) or `seconds` passed (false).
template <typename Condition>
bool WaitFor(Condition condition, double seconds = kDeadlineSeconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Seconds of 44.1 kHz 16-bit stereo sound on disk in a WAV file being written (its header
// may not be final yet; what the writer still buffers is not counted).
inline double WavSecondsOnDisk(const std::string& path) {
  struct stat s;
  if (stat(path.c_str(), &s) != 0 || s.st_size <= 44) return 0;
  return (double)(s.st_size - 44) / (4 * 44100.0);
}

}  // namespace realtime
