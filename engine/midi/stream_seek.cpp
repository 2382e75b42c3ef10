// The stream driver's seek: the stream is stopped and refilled from another time of the song,
// its state there going first, so that the song goes on as if it had played up to it.
//
// The stream's clock counts whole ticks, the target lies anywhere between two: the first tick of
// the new stream is made to last exactly the time from the target to the song's next tick (a
// tempo record of that length, then a record that only takes its tick), so that the song's
// events keep their exact times and the stream's position is the song's time less the target.
#include "engine/midi/midi_file.h"
#include "engine/midi/song_loop.h"
#include "engine/midi/song_position.h"
#include "engine/midi/stream_driver.h"

namespace {

struct RecordSink {
  MidiStreamBuffer* buffer;  // being filled, null when none is free
  uint8_t* out;
  int queued;
  uint8_t last_status;
};

void PutWord(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}

void Flush(RecordSink* sink) {
  if (!sink->buffer) return;
  const uint8_t* data = (const uint8_t*)sink->buffer->data;
  sink->buffer->header.dwBytesRecorded = (DWORD)(sink->out - data);
  if (sink->out > data) {
    StreamQueueBuffer(sink->buffer);
    sink->queued++;
  }
  sink->buffer = nullptr;
}

// Room for `size` bytes of records: in the buffer being filled, else in the next free one.
uint8_t* Room(RecordSink* sink, uint32_t size) {
  if (sink->buffer && (uint32_t)((uint8_t*)sink->buffer->data + MIDI_STREAM_BUFFER_SIZE - sink->out) >= size)
    return sink->out;
  Flush(sink);
  sink->buffer = FindFreeStreamBuffer();
  if (!sink->buffer) return nullptr;  // every buffer queued: the rest is dropped
  sink->out = (uint8_t*)sink->buffer->data;
  return sink->out;
}

void Record(RecordSink* sink, uint32_t delta, uint32_t event) {
  uint8_t* r = Room(sink, MIDIEVENT_SHORT_SIZE);
  if (!r) return;
  PutWord(r, delta);
  PutWord(r + 4, 0);
  PutWord(r + 8, event);
  sink->out = r + MIDIEVENT_SHORT_SIZE;
}

void SinkShort(uint32_t message, void* context) {
  RecordSink* sink = (RecordSink*)context;
  Record(sink, 0, message & 0xFFFFFF);
  sink->last_status = (uint8_t)(message & 0xFF);
}

void SinkLong(const uint8_t* bytes, uint32_t length, void* context) {
  RecordSink* sink = (RecordSink*)context;
  const uint32_t size = MidiEventLongSize(length);
  if (size > (uint32_t)MIDI_STREAM_BUFFER_SIZE) return;
  uint8_t* r = Room(sink, size);
  if (!r) return;
  PutWord(r, 0);
  PutWord(r + 4, 0);
  PutWord(r + 8, MEVT_F_LONG | length);
  for (uint32_t i = 0; i < length; i++) r[MIDIEVENT_SHORT_SIZE + i] = bytes[i];
  sink->out = r + size;
}

SongChase chase;  // UI thread

}  // namespace

int StreamSeek(uint64_t target_us) {
  HMIDISTRM stream = (HMIDISTRM)midi.midi_handle.load();
  MidiSong* song = midi.current_song.load();
  const uint8_t state = midi.midi_state.load();
  if (!stream || !song || song->division <= 0 || state == MIDI_STOP) return 0;
  const bool paused = state == MIDI_PAUSE;
  // The state goes first: a done callback from here on refills nothing. The pause waits for a
  // callback already running; the stop hands every buffer back and releases what sounds.
  midi.midi_state.store(MIDI_STOP);
  MidiStreamPause(stream);
  MidiStreamStop(stream);
  midi.midi_flags.fetch_and(~(uint32_t)MIDI_END_PENDING);

  SongChaseTo(song, target_us, &chase);
  RecordSink sink = {nullptr, nullptr, 0, 0};
  // Nothing of before the seek sounds on: the pedal up, then every note off.
  for (uint32_t ch = 0; ch < MIDI_CHANNELS; ch++) Record(&sink, 0, (0xB0u + ch) | 64u << 8);
  for (uint32_t ch = 0; ch < MIDI_CHANNELS; ch++) Record(&sink, 0, (0xB0u + ch) | 123u << 8);
  SongChaseSend(&chase, songs.song_info[song->number].defaults, !paused,
                ChaseSink{SinkShort, SinkLong, &sink});
  // The first tick lasts from the target to the song's tick chase.tick (at least a moment: a
  // tempo of 0 is no tempo); then the song's own tempo.
  const uint64_t division = (uint64_t)song->division;
  const uint64_t target = target_us * division;
  const uint64_t gap = chase.time > target ? chase.time - target : 0;
  const uint32_t first_tick = gap == 0 ? 1u : gap > 0xFFFFFFu ? 0xFFFFFFu : (uint32_t)gap;
  Record(&sink, 0, (uint32_t)MEVT_TEMPO << 24 | first_tick);
  Record(&sink, 1, (uint32_t)MEVT_NOP << 24);
  Record(&sink, 0, (uint32_t)MEVT_TEMPO << 24 | chase.tempo_us);
  Flush(&sink);
  // The device's running status is that of the last message of the state, by none of the tracks.
  sequencer.last_status = sink.last_status ? sink.last_status : 0xBF;
  sequencer.last_status_track = nullptr;

  // The song from the target on: a pass at the stream's tick 1.
  streaming.split_track = 0;
  streaming.split_delta = 0;
  streaming.split_active = false;
  streaming.song_records = true;
  streaming.seek_us = target_us;
  streaming.seek_tick = chase.tick;
  StreamLoopSeeked(song, chase.tick);
  for (int i = sink.queued; i < STREAM_PRIME_BUFFERS; i++) StreamFillBuffer(song);

  if (paused) {
    for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
      const ChaseChannel& c = chase.channels[ch];
      midi.paused_pedal[ch] = c.controller_set[64] ? c.controller[64] : 0;
    }
    midi.midi_state.store(MIDI_PAUSE);  // the resume starts the stream
    return 1;
  }
  midi.midi_state.store(MIDI_PLAY);
  if (MidiResult(MidiStreamRestart(stream)) != MMSYSERR_NOERROR) MidiReportError(12);
  return 1;
}
