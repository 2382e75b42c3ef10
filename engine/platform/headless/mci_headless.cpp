// The headless MCI service: the shared command handling, songs played on the virtual clock.
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/mci_control.h"
#include "engine/platform/mci_front.h"

// Plays songs on the virtual clock behind the shared MCI command handling. SendCommand records a
// command, lets a test make it fail, and otherwise passes it to MciFrontSendCommand with the
// backend table, through which Prepare, Start, Stop and ShutdownSynth are reached. Start puts a
// play in the shared list, and OnClock turns the clock's time into a song tick for each play there
// and lets MciFrontTick say whether it goes on, loops or halts. The list is guarded by the lock,
// since the clock may run on another thread; synth_open is not.
struct MciPlayback {
  MciFrontDevice* device;
  const MciSong* song;
  uint64_t started_us;  // virtual time of the start
  uint64_t from_us;     // song time of the start
  bool halted;
};

namespace {

std::mutex lock;                     // the plays, against the clock's thread
std::vector<MciPlayback*> playing;
int listener = 0;
bool synth_open = false;  // UI thread: the sequencer's synthesizer is made ready

// Rounds of a loop one clock step may take: a step longer than that many rounds plays on from
// where the last one left it.
enum { LOOP_ROUNDS_PER_STEP = 64 };

void OnClock(uint64_t now_us, void*) {
  std::lock_guard<std::mutex> g(lock);
  for (MciPlayback* p : playing) {
    // The limit also ends a loop whose end is not after its start: such a round uses up no time,
    // so it could otherwise spin here with the lock held.
    for (int round = 0; !p->halted && round <= LOOP_ROUNDS_PER_STEP; round++) {
      // Started at 5,000,000 from song time 2,000,000, a step at 5,500,000 gives song time
      // 2,500,000.
      const uint64_t at = p->from_us + (now_us - p->started_us);
      const uint32_t tick = MciSongTickOfUs(p->song, at);
      // Called with the lock held, so it must not come back into Start or Stop on this thread.
      const int next = MciFrontTick(p->device, tick);
      // A halted play stays in the list, skipped by later steps, until Stop removes and frees it.
      if (next == MCI_TICK_HALT) p->halted = true;
      if (next != MCI_TICK_LOOP) break;
      // Back to the loop start at the moment the loop end was reached, not at this step.
      const uint32_t end = p->device->loop_end.load();
      const uint64_t end_us = MciSongUsOfTick(p->song, end);
      // Started at 1,000,000 from 0 with the loop end at 500,000, a step at 1,600,000 gives
      // 1,500,000; the next round then stands 100,000 past the loop start, so no time is lost to
      // coarse steps. An end at or before from_us counts as reached at the start, as the unsigned
      // difference would wrap.
      const uint64_t reached = p->started_us + (end_us > p->from_us ? end_us - p->from_us : 0);
      HlRecord("MciLoop %u end=%u start=%u", p->device->id, end, p->device->loop_start.load());
      // Never later than now, or the subtraction in the next round would wrap.
      p->started_us = reached < now_us ? reached : now_us;
      p->from_us = MciSongUsOfTick(p->song, p->device->loop_start.load());
    }
  }
}

MCIERROR Prepare() {
  int64_t r;
  // The injected value is ignored: this failure has one fixed result, and leaves synth_open as it
  // was.
  if (HlShouldFail("MciSynth", &r)) return MCIERR_SEQ_NOMIDIPRESENT;
  if (!synth_open) HlRecord("MciSynthOpen");
  synth_open = true;
  return 0;
}

MciPlayback* Start(MciFrontDevice* device, const MciSong* song, uint32_t from_tick) {
  // Zero before the first play and again after Reset, so one listener serves all plays between two
  // resets.
  if (!listener) listener = HlAddClockListener(OnClock, nullptr);
  MciPlayback* p = new MciPlayback{device, song, HlNowUs(), MciSongUsOfTick(song, from_tick), false};
  std::lock_guard<std::mutex> g(lock);
  playing.push_back(p);
  return p;
}

void Stop(MciPlayback* p) {
  // Freed under the same lock OnClock holds while it uses the plays, so a step cannot meet a
  // deleted one.
  std::lock_guard<std::mutex> g(lock);
  for (size_t i = 0; i < playing.size(); i++)
    if (playing[i] == p) {
      playing.erase(playing.begin() + (long)i);
      break;
    }
  delete p;
}

void ShutdownSynth() {
  if (synth_open) HlRecord("MciSynthClose");
  synth_open = false;
}

const MciBackend backend = {"headless", Prepare, Start, Stop, ShutdownSynth};

void Reset() {
  MciFrontForget(&backend);
  listener = 0;  // the reset removed every clock listener
  // Cleared without a "MciSynthClose" record, unlike ShutdownSynth.
  synth_open = false;
}

struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

// The name is both the recorded text and the key for HlShouldFail, so messages not listed here
// share "MciCommand" for both.
const char* CommandName(UINT message) {
  switch (message) {
    case MCI_OPEN: return "MciOpen";
    case MCI_CLOSE: return "MciClose";
    case MCI_PLAY: return "MciPlay";
    case MCI_STOP: return "MciStop";
    case MCI_SET: return "MciSet";
    case MCI_STATUS: return "MciStatus";
    default: return "MciCommand";
  }
}

// Runs before any check of the parameters, so a null params must be bearable in each case.
void Record(MCIDEVICEID id, UINT message, DWORD flags, const void* params) {
  switch (message) {
    case MCI_OPEN: {
      const MCI_OPEN_PARMS* p = (const MCI_OPEN_PARMS*)params;
      // With MCI_OPEN_TYPE_ID the pointer field carries a number and must not be read as a string.
      unsigned type = p && (flags & MCI_OPEN_TYPE_ID) ? (unsigned)(uintptr_t)p->lpstrDeviceType : 0;
      const char* element = p && (flags & MCI_OPEN_ELEMENT) && p->lpstrElementName ? p->lpstrElementName : "-";
      HlRecord("MciOpen type=%u element=%s flags=%x", type, element, flags);
      break;
    }
    case MCI_PLAY: {
      const MCI_PLAY_PARMS* p = (const MCI_PLAY_PARMS*)params;
      char from[16] = "-", to[16] = "-";
      // dwFrom and dwTo count only when their flag is set; without it "-" is recorded, which keeps
      // a missing start apart from a start at 0.
      if (p && (flags & MCI_FROM)) snprintf(from, sizeof from, "%u", p->dwFrom);
      if (p && (flags & MCI_TO)) snprintf(to, sizeof to, "%u", p->dwTo);
      HlRecord("MciPlay %u flags=%x from=%s to=%s", id, flags, from, to);
      break;
    }
    case MCI_SET: {
      // The flag decides which structure params points to, so it is tested before the cast to
      // MCI_SET_PARMS.
      if (flags & MCI_SEQ_SET_LOOP) {
        const MCI_SEQ_LOOP_PARMS* l = (const MCI_SEQ_LOOP_PARMS*)params;
        if (l) HlRecord("MciSet %u loop=%u-%u count=%d", id, l->dwLoopStart, l->dwLoopEnd, (int)l->lLoopCount);
        break;
      }
      const MCI_SET_PARMS* p = (const MCI_SET_PARMS*)params;
      HlRecord("MciSet %u format=%u", id, p ? p->dwTimeFormat : 0u);
      break;
    }
    case MCI_STATUS: {
      const MCI_STATUS_PARMS* p = (const MCI_STATUS_PARMS*)params;
      HlRecord("MciStatus %u item=%u", id, p ? p->dwItem : 0u);
      break;
    }
    default:
      HlRecord("%s %u", CommandName(message), id);
  }
}

MCIERROR SendCommand(MCIDEVICEID id, UINT message, DWORD flags, void* params) {
  Record(id, message, flags, params);
  int64_t r;
  // Asked after recording, so a command made to fail still shows in the record but never reaches
  // the front.
  if (HlShouldFail(CommandName(message), &r)) return (MCIERROR)r;
  return MciFrontSendCommand(&backend, id, message, flags, params);
}

void Shutdown() { MciFrontShutdown(&backend); }

}  // namespace

int HlMciOpenDevices() { return MciFrontOpenDevices(&backend); }
int HlMciSynthOpen() { return synth_open ? 1 : 0; }

const MciDriver mci_headless = {"headless", SendCommand, Shutdown};

