// Headless MIDI stream: the shared stream player driven by the virtual clock. Each open stream
// listens to the clock, so records play, and buffers come back, inside HlAdvanceMs at their
// virtual times, on the advancing thread; each step notes when the stream next has something
// to play (HlStreamNextUs). Every call but Position is recorded ("midiStreamOut
// 24") and every call can be made to fail by name: midiStreamOpen, midiStreamClose,
// midiStreamProperty, midiStreamPrepareHeader, midiStreamUnprepareHeader, midiStreamOut,
// midiStreamRestart, midiStreamPause, midiStreamStop, midiStreamReset (midiOutReset on the
// stream), midiStreamPosition. The records go to the MIDI output service's device (normally a
// recording device of the headless output binding).
#include <atomic>
#include <cstdint>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_stream_control.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/midi_stream_player.h"

namespace {

// Per slot: when its stream next plays, as its last step found (0: not known), and a count of
// the calls that may change that, so a step that a call overlapped does not note a stale time.
// A call counts once it has made its change.
std::atomic<uint64_t> next_due[STREAM_SLOTS];
std::atomic<uint32_t> changes[STREAM_SLOTS];

void Changed(const PlatMidiStream* s) {
  const int i = StreamSlotIndex(s);
  changes[i]++;
  next_due[i] = 0;
}

bool Fails(const char* call, MMRESULT* result) {
  int64_t r = 0;
  if (!HlShouldFail(call, &r)) return false;
  *result = (MMRESULT)r;
  return true;
}

// The open stream a call names; null when the call was made to fail (*result: its failure) or
// names no open stream of this binding (*result: MMSYSERR_INVALHANDLE).
PlatMidiStream* Target(const char* call, HMIDISTRM stream, MMRESULT* result) {
  if (Fails(call, result)) return nullptr;
  PlatMidiStream* s = StreamSlotFind(stream, &midi_stream_headless);
  if (!s) *result = MMSYSERR_INVALHANDLE;
  return s;
}

// The clock listener: context holds the slot index and the slot's generation, so that a call
// that was already on its way when the stream closed finds a closed or reused slot and stops.
void Tick(uint64_t now_us, void* context) {
  const uintptr_t c = (uintptr_t)context;
  PlatMidiStream* s = StreamSlotAt((int)(c & 0xFF));
  if (!s) return;
  std::unique_lock<std::mutex> lk(s->lock);
  if (!s->in_use || s->binding != &midi_stream_headless || s->generation != (uint32_t)(c >> 8))
    return;
  const int i = StreamSlotIndex(s);
  const uint32_t before = changes[i].load();
  const uint64_t next = StreamPlayerService(s, now_us, lk);
  // A buffer queued by the done callback during the step is in `next` already (the player goes
  // on with it), but counts as a change: the next step notes the time.
  next_due[i] = changes[i].load() == before ? next : 0;
}

MMRESULT Open(HMIDISTRM* stream, UINT* device, DWORD count, MidiOutCallback callback,
              uintptr_t instance, DWORD flags) {
  HlRecord("midiStreamOpen %d", device ? (int)*device : -2);
  MMRESULT r;
  if (!stream) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  if (Fails("midiStreamOpen", &r)) return r;
  if (!device || count != 1) return MMSYSERR_INVALPARAM;
  PlatMidiStream* s = StreamSlotTake(&midi_stream_headless, HlNowUs);
  if (!s) return MMSYSERR_ALLOCATED;
  r = StreamPlayerOpen(s, *device, callback, instance, flags);
  if (r != MMSYSERR_NOERROR) return r;
  Changed(s);
  uint32_t generation;
  {
    std::lock_guard<std::mutex> g(s->lock);
    generation = s->generation;
  }
  const int listener = HlAddClockListener(
      Tick, (void*)(((uintptr_t)generation << 8) | (uintptr_t)StreamSlotIndex(s)));
  {
    std::lock_guard<std::mutex> g(s->lock);
    s->listener = listener;
  }
  *stream = (HMIDISTRM)s;
  return MMSYSERR_NOERROR;
}

MMRESULT Close(HMIDISTRM stream) {
  HlRecord("midiStreamClose");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamClose", stream, &r);
  if (!s) return r;
  r = StreamPlayerCloseBegin(s);
  if (r != MMSYSERR_NOERROR) return r;
  int listener;
  {
    std::lock_guard<std::mutex> g(s->lock);
    listener = s->listener;
  }
  HlRemoveClockListener(listener);
  return StreamPlayerCloseEnd(s);
}

MMRESULT Property(HMIDISTRM stream, BYTE* data, DWORD flags) {
  HlRecord("midiStreamProperty %s %s", (flags & MIDIPROP_SET) ? "set" : "get",
           (flags & MIDIPROP_TIMEDIV) ? "timediv" : "tempo");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamProperty", stream, &r);
  if (!s) return r;
  r = StreamPlayerProperty(s, data, flags);
  Changed(s);
  return r;
}

MMRESULT Prepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamPrepareHeader");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamPrepareHeader", stream, &r);
  return s ? StreamPlayerPrepare(s, header, size) : r;
}

MMRESULT Unprepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamUnprepareHeader");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamUnprepareHeader", stream, &r);
  return s ? StreamPlayerUnprepare(s, header, size) : r;
}

MMRESULT Out(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamOut %u", header ? (unsigned)header->dwBytesRecorded : 0u);
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamOut", stream, &r);
  if (!s) return r;
  r = StreamPlayerOut(s, header, size);
  Changed(s);
  return r;
}

MMRESULT Restart(HMIDISTRM stream) {
  HlRecord("midiStreamRestart");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamRestart", stream, &r);
  if (!s) return r;
  r = StreamPlayerRestart(s);
  Changed(s);
  return r;
}

MMRESULT Pause(HMIDISTRM stream) {
  HlRecord("midiStreamPause");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamPause", stream, &r);
  if (!s) return r;
  r = StreamPlayerPause(s);
  Changed(s);
  return r;
}

MMRESULT Stop(HMIDISTRM stream) {
  HlRecord("midiStreamStop");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamStop", stream, &r);
  if (!s) return r;
  r = StreamPlayerStop(s);
  Changed(s);
  return r;
}

MMRESULT Reset(HMIDISTRM stream) {
  HlRecord("midiStreamReset");
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamReset", stream, &r);
  if (!s) return r;
  r = StreamPlayerReset(s);
  Changed(s);
  return r;
}

// Not recorded: the status line asks every frame.
MMRESULT Position(HMIDISTRM stream, MMTIME* time, UINT size) {
  MMRESULT r;
  PlatMidiStream* s = Target("midiStreamPosition", stream, &r);
  return s ? StreamPlayerPosition(s, time, size) : r;
}

// HlReset forgets the clock's listeners: the streams still open go with them.
void ResetStreams() {
  for (int i = 0; i < STREAM_SLOTS; i++) {
    PlatMidiStream* s = StreamSlotAt(i);
    bool ours;
    {
      std::lock_guard<std::mutex> g(s->lock);
      ours = s->in_use && s->binding == &midi_stream_headless;
    }
    if (ours) StreamPlayerForget(s);
  }
}
struct ResetRegistration {
  ResetRegistration() { HlAddResetHook(ResetStreams); }
} reset_registration;

}  // namespace

uint64_t HlStreamNextUs() {
  uint64_t next = UINT64_MAX;
  for (int i = 0; i < STREAM_SLOTS; i++) {
    PlatMidiStream* s = StreamSlotAt(i);
    {
      std::lock_guard<std::mutex> g(s->lock);
      if (!s->in_use || s->binding != &midi_stream_headless) continue;
    }
    const uint64_t due = next_due[i].load();
    if (due == 0) return HlNowUs();
    if (due < next) next = due;
  }
  return next;
}

const MidiStreamDriver midi_stream_headless = {
    "headless", Open, Close, Property, Prepare, Unprepare, Out, Restart, Pause, Stop, Reset,
    Position,
};

