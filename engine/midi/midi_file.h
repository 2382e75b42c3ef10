// MIDI file loading: Standard MIDI Files (and song bundles of several) parsed into songs held in
// `song_table`, numbered in load order. Track data is kept byte for byte as in the file; the
// sequencers interpret it in place while playing.
#pragma once
#include <cstdint>

constexpr int MIDI_MAX_SONGS = 1024;

// One record per track, in file order. Loading fills `start` and `length` and zeroes the rest;
// `cursor`, `loop_point`, `wait` and `running_status` belong to the drivers.
struct MidiTrack {
  uint8_t* start;           // first byte of the event data (the delta time of the first event)
  uint8_t* cursor;          // next byte the sequencer interprets; null once the track has ended
  uint8_t* loop_point;      // where the track resumes when the song loops
  uint32_t length;          // bytes of event data; the data ends at start + length
  uint32_t wait;            // ticks still to wait before the event at cursor is due
  uint32_t running_status;  // last complete channel message, packed as a short message
};

// One pool block per song: this record, `track_count` MidiTrack records, then the event data of
// all tracks back to back in file order.
struct MidiSong {
  uint16_t number;       // index in song_table
  int16_t division;      // ticks per quarter note; negative (SMPTE) kept unchanged
  uint16_t format;       // SMF format word, stored only
  uint16_t track_count;
  MidiTrack* tracks;     // the records following this one in the same block
};

// A song's measurements, taken at its load (SongMeasure, song_position.h).
struct SongInfo {
  int64_t length_us;  // to its last End of Track through its tempo map; -1 unknown
  int tempo_changes;  // tempo events in the song
  uint8_t defaults[16];  // per channel: SONG_SETS_* the song does anywhere on it
  // The loop the song marks (marker or text events "loopStart" / "loopEnd", else controller
  // 111): its start tick, -1 when none, and its end tick (the last End of Track when no
  // "loopEnd" follows the start); their exact times from the song's start, µs × division.
  int64_t loop_start_tick;
  int64_t loop_end_tick;
  uint64_t loop_start_time;
  uint64_t loop_end_time;
};

// The loaded songs. Written by loading and freeing on the UI thread only.
struct SongTable {
  MidiSong* song_table[MIDI_MAX_SONGS];  // indexed by song number; null = no such song
  int32_t song_count;                    // the number the next loaded song receives
  SongInfo song_info[MIDI_MAX_SONGS];    // of each song in the table
};
extern SongTable songs;

// Empties the table without freeing the songs (start-up, and after the pool has been freed).
void SongTableReset();

// Reads the file whole (decoding the compressed format) and adds its song, or each loadable
// entry of a song bundle ("~B"). Returns the number of songs added; 0 when none.
int MidiLoadFile(const char* name);
// Parses one SMF image of `size` bytes. Returns 1 when a song was added, 0 when not: the table
// is full (no report), no "MThd" or a header running past the image ("MiHE"), one of the first
// track_count chunks not "MTrk" or running past the image ("MiHt"), or the pool refused.
// A negative division reports "MiTime-" and still adds the song.
int MidiLoadImage(const uint8_t* image, uint32_t size);
// Frees the songs numbered first .. song_count - 1, clears their entries and sets song_count to
// `first` (held to 0 .. MIDI_MAX_SONGS).
void MidiFreeSongs(int first);
