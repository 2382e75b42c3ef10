// The headless MCI service: the shared command handling, songs played on the virtual clock.
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/mci_control.h"
#include "engine/platform/mci_front.h"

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

void OnClock(uint64_t now_us, void*) {
  std::lock_guard<std::mutex> g(lock);
  for (MciPlayback* p : playing) {
    if (p->halted) continue;
    uint64_t at = p->from_us + (now_us - p->started_us);
    if (MciFrontTick(p->device, MciSongTickOfUs(p->song, at))) p->halted = true;
  }
}

MCIERROR Prepare() {
  int64_t r;
  if (HlShouldFail("MciSynth", &r)) return MCIERR_SEQ_NOMIDIPRESENT;
  return 0;
}

MciPlayback* Start(MciFrontDevice* device, const MciSong* song, uint32_t from_tick) {
  if (!listener) listener = HlAddClockListener(OnClock, nullptr);
  MciPlayback* p = new MciPlayback{device, song, HlNowUs(), MciSongUsOfTick(song, from_tick), false};
  std::lock_guard<std::mutex> g(lock);
  playing.push_back(p);
  return p;
}

void Stop(MciPlayback* p) {
  std::lock_guard<std::mutex> g(lock);
  for (size_t i = 0; i < playing.size(); i++)
    if (playing[i] == p) {
      playing.erase(playing.begin() + (long)i);
      break;
    }
  delete p;
}

const MciBackend backend = {"headless", Prepare, Start, Stop, nullptr};

void Reset() {
  MciFrontForget(&backend);
  listener = 0;  // the reset removed every clock listener
}

struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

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

void Record(MCIDEVICEID id, UINT message, DWORD flags, const void* params) {
  switch (message) {
    case MCI_OPEN: {
      const MCI_OPEN_PARMS* p = (const MCI_OPEN_PARMS*)params;
      unsigned type = p && (flags & MCI_OPEN_TYPE_ID) ? (unsigned)(uintptr_t)p->lpstrDeviceType : 0;
      const char* element = p && (flags & MCI_OPEN_ELEMENT) && p->lpstrElementName ? p->lpstrElementName : "-";
      HlRecord("MciOpen type=%u element=%s flags=%x", type, element, flags);
      break;
    }
    case MCI_PLAY: {
      const MCI_PLAY_PARMS* p = (const MCI_PLAY_PARMS*)params;
      char from[16] = "-", to[16] = "-";
      if (p && (flags & MCI_FROM)) snprintf(from, sizeof from, "%u", p->dwFrom);
      if (p && (flags & MCI_TO)) snprintf(to, sizeof to, "%u", p->dwTo);
      HlRecord("MciPlay %u flags=%x from=%s to=%s", id, flags, from, to);
      break;
    }
    case MCI_SET: {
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
  if (HlShouldFail(CommandName(message), &r)) return (MCIERROR)r;
  return MciFrontSendCommand(&backend, id, message, flags, params);
}

void Shutdown() { MciFrontShutdown(&backend); }

}  // namespace

int HlMciOpenDevices() { return MciFrontOpenDevices(&backend); }

const MciDriver mci_headless = {"headless", SendCommand, Shutdown};

