// The headless session service: alone unless a test says otherwise; the handlers are called by
// the test's control routines.
#include <string>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/session_control.h"
#include "engine/platform/session.h"

namespace {

// Keeps one process-wide copy of the role and handlers, and stands between the program and the
// test. The program calls Register through the driver table, which stores its handlers; the Hl
// routines then call them directly on the test's thread. A call before Register, or for a handler
// left null, does nothing. The reset hook empties both fields, so a test must set its role after
// the reset and before the program registers.
struct HeadlessSession {
  int role = SESSION_ALONE;
  SessionHandlers handlers = {};
};
HeadlessSession state;

void Reset() { state = HeadlessSession(); }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

int Register(const char* app_id, int separate, const SessionHandlers* handlers) {
  HlRecord("SessionRegister %s separate=%d", app_id, separate ? 1 : 0);
  // The struct is copied, so the caller's may go away afterwards; null drops the handlers of an
  // earlier registration.
  state.handlers = handlers ? *handlers : SessionHandlers{};
  return separate ? SESSION_ALONE : state.role;
}

int HandOff(const char* const* paths, int count, int play) {
  HlRecord("SessionHandOff %d play=%d", count, play ? 1 : 0);
  for (int i = 0; i < count; i++) HlRecord("SessionHandOffPath %s", paths[i]);
  int64_t r;
  return HlShouldFail("SessionHandOff", &r) ? 0 : 1;
}

}  // namespace

void HlSessionSetRole(int role) { state.role = role; }

void HlSessionOpen(const std::vector<std::string>& paths, int play) {
  if (paths.empty()) {
    if (state.handlers.activate) state.handlers.activate();
    return;
  }
  // The list borrows the strings of paths, so the handler must copy any name it wants to keep
  // after it returns.
  std::vector<const char*> list;
  for (const std::string& p : paths) list.push_back(p.c_str());
  if (state.handlers.open) state.handlers.open(list.data(), (int)list.size(), play);
}

void HlSessionSignal() {
  if (state.handlers.quit) state.handlers.quit();
}

void HlSessionDisplayLost() {
  if (state.handlers.display_lost) state.handlers.display_lost();
}

const SessionDriver session_headless = {"headless", Register, HandOff};
