// The exact time of every event of a song's first time through, from the song's own tempo map,
// so that orvion-render can tell, from where the timer driver's tracks stand, how long nothing
// is due and jump its virtual clock over that stretch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiSong;

struct SongTimesTrack {
  std::vector<uint32_t> offsets;   // of each event in the track's data (just after its delta)
  std::vector<uint64_t> times_us;  // the event's exact time since the song started
  uint64_t end_us = 0;             // of the track's End of Track (or where its data ends)
  size_t at = 0;                   // the event the cursor stood at when last asked
};

struct SongTimes {
  std::vector<SongTimesTrack> tracks;
};

// Reads the song's tracks as the sequencer walks them (running status, system exclusive, meta
// events; tempo 0 ignored), starting at 120 beats per minute. 0 when the song has no tick rate
// (a time-code or zero division).
int SongTimesBuild(const MidiSong* song, SongTimes* times);

// The exact time of the next event any track has due, as the tracks' cursors stand (the song's
// End of Track once every track has ended); 0 when a cursor stands at no event of the first time
// through (the song has looped, or is read otherwise): then nothing can be said. Cursors only
// move on between two calls.
uint64_t SongTimesNextUs(SongTimes* times, const MidiSong* song);
