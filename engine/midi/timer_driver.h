// The timer driver: the engine's own sequencer sending each event of the current song to the
// MIDI output device at its time, on the 6 ms periodic timer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "engine/midi/midi.h"

enum { TIMER_PERIOD_MS = 6 };

// The timer driver's clock and periodic timer. TimerResetState restores the start values.
struct TimerState {
  std::atomic<uint32_t> base_time{0};  // millisecond clock at the last clock restart
  // The same moment on the microsecond clock: the tick count due is worked out from it, exact to
  // the microsecond rather than to the millisecond clock's last whole step.
  std::atomic<uint64_t> base_time_us{0};
  std::atomic<UINT> timer_id{0};           // the running periodic timer, 0 when none
  std::atomic<uint32_t> timer_loop_count{0};  // times a looping song went back, since its play
  // Held by a running tick; the UI thread passes it before it touches the song.
  std::mutex tick_gate;
};
extern TimerState timer;

// Restores the start values; the gate is left as it is (free whenever no tick runs).
void TimerResetState();

int TimerPlay(int song, int loop);
int TimerStop();
void TimerPause();
void TimerResume();
void TimerStart();
void ClockRestart();
void TimerTick(UINT id, UINT message, uintptr_t user, uintptr_t param1, uintptr_t param2);
// Plays the event at position of track; returns the position after it, or null when the track
// has ended (End of Track, or an event cut off by the end of the track's data).
uint8_t* PlayEvent(MidiTrack* track, uint8_t* position);
MidiLongBuffer* FindFreeLongBuffer();
void SendLongMessage(MidiLongBuffer* buffer, int length);
void LongMessageDone(HMIDIOUT out, UINT message, uintptr_t instance, uintptr_t param1,
                     uintptr_t param2);
