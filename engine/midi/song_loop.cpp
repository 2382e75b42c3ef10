// Going back from a song's loop end to its loop start on the timer driver.
#include "engine/midi/song_loop.h"

#include <mutex>

#include "engine/frame/engine.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"

SongLoopState song_loop;

void SongLoopResetState() {
  song_loop.loops_left = 0;
  song_loop.armed = false;
  song_loop.offset = 0;
}

static bool HasLoop(const MidiSong* song) {
  return song && songs.song_info[song->number].loop_start_tick >= 0;
}

int MidiSetLoopCount(int count) {
  std::lock_guard<std::mutex> gate(timer.tick_gate);
  MidiSong* song = midi.current_song.load();
  song_loop.offset = 0;
  const bool timer_driver = (engine.options & OPT_MIDI_TIMER) != 0;
  song_loop.loops_left = timer_driver && HasLoop(song) ? count : 0;
  song_loop.armed = song_loop.loops_left != 0;
  return song_loop.armed ? 1 : 0;
}

void TimerLoopDisarm() {
  song_loop.loops_left = 0;
  song_loop.armed = false;
  song_loop.offset = 0;
}

bool TimerLoopDue(const MidiSong* song, uint64_t now, uint64_t* end) {
  if (!song_loop.armed || song_loop.loops_left == 0 || !HasLoop(song)) return false;
  *end = songs.song_info[song->number].loop_end_time + song_loop.offset;
  return now >= *end;
}

void TimerLoopBack(MidiSong* song) {
  const SongInfo& info = songs.song_info[song->number];
  const uint64_t jump_time = info.loop_end_time + song_loop.offset;
  // What the loop's end left sounding stops there, as at a song's end.
  MidiControllerToAllChannels((HMIDIOUT)midi.midi_handle.load(), 123, 0, 7);
  sequencer.last_status = 0xBF;
  sequencer.last_status_track = nullptr;

  SongChaseToTick(song, (uint64_t)info.loop_start_tick, &song_loop.chase);
  const SongChase& c = song_loop.chase;
  timer.pass_tick = c.tick;
  timer.segment_tick = c.tick;
  timer.segment_time = jump_time;
  timer.tempo_us = c.tempo_us;
  timer.round_time = jump_time;
  timer.end_tick = c.end_tick;
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    if (track->cursor && track->start + track->length - track->cursor >= 2 &&
        track->cursor[0] == 0xFF && track->cursor[1] == 0x2F) {
      if (c.tick + track->wait > timer.end_tick) timer.end_tick = c.tick + track->wait;
      track->cursor = nullptr;
    }
  }
  timer.timer_loop_count++;
  song_loop.offset = jump_time - info.loop_start_time;
  if (song_loop.loops_left > 0) song_loop.loops_left--;
  if (song_loop.loops_left == 0) song_loop.armed = false;
}

void TimerLoopSeeked(const MidiSong* song, uint64_t time) {
  song_loop.offset = 0;
  song_loop.armed = song_loop.loops_left != 0 && HasLoop(song) &&
                    time < songs.song_info[song->number].loop_end_time;
}
