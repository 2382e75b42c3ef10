// The headless file chooser: scripted answers and a recorded list of recent files.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "engine/platform/dialog.h"
#include "engine/platform/headless/dialog_control.h"
#include "engine/platform/headless/hl_control.h"

namespace {

// Guards both lists below. It is not recursive, so no function may call another that takes it
// while holding it.
std::mutex lock;
std::deque<std::vector<std::string>> answers;
std::vector<std::string> recent;

void Reset() {
  std::lock_guard<std::mutex> g(lock);
  answers.clear();
  recent.clear();
}

// The constructor of the static object adds the hook during start-up, so no test has to register
// it.
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

int HChooseFiles(HWND, int kind, int filters, const char* title, const char* suggested,
                 void (*chosen)(const char* path, void* user), void* user) {
  HlRecord("DialogChoose kind=%d filters=%d title=%s suggested=%s", kind, filters,
           title ? title : "", suggested ? suggested : "");
  int64_t r;
  if (HlShouldFail("DialogChoose", &r)) return 0;
  // The answer is copied out and the lock dropped before any callback runs; a callback that calls
  // HAddRecent would otherwise deadlock.
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> g(lock);
    // An empty queue and a scripted empty list both return 0, but only the latter uses up an
    // answer.
    if (answers.empty()) return 0;
    paths = answers.front();
    answers.pop_front();
  }
  // A save dialog gives one name.
  if (kind == DIALOG_SAVE_FILE && paths.size() > 1) paths.resize(1);
  // The pointer belongs to the local list, so the callback must copy a path it wants to keep.
  for (const std::string& p : paths) chosen(p.c_str(), user);
  return (int)paths.size();
}

void HAddRecent(const char* path) {
  HlRecord("DialogRecent %s", path);
  std::lock_guard<std::mutex> g(lock);
  recent.push_back(path);
}

}  // namespace

void HlDialogScript(const std::vector<std::string>& paths) {
  std::lock_guard<std::mutex> g(lock);
  answers.push_back(paths);
}

int HlDialogPending() {
  std::lock_guard<std::mutex> g(lock);
  return (int)answers.size();
}

std::vector<std::string> HlRecentFiles() {
  std::lock_guard<std::mutex> g(lock);
  // Returns a copy, made while the lock is held.
  return recent;
}

const DialogDriver dialog_headless = {"headless", HChooseFiles, HAddRecent};
