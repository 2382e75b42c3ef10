// Pause, resume and the end of a song heard through the real synthesizer (FluidSynth, rendered
// offline in step with the virtual clock): a note held by the pedal falls silent while the song
// is paused on either driver, the resume gives the pedal back, and nothing sounds on after the
// timer driver's natural end.
#include <gtest/gtest.h>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using smf::Track;

class PauseSynth : public MidiTest {
 protected:
  void Open(uint32_t options) {
    midifix::ResetMidi(options);
    midi_out_driver = &midi_out_fluidsynth_alsa;
    PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", "");
    MidiOutSynthSetOffline(1);
    ASSERT_EQ(MidiInit(), 1);
    ASSERT_NE(MidiOutSynthHost(), nullptr);
  }
  void TearDown() override {
    MidiTest::TearDown();
    SynthDeviceSetVolume(0xFFFFFFFFu);  // the device keeps its volume from open to open
    MidiOutSynthSetOffline(0);
    PlatSetAudioOptions("", "");
    midi_out_driver = &midi_out_headless;
  }
  // Moves the clock on by `ms`, rendering the synthesizer alongside in 2 ms steps; returns the
  // peak sample of the sound rendered.
  static int Advance(int ms) {
    int peak = 0;
    int16_t samples[2 * 88];
    for (int step = 0; step < ms / 2; step++) {
      HlAdvanceMs(2);
      if (!FluidHostRender(MidiOutSynthHost(), samples, 88)) return -1;
      for (int16_t s : samples) peak = std::max(peak, std::abs((int)s));
    }
    return peak;
  }
};

// Strings (a sound that lasts while held): the pedal down, a short note, a long rest, a second
// short note at 2.5 s under the same pedal (division 96, 120 bpm).
smf::Bytes HeldByThePedal() {
  Track t;
  t.Program(0, 0, 48).Controller(0, 0, 64, 127).NoteOn(0, 0, 60, 110).NoteOff(24, 0, 60)
      .NoteOn(456, 0, 64, 110).NoteOff(12, 0, 64).End(960);
  return smf::File(0, 96, {t});
}

// The stream driver's pause used to release only the notes, so the pedal kept them sounding
// through the pause.
TEST_F(PauseSynth, PausedSongIsSilentAndTheResumeGivesThePedalBack) {
  for (uint32_t options : {(uint32_t)OPT_MIDI_TIMER, 0u}) {
    SCOPED_TRACE(options ? "timer driver" : "stream driver");
    MidiTerm();
    MidiFreeSongs(0);
    Open(options);
    MidiPlay(Load(HeldByThePedal()), 0);
    EXPECT_GT(Advance(600), 1000);  // the note's Note Off at 125 ms: the pedal holds it
    EXPECT_GT(Advance(100), 1000);
    MidiPause();
    Advance(1000);                 // All Sound Off: the notes stop at once, the reverb dies away
    EXPECT_EQ(Advance(1000), 0);   // and silence while paused
    MidiResume();
    EXPECT_EQ(Advance(1500), 0);   // the first note is not started again
    // The second note at 2.5 s of the song (4.5 s on the clock) ends at 2.56 s; the pedal the
    // resume gave back holds it on.
    EXPECT_GT(Advance(400), 1000);
    Advance(400);
    EXPECT_GT(Advance(700), 2000);  // without the pedal its release would be gone by now
    MidiStop();
  }
}

// A note the song never releases and a pedal it leaves down: whatever ends the song (its End of
// Track at 1 s, a stop, the next song), the release dies away (the natural end used to leave it
// sounding).
TEST_F(PauseSynth, NothingSoundsOnAfterAnyEnd) {
  enum End { NATURAL, STOP, NEXT };
  for (End end : {NATURAL, STOP, NEXT}) {
    SCOPED_TRACE(end == NATURAL ? "natural end" : end == STOP ? "stop" : "next song");
    MidiTerm();
    MidiFreeSongs(0);
    Open(OPT_MIDI_TIMER);
    Track t;
    t.Program(0, 0, 48).Controller(0, 0, 64, 127).NoteOn(0, 0, 60, 110).End(192);
    const int song = Load(smf::File(0, 96, {t}));
    const int quiet = Load(smf::File(0, 96, {Track().End(2000)}));
    MidiPlay(song, 0);
    EXPECT_GT(Advance(600), 1000);
    if (end == STOP) MidiStop();
    if (end == NEXT) MidiPlay(quiet, 0);
    EXPECT_GT(Advance(100), 100);
    Advance(1800);  // the end at 1 s, and the strings' release
    if (end == NATURAL) {
      EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
    }
    EXPECT_LT(Advance(500), 50);
  }
}

}  // namespace
