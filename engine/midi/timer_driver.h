// The timer driver: the engine's own sequencer sending each event of the current song to the
// MIDI output device at its time, on the 6 ms periodic timer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "engine/midi/midi.h"

enum { TIMER_PERIOD_MS = 6 };

// The timer driver's clock, its place in the song's tempo map, and the periodic timer.
// TimerResetState restores the start values.
//
// Time: the song's time 0 is the clock at its play, moved on by the length of every pause. The
// exact time of tick t, in microseconds times the song's division, is segment_time +
// (t - segment_tick) * tempo_us: each tempo event starts a segment at its tick, at the exact time
// the previous tempo gives that tick, so nothing is rounded and nothing builds up. A tick plays
// at the first firing at or after its time.
struct TimerState {
  std::atomic<uint32_t> base_time{0};     // millisecond clock at the song's time 0
  std::atomic<uint64_t> base_time_us{0};  // the same on the microsecond clock
  std::atomic<uint64_t> paused_at_us{0};  // microsecond clock when the song paused
  std::atomic<UINT> timer_id{0};           // the running periodic timer, 0 when none
  std::atomic<uint32_t> timer_loop_count{0};  // times a looping song went back, since its play
  // The walk, touched by a tick under tick_gate, or by the UI thread with the timer stopped.
  // Ticks count from the song's start, or from the moment it last went back to its loop point.
  uint64_t pass_tick = 0;       // the next tick the walk plays
  uint64_t segment_tick = 0;    // where the current tempo took effect
  uint64_t segment_time = 0;    // that tick's exact time from the song's time 0, µs × division
  uint64_t round_time = 0;      // exact time the song last went back to its loop point (or 0)
  uint32_t tempo_us = 500000;   // microseconds per quarter note
  uint64_t end_tick = 0;        // the latest End of Track of the tracks that have ended
  // The sustain pedal value the song has given each channel (controller 64; 121 resets it).
  uint8_t pedal[MIDI_CHANNELS] = {};
  // Held by a running tick; the UI thread passes it before it touches the song.
  std::mutex tick_gate;
  // Set by a stop (or a new play) while it waits for the gate: a running tick leaves its walk
  // after the event it is sending, so a tick with a great many events due cannot hold the stop.
  std::atomic<bool> abandon_walk{false};
};
extern TimerState timer;

// Restores the start values; the gate is left as it is (free whenever no tick runs).
void TimerResetState();

int TimerPlay(int song, int loop);
int TimerStop();
void TimerPause();
void TimerResume();
void TimerStart();
// The song's time 0 is now (play start).
void ClockRestart();
// Milliseconds of the song played: the time since its play, less the pauses; frozen while
// paused. 0 when no song plays.
uint32_t TimerElapsedMs();
// Seek: the song goes on from `target_us` µs of its time, its state there sent first (the
// pedal up and All Notes Off before it, so nothing sounds on from before); a paused song stays
// paused there. 0 when no song plays or is paused.
int TimerSeek(uint64_t target_us);
void TimerTick(UINT id, UINT message, uintptr_t user, uintptr_t param1, uintptr_t param2);
// Plays the event at position of track; returns the position after it, or null when the track
// has ended (End of Track, or an event cut off by the end of the track's data).
uint8_t* PlayEvent(MidiTrack* track, uint8_t* position);
MidiLongBuffer* FindFreeLongBuffer();
void SendLongMessage(MidiLongBuffer* buffer, int length);
void LongMessageDone(HMIDIOUT out, UINT message, uintptr_t instance, uintptr_t param1,
                     uintptr_t param2);
