// The timer driver playing any song into the recording device on the virtual clock: once to its
// end (at most a minute of virtual time) and once looping for a few seconds, each with a pause
// and a resume early on. The 6 ms timer first fires at its exact times, then the clock jumps a
// quarter second at a time, so that each tick also catches up a backlog as a late timer does.
// The play state is always one of the three, the stop leaves no song, timer or long buffer in
// use, and freeing the song returns every block.
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int FINE_STEPS = 40;        // 6 ms steps before the jumps begin
constexpr uint64_t JUMP_MS = 250;

void CheckState() {
  if (midi.midi_state.load() > MIDI_PAUSE) __builtin_trap();
}

// Advances the clock until the song stops by itself or `bound_ms` of virtual time have passed.
void Play(uint64_t bound_ms) {
  const uint64_t start = HlNowUs() / 1000;
  for (int i = 0; midi.midi_state.load() != MIDI_STOP; i++) {
    const uint64_t now = HlNowUs() / 1000;
    if (now - start >= bound_ms) break;
    if (i < FINE_STEPS) {
      HlAdvanceMs(TIMER_PERIOD_MS);
    } else {
      HlSetTimeMs(now + JUMP_MS - 1);
      HlAdvanceMs(1);
    }
    CheckState();
    if (i == 3 && midi.midi_state.load() == MIDI_PLAY) {
      MidiPause();
      if (midi.midi_state.load() != MIDI_PAUSE || timer.timer_id.load() != 0) __builtin_trap();
      HlAdvanceMs(20);  // nothing plays while paused
      MidiResume();
      CheckState();
    }
  }
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FuzzSetUp();
  engine.options |= OPT_MIDI_TIMER;
  // Device 1 has no volume of its own: volume changes go out as Master Volume long messages.
  midi.midi_device_id = 1;
  if (!MidiInit()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  FuzzBeginRun();
  HlMidiClearMessages();
  int live = PoolLiveCount();
  if (MidiLoadImage(data, (uint32_t)size)) {
    for (int loop = 0; loop < 2; loop++) {
      MidiSetVolume(loop ? 90 : 110);
      if (!MidiPlay(0, loop)) __builtin_trap();
      CheckState();
      Play(loop ? 5000 : 60000);
      MidiStop();
      if (midi.midi_state.load() != MIDI_STOP || midi.current_song.load() || timer.timer_id.load() != 0)
        __builtin_trap();
      // Long buffers come back before the send returns: none stays in use.
      for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++)
        if (midi.long_buffers[i].header.dwFlags.load() != 0) __builtin_trap();
    }
  }
  MidiFreeSongs(0);
  if (songs.song_count != 0 || PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
