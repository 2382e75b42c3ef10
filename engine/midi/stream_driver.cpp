// The stream driver: conversion of songs into MIDIEVENT buffers, their circulation through the
// MIDI stream device, and the driver's play, stop, pause and resume.
#include "engine/midi/stream_driver.h"

#include <cstring>

#include "engine/frame/messages.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/song_loop.h"
#include "engine/platform/locale.h"

StreamState streaming;

void StreamResetState() {
  streaming.queued_buffers = 0;
  streaming.split_track = -1;
  streaming.split_delta = 0;
  streaming.split_active = false;
  streaming.song_records = false;
  streaming.seek_us = 0;
  streaming.seek_tick = 0;
}

namespace {

const char kNoDeviceMessage[] =
    PLAT_TEXT("MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n");

HMIDISTRM Stream() { return (HMIDISTRM)midi.midi_handle.load(); }

// StreamStop; without silence the device is not reset, so what still sounds dies away.
void StopAndClose(bool silence);

void PutWord(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

// Completes a 12-byte record with its event word, or null when it does not fit before end.
uint8_t* ShortRecord(uint8_t* record, const uint8_t* end, uint32_t event) {
  if (end - record < (long)MIDIEVENT_SHORT_SIZE) return nullptr;
  PutWord(record + 8, event);
  return record + MIDIEVENT_SHORT_SIZE;
}

// The track ends: its data is used up or an event is cut off by the end of its data.
uint8_t* EndTrack(uint8_t* record, MidiTrack* track) {
  track->cursor = nullptr;
  return record;
}

bool AtEndOfTrack(const MidiTrack* track) {
  const uint8_t* p = track->cursor;
  return track->start + track->length - p >= 2 && p[0] == 0xFF && p[1] == 0x2F;
}

// A record that only takes its delta time: where the song's End of Track falls after its last
// event.
uint8_t* NopRecord(uint8_t* record, uint32_t delta) {
  PutWord(record, delta);
  PutWord(record + 4, 0);
  PutWord(record + 8, (uint32_t)MEVT_NOP << 24);
  return record + MIDIEVENT_SHORT_SIZE;
}

// Every track has ended: a looping song goes on from its loop points at the End of Track's own
// tick (the loop marker's tick stands for it), so the next conversion starts with a pass at
// delta 0; any other song ends once its buffers have played.
void EndSong(MidiSong* song) {
  if (midi.midi_flags.load() & MIDI_LOOP) {
    song_loop.armed = false;  // the seed's loop goes by its own marks
    LoopTracks(song);
    streaming.split_track = 0;
    streaming.split_delta = 0;
    streaming.split_active = false;
  } else {
    midi.midi_flags.fetch_or(MIDI_END_PENDING);
  }
}

}  // namespace

uint8_t* StreamEvent(uint8_t* record, const uint8_t* end, MidiTrack* track) {
  const uint8_t* data_end = track->start + track->length;
  uint8_t* p = track->cursor;
  if (p >= data_end) return EndTrack(record, track);
  const uint8_t first = *p;

  if (first == 0xFF) {  // meta event: type, length, data
    if (data_end - p < 2) return EndTrack(record, track);
    const uint8_t type = p[1];
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 2, data_end, &length);
    if (!data || length > (uint32_t)(data_end - data)) return EndTrack(record, track);
    uint8_t* next = data + length;
    if (type == 0x2F) return EndTrack(record, track);
    if (type == 0x51 && length >= 3) {
      const uint32_t tempo = (uint32_t)data[0] << 16 | (uint32_t)data[1] << 8 | data[2];
      if (tempo > 0) {  // a tempo of 0 µs would stop the clock: ignored
        uint8_t* after = ShortRecord(record, end, ((uint32_t)MEVT_TEMPO << 24) | tempo);
        if (!after) return nullptr;
        track->cursor = next;
        return after;
      }
    } else if (type == 0x7F && length >= 2 && data[0] == 0x77 && data[1] == 0x00) {
      track->loop_point = next;  // the loop marker
    }
    track->cursor = next;
    return record;
  }

  if (first == 0xF0 || first == 0xF7) {  // system exclusive: F0 (for F0 only) and the data
    uint32_t length;
    uint8_t* data = ReadVarLen(p + 1, data_end, &length);
    if (!data || length > (uint32_t)(data_end - data)) return EndTrack(record, track);
    uint8_t* next = data + length;
    const uint32_t count = length + (first == 0xF0 ? 1 : 0);
    const uint32_t size = MidiEventLongSize(count);
    if (size > (uint32_t)MIDI_STREAM_BUFFER_SIZE) {
      track->cursor = next;  // longer than any buffer can hold: dropped
      return record;
    }
    if ((uint32_t)(end - record) < size) return nullptr;
    PutWord(record + 8, MEVT_F_LONG | count);
    uint8_t* params = record + MIDIEVENT_SHORT_SIZE;
    if (first == 0xF0) *params++ = 0xF0;
    memcpy(params, data, length);
    track->cursor = next;
    return record + size;
  }

  if (first >= 0x80) {  // a complete channel (or system) message
    const int data_bytes = MidiShortLength(first) - 1;
    if (data_end - p < 1 + data_bytes) return EndTrack(record, track);
    uint32_t message = first | (uint32_t)p[1] << 8;
    if (data_bytes == 2) message |= (uint32_t)p[2] << 16;
    uint8_t* after = ShortRecord(record, end, message);
    if (!after) return nullptr;
    track->running_status = message;
    sequencer.last_status = first;
    sequencer.last_status_track = track;
    track->cursor = p + 1 + data_bytes;
    return after;
  }

  // A data byte: running status in the file.
  const uint8_t status = (uint8_t)(track->running_status & 0xFF);
  const int data_bytes = MidiShortLength(status) - 1;
  if (data_end - p < data_bytes) return EndTrack(record, track);
  if (status < 0x80) {  // no status yet: nothing to send them with, as the timer driver does
    track->cursor = p + data_bytes;
    return record;
  }
  uint32_t message;
  const bool device_matches =
      sequencer.last_status_track == track || sequencer.last_status == status;
  if (device_matches) {
    // The device's running status still matches: the data bytes alone.
    message = p[0];
    if (data_bytes == 2) message |= (uint32_t)p[1] << 8;
  } else {
    message = status | (uint32_t)p[0] << 8;
    if (data_bytes == 2) message |= (uint32_t)p[1] << 16;
  }
  uint8_t* after = ShortRecord(record, end, message);
  if (!after) return nullptr;
  if (!device_matches) {
    track->running_status = message;
    sequencer.last_status = status;
    sequencer.last_status_track = track;
  }
  track->cursor = p + data_bytes;
  return after;
}

uint32_t StreamConvert(uint8_t* area, MidiSong* song) {
  uint8_t* out = area;
  const uint8_t* end = area + MIDI_STREAM_BUFFER_SIZE;
  // Ticks between the previous record written and the next one; every buffer starts one tick on,
  // unless it goes on with a tick the previous buffer could not hold whole.
  uint32_t delta = 1;
  // An End of Track later than the last record written: end_at ticks after that record.
  bool end_after = false;
  uint32_t end_at = 0;
  int first_track = 0;
  bool active = false;
  if (streaming.split_track >= 0) {
    first_track = streaming.split_track;
    delta = streaming.split_delta;
    active = streaming.split_active;
    streaming.split_track = -1;
  }
  for (;;) {
    // The loop end a song marks (song_loop.h): what sounds stops there, and the pass is the
    // loop start's.
    if (StreamLoopDue(song)) {
      for (uint32_t ch = 0; ch < MIDI_CHANNELS; ch++) {
        PutWord(out, delta);
        PutWord(out + 4, 0);
        out = ShortRecord(out, end, (0xB0u + ch) | 123u << 8);
        delta = 0;
      }
      StreamLoopBack(song);
      first_track = 0;
    }
    for (int i = first_track; i < song->track_count; i++) {
      MidiTrack* track = &song->tracks[i];
      if (!track->cursor) continue;
      while (track->wait == 0) {
        const bool end_of_track = AtEndOfTrack(track);
        uint8_t* next = nullptr;
        if (end - out >= (long)MIDIEVENT_SHORT_SIZE) {
          PutWord(out, delta);
          PutWord(out + 4, 0);
          next = StreamEvent(out, end, track);
        }
        if (!next) {  // the buffer is full in the middle of this tick
          streaming.split_track = i;
          streaming.split_delta = delta;
          streaming.split_active = active;
          return (uint32_t)(out - area);
        }
        if (!track->cursor) {
          if (end_of_track) {
            end_after = true;
            end_at = delta;
          }
          break;
        }
        if (next != out) {
          delta = 0;
          out = next;
          end_after = false;
          streaming.song_records = true;
        }
        track->cursor = ReadVarLen(track->cursor, track->start + track->length, &track->wait);
        if (!track->cursor) break;
      }
      if (track->cursor) {
        active = true;
        track->wait--;
      }
    }
    first_track = 0;
    delta++;
    StreamLoopAdvance(1);
    if (out - area >= STREAM_FILL_MARK || !active) break;
    active = false;
    // Passes in which no track has an event only count down: take them at once (up to a loop
    // end).
    uint32_t quiet = UINT32_MAX;
    for (int i = 0; i < song->track_count; i++)
      if (song->tracks[i].cursor && song->tracks[i].wait < quiet) quiet = song->tracks[i].wait;
    if (quiet != UINT32_MAX) quiet = StreamLoopQuiet(song, quiet);
    if (quiet != UINT32_MAX && quiet > 0) {
      StreamLoopAdvance(quiet);
      for (int i = 0; i < song->track_count; i++)
        if (song->tracks[i].cursor) song->tracks[i].wait -= quiet;
      delta += quiet;
    }
  }
  if (!active) {
    // An End of Track after the last record falls in a pass that wrote nothing, after a pass
    // that left the buffer under the fill mark (or first in the buffer): its record fits.
    if (end_after && end_at > 0 && streaming.song_records) out = NopRecord(out, end_at);
    EndSong(song);
  }
  return (uint32_t)(out - area);
}

MidiStreamBuffer* FindFreeStreamBuffer() {
  if (!midi.stream_buffers) return nullptr;
  for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) {
    const DWORD flags = midi.stream_buffers[i].header.dwFlags.load();
    if (flags == 0 || (flags & MHDR_DONE)) return &midi.stream_buffers[i];
  }
  return nullptr;
}

void StreamFillBuffer(MidiSong* song) {
  MidiStreamBuffer* buffer = FindFreeStreamBuffer();
  if (!buffer) return;
  MIDIHDR* header = &buffer->header;
  header->dwBytesRecorded = StreamConvert((uint8_t*)buffer->data, song);
  if (header->dwBytesRecorded == 0) return;
  StreamQueueBuffer(buffer);
}

void StreamQueueBuffer(MidiStreamBuffer* buffer) {
  MIDIHDR* header = &buffer->header;
  HMIDISTRM stream = Stream();
  if (header->dwFlags.load() == 0 &&
      MidiResult(MidiStreamPrepareHeader(stream, header, sizeof(MIDIHDR))) != MMSYSERR_NOERROR) {
    MidiReportError(10);
    return;
  }
  // Counted before it is queued, so a buffer that comes back at once never finds the count at 0.
  streaming.queued_buffers.fetch_add(1);
  if (MidiResult(MidiStreamOut(stream, header, sizeof(MIDIHDR))) != MMSYSERR_NOERROR) {
    streaming.queued_buffers.fetch_sub(1);
    MidiReportError(11);
  }
}

void StreamDone(HMIDIOUT, UINT message, uintptr_t, uintptr_t, uintptr_t) {
  if (message != MOM_DONE) return;
  const int32_t left = streaming.queued_buffers.fetch_sub(1) - 1;
  if (midi.midi_state.load() != MIDI_PLAY) return;  // stopping: buffers come back, none is refilled
  if (left <= 0 && (midi.midi_flags.load() & MIDI_END_PENDING)) {
    // The last buffer of a song that does not loop has played.
    MidiStreamStop(Stream());
    midi.midi_state.store(MIDI_STOP);
    midi.midi_flags.fetch_and(~(uint32_t)MIDI_END_PENDING);
    return;
  }
  MidiSong* song = midi.current_song.load();
  if (song) StreamFillBuffer(song);
  // Nothing queued and nothing converted: no buffer will ever come back to go on with.
  if (streaming.queued_buffers.load() <= 0) {
    MidiStreamStop(Stream());
    midi.midi_state.store(MIDI_STOP);
    midi.midi_flags.fetch_and(~(uint32_t)MIDI_END_PENDING);
  }
}

int StreamOpen(int report) {
  if (midi.midi_handle.load()) return 0;
  HMIDISTRM stream = nullptr;
  UINT device = (UINT)midi.midi_device_id;
  if (MidiResult(MidiStreamOpen(&stream, &device, 1, StreamDone, 0, CALLBACK_FUNCTION)) ==
      MMSYSERR_NOERROR) {
    midi.midi_handle.store(stream);
    return 1;
  }
  if (report) {
    MidiReportError(6);
    ShowMessage("%s", PlatTranslate(kNoDeviceMessage));
  }
  midi.midi_handle.store(nullptr);
  return 0;
}

int StreamPlay(int number, int loop) {
  MidiSong* song = number >= 0 && number < MIDI_MAX_SONGS ? songs.song_table[number] : nullptr;
  if (!song) {
    ReportDxError("MiPL");
    return 0;
  }
  // Every play closes the stream and opens it again. A handle of our own keeps the output device
  // open meanwhile, so that the embedded synthesizer is not started again (its SoundFont loaded
  // anew) for each song, and what still sounds of a song that has ended dies away.
  HMIDIOUT hold = nullptr;
  if (midi.midi_handle.load() &&
      MidiOutOpen(&hold, (UINT)midi.midi_device_id, nullptr, 0, CALLBACK_NULL))
    hold = nullptr;
  // A song still playing (or paused) is cut off at once; one that has ended by itself has
  // released its notes and pedals already, and the device is not reset, so that their release
  // rings out into the next song.
  StopAndClose(midi.midi_state.load() != MIDI_STOP);
  const int opened = StreamOpen(0);
  if (hold) MidiOutClose(hold);
  if (!opened) return 1;
  midi.midi_flags.fetch_and(~(uint32_t)(MIDI_LOOP | MIDI_END_PENDING));
  midi.current_song.store(song);
  streaming.queued_buffers.store(0);
  streaming.split_track = -1;
  streaming.song_records = false;
  streaming.seek_us = 0;
  streaming.seek_tick = 0;
  midi.midi_flags.fetch_or(loop ? (uint32_t)MIDI_LOOP : 0u);
  HMIDISTRM stream = Stream();
  if (song->division <= 0) {
    // An SMPTE (or zero) division has no ticks per quarter note to play on: the song ends at once.
    midi.midi_state.store(MIDI_STOP);
    return 1;
  }
  midi.midi_state.store(MIDI_PLAY);
  MIDIPROPTIMEDIV time_div = {sizeof(MIDIPROPTIMEDIV), (DWORD)(int32_t)song->division};
  MidiStreamProperty(stream, (BYTE*)&time_div, MIDIPROP_SET | MIDIPROP_TIMEDIV);
  RewindTracks(song);
  SongLoopStart(song);
  for (int i = 0; i < STREAM_PRIME_BUFFERS; i++) StreamFillBuffer(song);
  if (streaming.queued_buffers.load() == 0) {
    // No record at all (every track empty, or nothing could be queued): nothing would ever come
    // back to end the song, so it ends now.
    midi.midi_state.store(MIDI_STOP);
    midi.midi_flags.fetch_and(~(uint32_t)MIDI_END_PENDING);
  }
  if (MidiResult(MidiStreamRestart(stream)) != MMSYSERR_NOERROR) MidiReportError(12);
  return 1;
}

namespace {

// StreamReset; without silence the device itself is not reset (midiOutReset cuts every sound).
int ResetStream(bool silence) {
  HMIDISTRM stream = Stream();
  if (!stream) return 1;
  if (MidiResult(MidiStreamStop(stream)) != MMSYSERR_NOERROR) {
    MidiReportError(14);
    return 0;
  }
  if (silence && MidiResult(MidiStreamReset(stream)) != MMSYSERR_NOERROR) {
    MidiReportError(1);
    return 0;
  }
  if (midi.stream_buffers) {
    for (int i = 0; i < MIDI_STREAM_BUFFER_COUNT; i++) {
      MIDIHDR* header = &midi.stream_buffers[i].header;
      if (MidiResult(MidiStreamUnprepareHeader(stream, header, sizeof(MIDIHDR))) !=
          MMSYSERR_NOERROR) {
        MidiReportError(2);
        return 0;
      }
      header->dwFlags.store(0);
    }
  }
  return 1;
}

void StopAndClose(bool silence) {
  HMIDISTRM stream = Stream();
  if (!stream) return;
  // The state goes first: a done callback from here on refills nothing. The pause waits for a
  // callback already running and holds every other, so the song can go once it returns.
  midi.midi_state.store(MIDI_STOP);
  if (midi.current_song.load()) {
    MidiStreamPause(stream);
    midi.current_song.store(nullptr);
  }
  ResetStream(silence);
  StreamClose();
}

}  // namespace

int StreamStop() {
  StopAndClose(true);
  return 1;
}

int StreamReset() { return ResetStream(true); }

int StreamClose() {
  HMIDISTRM stream = Stream();
  if (!stream) return 1;
  if (MidiResult(MidiStreamClose(stream)) != MMSYSERR_NOERROR) {
    MidiReportError(0);
    return 0;
  }
  midi.midi_handle.store(nullptr);
  return 1;
}

// The stream's device, for the pause's and the resume's controller messages: a handle of our
// own on the stream's output device (the stream plays whole messages of its own, so what goes out
// here leaves its running status alone). Null when it cannot be opened.
static HMIDIOUT OpenStreamDevice() {
  HMIDIOUT out = nullptr;
  if (MidiOutOpen(&out, (UINT)midi.midi_device_id, nullptr, 0, CALLBACK_NULL)) return nullptr;
  return out;
}

// The position holds and the queued buffers stay; the stream releases the notes it has sounding,
// and the song is silenced as on the timer driver: the pedal up (the song's pedal at the stream's
// position is kept for the resume) and All Sound Off.
void StreamPause() {
  HMIDISTRM stream = Stream();
  MidiSong* song = midi.current_song.load();
  if (!stream || !song || midi.midi_state.load() != MIDI_PLAY) return;
  MidiStreamPause(stream);
  // Only a song still playing pauses: its last buffer may have come back meanwhile.
  uint8_t playing = MIDI_PLAY;
  if (!midi.midi_state.compare_exchange_strong(playing, MIDI_PAUSE)) return;
  // The song's tick t plays at the stream's tick t + 1 (each buffer starts one tick on).
  MMTIME time = {};
  time.wType = TIME_TICKS;
  uint8_t pedal[MIDI_CHANNELS] = {};
  if (MidiStreamPosition(stream, &time, sizeof time) == MMSYSERR_NOERROR &&
      time.wType == TIME_TICKS && time.u.ticks > 0)
    SequencerPedalAt(song, time.u.ticks - 1 + streaming.seek_tick,
                     (midi.midi_flags.load() & MIDI_LOOP) != 0, pedal);
  HMIDIOUT out = OpenStreamDevice();
  if (!out) {  // nothing released, nothing to give back
    for (uint8_t& p : midi.paused_pedal) p = 0;
    return;
  }
  MidiPauseSilence(out, pedal);
  MidiOutClose(out);
}

void StreamResume() {
  HMIDISTRM stream = Stream();
  if (!stream || !midi.current_song.load() || midi.midi_state.load() != MIDI_PAUSE) return;
  if (HMIDIOUT out = OpenStreamDevice()) {
    MidiResumePedal(out);
    MidiOutClose(out);
  }
  // Playing before the clock runs, so that the first buffer coming back is refilled.
  midi.midi_state.store(MIDI_PLAY);
  MidiStreamRestart(stream);
}

DWORD MidiStreamPositionMs() {
  HMIDISTRM stream = Stream();
  if (!stream) return 0;
  MMTIME time = {};
  time.wType = TIME_MS;
  MidiStreamPosition(stream, &time, sizeof time);
  return time.wType == TIME_MS ? time.u.ms : 0;
}
