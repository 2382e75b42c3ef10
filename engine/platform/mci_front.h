// The MCI command handling both bindings share: the device table, the open with its file check,
// time formats, from/to, status items and the notifications. What plays a song is the
// binding's backend.
#pragma once
#include <atomic>
#include <cstdint>
#include "engine/platform/mci.h"
#include "engine/platform/mci_song.h"

struct MciPlayback;  // one play of the backend
struct MciFrontDevice;

struct MciBackend {
  const char* name;
  // Makes ready what songs play on (the synthesizer); called at each sequencer open. 0 or an
  // MCI error.
  MCIERROR (*Prepare)();
  // Starts the song at from_tick. The backend then reports the song's tick through
  // MciFrontTick from any thread, and halts the song when that returns 1. Null on failure.
  MciPlayback* (*Start)(MciFrontDevice* device, const MciSong* song, uint32_t from_tick);
  // Stops and frees the play: no MciFrontTick for it after this returns.
  void (*Stop)(MciPlayback* playback);
  // Frees what Prepare made.
  void (*Shutdown)();
};

struct MciFrontDevice {
  MCIDEVICEID id;
  UINT type;
  const MciBackend* backend;
  MciSong song;
  DWORD time_format;
  MciPlayback* playback;                   // UI thread
  std::atomic<HWND> notify_window{nullptr};  // the play's pending notification, if any
  std::atomic<int> running{0};             // the play has not reached its stop point
  std::atomic<uint32_t> position_tick{0};
  std::atomic<uint32_t> stop_tick{0};
};

// mciSendCommand on the devices of the backend.
MCIERROR MciFrontSendCommand(const MciBackend* backend, MCIDEVICEID device, UINT message,
                             DWORD flags, void* params);
// The song of a play reached `tick`. 1 when the play has reached its stop point: its success
// is then notified (once) and the backend must halt the song.
int MciFrontTick(MciFrontDevice* device, uint32_t tick);
// Closes every device of the backend (aborting their notifications), then shuts it down.
void MciFrontShutdown(const MciBackend* backend);
// Drops the backend's devices without a word (a test binding's reset).
void MciFrontForget(const MciBackend* backend);
// Devices open on the backend.
int MciFrontOpenDevices(const MciBackend* backend);
