// The stream driver on any song. First the driver itself: the song played on the headless
// stream device and the virtual clock to its end (at most a minute of virtual time), with a
// pause and a resume early on; then started looping, paused, resumed and stopped. The play
// state is always one of the three and the stop closes the stream. Then the conversion alone:
// from the song's start, looping for a few buffers, then on to its end. Every buffer holds at
// most its 16384 bytes, made of whole records of the three kinds the driver writes, and the
// conversion always reaches the end.
//
// A looping song is not played on the clock: a loop of a tick or two at the fastest tempo a
// file can ask for turns buffers over as fast as they are refilled, which is work without end
// on any clock. (The player itself never plays a song looping.)
#include <cstring>

#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/stream_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int FINE_STEPS = 40;  // 5 ms steps before the jumps begin
constexpr uint64_t JUMP_MS = 250;

void CheckState() {
  if (midi.midi_state.load() > MIDI_PAUSE) __builtin_trap();
}

void Play(uint64_t bound_ms) {
  const uint64_t start = HlNowUs() / 1000;
  for (int i = 0; midi.midi_state.load() != MIDI_STOP; i++) {
    const uint64_t now = HlNowUs() / 1000;
    if (now - start >= bound_ms) break;
    if (i < FINE_STEPS) {
      HlAdvanceMs(5);
    } else {
      // A stream fed late plays on from the moment it is fed: the jump is a late device.
      HlSetTimeMs(now + JUMP_MS - 1);
      HlAdvanceMs(1);
    }
    CheckState();
    if (streaming.queued_buffers.load() < 0 || streaming.queued_buffers.load() > MIDI_STREAM_BUFFER_COUNT)
      __builtin_trap();
    if (i == 3 && midi.midi_state.load() == MIDI_PLAY) {
      MidiPause();
      CheckState();
      HlAdvanceMs(20);
      MidiResume();
      CheckState();
    }
  }
}

uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The records of one buffer: short messages, tempo changes, long messages and the empty record
// that carries an End of Track's delta, back to back.
void CheckRecords(const uint8_t* area, uint32_t bytes) {
  if (bytes > MIDI_STREAM_BUFFER_SIZE) __builtin_trap();
  uint32_t at = 0;
  while (at < bytes) {
    if (bytes - at < MIDIEVENT_SHORT_SIZE) __builtin_trap();
    if (Le32(area + at + 4) != 0) __builtin_trap();  // stream id
    const uint32_t event = Le32(area + at + 8);
    uint32_t record = MIDIEVENT_SHORT_SIZE;
    if (event & MEVT_F_LONG) {
      if (MevtEventType(event) != MEVT_LONGMSG) __builtin_trap();
      record = MidiEventLongSize(MevtEventParm(event));
    } else if (MevtEventType(event) != MEVT_SHORTMSG && MevtEventType(event) != MEVT_TEMPO &&
               MevtEventType(event) != MEVT_NOP) {
      __builtin_trap();
    } else if (MevtEventType(event) == MEVT_TEMPO && MevtEventParm(event) == 0) {
      __builtin_trap();
    }
    if (record > bytes - at) __builtin_trap();
    at += record;
  }
}

// Converts from the tracks' positions on until the song is converted to its end. Every
// conversion but the last writes at least one record, and a record takes at least two bytes of
// track data, so a song of `size` bytes ends within size / 2 + 2 conversions.
void ConvertToEnd(MidiSong* song, size_t size) {
  static uint8_t area[MIDI_STREAM_BUFFER_SIZE];
  midi.midi_flags.fetch_and(~(uint32_t)(MIDI_LOOP | MIDI_END_PENDING));
  for (size_t k = 0;; k++) {
    if (k > size / 2 + 2) __builtin_trap();  // no progress
    const uint32_t bytes = StreamConvert(area, song);
    CheckRecords(area, bytes);
    if (midi.midi_flags.load() & MIDI_END_PENDING) break;
    if (bytes == 0) __builtin_trap();
  }
  midi.midi_flags.fetch_and(~(uint32_t)MIDI_END_PENDING);
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FuzzSetUp();
  engine.options &= ~OPT_MIDI_TIMER;
  if (!MidiInit() || !midi.stream_buffers) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  FuzzBeginRun();
  HlMidiClearMessages();
  int live = PoolLiveCount();
  if (MidiLoadImage(data, (uint32_t)size)) {
    MidiSong* song = songs.song_table[0];
    for (int loop = 0; loop < 2; loop++) {
      if (!MidiPlay(0, loop)) __builtin_trap();
      CheckState();
      if (!loop) {
        Play(60000);
      } else {
        MidiPause();
        CheckState();
        MidiResume();
        CheckState();
      }
      MidiStop();
      if (midi.midi_state.load() != MIDI_STOP || midi.current_song.load() || midi.midi_handle.load())
        __builtin_trap();
    }
    // The stop may have left a tick split between two buffers: finish it, so that the
    // conversion from the start below begins afresh.
    ConvertToEnd(song, size);
    // From the start, looping for a few buffers (the song goes on from its loop points), then
    // without the loop to the end.
    static uint8_t area[MIDI_STREAM_BUFFER_SIZE];
    RewindTracks(song);
    midi.midi_flags.fetch_or(MIDI_LOOP);
    for (int k = 0; k < 8; k++) CheckRecords(area, StreamConvert(area, song));
    ConvertToEnd(song, size);
  }
  MidiFreeSongs(0);
  if (songs.song_count != 0 || PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
