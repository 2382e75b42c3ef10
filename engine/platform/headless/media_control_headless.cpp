// The headless media control service: the published state kept and its changes recorded by
// field name, commands queued by tests.
#include <cstdio>
#include <cstring>
#include <deque>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/media_control_control.h"
#include "engine/platform/media_control.h"
#include "engine/platform/media_control_fields.h"
#include "engine/platform/window.h"

namespace {

// Keeps one published state and one queue of commands in a single global object, used without a
// lock. State flows from Publish, which records the fields that changed, to HlMediaControlState;
// commands flow the other way, from HlMediaControlSend through the queue to NextCommand, oldest
// first. Publish and Seeked do nothing until Open has succeeded, while the queue works whether or
// not the service is open.
struct HeadlessMediaControl {
  bool open = false;
  bool published = false;
  MediaControlState state = {};
  std::deque<MediaCommand> commands;
};
HeadlessMediaControl mc;

// Assigning a fresh object also drops commands still queued and the last state.
void Reset() { mc = HeadlessMediaControl(); }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

int Open(const char* name, const char*, const char*) {
  HlRecord("MediaControlOpen %s", name);
  int64_t r;
  if (HlShouldFail("MediaControlOpen", &r)) return 0;
  mc.open = true;
  // Makes the first Publish after each open record every field, even if the state equals the one
  // kept from before.
  mc.published = false;
  return 1;
}

void Publish(const MediaControlState* state) {
  if (!mc.open) return;
  // Bit f stands for field f, so a mask of 5 records fields 0 and 2.
  unsigned changed = mc.published ? MediaStateChanges(mc.state, *state) : MEDIA_FIELD_ALL;
  for (int f = 0; f < MEDIA_FIELD_COUNT; f++)
    if (changed & (1u << f)) HlRecord("MediaControlChanged %s", MediaFieldName(f));
  // Stored only after the comparison, which needs the previous state.
  mc.state = *state;
  mc.published = true;
}

void Seeked(int64_t position_us) {
  if (mc.open) HlRecord("MediaControlSeeked %lld", (long long)position_us);
}

int NextCommand(MediaCommand* command) {
  // On an empty queue the caller's command is left untouched.
  if (mc.commands.empty()) return 0;
  *command = mc.commands.front();
  mc.commands.pop_front();
  return 1;
}

void Close() {
  if (mc.open) HlRecord("MediaControlClose");
  // The last state and the queued commands outlive the close.
  mc.open = false;
}

}  // namespace

int HlMediaControlOpen() { return mc.open ? 1 : 0; }
const MediaControlState& HlMediaControlState() { return mc.state; }

void HlMediaControlSend(const MediaCommand& command) {
  // Queued before the message is posted, so that whoever handles the message finds the command.
  mc.commands.push_back(command);
  window_driver->PostMessage(nullptr, WM_MEDIA_CONTROL, 0, 0);
}

void HlMediaControlSend(int kind, double value, int64_t offset_us, const char* text) {
  MediaCommand c = {};
  c.kind = kind;
  c.value = value;
  c.offset_us = offset_us;
  // Text too long for the field is cut and still terminated; null becomes an empty text.
  snprintf(c.text, sizeof c.text, "%s", text ? text : "");
  HlMediaControlSend(c);
}

const MediaControlDriver media_control_headless = {"headless", Open, Publish, Seeked, NextCommand,
                                                   Close};
