// The loop a song marks (controller 111, or the marker or text events "loopStart" and
// "loopEnd"; SongInfo in midi_file.h): on the timer and stream drivers the song goes back from
// its loop end to its loop start a given number of times, or for as long as it plays, then
// plays on to its end. The seed's own loop (MidiPlay's loop flag with the loop marker meta
// event) is apart from this and works as before.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/midi/song_position.h"

// loops_left and armed are written by the UI thread and read by the playback thread (the timer
// driver's tick, the stream's done callback), which also counts them down.
struct SongLoopState {
  int32_t next_count = 0;              // for the next song MidiPlay starts (UI thread)
  std::atomic<int32_t> loops_left{0};  // times still to go back; -1 without end; 0 none
  std::atomic<bool> armed{false};      // the song stands before its loop end in this round
  std::atomic<int32_t> backs{0};       // times gone back since the play (or the last seek)
  // Timer driver: the song's time less the time the loop marks have from the song's start,
  // µs × division; each time back adds the loop's length.
  uint64_t offset = 0;
  // Stream driver: the song's tick the next pass of the conversion plays, in this round.
  uint64_t stream_tick = 0;
  SongChase chase;  // the playback thread's own walk back to the loop start
};
extern SongLoopState song_loop;

void SongLoopResetState();

// The next song MidiPlay starts loops between its marks `count` times (-1 for as long as it
// plays) before it plays on to its end; 0 (the start value, and after each play): it does not.
// The MCI driver's sequencer is given its loop through MediaArmLoop (mci_driver.h) instead.
void MidiSetLoopCount(int count);
// Whether the current song goes back to its loop start again.
int MidiLoopArmed();
// Where the current song is in its own time, in milliseconds: the time played (MidiPlayTimeMs)
// less the rounds of its loop gone back over.
uint32_t MidiSongPositionMs();

// At every play start (both drivers): the count set before it, for the song.
void SongLoopStart(const MidiSong* song);

// Times back at most in one firing of the timer.
enum { TIMER_LOOP_BACKS_MAX = 16 };

// Timer driver steps (the tick, with its gate held; the seek). The loop end when it has come by
// the song time `now` (µs × division).
bool TimerLoopDue(const MidiSong* song, uint64_t now, uint64_t* end);
// Back to the loop start: every note off, the tracks where they stand at the loop start, the
// song's time going on from the loop end.
void TimerLoopBack(MidiSong* song);
// The song moved to `time` (µs × division from its start) by a seek: the loop holds again for
// a point before its end.
void TimerLoopSeeked(const MidiSong* song, uint64_t time);

// Stream driver steps (the conversion). The ticks the conversion may pass over at once from
// its current tick without passing the loop end (`quiet` at most).
uint32_t StreamLoopQuiet(const MidiSong* song, uint32_t quiet);
// At the start of a pass: when it is the loop end's, the tracks go back to the loop start and
// 1 is returned (the caller writes the notes off first).
int StreamLoopDue(const MidiSong* song);
void StreamLoopBack(MidiSong* song);
// The conversion moved on by `ticks`.
void StreamLoopAdvance(uint64_t ticks);
// A seek put the song at `tick`.
void StreamLoopSeeked(const MidiSong* song, uint64_t tick);
