// The real MIDI stream: the shared stream player on a thread of the stream's own, sleeping until
// the absolute deadline of its next record on the monotonic clock. Deadlines count from the
// stream's start, so a late wake-up makes only that record late, never the ones after it.
// Records go to the MIDI output service's device (the embedded synthesizer, an ALSA port, or
// whichever binding the output service uses).
#include <pthread.h>
#include <sys/prctl.h>

#include <chrono>
#include <cstdint>

#include "engine/platform/clock.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/midi_stream_player.h"

namespace {

// How long a system exclusive record waits for a long header the device has not handed back.
constexpr int LONG_WAIT_MS = 200;

uint64_t NowUs() { return clock_posix.MonotonicUs(); }

PlatMidiStream* Find(HMIDISTRM stream) { return StreamSlotFind(stream, &midi_stream_thread); }

// clock_posix's microseconds and steady_clock both read CLOCK_MONOTONIC.
std::chrono::steady_clock::time_point AsTimePoint(uint64_t us) {
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

// Real-time scheduling and a 1 µs timer slack where the system allows it (as the periodic
// timer's thread asks); otherwise the thread runs at normal priority.
void RaisePriority() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  sched_param param{};
  param.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

void Run(PlatMidiStream* s) {
  RaisePriority();
  std::unique_lock<std::mutex> lk(s->lock);
  while (!s->closing) {
    const uint64_t deadline = StreamPlayerService(s, NowUs(), lk);
    if (s->closing) break;
    if (deadline == STREAM_NEVER)
      s->wake.wait(lk);
    else if (deadline > NowUs())
      s->wake.wait_until(lk, AsTimePoint(deadline));
  }
}

MMRESULT Open(HMIDISTRM* stream, UINT* device, DWORD count, MidiOutCallback callback,
              uintptr_t instance, DWORD flags) {
  if (!stream) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  if (!device || count != 1) return MMSYSERR_INVALPARAM;
  PlatMidiStream* s = StreamSlotTake(&midi_stream_thread, NowUs);
  if (!s) return MMSYSERR_ALLOCATED;
  const MMRESULT r = StreamPlayerOpen(s, *device, callback, instance, flags);
  if (r != MMSYSERR_NOERROR) return r;
  {
    std::lock_guard<std::mutex> g(s->lock);
    s->long_wait_ms = LONG_WAIT_MS;
    s->thread = std::thread(Run, s);
  }
  *stream = (HMIDISTRM)s;
  return MMSYSERR_NOERROR;
}

MMRESULT Close(HMIDISTRM stream) {
  PlatMidiStream* s = Find(stream);
  if (!s) return MMSYSERR_INVALHANDLE;
  const MMRESULT r = StreamPlayerCloseBegin(s);
  if (r != MMSYSERR_NOERROR) return r;
  std::thread thread;
  {
    std::lock_guard<std::mutex> g(s->lock);
    thread.swap(s->thread);
  }
  if (thread.joinable()) thread.join();
  return StreamPlayerCloseEnd(s);
}

MMRESULT Property(HMIDISTRM stream, BYTE* data, DWORD flags) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerProperty(s, data, flags) : MMSYSERR_INVALHANDLE;
}
MMRESULT Prepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPrepare(s, header, size) : MMSYSERR_INVALHANDLE;
}
MMRESULT Unprepare(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerUnprepare(s, header, size) : MMSYSERR_INVALHANDLE;
}
MMRESULT Out(HMIDISTRM stream, MIDIHDR* header, UINT size) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerOut(s, header, size) : MMSYSERR_INVALHANDLE;
}
MMRESULT Restart(HMIDISTRM stream) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerRestart(s) : MMSYSERR_INVALHANDLE;
}
MMRESULT Pause(HMIDISTRM stream) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPause(s) : MMSYSERR_INVALHANDLE;
}
MMRESULT Stop(HMIDISTRM stream) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerStop(s) : MMSYSERR_INVALHANDLE;
}
MMRESULT Reset(HMIDISTRM stream) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerReset(s) : MMSYSERR_INVALHANDLE;
}
MMRESULT Position(HMIDISTRM stream, MMTIME* time, UINT size) {
  PlatMidiStream* s = Find(stream);
  return s ? StreamPlayerPosition(s, time, size) : MMSYSERR_INVALHANDLE;
}

}  // namespace

const MidiStreamDriver midi_stream_thread = {
    "gtk", Open, Close, Property, Prepare, Unprepare, Out, Restart, Pause, Stop, Reset, Position,
};
