// The timer driver's seek: the song goes on from another time as if it had played up to it.
// The tracks are walked there without a sound, the device gets the song's state at that point,
// and the clock is set so that the song's time is the target.
#include <mutex>

#include "engine/midi/midi_file.h"
#include "engine/midi/song_loop.h"
#include "engine/midi/song_position.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/clock.h"
#include "engine/platform/mmtimer.h"

namespace {

struct SeekSink {
  HMIDIOUT out;
  uint8_t last_status;
};

void SeekShort(uint32_t message, void* context) {
  SeekSink* sink = (SeekSink*)context;
  MidiOutShortMsg(sink->out, message);
  sink->last_status = (uint8_t)(message & 0xFF);
}

// A system exclusive message of the state: in a long buffer, like the song's own; without a
// free buffer it is dropped, as the song's would be.
void SeekLong(const uint8_t* bytes, uint32_t length, void*) {
  MidiLongBuffer* buffer = length <= MIDI_LONG_BUFFER_SIZE ? FindFreeLongBuffer() : nullptr;
  if (!buffer) return;
  for (uint32_t i = 0; i < length; i++) buffer->data[i] = (char)bytes[i];
  SendLongMessage(buffer, (int)length);
}

SongChase chase;  // UI thread

}  // namespace

int TimerSeek(uint64_t target_us) {
  HMIDIOUT out = (HMIDIOUT)midi.midi_handle.load();
  MidiSong* song = midi.current_song.load();
  if (!out || !song || song->division <= 0 || midi.midi_state.load() == MIDI_STOP) return 0;
  // The timer is killed and a running tick waited for before the song is touched.
  const UINT id = timer.timer_id.exchange(0);
  if (id) TimeKillEvent(id);
  std::lock_guard<std::mutex> gate(timer.tick_gate);
  const uint8_t state = midi.midi_state.load();
  if (state == MIDI_STOP) return 0;  // it ended meanwhile

  // Nothing of before the seek sounds on: the pedal up, then every note off.
  MidiControllerToAllChannels(out, 64, 0, 7);
  MidiControllerToAllChannels(out, 123, 0, 7);

  SongChaseTo(song, target_us, &chase);
  timer.pass_tick = chase.tick;
  timer.segment_tick = chase.segment_tick;
  timer.segment_time = chase.segment_time;
  timer.tempo_us = chase.tempo_us;
  timer.round_time = 0;
  timer.end_tick = chase.end_tick;
  // As the walk does while playing: a track whose End of Track is all that is left has ended,
  // and the song lasts until that End of Track.
  for (int i = 0; i < song->track_count; i++) {
    MidiTrack* track = &song->tracks[i];
    const uint8_t* end = track->start + track->length;
    if (track->cursor && end - track->cursor >= 2 && track->cursor[0] == 0xFF &&
        track->cursor[1] == 0x2F) {
      if (chase.tick + track->wait > timer.end_tick) timer.end_tick = chase.tick + track->wait;
      track->cursor = nullptr;
    }
  }
  TimerLoopSeeked(song, chase.time);
  for (int ch = 0; ch < MIDI_CHANNELS; ch++) {
    const ChaseChannel& c = chase.channels[ch];
    timer.pedal[ch] = c.controller_set[64] ? c.controller[64] : 0;
  }
  if (chase.tempo_changes > 0) {
    const int32_t bpm = (int32_t)(60000000u / chase.tempo_us);
    sequencer.tempo_bpm = bpm;
    sequencer.ticks_per_second = (uint32_t)((uint64_t)bpm * (uint64_t)song->division / 60u);
  } else {
    sequencer.ticks_per_second = (uint32_t)(song->division * 120 / 60);
  }
  sequencer.tick_count = chase.tick > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)chase.tick;

  // A paused song keeps its pedal up until it resumes, which gives it back.
  const bool paused = state == MIDI_PAUSE;
  SeekSink sink = {out, 0};
  SongChaseSend(&chase, songs.song_info[song->number].defaults, !paused,
                ChaseSink{SeekShort, SeekLong, &sink});
  if (paused)
    for (int ch = 0; ch < MIDI_CHANNELS; ch++) midi.paused_pedal[ch] = timer.pedal[ch];
  // The device's running status is that of the last message sent, by none of the tracks.
  sequencer.last_status = sink.last_status ? sink.last_status : 0xBF;
  sequencer.last_status_track = nullptr;

  // The song's time is the target from now on (a paused song's, once it resumes).
  const uint64_t now_us = clock_driver->MonotonicUs();
  timer.base_time_us = now_us - target_us;
  timer.base_time = TimeGetTime() - (uint32_t)(target_us / 1000u);
  if (paused) {
    timer.paused_at_us = now_us;
    return 1;
  }
  const UINT started = TimeSetEvent(TIMER_PERIOD_MS, 1, TimerTick, 0, TIME_PERIODIC);
  timer.timer_id = started;
  if (!started) midi.midi_state = MIDI_STOP;
  return 1;
}
