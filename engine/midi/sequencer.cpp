// Sequencing rules both drivers share: the sequencer state, variable-length numbers, and the
// tracks' positions at the start of a song and when it loops.
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"

SequencerState sequencer;

void SequencerResetState() {
  sequencer.tick_count = 0;
  sequencer.ticks_per_second = 0;
  sequencer.tempo_bpm = 0;
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    sequencer.note_off_level[ch] = 0;
    sequencer.note_on_level[ch] = 0;
    sequencer.note_on_extra[ch] = 0;
  }
  sequencer.last_status = 0;
  sequencer.last_status_track = nullptr;
}

uint8_t* ReadVarLen(uint8_t* position, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  while (position < end) {
    const uint8_t b = *position++;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return position;
    }
  }
  *value = v;
  return nullptr;  // cut off by the end of the track
}

// Positions a track at `from`: its delta time read into `wait`, `cursor` just after it; a track
// whose data ends there has ended.
static void Enter(MidiTrack* track, uint8_t* from) {
  const uint8_t* end = track->start + track->length;
  track->wait = 0;
  track->cursor = from ? ReadVarLen(from, end, &track->wait) : nullptr;
}

void RewindTracks(MidiSong* song) {
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    track->loop_point = track->start;
    Enter(track, track->start);
  }
}

void LoopTracks(MidiSong* song) {
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    Enter(track, track->loop_point);
  }
}

namespace {

// The pedal value of each channel with the event that set it, the latest by (round, tick, track)
// winning; a later event of the same track at the same tick comes later in its data.
struct PedalPick {
  bool set[MIDI_CHANNELS];
  int round[MIDI_CHANNELS];
  uint64_t tick[MIDI_CHANNELS];
  int track[MIDI_CHANNELS];
  uint8_t value[MIDI_CHANNELS];
};

void Pick(PedalPick* pick, int ch, int round, uint64_t tick, int track, uint8_t value) {
  const bool later = !pick->set[ch] || round > pick->round[ch] ||
                     (round == pick->round[ch] &&
                      (tick > pick->tick[ch] || (tick == pick->tick[ch] && track >= pick->track[ch])));
  if (!later) return;
  pick->set[ch] = true;
  pick->round[ch] = round;
  pick->tick[ch] = tick;
  pick->track[ch] = track;
  pick->value[ch] = value;
}

// One round of a track as the timer driver walks it, from `from` (the delta time of its first
// event there) on, with *status its running status: each pedal event at a tick up to `limit`
// goes into `pick` (when given). Returns the tick of the track's end: its End of Track, or where
// its data runs out or breaks off. *loop_point and *loop_tick become the byte after each loop
// marker and the marker's tick.
uint64_t ScanRound(const MidiTrack* track, const uint8_t* from, uint8_t* status, uint64_t limit,
                   int round, int index, PedalPick* pick, const uint8_t** loop_point,
                   uint64_t* loop_tick) {
  uint8_t* const end = track->start + track->length;
  uint64_t tick = 0;
  uint32_t delta;
  uint8_t* p = from ? ReadVarLen((uint8_t*)from, end, &delta) : nullptr;
  if (!p) return 0;
  tick = delta;
  for (;;) {
    if (p >= end) return tick;
    const uint8_t first = *p;
    if (first == 0xFF) {
      if (end - p < 2) return tick;
      uint32_t length;
      uint8_t* data = ReadVarLen(p + 2, end, &length);
      if (!data || length > (uint32_t)(end - data)) return tick;
      if (p[1] == 0x2F) return tick;
      if (p[1] == 0x7F && length >= 2 && data[0] == 0x77 && data[1] == 0x00) {
        *loop_point = data + length;
        *loop_tick = tick;
      }
      p = data + length;
    } else if (first == 0xF0 || first == 0xF7) {
      uint32_t length;
      uint8_t* data = ReadVarLen(p + 1, end, &length);
      if (!data || length > (uint32_t)(end - data)) return tick;
      p = data + length;
    } else {
      const bool has_status = first >= 0x80;
      const uint8_t s = has_status ? first : *status;
      const int data_bytes = MidiShortLength(s) - 1;
      uint8_t* d = has_status ? p + 1 : p;
      if (end - d < data_bytes) return tick;
      if (has_status) *status = first;
      if (pick && tick <= limit && (s & 0xF0) == 0xB0) {
        if (d[0] == 64) Pick(pick, s & 0x0F, round, tick, index, d[1]);
        else if (d[0] == 121) Pick(pick, s & 0x0F, round, tick, index, 0);
      }
      p = d + data_bytes;
    }
    p = ReadVarLen(p, end, &delta);
    if (!p) return tick;
    // End of Track right behind the delta: the track ends when that delta has passed.
    if (end - p >= 2 && p[0] == 0xFF && p[1] == 0x2F) return tick + delta;
    tick += delta;
  }
}

}  // namespace

void SequencerPedalAt(const MidiSong* song, uint64_t tick, int loop,
                      uint8_t pedal[MIDI_CHANNELS]) {
  PedalPick pick = {};
  // The first round, from every track's start; a track's loop point is its start until a marker.
  uint64_t first_end = 0;
  for (int i = 0; i < song->track_count; i++) {
    const MidiTrack* track = &song->tracks[i];
    uint8_t status = 0;
    const uint8_t* loop_point = track->start;
    uint64_t loop_tick = 0;
    const uint64_t end =
        ScanRound(track, track->start, &status, tick, 0, i, &pick, &loop_point, &loop_tick);
    if (end > first_end) first_end = end;
  }
  if (loop && tick >= first_end) {
    // The repeats: every track from its loop point, each round starting at the End of Track of
    // the one before. The rounds after the first are alike: the pedal after a whole one, then the
    // events of the round `tick` falls in.
    uint64_t length = 0;
    for (int i = 0; i < song->track_count; i++) {
      const MidiTrack* track = &song->tracks[i];
      uint8_t status = 0;
      const uint8_t* loop_point = track->start;
      uint64_t loop_tick = 0;
      ScanRound(track, track->start, &status, 0, 0, i, nullptr, &loop_point, &loop_tick);
      const uint8_t* unused = nullptr;
      uint64_t unused_tick = 0;
      const uint64_t end =
          ScanRound(track, loop_point, &status, 0, 0, i, nullptr, &unused, &unused_tick);
      if (end > length) length = end;
    }
    const uint64_t into = tick - first_end;
    const bool whole_round = length == 0 || into >= length;
    const uint64_t within = length == 0 ? 0 : into % length;
    for (int i = 0; i < song->track_count; i++) {
      const MidiTrack* track = &song->tracks[i];
      uint8_t status = 0;
      const uint8_t* loop_point = track->start;
      uint64_t loop_tick = 0;
      ScanRound(track, track->start, &status, 0, 0, i, nullptr, &loop_point, &loop_tick);
      const uint8_t* unused = nullptr;
      uint64_t unused_tick = 0;
      if (whole_round)
        ScanRound(track, loop_point, &status, UINT64_MAX, 1, i, &pick, &unused, &unused_tick);
      ScanRound(track, loop_point, &status, within, 2, i, &pick, &unused, &unused_tick);
    }
  }
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) pedal[ch] = pick.set[ch] ? pick.value[ch] : 0;
}
