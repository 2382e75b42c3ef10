// The stream player both MIDI stream bindings share: the queue of MIDIEVENT buffers, the tick
// clock with its tempo map, and the playing of due records into a MIDI output device. A binding
// only decides what drives it: the real binding a thread of the stream's own on the monotonic
// clock, the headless binding the virtual clock's listener.
//
// Streams live in a fixed table of slots that is never freed, so a late call of a driver (a
// clock listener copied just before the stream closed) finds a closed slot, never freed memory.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/platform/midi_stream.h"

enum : int { STREAM_SLOTS = 16, STREAM_LONG_HEADERS = 2, STREAM_LONG_MAX = 65536 };
enum : int { STREAM_STOPPED = 0, STREAM_PAUSED = 1, STREAM_RUNNING = 2 };
enum : uint8_t { STREAM_PEDAL_SUSTAIN = 1, STREAM_PEDAL_SOSTENUTO = 2 };
constexpr uint64_t STREAM_NEVER = UINT64_MAX;

struct PlatMidiStream {
  std::mutex lock;                 // everything below but the long headers
  std::condition_variable wake;    // the real binding's thread waits here for its next deadline
  std::condition_variable idle;    // Pause, Stop and Close wait here for a running callback
  // Slot.
  bool in_use = false;
  uint32_t generation = 0;
  const MidiStreamDriver* binding = nullptr;
  uint64_t (*now)() = nullptr;     // the binding's microsecond clock
  // Device (of the output binding it was opened with) and callback.
  const MidiOutDriver* out_driver = nullptr;
  HMIDIOUT out = nullptr;
  MidiOutCallback callback = nullptr;
  uintptr_t instance = 0;
  // Run state. busy counts the sends and callbacks the playing thread runs with the lock let go.
  int state = STREAM_STOPPED;
  bool closing = false;
  int busy = 0;
  std::thread::id runner;
  MIDIHDR* head = nullptr;         // queue, linked through lpNext
  MIDIHDR* tail = nullptr;
  // Time base: a record tick t plays at stream time (seg_q + (t - seg_tick) * q_per_tick) / unit
  // µs (+ slip_us); q_per_tick and unit come from the tempo and the time division, so the time of
  // every tick is exact and nothing is rounded per tempo change.
  DWORD time_div = 96;
  DWORD tempo = 500000;
  uint64_t q_per_tick = 500000;
  uint64_t unit = 96;
  uint64_t seg_tick = 0, seg_q = 0;
  uint64_t tick = 0;               // tick of the last record played
  uint64_t anchor_us = 0;          // clock time of stream time 0, while running
  uint64_t held_us = 0;            // stream time, while not running
  uint64_t slip_us = 0;            // added after the queue ran dry and was fed late
  bool starved = false;            // the queue ran dry while running since the last record
  // What the stream has sounding on its device, to silence it on pause and stop.
  BYTE running_status = 0;
  uint8_t sounding[16][16] = {};   // per channel a bit per note
  uint8_t pedals[16] = {};         // per channel the pedals held down (STREAM_PEDAL_ bits)
  // Long messages go out through headers of our own, copied from the stream buffer.
  std::mutex long_lock;
  std::condition_variable long_done;
  MIDIHDR long_headers[STREAM_LONG_HEADERS];
  std::unique_ptr<char[]> long_data[STREAM_LONG_HEADERS];
  int long_wait_ms = 0;            // how long a send waits for a header the device still holds
  // Binding.
  std::thread thread;
  int listener = 0;
};

// Takes a free slot for the binding (locked by the caller afterwards); null when all are in use.
PlatMidiStream* StreamSlotTake(const MidiStreamDriver* binding, uint64_t (*now)());
// The slot of an open stream of that binding, else null.
PlatMidiStream* StreamSlotFind(HMIDISTRM stream, const MidiStreamDriver* binding);
PlatMidiStream* StreamSlotAt(int index);
int StreamSlotIndex(const PlatMidiStream* s);

// Opens the stream's output device; on failure the slot is given back.
MMRESULT StreamPlayerOpen(PlatMidiStream* s, UINT device, MidiOutCallback callback,
                          uintptr_t instance, DWORD flags);
// Plays every record due at now_us, with lk (on s->lock) held on entry and exit; the lock is let
// go around each send and callback. Returns the clock time of the next record, or STREAM_NEVER.
uint64_t StreamPlayerService(PlatMidiStream* s, uint64_t now_us, std::unique_lock<std::mutex>& lk);
// The operations, each taking the lock itself.
MMRESULT StreamPlayerProperty(PlatMidiStream* s, BYTE* data, DWORD flags);
MMRESULT StreamPlayerPrepare(PlatMidiStream* s, MIDIHDR* header, UINT size);
MMRESULT StreamPlayerUnprepare(PlatMidiStream* s, MIDIHDR* header, UINT size);
MMRESULT StreamPlayerOut(PlatMidiStream* s, MIDIHDR* header, UINT size);
MMRESULT StreamPlayerRestart(PlatMidiStream* s);
MMRESULT StreamPlayerPause(PlatMidiStream* s);
MMRESULT StreamPlayerStop(PlatMidiStream* s);
MMRESULT StreamPlayerReset(PlatMidiStream* s);
MMRESULT StreamPlayerPosition(PlatMidiStream* s, MMTIME* time, UINT size);
// Closing in two steps around the binding's own teardown: Begin stops the stream and marks it
// closing (the thread or listener then stops playing); End closes the device and frees the slot.
// MMSYSERR_ERROR when called from the stream's own callback.
// Forget closes a stream without handing anything back (the headless binding's reset).
void StreamPlayerForget(PlatMidiStream* s);
MMRESULT StreamPlayerCloseBegin(PlatMidiStream* s);
MMRESULT StreamPlayerCloseEnd(PlatMidiStream* s);
