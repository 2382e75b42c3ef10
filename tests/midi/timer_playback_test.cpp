// Playing, stopping, pausing and resuming songs on the timer driver, and the volume it applies.
#include <gtest/gtest.h>

#include "midi/support/midi_fixture.h"

namespace {

using midifix::MidiTest;
using midifix::Shown;
using smf::Track;

class TimerPlayback : public MidiTest {
 protected:
  // A song of two notes a second apart (division 96: tick 192 is 1 s at 120 bpm).
  int TwoNotes() {
    return Load(96, {Track().NoteOn(0, 0, 60, 100).NoteOn(192, 0, 62, 100).NoteOff(192, 0, 62).End()});
  }
  static std::vector<std::string> Controllers(int controller) {
    std::vector<std::string> out;
    char want[8];
    snprintf(want, sizeof want, "%02x00", controller);
    for (const std::string& m : HlMidiHexMessages())
      if (m.size() == 6 && m[0] == 'b' && m.compare(2, 4, want) == 0) out.push_back(m.substr(0, 2));
    return out;
  }
  static std::vector<std::string> AllChannels() {
    std::vector<std::string> out;
    for (int ch = 0; ch < 16; ch++) {
      char b[3];
      snprintf(b, sizeof b, "b%x", ch);
      out.push_back(b);
    }
    return out;
  }
};

TEST_F(TimerPlayback, PauseSoundsOffAndStopResetsEveryChannel) {
  Init();
  MidiPlay(TwoNotes(), 0);
  HlAdvanceMs(100);
  MidiPause();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PAUSE);
  EXPECT_EQ(timer.timer_id.load(), 0u);
  EXPECT_EQ(Controllers(120), AllChannels());
  HlMidiClearMessages();
  MidiStop();
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(midi.current_song.load(), nullptr);
  // All Notes Off on the 16 channels in order, then Reset All Controllers on the 16.
  std::vector<std::string> got = HlMidiHexMessages();
  ASSERT_EQ(got.size(), 32u);
  for (int ch = 0; ch < 16; ch++) {
    char off[7], reset[7];
    snprintf(off, sizeof off, "b%x7b00", ch);
    snprintf(reset, sizeof reset, "b%x7900", ch);
    EXPECT_EQ(got[ch], off);
    EXPECT_EQ(got[16 + ch], reset);
  }
}

TEST_F(TimerPlayback, StopAfterTheSongEndedStillResets) {
  Init();
  MidiPlay(Load(96, {Track().NoteOn(0, 0, 60, 100).End(1)}), 0);
  HlAdvanceMs(30);
  ASSERT_EQ(midi.midi_state.load(), MIDI_STOP);
  HlMidiClearMessages();
  MidiStop();
  EXPECT_EQ(Controllers(123), AllChannels());
  EXPECT_EQ(Controllers(121), AllChannels());
  // A second stop has no song any more and sends nothing.
  HlMidiClearMessages();
  MidiStop();
  EXPECT_TRUE(HlMidiMessages().empty());
}

// The song's time stands still while it is paused (this driver used to restart its clock at the
// resume, counting the song's ticks from 0 again and sending the next event a tick late).
TEST_F(TimerPlayback, ResumeGoesOnWithTheNextDueEvent) {
  Init();
  MidiPlay(TwoNotes(), 0);
  HlAdvanceMs(500);  // ticks 0 to 95 played by the 498 ms firing; the second note is at 1000 ms
  MidiPause();
  HlAdvanceMs(10000);
  EXPECT_EQ(HlMidiHexMessages().back().substr(0, 2), "bf");  // nothing played while paused
  MidiResume();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(sequencer.tick_count.load(), 96u);
  HlAdvanceMs(600);
  // Resumed at 10500 ms with 500 ms of the song played: the note is due at 11000 ms, the firing
  // at 11004 ms.
  EXPECT_EQ(Timed().back(), "11004:903e64");
}

TEST_F(TimerPlayback, PauseAndResumeOnlyFromTheirStates) {
  Init();
  MidiPause();  // no song
  MidiResume();
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_TRUE(HlMidiMessages().empty());
  MidiPlay(TwoNotes(), 0);
  MidiResume();  // playing: nothing
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  MidiPause();
  MidiPause();  // paused already: no second All Sound Off
  EXPECT_EQ(Controllers(120).size(), 16u);
}

TEST_F(TimerPlayback, PlayOfAMissingSongLeavesTheCurrentOnePlaying) {
  Init();
  const int song = TwoNotes();
  MidiPlay(song, 0);
  HlAdvanceMs(12);
  EXPECT_EQ(MidiPlay(song + 1, 0), 0);
  EXPECT_EQ(MidiPlay(-1, 0), 0);
  EXPECT_EQ(MidiPlay(5000, 0), 0);
  ASSERT_EQ(Shown().size(), 3u);
  EXPECT_EQ(Shown()[0].rfind("DirectX Failed(MiPL)", 0), 0u);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(midi.current_song.load(), songs.song_table[song]);
  HlAdvanceMs(1100);
  EXPECT_EQ(Timed().back(), "1002:903e64");  // tick 192: 1000 ms
}

TEST_F(TimerPlayback, NewPlayStopsThePreviousSong) {
  Init();
  const int first = TwoNotes();
  const int second = Load(96, {Track().NoteOn(0, 1, 50, 90).End(500)});
  MidiPlay(first, 1);
  HlAdvanceMs(30);
  HlMidiClearMessages();
  MidiPlay(second, 0);
  EXPECT_EQ(midi.midi_flags.load() & MIDI_LOOP, 0u);
  EXPECT_EQ(Controllers(123).size(), 16u);
  EXPECT_EQ(midi.current_song.load(), songs.song_table[second]);
  HlAdvanceMs(6);
  EXPECT_EQ(HlMidiHexMessages().back(), "91325a");
}

TEST_F(TimerPlayback, PlayWithoutADeviceDoesNothing) {
  HlMidiSetDevices({});
  EXPECT_EQ(MidiInit(), 0);
  EXPECT_EQ(MidiPlay(TwoNotes(), 0), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(MidiPlay(7, 0), 1);  // not even looked up
  HlAdvanceMs(100);
  EXPECT_TRUE(HlMidiMessages().empty());
}

TEST_F(TimerPlayback, TimerThatCannotStartEndsTheSong) {
  Init();
  HlFail("timeSetEvent", 0);
  EXPECT_EQ(MidiPlay(TwoNotes(), 0), 1);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

// The device sets its own volume: both halves, no Master Volume message.
TEST_F(TimerPlayback, VolumeThroughTheDevice) {
  Init();
  ASSERT_TRUE(midi.midi_flags.load() & MIDI_DEVICE_VOLUME);
  struct Case {
    int volume;
    uint8_t stored;
    DWORD sent;
  };
  const Case cases[] = {{64, 64, 0x81018101u}, {127, 127, 0xFFFFFFFFu}, {0, 0, 0}, {200, 72, 0x91219121u}};
  MidiPlay(TwoNotes(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volume);
    EXPECT_EQ(MidiSetVolume(c.volume), 1);
    EXPECT_EQ(midi.volume_requested.load(), c.stored);
    EXPECT_EQ(midi.volume_applied.load(), c.stored);
    EXPECT_EQ(HlMidiDeviceVolume(0), c.sent);
  }
  HlAdvanceMs(60);
  for (const std::string& m : HlMidiHexMessages()) EXPECT_NE(m.substr(0, 2), "f0");
}

// Without device volume the next tick sends Master Volume with the volume in byte 6.
TEST_F(TimerPlayback, VolumeThroughMasterVolumeMessages) {
  midi.midi_device_id = 1;  // the port without volume
  Init();
  EXPECT_FALSE(midi.midi_flags.load() & MIDI_DEVICE_VOLUME);
  MidiSetVolume(100);
  EXPECT_EQ(midi.volume_requested.load(), 100);
  EXPECT_EQ(midi.volume_applied.load(), 127);
  EXPECT_EQ(HlCountRecord("midiOutSetVolume"), 0);
  EXPECT_TRUE(HlMidiMessages().empty());  // not before a song plays
  MidiPlay(TwoNotes(), 0);
  HlAdvanceMs(6);
  std::vector<std::string> got = HlMidiHexMessages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "f07f7f04010064f7");
  EXPECT_EQ(midi.volume_applied.load(), 100);
  HlAdvanceMs(60);
  EXPECT_EQ(HlMidiHexMessages().size(), 2u);  // sent once
  // With every buffer in use the change waits for a free one.
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) midi.long_buffers[i].header.dwFlags = MHDR_INQUEUE;
  MidiSetVolume(10);
  HlAdvanceMs(30);
  EXPECT_EQ(midi.volume_applied.load(), 100);
  for (int i = 0; i < MIDI_LONG_BUFFER_COUNT; i++) midi.long_buffers[i].header.dwFlags = 0;
  HlAdvanceMs(6);
  EXPECT_EQ(midi.volume_applied.load(), 10);
  EXPECT_EQ(HlMidiHexMessages().back(), "f07f7f0401000af7");
}

}  // namespace
