// A storm of user operations while songs play on the real timer and stream threads into
// recording devices: play, stop, pause, resume, volume, next, previous, driver and device
// switches, in random order with random gaps. Nothing may hang or crash, ThreadSanitizer must
// stay quiet (tools/sanitize.sh runs this under it), and the play state is always one of three.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/player.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/frame/random.h"
#include "engine/midi/midi.h"
#include "engine/platform/clock.h"
#include "engine/platform/midi_stream.h"
#include "engine/platform/mmtimer.h"

using namespace playertest;

namespace {

class Storm : public PlayerTest {};

TEST_F(Storm, ThousandOperationsWhileSongsPlay) {
  std::string line = "-wp";
  for (int i = 0; i < 4; i++) {
    SongRecipe spec;
    spec.notes = 40 + 10 * i;
    spec.tempo_bpm = 240 + 60 * i;
    line += " " + Song("storm" + std::to_string(i) + ".mid", spec);
  }
  ASSERT_NE(Start(line), nullptr);
  // Real time and real playback threads; the output stays the recording device.
  clock_driver = &clock_posix;
  mmtimer_driver = &mmtimer_thread;
  midi_stream_driver = &midi_stream_thread;
  SelectDriver(DRIVER_TIMER);
  PlayCurrent();
  RandomSeed(777);
  for (int op = 0; op < 1000; op++) {
    switch (RandomNext() % 11) {
      case 0: PlayCurrent(); break;
      case 1: StopPlayback(); break;
      case 2: if (midi.midi_state.load() == MIDI_PLAY) MidiPause(); break;
      case 3: if (midi.midi_state.load() == MIDI_PAUSE) MidiResume(); break;
      case 4: MidiSetVolume(RandomNext() % 128); break;
      case 5: PlayNext(); break;
      case 6: PlayPrevious(); break;
      case 7: SelectDriver(RandomNext() % 3); break;
      case 8: SelectDevice(RandomNext() % 3); break;
      case 9: HandlePlayerInput(); break;
      default: PlayerFrame(); break;
    }
    uint8_t state = midi.midi_state.load();
    ASSERT_TRUE(state == MIDI_STOP || state == MIDI_PLAY || state == MIDI_PAUSE) << (int)state;
    std::this_thread::sleep_for(std::chrono::microseconds(RandomNext() % 3000));
  }
  StopPlayback();
  SelectDriver(DRIVER_TIMER);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

}  // namespace
