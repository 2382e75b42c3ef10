// The UI thread's play, stop, pause and resume racing the done callbacks of a playing stream:
// on the virtual clock advanced by a thread of its own, and on the real stream thread. After a
// stop no buffer is refilled any more and the song may be freed at once (run under TSan or ASan
// to see a callback that still reads it).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "midi/support/stream_support.h"

using namespace streamtest;
using smf::Bytes;
using smf::Track;

namespace {

// A looping song whose buffers come back every few microseconds: a tempo of 1000 µs per quarter
// at division 96, and a loop body of a few ticks, so that each buffer is one time round.
Bytes RacingSong() {
  Track t;
  t.Tempo(0, 1000).NoteOn(0, 0, 60, 100).LoopMarker(0);
  for (int i = 0; i < 4; i++) t.NoteOn(1, 1, 40 + i, 90).NoteOff(1, 1, 40 + i);
  t.End(1);
  return smf::File(0, 96, {t});
}

class StreamRaceTest : public StreamDriverTest {
 protected:
  void Reload() {
    MidiFreeSongs(0);
    song_ = Add(RacingSong());
    ASSERT_EQ(song_, 0);
  }
  // Runs `rounds` random steps from this thread while the stream plays on its own.
  void Race(int rounds, int max_wait_us) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    Reload();
    for (int round = 0; round < rounds; round++) {
      const int op = (int)(random() % 4);
      const int wait_us = (int)(random() % (unsigned)(max_wait_us + 1));
      for (auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us);
           std::chrono::steady_clock::now() < until;) {
      }
      if (op == 0) {
        ASSERT_EQ(MidiPlay(song_, 1), 1);
        ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY);
        ASSERT_GE(streaming.queued_buffers.load(), 1);
      } else if (op == 1) {
        ASSERT_EQ(MidiStop(), 1);
        ASSERT_EQ(midi.midi_state.load(), MIDI_STOP);
        ASSERT_EQ(streaming.queued_buffers.load(), 0);
        ASSERT_EQ(midi.midi_handle.load(), nullptr);
        const int outs = HlCountRecord("midiStreamOut");
        // The song goes at once: a refill still running would read freed memory.
        Reload();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(HlCountRecord("midiStreamOut"), outs) << "refilled after the stop, round " << round;
      } else if (op == 2) {
        const bool playing = midi.midi_state.load() == MIDI_PLAY;
        MidiPause();
        if (playing) {
          ASSERT_EQ(midi.midi_state.load(), MIDI_PAUSE);
          // The pause waited for a refill under way: every buffer is queued again.
          ASSERT_EQ(streaming.queued_buffers.load(), 7);
        }
      } else {
        const bool paused = midi.midi_state.load() == MIDI_PAUSE;
        if (paused) {
          ASSERT_EQ(streaming.queued_buffers.load(), 7);  // nothing came back while paused
        }
        MidiResume();
        if (paused) {
          ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY);
        }
      }
      if (round % 64 == 0) {
        HlClearRecord();
        HlMidiClearMessages();
      }
    }
    MidiStop();
  }
  int song_ = -1;
};

TEST_F(StreamRaceTest, OnTheVirtualClockAdvancedByAnotherThread) {
  std::atomic<bool> run{true};
  std::thread clock([&] {
    while (run.load()) HlAdvanceUs(50);
  });
  Race(1500, 300);
  run = false;
  clock.join();
}

TEST_F(StreamRaceTest, OnTheRealStreamThread) {
  MidiTerm();
  midi_stream_driver = &midi_stream_thread;  // the real thread, into the recording device
  ASSERT_EQ(MidiInit(), 1);
  Race(600, 2000);
}

}  // namespace
