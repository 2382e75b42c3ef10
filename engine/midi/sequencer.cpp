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
