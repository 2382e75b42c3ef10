// The loop a song marks (controller 111, or the marker or text events "loopStart" and
// "loopEnd"; SongInfo in midi_file.h): on the timer driver the song goes back from its loop end
// to its loop start a given number of times, or for as long as it plays, then plays on to its
// end. The seed's own loop (MidiPlay's loop flag with the loop marker meta event) is apart from
// this and works as before.
#pragma once
#include <cstdint>

#include "engine/midi/song_position.h"

// Written by the UI thread with the timer's tick gate held, and by the tick.
struct SongLoopState {
  int32_t loops_left = 0;  // times still to go back; -1 without end; 0 none
  bool armed = false;      // the song stands before its loop end in this round
  // The song's time less the time the loop marks have from the song's start, µs × division:
  // each time back adds the loop's length.
  uint64_t offset = 0;
  SongChase chase;  // the tick's own walk back to the loop start
};
extern SongLoopState song_loop;

void SongLoopResetState();

// The current song loops between its marks `count` times (-1 for as long as it plays) before it
// plays on to its end; 0 (or a song without marks): it does not. Called right after MidiPlay;
// the timer driver only (the stream and MCI drivers play the song through). 1 when a loop is
// armed.
int MidiSetLoopCount(int count);

// Timer driver steps (the tick, with its gate held; the seek). The loop end when it has come by
// the song time `now` (µs × division).
bool TimerLoopDue(const MidiSong* song, uint64_t now, uint64_t* end);
// Back to the loop start: every note off, the tracks where they stand at the loop start, the
// song's time going on from the loop end.
void TimerLoopBack(MidiSong* song);
// The song moved to `time` (µs × division from its start) by a seek: the loop holds again for
// a point before its end.
void TimerLoopSeeked(const MidiSong* song, uint64_t time);
// A new song: no loop.
void TimerLoopDisarm();
