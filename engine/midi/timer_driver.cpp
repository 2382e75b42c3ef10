// The timer driver: every 6 ms the tick works out from the clock, the time since the song
// started and the song's exact tempo map which ticks are due, walks all tracks tick by tick and
// sends each event that falls due to the output device. A late firing plays everything due,
// through any tempo change; the song ends, or goes back to its loop point, at its End of Track.
//
// Threads: TimerTick runs on the timer's thread (or the thread advancing the virtual clock),
// LongMessageDone on the device's driver thread, the rest on the UI thread. A tick holds
// `tick_gate` while it runs; the UI thread kills the timer (which waits for a running tick) and
// then passes the gate before it touches the song, so it also waits for a tick that ended the
// song and stopped its own timer.
#include "engine/midi/timer_driver.h"

#include <cstring>
#include <mutex>

#include "engine/frame/messages.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/song_loop.h"
#include "engine/platform/clock.h"
#include "engine/platform/mmtimer.h"

TimerState timer;

// The song position at its start: tick and tempo stretch, the default tempo, no pedal down.
static void TimerClearPosition() {
  timer.pass_tick = 0;
  timer.segment_tick = 0;
  timer.segment_time = 0;
  timer.round_time = 0;
  timer.tempo_us = 500000;
  timer.end_tick = 0;
  for (uint8_t& p : timer.pedal) p = 0;
}

void TimerResetState() {
  timer.base_time = 0;
  timer.base_time_us = 0;
  timer.paused_at_us = 0;
  timer.timer_id = 0;
  timer.timer_loop_count = 0;
  timer.abandon_walk = false;
  TimerClearPosition();
}

static HMIDIOUT Out() { return (HMIDIOUT)midi.midi_handle.load(); }
static const uint8_t* TrackEnd(const MidiTrack* track) { return track->start + track->length; }

// Kills the running timer and waits until no tick is running. With `abandon` (the song's
// position is about to be dropped: a stop, a new play) a running tick leaves its walk at its next
// event instead of sending all that is due.
static void StopTimer(bool abandon) {
  if (abandon) timer.abandon_walk = true;
  const UINT id = timer.timer_id.exchange(0);
  if (id) TimeKillEvent(id);
  std::lock_guard<std::mutex> g(timer.tick_gate);
  timer.abandon_walk = false;
}

static bool WalkAbandoned() { return timer.abandon_walk.load(std::memory_order_relaxed); }

void ClockRestart() {
  timer.base_time_us = clock_driver->MonotonicUs();
  timer.base_time = TimeGetTime();
  sequencer.tick_count = 0;
}

uint32_t TimerElapsedMs() {
  const uint8_t state = midi.midi_state.load();
  if (state == MIDI_STOP || !midi.current_song.load()) return 0;
  const uint64_t base = timer.base_time_us.load();
  const uint64_t now = state == MIDI_PAUSE ? timer.paused_at_us.load() : clock_driver->MonotonicUs();
  // Modular: a seek may put the song's time 0 before the clock's own start.
  const uint64_t ms = (now - base) / 1000u;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)ms;
}

void TimerStart() {
  const UINT id = timer.timer_id.exchange(0);
  if (id) TimeKillEvent(id);
  if (!midi.current_song.load()) return;
  const UINT started = TimeSetEvent(TIMER_PERIOD_MS, 1, TimerTick, 0, TIME_PERIODIC);
  timer.timer_id = started;
  // Without a timer the song could never advance nor end: it ends now.
  if (!started) midi.midi_state = MIDI_STOP;
}

MidiLongBuffer* FindFreeLongBuffer() {
  if (!midi.long_buffers) return nullptr;
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++)
    if (midi.long_buffers[i].header.dwFlags.load() == 0) return &midi.long_buffers[i];
  return nullptr;
}

void SendLongMessage(MidiLongBuffer* buffer, int length) {
  MIDIHDR* header = &buffer->header;
  HMIDIOUT out = Out();
  header->dwBufferLength = (DWORD)length;
  header->dwBytesRecorded = (DWORD)length;
  header->dwFlags = 0;
  if (MidiResult(MidiOutPrepareHeader(out, header, sizeof(MIDIHDR)))) {
    MidiReportError(3);
    return;
  }
  if (MidiResult(MidiOutLongMsg(out, header, sizeof(MIDIHDR)))) {
    MidiReportError(4);
    // Not queued, so it never comes back: free it here or it stays in use for good.
    MidiOutUnprepareHeader(out, header, sizeof(MIDIHDR));
    header->dwFlags = 0;
  }
}

void LongMessageDone(HMIDIOUT out, UINT message, uintptr_t instance, uintptr_t param1,
                     uintptr_t param2) {
  if (message != MOM_DONE) return;
  MIDIHDR* header = (MIDIHDR*)param1;
  if (!header) return;
  if (MidiResult(MidiOutUnprepareHeader(out, header, sizeof(MIDIHDR)))) MidiReportError(9);
  header->dwFlags = 0;
}

// Per-channel activity for the block scene (the scene decays the levels itself), and the
// sustain pedal each channel has, which a pause releases and the resume gives back.
static void NoteActivity(uint8_t status, uint8_t data1, uint8_t data2) {
  const int ch = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80:
      sequencer.note_off_level[ch] = data2;
      break;
    case 0x90:
      sequencer.note_on_level[ch] = data2;
      sequencer.note_on_extra[ch] = data1;  // the note's pitch
      break;
    case 0xB0:
      if (data1 == 64) timer.pedal[ch] = data2;
      else if (data1 == 121) timer.pedal[ch] = 0;  // Reset All Controllers
      break;
    default:
      break;
  }
}

static void SendShort(DWORD message) { MidiOutShortMsg(Out(), message); }

// The exact time of a tick of the current tempo segment (at or after its start), µs × division.
static uint64_t TickTime(uint64_t tick) {
  return timer.segment_time + (tick - timer.segment_tick) * timer.tempo_us;
}

// Tempo meta event data: microseconds per quarter note, big-endian, from the tick being played
// on. 0 µs, which would make every tick due at once, is ignored.
static void SetTempo(const uint8_t* data) {
  const uint32_t t = (uint32_t)data[0] << 16 | (uint32_t)data[1] << 8 | data[2];
  if (t == 0) return;
  timer.segment_time = TickTime(timer.pass_tick);
  timer.segment_tick = timer.pass_tick;
  timer.tempo_us = t;
  // The figures shown: the whole beats per minute and their tick rate.
  const int32_t bpm = (int32_t)(60000000u / t);
  sequencer.tempo_bpm = bpm;
  MidiSong* song = midi.current_song.load();
  const int64_t rate = (int64_t)bpm * (song ? song->division : 0);
  sequencer.ticks_per_second = rate <= 0 ? 0u : (uint32_t)((uint64_t)rate / 60u);
}

uint8_t* PlayEvent(MidiTrack* track, uint8_t* position) {
  const uint8_t* end = TrackEnd(track);
  uint8_t* p = position;
  if (!p || p >= end) return nullptr;
  const uint8_t first = *p;

  if (first == 0xFF) {  // meta event: type, length, data
    if (end - p < 2) return nullptr;
    const uint8_t type = p[1];
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 2, end, &length);
    if (!data || length > (uint32_t)(end - data)) return nullptr;
    uint8_t* next = data + length;
    if (type == 0x2F) return nullptr;
    if (type == 0x51 && length >= 3) SetTempo(data);
    if (type == 0x7F && length >= 2 && data[0] == 0x77 && data[1] == 0x00)
      track->loop_point = next;
    return next;
  }

  if (first == 0xF0 || first == 0xF7) {  // system exclusive, or an escape without F0
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 1, end, &length);
    if (!data || length > (uint32_t)(end - data)) return nullptr;
    const uint32_t total = length + (first == 0xF0 ? 1u : 0u);
    MidiLongBuffer* buffer = total <= MIDI_LONG_BUFFER_SIZE ? FindFreeLongBuffer() : nullptr;
    if (buffer && total > 0) {  // longer than a buffer, or no buffer free: dropped
      uint8_t* out = (uint8_t*)buffer->data;
      if (first == 0xF0) *out++ = 0xF0;
      memcpy(out, data, length);
      SendLongMessage(buffer, (int)total);
    }
    return data + length;
  }

  if (first >= 0x80) {  // a complete channel (or system) message
    const int data_bytes = MidiShortLength(first) - 1;
    if (end - (p + 1) < data_bytes) return nullptr;
    const uint8_t d1 = p[1];
    const uint8_t d2 = data_bytes == 2 ? p[2] : 0;
    NoteActivity(first, d1, d2);
    const DWORD message = first | (DWORD)d1 << 8 | (DWORD)d2 << 16;
    track->running_status = message;
    sequencer.last_status = first;
    sequencer.last_status_track = track;
    SendShort(message);
    return p + 1 + data_bytes;
  }

  // Data bytes under the track's running status.
  const uint8_t status = (uint8_t)(track->running_status & 0xFF);
  const int data_bytes = MidiShortLength(status) - 1;
  if (end - p < data_bytes) return nullptr;
  const uint8_t d1 = p[0];
  const uint8_t d2 = data_bytes == 2 ? p[1] : 0;
  if (status < 0x80) return p + data_bytes;  // no status yet: nothing to send them with
  NoteActivity(status, d1, d2);
  if (sequencer.last_status_track == track || sequencer.last_status == status) {
    // The device's running status still matches: the data bytes alone.
    SendShort(d1 | (DWORD)(data_bytes == 2 ? d2 : 0) << 8);
  } else {
    const DWORD message = status | (DWORD)d1 << 8 | (DWORD)d2 << 16;
    track->running_status = message;
    sequencer.last_status = status;
    sequencer.last_status_track = track;
    SendShort(message);
  }
  return p + data_bytes;
}

// A track has ended at `tick`: the song lasts at least until then.
static void TrackEnded(uint64_t tick) {
  if (tick > timer.end_tick) timer.end_tick = tick;
}

// Plays the events of one track that are due in this pass (wait 0). Returns true while the track
// goes on.
static bool PlayDueEvents(MidiTrack* track) {
  const uint8_t* end = TrackEnd(track);
  while (track->cursor && track->wait == 0) {
    if (WalkAbandoned()) return true;  // the position is dropped: nothing more is sent
    uint8_t* p = PlayEvent(track, track->cursor);
    if (p) p = ReadVarLen(p, end, &track->wait);
    if (!p) {
      TrackEnded(timer.pass_tick);
    } else if (end - p >= 2 && p[0] == 0xFF && p[1] == 0x2F) {
      // End of Track right behind the delta just read: the track has nothing more to walk, and
      // the song lasts until that delta has passed.
      TrackEnded(timer.pass_tick + track->wait);
      p = nullptr;
    }
    track->cursor = p;
  }
  return track->cursor != nullptr;
}

// One pass of the walk: every track's events at tick pass_tick. Returns the fewest ticks until
// some track has an event due again, or UINT32_MAX when no track goes on.
static uint32_t PlayPass(MidiSong* song) {
  uint32_t next_event = UINT32_MAX;
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    if (!track->cursor || !PlayDueEvents(track)) continue;
    track->wait--;
    if (track->wait < next_event) next_event = track->wait;
  }
  timer.pass_tick++;
  return next_event;
}

// The last tick whose exact time has come by the song time `now` (µs × division); false when
// not even the current tempo's first tick has.
static bool LastDueTick(uint64_t now, uint64_t* due) {
  if (now < timer.segment_time) return false;
  *due = timer.segment_tick + (now - timer.segment_time) / timer.tempo_us;
  return true;
}

// Walks the song up to the song time `now` (µs × division). Returns true when the song has
// reached its end (its last End of Track) and does not loop; a looping song goes back to its loop
// point there, at that exact time, and goes on.
static bool Walk(MidiSong* song, uint64_t now) {
  const uint64_t song_period = (uint64_t)TIMER_PERIOD_MS * 1000u * (uint64_t)song->division;
  bool tracks_left = false;
  for (int i = 0; i < song->track_count; i++)
    if (song->tracks[i].cursor) tracks_left = true;
  bool looped = false;
  for (;;) {
    if (WalkAbandoned()) return false;
    uint64_t due;
    if (!LastDueTick(now, &due)) return false;
    if (!tracks_left) {
      if (timer.end_tick > due) {  // the last End of Track is still to come
        if (due + 1 > timer.pass_tick) timer.pass_tick = due + 1;
        return false;
      }
      if (timer.end_tick > timer.pass_tick) timer.pass_tick = timer.end_tick;
      if (!(midi.midi_flags.load() & MIDI_LOOP)) return true;
      const uint64_t end_time = TickTime(timer.end_tick);
      // A round shorter than the timer's period (or of no time at all) goes back once a firing,
      // so that a firing always returns.
      if (looped && end_time - timer.round_time < song_period) return false;
      timer.segment_time = end_time;
      timer.round_time = end_time;
      timer.segment_tick = 0;
      timer.pass_tick = 0;
      timer.end_tick = 0;
      LoopTracks(song);
      timer.timer_loop_count++;
      looped = true;
      tracks_left = true;
      continue;
    }
    if (timer.pass_tick > due) return false;
    const uint32_t next_event = PlayPass(song);
    if (next_event == UINT32_MAX) {
      tracks_left = false;
      continue;
    }
    // Passes in which no track has an event only count down: take those that are due at once
    // (with the tempo the pass may have changed).
    uint64_t due_now;
    if (!LastDueTick(now, &due_now)) return false;
    if (next_event == 0 || timer.pass_tick > due_now) continue;
    const uint64_t room = due_now + 1 - timer.pass_tick;
    const uint32_t quiet = room < next_event ? (uint32_t)room : next_event;
    for (int i = 0; i < song->track_count; i++)
      if (song->tracks[i].cursor) song->tracks[i].wait -= quiet;
    timer.pass_tick += quiet;
  }
}

// The device's running status is now `status`, set by none of the song's tracks: a track's next
// data bytes go out alone only when they carry that same status.
static void DeviceStatusIs(uint8_t status) {
  sequencer.last_status = status;
  sequencer.last_status_track = nullptr;
}

void TimerTick(UINT id, UINT message, uintptr_t user, uintptr_t param1, uintptr_t param2) {
  std::lock_guard<std::mutex> gate(timer.tick_gate);
  MidiSong* song = midi.current_song.load();
  if (!song || song->division <= 0) return;
  const uint64_t now_us = clock_driver->MonotonicUs();
  const uint64_t base_us = timer.base_time_us.load();
  const uint64_t elapsed_us = now_us - base_us;  // modular, as in TimerElapsedMs
  const uint64_t now = elapsed_us * (uint64_t)song->division;
  // A loop end that has come: the song up to it, then back to its loop start (song_loop.h).
  // A loop far shorter than a late firing goes round a few times a firing and catches up later.
  uint64_t loop_end, walk_to = now;
  for (int backs = 0; TimerLoopDue(song, now, &loop_end); backs++) {
    if (backs == TIMER_LOOP_BACKS_MAX) {
      walk_to = loop_end - 1;
      break;
    }
    Walk(song, loop_end - 1);
    if (WalkAbandoned()) return;  // the UI thread is stopping the song and takes it from here
    TimerLoopBack(song);
  }
  const bool ended = Walk(song, walk_to);
  if (WalkAbandoned()) return;  // the UI thread is stopping the song and takes it from here
  sequencer.tick_count = timer.pass_tick > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)timer.pass_tick;

  // Volume without device volume: the Master Volume message, when a buffer is free.
  const uint8_t wanted = midi.volume_requested.load();
  if (wanted != midi.volume_applied.load()) {
    if (MidiLongBuffer* buffer = FindFreeLongBuffer()) {
      midi.master_volume_sysex[6] = wanted;
      memcpy(buffer->data, midi.master_volume_sysex, sizeof midi.master_volume_sysex);
      SendLongMessage(buffer, (int)sizeof midi.master_volume_sysex);
      midi.volume_applied = wanted;
    }
  }

  if (!ended) return;
  // The song's end: nothing it left sounding goes on, and the release of its last notes rings
  // out (sustain off, then All Notes Off).
  const UINT running = timer.timer_id.exchange(0);
  if (running) TimeKillEvent(running);  // from its own routine: stops without waiting
  HMIDIOUT out = Out();
  MidiControllerToAllChannels(out, 64, 0, 7);
  MidiControllerToAllChannels(out, 123, 0, 7);
  DeviceStatusIs(0xBF);
  for (uint8_t& p : timer.pedal) p = 0;
  midi.midi_state = MIDI_STOP;
}

int TimerStop() {
  StopTimer(true);
  HMIDIOUT out = Out();
  if (!out) return 1;
  if (midi.current_song.load()) {
    MidiControllerToAllChannels(out, 123, 0, 7);  // All Notes Off
    MidiControllerToAllChannels(out, 121, 0, 8);  // Reset All Controllers
    DeviceStatusIs(0xBF);
    for (uint8_t& p : timer.pedal) p = 0;
    midi.current_song = nullptr;
  }
  midi.midi_state = MIDI_STOP;
  return 1;
}

int TimerPlay(int number, int loop) {
  if (!midi.midi_handle.load()) return 1;
  MidiSong* song = number >= 0 && number < MIDI_MAX_SONGS ? songs.song_table[number] : nullptr;
  if (!song) {
    ReportDxError("MiPL");
    return 0;
  }
  TimerStop();
  midi.midi_flags = (midi.midi_flags.load() & ~(uint32_t)MIDI_LOOP) | (loop ? MIDI_LOOP : 0u);
  midi.current_song = song;
  midi.midi_state = MIDI_PLAY;
  timer.timer_loop_count = 0;
  SongLoopStart(song);
  // 120 beats per minute until a tempo event: twice the division per second. A time-code
  // (negative) or zero division has no tick rate: the song plays nothing and ends at once.
  if (song->division <= 0) {
    sequencer.ticks_per_second = 0;
    midi.midi_state = MIDI_STOP;
    return 1;
  }
  sequencer.ticks_per_second = (uint32_t)(song->division * 120 / 60);
  TimerClearPosition();
  RewindTracks(song);
  ClockRestart();
  TimerStart();
  return 1;
}

// The tracks keep their places and the song's time stands still; the notes sounding are cut off
// (a held pedal is released first) and not started again.
void TimerPause() {
  if (!midi.midi_handle.load() || !midi.current_song.load() || midi.midi_state.load() != MIDI_PLAY)
    return;
  StopTimer(false);
  if (midi.midi_state.load() != MIDI_PLAY) return;  // the song ended meanwhile
  timer.paused_at_us = clock_driver->MonotonicUs();
  DeviceStatusIs(MidiPauseSilence(Out(), timer.pedal));
  midi.midi_state = MIDI_PAUSE;
}

// The song's time goes on from where it paused: the pause's length moves its time 0 on.
void TimerResume() {
  if (!midi.midi_handle.load() || !midi.current_song.load() || midi.midi_state.load() != MIDI_PAUSE)
    return;
  const uint64_t now_us = clock_driver->MonotonicUs();
  const uint64_t paused_us = now_us - timer.paused_at_us.load();
  timer.base_time_us = timer.base_time_us.load() + paused_us;
  timer.base_time = timer.base_time.load() + (uint32_t)(paused_us / 1000u);
  const uint8_t status = MidiResumePedal(Out());
  if (status) DeviceStatusIs(status);
  midi.midi_state = MIDI_PLAY;  // before the timer starts, so an end it finds is not overwritten
  TimerStart();
}
