// Going back from a song's loop end to its loop start on the timer and stream drivers.
#include "engine/midi/song_loop.h"

#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"

SongLoopState song_loop;

void SongLoopResetState() {
  song_loop.next_count = 0;
  song_loop.loops_left = 0;
  song_loop.armed = false;
  song_loop.offset = 0;
  song_loop.stream_tick = 0;
  song_loop.backs = 0;
}

static bool HasLoop(const MidiSong* song) {
  return song && songs.song_info[song->number].loop_start_tick >= 0;
}

void MidiSetLoopCount(int count) { song_loop.next_count = count; }

int MidiLoopArmed() { return song_loop.armed.load() ? 1 : 0; }

void SongLoopStart(const MidiSong* song) {
  song_loop.backs = 0;
  song_loop.offset = 0;
  song_loop.stream_tick = 0;
  song_loop.loops_left = HasLoop(song) ? song_loop.next_count : 0;
  song_loop.armed = song_loop.loops_left.load() != 0;
  song_loop.next_count = 0;
}

// One time back taken.
static void CountDown() {
  song_loop.backs.fetch_add(1);
  const int32_t left = song_loop.loops_left.load();
  if (left > 0) song_loop.loops_left = left - 1;
  if (song_loop.loops_left.load() == 0) song_loop.armed = false;
}

// A track whose End of Track is all that is left has ended, as the timer driver's walk has it;
// the latest such End of Track, or `end_tick`.
static uint64_t EndLookAhead(MidiSong* song, uint64_t tick, uint64_t end_tick) {
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    if (track->cursor && track->start + track->length - track->cursor >= 2 &&
        track->cursor[0] == 0xFF && track->cursor[1] == 0x2F) {
      if (tick + track->wait > end_tick) end_tick = tick + track->wait;
      track->cursor = nullptr;
    }
  }
  return end_tick;
}

bool TimerLoopDue(const MidiSong* song, uint64_t now, uint64_t* end) {
  if (!song_loop.armed.load() || !HasLoop(song)) return false;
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
  timer.end_tick = EndLookAhead(song, c.tick, c.end_tick);
  timer.timer_loop_count++;
  song_loop.offset = jump_time - info.loop_start_time;
  CountDown();
}

void TimerLoopSeeked(const MidiSong* song, uint64_t time) {
  song_loop.offset = 0;
  song_loop.backs = 0;
  song_loop.armed = song_loop.loops_left.load() != 0 && HasLoop(song) &&
                    time < songs.song_info[song->number].loop_end_time;
}

uint32_t StreamLoopQuiet(const MidiSong* song, uint32_t quiet) {
  if (!song_loop.armed.load() || !HasLoop(song)) return quiet;
  const uint64_t end = (uint64_t)songs.song_info[song->number].loop_end_tick;
  if (song_loop.stream_tick >= end) return 0;
  const uint64_t room = end - song_loop.stream_tick - 1;  // the end's own pass is not skipped
  return room < quiet ? (uint32_t)room : quiet;
}

int StreamLoopDue(const MidiSong* song) {
  if (!song_loop.armed.load() || !HasLoop(song)) return 0;
  return song_loop.stream_tick == (uint64_t)songs.song_info[song->number].loop_end_tick ? 1 : 0;
}

void StreamLoopBack(MidiSong* song) {
  const SongInfo& info = songs.song_info[song->number];
  SongChaseToTick(song, (uint64_t)info.loop_start_tick, &song_loop.chase);
  song_loop.stream_tick = song_loop.chase.tick;
  CountDown();
}

void StreamLoopAdvance(uint64_t ticks) { song_loop.stream_tick += ticks; }

void StreamLoopSeeked(const MidiSong* song, uint64_t tick) {
  song_loop.stream_tick = tick;
  song_loop.backs = 0;
  song_loop.armed = song_loop.loops_left.load() != 0 && HasLoop(song) &&
                    tick < (uint64_t)songs.song_info[song->number].loop_end_tick;
}

uint32_t MidiSongPositionMs() {
  const uint32_t played = MidiPlayTimeMs();
  const MidiSong* song = midi.current_song.load();
  const int32_t backs = song_loop.backs.load();
  if (!song || backs <= 0 || !HasLoop(song) || song->division <= 0) return played;
  // Each round from the loop start to its end lasts the same; the stream converts ahead of
  // what it plays, so only the rounds whose end has been played count.
  const SongInfo& info = songs.song_info[song->number];
  const uint64_t division = (uint64_t)song->division;
  const uint64_t end_us = info.loop_end_time / division;
  const uint64_t round_us = (info.loop_end_time - info.loop_start_time) / division;
  const uint64_t played_us = (uint64_t)played * 1000u;
  if (played_us < end_us || round_us == 0) return played;
  uint64_t rounds = (played_us - end_us) / round_us + 1;
  if (rounds > (uint64_t)backs) rounds = (uint64_t)backs;
  return (uint32_t)((played_us - rounds * round_us) / 1000u);
}
