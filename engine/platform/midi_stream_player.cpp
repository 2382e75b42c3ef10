// The stream player shared by the MIDI stream bindings: queue, tick clock and record playing.
#include "engine/platform/midi_stream_player.h"

#include <chrono>
#include <cstring>

namespace {

// Never destroyed: a stream thread may still be running when the program ends.
PlatMidiStream* const slots = new PlatMidiStream[STREAM_SLOTS];
std::mutex slots_lock;  // taking and giving back slots

DWORD Word(const char* p) {
  DWORD v;
  memcpy(&v, p, 4);
  return v;
}

bool IsRunner(const PlatMidiStream* s) { return s->busy && s->runner == std::this_thread::get_id(); }

// Waits until no send or callback of the playing thread is under way, unless this thread is the
// one running it (a callback stopping its own stream).
void WaitIdle(PlatMidiStream* s, std::unique_lock<std::mutex>& lk) {
  while (s->busy > 0 && s->runner != std::this_thread::get_id()) s->idle.wait(lk);
}

// The stream time (µs since the stream started, pauses held) at clock time now.
uint64_t StreamTime(const PlatMidiStream* s, uint64_t now) {
  if (s->state != STREAM_RUNNING) return s->held_us;
  return now > s->anchor_us ? now - s->anchor_us : 0;
}

// Stream time of tick t on the current tempo segment, before slip.
uint64_t TickTime(const PlatMidiStream* s, uint64_t t) {
  return (s->seg_q + (t - s->seg_tick) * s->q_per_tick) / s->unit;
}

// Starts a new tempo segment at the last played tick, so a change counts from there exactly.
void Rebase(PlatMidiStream* s) {
  s->seg_q += (s->tick - s->seg_tick) * s->q_per_tick;
  s->seg_tick = s->tick;
}

// q_per_tick and unit for the time division and tempo; false when the division is not valid.
bool TimeBase(DWORD time_div, DWORD tempo, uint64_t* q_per_tick, uint64_t* unit) {
  const DWORD div = time_div & 0xFFFF;
  if (div & 0x8000) {
    const int fps = -(int)(int8_t)(div >> 8);
    const uint64_t per_frame = div & 0xFF;
    if (per_frame == 0) return false;
    if (fps == 24 || fps == 25 || fps == 30) {
      *q_per_tick = 1000000;
      *unit = (uint64_t)fps * per_frame;
    } else if (fps == 29) {  // 30000 / 1001 frames per second
      *q_per_tick = 1001000;
      *unit = 30 * per_frame;
    } else {
      return false;
    }
    return true;
  }
  if (div == 0) return false;
  *q_per_tick = tempo;
  *unit = div;
  return true;
}

// Sets the time base after a tempo or division change, keeping the time of the last played tick.
void ApplyTimeBase(PlatMidiStream* s, DWORD time_div, DWORD tempo) {
  uint64_t q, unit;
  if (!TimeBase(time_div, tempo, &q, &unit)) return;
  Rebase(s);
  if (unit != s->unit) s->seg_q = s->seg_q * unit / s->unit;
  s->time_div = time_div & 0xFFFF;
  s->tempo = tempo;
  s->q_per_tick = q;
  s->unit = unit;
}

void ClearPosition(PlatMidiStream* s) {
  s->held_us = s->slip_us = 0;
  s->tick = s->seg_tick = s->seg_q = 0;
  s->starved = false;
}

// Expands a short message with the stream's running status; 0 when it has none to expand with.
// Channel status bytes set the running status; system bytes leave it, so that a running-status
// message after a system exclusive record still finds its status.
DWORD Expand(PlatMidiStream* s, DWORD message) {
  const BYTE first = (BYTE)(message & 0xFF);
  if (first >= 0x80) {
    if (first < 0xF0) s->running_status = first;
    return message & 0xFFFFFF;
  }
  if (!s->running_status) return 0;
  return (DWORD)s->running_status | ((message & 0xFFFF) << 8);
}

void TrackNotes(PlatMidiStream* s, DWORD message) {
  const BYTE status = (BYTE)(message & 0xF0), channel = (BYTE)(message & 0x0F);
  const BYTE note = (BYTE)((message >> 8) & 0x7F), velocity = (BYTE)((message >> 16) & 0x7F);
  if (status == 0x90 && velocity > 0) {
    s->sounding[channel][note >> 3] |= (uint8_t)(1u << (note & 7));
  } else if (status == 0x80 || status == 0x90) {
    s->sounding[channel][note >> 3] &= (uint8_t)~(1u << (note & 7));
  } else if (status == 0xB0 && (note == 64 || note == 66)) {  // a pedal: value 64 and up is down
    const uint8_t pedal = note == 64 ? STREAM_PEDAL_SUSTAIN : STREAM_PEDAL_SOSTENUTO;
    if (velocity >= 64)
      s->pedals[channel] |= pedal;
    else
      s->pedals[channel] &= (uint8_t)~pedal;
  }
}

// Note Off for every note the stream has sounding (called with the lock held, nothing playing).
// The running status the stream keeps is not touched: its own records still expand right.
void Silence(PlatMidiStream* s) {
  for (int channel = 0; channel < 16; channel++)
    for (int note = 0; note < 128; note++)
      if (s->sounding[channel][note >> 3] & (1u << (note & 7)))
        s->out_driver->ShortMsg(s->out, (DWORD)(0x80 | channel) | ((DWORD)note << 8));
  memset(s->sounding, 0, sizeof s->sounding);
}

// Lifts the pedals the stream holds down, so that the notes they hold are released too (the
// end of playing: stop and close; a pause keeps them). Called like Silence.
void ReleasePedals(PlatMidiStream* s) {
  for (int channel = 0; channel < 16; channel++) {
    if (s->pedals[channel] & STREAM_PEDAL_SUSTAIN)
      s->out_driver->ShortMsg(s->out, (DWORD)(0xB0 | channel) | 64u << 8);
    if (s->pedals[channel] & STREAM_PEDAL_SOSTENUTO)
      s->out_driver->ShortMsg(s->out, (DWORD)(0xB0 | channel) | 66u << 8);
  }
  memset(s->pedals, 0, sizeof s->pedals);
}

// Takes every queued buffer off the queue and marks it done; the caller hands them back.
MIDIHDR* Flush(PlatMidiStream* s) {
  MIDIHDR* list = s->head;
  for (MIDIHDR* h = list; h; h = h->lpNext)
    h->dwFlags = (h->dwFlags & ~(DWORD)MHDR_INQUEUE) | MHDR_DONE;
  s->head = s->tail = nullptr;
  return list;
}

// Hands flushed buffers back on this thread, in queue order, without the lock.
void ReturnFlushed(PlatMidiStream* s, MIDIHDR* list, MidiOutCallback callback, uintptr_t instance) {
  while (list) {
    MIDIHDR* next = list->lpNext;
    list->lpNext = nullptr;
    if (callback) callback((HMIDIOUT)s, MOM_DONE, instance, (uintptr_t)list, 0);
    list = next;
  }
}

// Flushes the queue, wakes the stream's thread and hands the buffers back once the lock is
// released: called with the lock held, returns without it.
void FlushAndReturn(PlatMidiStream* s, std::unique_lock<std::mutex>& lk) {
  MIDIHDR* list = Flush(s);
  MidiOutCallback callback = s->callback;
  const uintptr_t instance = s->instance;
  s->wake.notify_all();
  lk.unlock();
  ReturnFlushed(s, list, callback, instance);
}

// The output device's callback for our long headers.
void LongDone(HMIDIOUT, UINT message, uintptr_t instance, uintptr_t, uintptr_t) {
  if (message != MOM_DONE) return;
  PlatMidiStream* s = (PlatMidiStream*)instance;
  { std::lock_guard<std::mutex> g(s->long_lock); }
  s->long_done.notify_all();
}

bool LongFree(const MIDIHDR& h) { return !(h.dwFlags & MHDR_INQUEUE); }

// Sends a system exclusive record's bytes through one of our long headers (playing thread, lock
// let go). Waits a little for a header the device still holds; drops the message when none comes.
void SendLong(PlatMidiStream* s, const char* bytes, DWORD length) {
  MIDIHDR* h = nullptr;
  {
    std::unique_lock<std::mutex> g(s->long_lock);
    auto find = [&] {
      for (MIDIHDR& c : s->long_headers)
        if (LongFree(c)) {
          h = &c;
          return true;
        }
      return false;
    };
    if (!find() && s->long_wait_ms > 0)
      s->long_done.wait_for(g, std::chrono::milliseconds(s->long_wait_ms), find);
  }
  if (!h) return;
  memcpy(h->lpData, bytes, length);
  h->dwBufferLength = h->dwBytesRecorded = length;
  if (!(h->dwFlags & MHDR_PREPARED) &&
      s->out_driver->PrepareHeader(s->out, h, sizeof(MIDIHDR)) != MMSYSERR_NOERROR)
    return;
  s->out_driver->LongMsg(s->out, h, sizeof(MIDIHDR));
}

}  // namespace

PlatMidiStream* StreamSlotTake(const MidiStreamDriver* binding, uint64_t (*now)()) {
  std::lock_guard<std::mutex> g(slots_lock);
  for (int i = 0; i < STREAM_SLOTS; i++) {
    PlatMidiStream& s = slots[i];
    std::lock_guard<std::mutex> sg(s.lock);
    if (s.in_use || s.thread.joinable()) continue;
    s.in_use = true;
    s.generation++;
    s.binding = binding;
    s.now = now;
    s.out = nullptr;
    s.callback = nullptr;
    s.instance = 0;
    s.state = STREAM_STOPPED;
    s.closing = false;
    s.busy = 0;
    s.head = s.tail = nullptr;
    s.time_div = 96;
    s.tempo = 500000;
    s.q_per_tick = 500000;
    s.unit = 96;
    s.anchor_us = 0;
    ClearPosition(&s);
    s.running_status = 0;
    memset(s.sounding, 0, sizeof s.sounding);
    memset(s.pedals, 0, sizeof s.pedals);
    s.long_wait_ms = 0;
    s.listener = 0;
    for (int i = 0; i < STREAM_LONG_HEADERS; i++) {
      if (!s.long_data[i]) s.long_data[i].reset(new char[STREAM_LONG_MAX]);
      MIDIHDR& h = s.long_headers[i];
      h.lpData = s.long_data[i].get();
      h.dwBufferLength = h.dwBytesRecorded = 0;
      h.dwFlags = 0;
      h.lpNext = nullptr;
    }
    return &s;
  }
  return nullptr;
}

PlatMidiStream* StreamSlotFind(HMIDISTRM stream, const MidiStreamDriver* binding) {
  const uintptr_t at = (uintptr_t)stream, first = (uintptr_t)slots;
  if (at < first || at >= first + STREAM_SLOTS * sizeof(PlatMidiStream) ||
      (at - first) % sizeof(PlatMidiStream))
    return nullptr;
  PlatMidiStream* s = (PlatMidiStream*)stream;
  std::lock_guard<std::mutex> g(s->lock);
  return s->in_use && !s->closing && s->binding == binding ? s : nullptr;
}

PlatMidiStream* StreamSlotAt(int index) {
  return index >= 0 && index < STREAM_SLOTS ? &slots[index] : nullptr;
}

int StreamSlotIndex(const PlatMidiStream* s) { return (int)(s - slots); }

MMRESULT StreamPlayerOpen(PlatMidiStream* s, UINT device, MidiOutCallback callback,
                          uintptr_t instance, DWORD flags) {
  HMIDIOUT out = nullptr;
  const MidiOutDriver* driver = midi_out_driver;
  const MMRESULT r = driver->Open(&out, device, LongDone, (uintptr_t)s, CALLBACK_FUNCTION);
  std::lock_guard<std::mutex> g(s->lock);
  if (r != MMSYSERR_NOERROR) {
    s->in_use = false;
    return r;
  }
  s->out_driver = driver;
  s->out = out;
  s->callback = (flags & CALLBACK_FUNCTION) ? callback : nullptr;
  s->instance = instance;
  return MMSYSERR_NOERROR;
}

uint64_t StreamPlayerService(PlatMidiStream* s, uint64_t now, std::unique_lock<std::mutex>& lk) {
  s->runner = std::this_thread::get_id();
  // Runs fn with the lock let go, counted as busy so that Pause, Stop and Close wait for it.
  auto unlocked = [&](auto fn) {
    s->busy++;
    lk.unlock();
    fn();
    lk.lock();
    s->busy--;
    s->idle.notify_all();
  };
  while (s->in_use && !s->closing && s->state == STREAM_RUNNING) {
    MIDIHDR* h = s->head;
    if (!h) {
      s->starved = true;
      return STREAM_NEVER;
    }
    const DWORD recorded = h->dwBytesRecorded;
    const DWORD remaining = h->dwOffset < recorded ? recorded - h->dwOffset : 0;
    const char* record = h->lpData + h->dwOffset;
    DWORD size = MIDIEVENT_SHORT_SIZE;
    DWORD event = 0;
    bool whole = remaining >= MIDIEVENT_SHORT_SIZE;
    if (whole) {
      event = Word(record + 8);
      if (event & MEVT_F_LONG) {
        const DWORD length = MevtEventParm(event);
        whole = length <= remaining - MIDIEVENT_SHORT_SIZE;
        size = MidiEventLongSize(length);
        if (size > remaining) size = remaining;  // the last record's padding may be cut off
      }
    }
    if (!whole) {
      // The buffer is played (or its last record is cut off): hand it back.
      s->head = h->lpNext;
      if (!s->head) s->tail = nullptr;
      h->lpNext = nullptr;
      h->dwFlags = (h->dwFlags & ~(DWORD)MHDR_INQUEUE) | MHDR_DONE;
      MidiOutCallback callback = s->callback;
      const uintptr_t instance = s->instance;
      if (callback)
        unlocked([&] { callback((HMIDIOUT)s, MOM_DONE, instance, (uintptr_t)h, 0); });
      continue;
    }
    const uint64_t due_tick = s->tick + Word(record);
    uint64_t deadline = s->anchor_us + s->slip_us + TickTime(s, due_tick);
    if (s->starved) {
      // The first record after the queue ran dry: if it came too late, it plays now and the
      // records after it keep their spacing from here.
      s->starved = false;
      if (deadline < now) {
        s->slip_us += now - deadline;
        deadline = now;
      }
    }
    if (deadline > now) return deadline;
    // Play it.
    s->tick = due_tick;
    const DWORD offset = h->dwOffset;
    h->dwOffset += size;
    const BYTE type = MevtEventType(event);
    if (type == MEVT_SHORTMSG) {
      const DWORD message = Expand(s, MevtEventParm(event));
      if (message) {
        TrackNotes(s, message);
        HMIDIOUT out = s->out;
        const MidiOutDriver* driver = s->out_driver;
        unlocked([&] { driver->ShortMsg(out, message); });
      }
    } else if (type == MEVT_TEMPO) {
      if (MevtEventParm(event) > 0) ApplyTimeBase(s, s->time_div, MevtEventParm(event));
    } else if (type == MEVT_LONGMSG) {
      const DWORD length = MevtEventParm(event);
      if (length > 0 && length <= (DWORD)STREAM_LONG_MAX)
        unlocked([&] { SendLong(s, record + MIDIEVENT_SHORT_SIZE, length); });
    }
    if ((event & MEVT_F_CALLBACK) && s->callback) {
      MidiOutCallback callback = s->callback;
      const uintptr_t instance = s->instance;
      h->dwOffset = offset;  // the header names the record while its callback runs
      unlocked([&] { callback((HMIDIOUT)s, MOM_POSITIONCB, instance, (uintptr_t)h, 0); });
      if (s->head == h) h->dwOffset = offset + size;
    }
  }
  return STREAM_NEVER;
}

MMRESULT StreamPlayerProperty(PlatMidiStream* s, BYTE* data, DWORD flags) {
  const bool set = flags & MIDIPROP_SET, get = flags & MIDIPROP_GET;
  const DWORD kind = flags & ~(DWORD)(MIDIPROP_SET | MIDIPROP_GET);
  if (set == get || (kind != MIDIPROP_TIMEDIV && kind != MIDIPROP_TEMPO)) return MMSYSERR_INVALFLAG;
  if (!data) return MMSYSERR_INVALPARAM;
  DWORD words[2];
  memcpy(words, data, sizeof words);  // cbStruct, value
  if (words[0] < sizeof words) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->lock);
  if (get) {
    words[1] = kind == MIDIPROP_TIMEDIV ? s->time_div : s->tempo;
    memcpy(data + 4, &words[1], 4);
    return MMSYSERR_NOERROR;
  }
  uint64_t q, unit;
  const DWORD time_div = kind == MIDIPROP_TIMEDIV ? (words[1] & 0xFFFF) : s->time_div;
  const DWORD tempo = kind == MIDIPROP_TEMPO ? words[1] : s->tempo;
  if (tempo == 0 || tempo > 0xFFFFFF || !TimeBase(time_div, tempo, &q, &unit))
    return MMSYSERR_INVALPARAM;
  ApplyTimeBase(s, time_div, tempo);
  s->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerPrepare(PlatMidiStream* s, MIDIHDR* header, UINT size) {
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->lock);
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerUnprepare(PlatMidiStream* s, MIDIHDR* header, UINT size) {
  if (!header || size < sizeof(MIDIHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->lock);
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~(DWORD)MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerOut(PlatMidiStream* s, MIDIHDR* header, UINT size) {
  if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->lock);
  const DWORD flags = header->dwFlags;
  if (!(flags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
  if (flags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  if (header->dwBytesRecorded > header->dwBufferLength) return MMSYSERR_INVALPARAM;
  header->dwFlags = (flags & ~(DWORD)MHDR_DONE) | MHDR_INQUEUE | MHDR_ISSTRM;
  header->dwOffset = 0;
  header->lpNext = nullptr;
  if (s->tail)
    s->tail->lpNext = header;
  else
    s->head = header;
  s->tail = header;
  s->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerRestart(PlatMidiStream* s) {
  std::lock_guard<std::mutex> g(s->lock);
  if (s->state != STREAM_RUNNING) {
    const uint64_t now = s->now();
    s->anchor_us = now > s->held_us ? now - s->held_us : 0;
    s->state = STREAM_RUNNING;
    s->wake.notify_all();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerPause(PlatMidiStream* s) {
  std::unique_lock<std::mutex> lk(s->lock);
  if (s->state != STREAM_RUNNING) return MMSYSERR_NOERROR;
  s->held_us = StreamTime(s, s->now());
  s->state = STREAM_PAUSED;
  WaitIdle(s, lk);
  Silence(s);
  s->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerStop(PlatMidiStream* s) {
  std::unique_lock<std::mutex> lk(s->lock);
  s->state = STREAM_STOPPED;
  WaitIdle(s, lk);
  Silence(s);
  ReleasePedals(s);
  ClearPosition(s);
  FlushAndReturn(s, lk);
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerReset(PlatMidiStream* s) {
  StreamPlayerStop(s);
  std::lock_guard<std::mutex> g(s->lock);
  return s->out_driver->Reset(s->out);
}

MMRESULT StreamPlayerPosition(PlatMidiStream* s, MMTIME* time, UINT size) {
  if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> g(s->lock);
  const uint64_t stream_us = StreamTime(s, s->now());
  if (time->wType == TIME_TICKS) {
    // The tick the clock has reached: at least the last played one, else counted on from the
    // current tempo segment.
    uint64_t ticks = s->tick;
    const uint64_t t = stream_us > s->slip_us ? stream_us - s->slip_us : 0;
    if (t * s->unit > s->seg_q) {
      const uint64_t reached = s->seg_tick + (t * s->unit - s->seg_q) / s->q_per_tick;
      if (reached > ticks) ticks = reached;
    }
    time->u.ticks = (DWORD)ticks;
    return MMSYSERR_NOERROR;
  }
  time->wType = TIME_MS;
  time->u.ms = (DWORD)(stream_us / 1000);
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerCloseBegin(PlatMidiStream* s) {
  std::unique_lock<std::mutex> lk(s->lock);
  if (IsRunner(s)) return MMSYSERR_ERROR;
  s->state = STREAM_STOPPED;
  s->closing = true;
  WaitIdle(s, lk);
  Silence(s);
  ReleasePedals(s);
  FlushAndReturn(s, lk);
  return MMSYSERR_NOERROR;
}

MMRESULT StreamPlayerCloseEnd(PlatMidiStream* s) {
  HMIDIOUT out;
  const MidiOutDriver* driver;
  {
    std::lock_guard<std::mutex> g(s->lock);
    out = s->out;
    driver = s->out_driver;
  }
  // A long message the device still holds comes back before the device can close.
  bool held = false;
  for (const MIDIHDR& h : s->long_headers) held |= !LongFree(h);
  if (held) driver->Reset(out);
  for (MIDIHDR& h : s->long_headers)
    if (h.dwFlags & MHDR_PREPARED) driver->UnprepareHeader(out, &h, sizeof(MIDIHDR));
  // The stream is closed whatever the device answers: its slot must not stay half open.
  driver->Close(out);
  std::lock_guard<std::mutex> g(s->lock);
  s->out = nullptr;
  s->in_use = false;
  s->closing = false;
  return MMSYSERR_NOERROR;
}

void StreamPlayerForget(PlatMidiStream* s) {
  std::unique_lock<std::mutex> lk(s->lock);
  if (!s->in_use) return;
  s->state = STREAM_STOPPED;
  s->closing = true;
  WaitIdle(s, lk);
  s->head = s->tail = nullptr;  // the buffers may be gone already: nothing is handed back
  HMIDIOUT out = s->out;
  const MidiOutDriver* driver = s->out_driver;
  lk.unlock();
  if (driver) driver->Close(out);
  lk.lock();
  s->out = nullptr;
  s->in_use = false;
  s->closing = false;
}
