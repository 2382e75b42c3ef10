// The stream driver: songs converted, one buffer's worth at a time, into MIDIEVENT records that a
// MIDI stream device plays on its own clock. Eight stream buffers circulate: seven are queued
// when a song starts, and each one the device hands back is refilled with the next stretch of
// the song and queued again. Active while OPT_MIDI_TIMER is clear (MidiPlay, MidiStop, MidiPause
// and MidiResume lead here).
//
// Threads: StreamDone runs on the stream device's thread and refills from there; StreamPlay,
// StreamStop, StreamPause and StreamResume run on the UI thread. The device's pause waits for a
// done callback that is running, and no buffer comes back while the stream is paused, so the
// UI-thread steps that change the song state do so only after the callback thread has let go.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/midi/midi.h"
#include "engine/platform/midi_stream.h"

struct MidiSong;
struct MidiTrack;

enum {
  STREAM_PRIME_BUFFERS = 7,      // queued at the start of a song; the eighth is the spare
  STREAM_FILL_MARK = 15360,      // a conversion ends at the first tick boundary at or past this
};

// The stream driver's state. StreamResetState restores the start values.
struct StreamState {
  // Buffers handed to the stream and not yet returned; the status line shows it.
  std::atomic<int32_t> queued_buffers{0};
  // A pass the next conversion goes on with, split_track -1: none. Either a tick split across
  // buffers (the track whose event did not fit, the delta time its record carries, and whether
  // a track before it in the pass is still playing), or the first pass of a loop (track 0,
  // delta 0: the loop points stand at the End of Track's own tick).
  int split_track = -1;
  uint32_t split_delta = 0;
  bool split_active = false;
  // The song has written an event record since it started. Only then does its End of Track
  // get a record of its own (a song of nothing ends at once).
  bool song_records = false;
  // Where the stream's time 0 lies in the song after a seek (0 from its start): µs of song
  // time, and the song's tick that the stream's tick 1 plays.
  std::atomic<uint64_t> seek_us{0};
  uint64_t seek_tick = 0;
};
extern StreamState streaming;

void StreamResetState();

// MidiPlay: the song on the stream from its start; 0 ("MiPL") when there is no such song, 1
// otherwise (also when no stream could be opened: nothing plays then). A song still playing or
// paused is stopped as by StreamStop; one that ended by itself (its notes and pedals released)
// is not reset, so that its release rings out into the new song.
int StreamPlay(int song, int loop);
// MidiStop (and MidiTerm): stops the song, resets the device (every sound stops at once) and
// closes the stream. Returns 1.
int StreamStop();
// Opens the stream on midi_device_id; with report set, a failure reports step 6 and shows the
// no-device message. 0 when a stream is already open or the open fails.
int StreamOpen(int report);
// Steps of StreamStop: stop the stream (its notes and pedals released), reset the device and
// unprepare the buffers; close it.
int StreamReset();
int StreamClose();
// Converts the next stretch of song into a free buffer and queues it.
void StreamFillBuffer(MidiSong* song);
// Writes the records of the song from its tracks' positions on into area (MIDI_STREAM_BUFFER_SIZE
// bytes), up to the first tick boundary at or past STREAM_FILL_MARK bytes, or to the song's end
// (which loops the tracks or marks MIDI_END_PENDING). The song ends at its last End of Track:
// one later than the last event gets a MEVT_NOP record at its tick, so that the last buffer
// comes back, and a loop goes round, only then. A loop goes on at its loop points from that
// same tick. A tick whose records do not all fit is split: the next conversion goes on with its
// remaining records at the right delta times. Returns the bytes written.
uint32_t StreamConvert(uint8_t* area, MidiSong* song);
// Completes the record at `record` (delta time and stream id already written) from the event at
// the track's cursor and moves the cursor past it. Returns the position after the record, the
// same position when the event makes no record, or null when its record does not fit before end
// (the cursor then stays on the event).
uint8_t* StreamEvent(uint8_t* record, const uint8_t* end, MidiTrack* track);
// Prepares the buffer when it never was, and queues it on the stream.
void StreamQueueBuffer(MidiStreamBuffer* buffer);
// Seek: the song goes on from `target_us` µs of its time. The stream is stopped (what sounds is
// released) and refilled: first the pedal up and All Notes Off, the song's state at the target
// and its tempo there, then the song from the target on; a paused song stays paused. The
// stream's position counts on from the target. 0 when no song plays or is paused.
int StreamSeek(uint64_t target_us);
// The first buffer, in pool order, never prepared or handed back done; null when all are queued.
MidiStreamBuffer* FindFreeStreamBuffer();
// The stream's done callback.
void StreamDone(HMIDIOUT stream, UINT message, uintptr_t instance, uintptr_t param1,
                uintptr_t param2);
// MidiPause and MidiResume with OPT_MIDI_TIMER clear: the position holds, the queued buffers stay.
void StreamPause();
void StreamResume();
// Milliseconds the stream has played (its TIME_MS position); 0 with no stream open.
DWORD MidiStreamPositionMs();
