// Headless MIDI stream: the shared stream player driven by the virtual clock. Each open stream
// listens to the clock, so records play, and buffers come back, inside HlAdvanceMs at their
// virtual times, on the advancing thread. Every call but Position is recorded ("midiStreamOut
// 24") and every call can be made to fail by name: midiStreamOpen, midiStreamClose,
// midiStreamProperty, midiStreamPrepareHeader, midiStreamUnprepareHeader, midiStreamOut,
// midiStreamRestart, midiStreamPause, midiStreamStop, midiStreamReset (midiOutReset on the
// stream), midiStreamPosition. The records go to the MIDI output service's device (normally a
// recording device of the headless output binding).
#include <cstdint>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/midi_stream_player.h"

namespace {

bool Fails(const char* call, MMRESULT* result) {
  int64_t r = 0;
  if (!HlShouldFail(call, &r)) return false;
  *result = (MMRESULT)r;
  return true;
}

PlatMidiStream* Find(HMIDISTRM stream) { return StreamSlotFind(stream, &midi_stream_headless); }

// The clock listener: context holds the slot index and the slot's generation, so that a call
// that was already on its way when the stream closed finds a closed or reused slot and stops.
void Tick(uint64_t now_us, void* context) {
  const uintptr_t c = (uintptr_t)context;
  PlatMidiStream* s = StreamSlotAt((int)(c & 0xFF));
  if (!s) return;
  std::unique_lock<std::mutex> lk(s->lock);
  if (!s->in_use || s->binding != &midi_stream_headless || s->generation != (uint32_t)(c >> 8))
    return;
  StreamPlayerService(s, now_us, lk);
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
  if (Fails("midiStreamClose", &r)) return r;
  PlatMidiStream* s = Find(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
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
  if (Fails("midiStreamProperty", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerProperty(s, data, flags) : MMSYSERR_INVALHANDLE;
}

MMRESULT Prepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamPrepareHeader");
  MMRESULT r;
  if (Fails("midiStreamPrepareHeader", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPrepare(s, header, size) : MMSYSERR_INVALHANDLE;
}

MMRESULT Unprepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamUnprepareHeader");
  MMRESULT r;
  if (Fails("midiStreamUnprepareHeader", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerUnprepare(s, header, size) : MMSYSERR_INVALHANDLE;
}

MMRESULT Out(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  HlRecord("midiStreamOut %u", header ? (unsigned)header->dwBytesRecorded : 0u);
  MMRESULT r;
  if (Fails("midiStreamOut", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerOut(s, header, size) : MMSYSERR_INVALHANDLE;
}

MMRESULT Restart(HMIDISTRM stream) {
  HlRecord("midiStreamRestart");
  MMRESULT r;
  if (Fails("midiStreamRestart", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerRestart(s) : MMSYSERR_INVALHANDLE;
}

MMRESULT Pause(HMIDISTRM stream) {
  HlRecord("midiStreamPause");
  MMRESULT r;
  if (Fails("midiStreamPause", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPause(s) : MMSYSERR_INVALHANDLE;
}

MMRESULT Stop(HMIDISTRM stream) {
  HlRecord("midiStreamStop");
  MMRESULT r;
  if (Fails("midiStreamStop", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerStop(s) : MMSYSERR_INVALHANDLE;
}

MMRESULT Reset(HMIDISTRM stream) {
  HlRecord("midiStreamReset");
  MMRESULT r;
  if (Fails("midiStreamReset", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerReset(s) : MMSYSERR_INVALHANDLE;
}

// Not recorded: the status line asks every frame.
MMRESULT Position(HMIDISTRM stream, MMTIME* time, UINT size) {
  MMRESULT r;
  if (Fails("midiStreamPosition", &r)) return r;
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPosition(s, time, size) : MMSYSERR_INVALHANDLE;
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

const MidiStreamDriver midi_stream_headless = {
    "headless", Open, Close, Property, Prepare, Unprepare, Out, Restart, Pause, Stop, Reset,
    Position,
};

const MidiStreamDriver* midi_stream_driver = &midi_stream_headless;
