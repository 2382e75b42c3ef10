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
  // MciFrontTick from any thread, and acts on what it returns. Null on failure.
  MciPlayback* (*Start)(MciFrontDevice* device, const MciSong* song, uint32_t from_tick);
  // Stops and frees the play: no MciFrontTick for it after this returns.
  void (*Stop)(MciPlayback* playback);
  // Frees what Prepare made (no device is open then); the next Prepare makes it again.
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
  // The song's loop (MCI_SEQ_SET_LOOP): set on the UI thread, counted down by the thread that
  // reports the ticks. loop_armed: the play under way started before the loop end.
  std::atomic<uint32_t> loop_start{0};
  std::atomic<uint32_t> loop_end{0};
  std::atomic<int32_t> loops_left{0};  // times still to go back; -1 every time; 0 none
  std::atomic<bool> loop_armed{false};
};

// What the backend does after reporting a tick.
enum { MCI_TICK_ON = 0, MCI_TICK_HALT = 1, MCI_TICK_LOOP = 2 };

// mciSendCommand on the devices of the backend.
MCIERROR MciFrontSendCommand(const MciBackend* backend, MCIDEVICEID device, UINT message,
                             DWORD flags, void* params);
// The song of a play reached `tick`. MCI_TICK_HALT when the play has reached its stop point:
// its success is then notified (once) and the backend must halt the song. MCI_TICK_LOOP when it
// has reached its loop end and goes round again: the backend lets every note go and plays on
// from the device's loop_start, the position being there already.
int MciFrontTick(MciFrontDevice* device, uint32_t tick);
// Closes every device of the backend (aborting their notifications), then shuts it down.
void MciFrontShutdown(const MciBackend* backend);
// Drops the backend's devices without a word (a test binding's reset).
void MciFrontForget(const MciBackend* backend);
// Devices open on the backend.
int MciFrontOpenDevices(const MciBackend* backend);
