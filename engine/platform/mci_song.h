// The sequencer's view of a song file: checked, cleaned and measured before anything plays it.
//
// A file is a song when it is a Standard MIDI File ("MThd" with a metrical division, followed
// by its chunks) or a RIFF RMID file holding one. Every length read from the file is checked
// against the bytes loaded. The clean copy handed to the player has the same events with each
// track ending in End of Track at its last whole event, without the events a player could
// choke on (system common messages, tempo 0), so that what plays is what was measured here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/platform/mci.h"

struct MciTempoPoint {
  uint32_t tick;
  uint32_t tempo;  // microseconds per quarter note from this tick on
  uint64_t us;     // time of the tick from the start
};

struct MciSong {
  std::vector<uint8_t> smf;  // the clean file
  uint32_t division = 96;    // ticks per quarter note
  uint32_t end_tick = 0;     // the last track's End of Track
  int tracks = 0;
  std::vector<MciTempoPoint> tempo_map;  // starts with tick 0
};

enum { MCI_SONG_MAX_BYTES = 64 << 20 };

// 0, MCIERR_FILE_NOT_FOUND, MCIERR_INVALID_FILE or MCIERR_OUT_OF_MEMORY.
MCIERROR MciSongLoad(const char* path, MciSong* song);
MCIERROR MciSongParse(const uint8_t* data, size_t size, MciSong* song);
// Times through the tempo map, in milliseconds (rounded down).
uint32_t MciSongMsOfTick(const MciSong* song, uint32_t tick);
uint32_t MciSongTickOfMs(const MciSong* song, uint32_t ms);
uint64_t MciSongUsOfTick(const MciSong* song, uint32_t tick);
uint32_t MciSongTickOfUs(const MciSong* song, uint64_t us);
