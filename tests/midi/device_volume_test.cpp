// Songs after a song that lowers the embedded synthesizer's Master Volume play as loud as before
// it, on both MIDI drivers: the songs played one after the other on the virtual clock into the
// real synthesizer, rendered offline, as the player plays them (the volume set to 127, then the
// song).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/midi/stream_driver.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "midi/support/midi_fixture.h"

namespace {

using smf::Track;

constexpr int kStepMs = 10;  // 441 frames

class SongVolume : public midifix::MidiTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    MidiTest::SetUp();
    if (!GetParam()) engine.options &= ~OPT_MIDI_TIMER;  // the stream driver
    midi_out_driver = &midi_out_fluidsynth_alsa;
    PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", "");
    MidiOutSynthSetOffline(1);
    // On the virtual clock long buffers come back before the call returns, as orvion-render
    // has them: the device's driver thread would hand them back at a real time the virtual one
    // does not wait for, and a SysEx finding both stream headers busy would be dropped.
    MidiOutSynthSetHandBackAtOnce(1);
    SynthDeviceSetVolume(0xFFFFFFFFu);
    Init();
    ASSERT_NE(MidiOutSynthHost(), nullptr);
    // An organ note of 500 ms; the quiet song lowers the Master Volume to half first.
    Track loud, quiet;
    loud.Program(0, 0, 19).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).End(10);
    quiet.Sysex(0, 0xF0, {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40, 0xF7})
        .Program(0, 0, 19)
        .NoteOn(0, 0, 60, 100)
        .NoteOff(96, 0, 60)
        .End(10);
    loud_song = Load(96, {loud});
    quiet_song = Load(96, {quiet});
  }
  void TearDown() override {
    MidiTest::TearDown();
    SynthDeviceSetVolume(0xFFFFFFFFu);  // the device keeps its volume from open to open
    MidiOutSynthSetOffline(0);
    MidiOutSynthSetHandBackAtOnce(0);
    PlatSetAudioOptions("", "");
    PlatformUseHeadless();
  }
  // Lets `ms` of song time pass, rendering the synthesizer along; the samples, left and right.
  std::vector<int16_t> Run(int ms) {
    std::vector<int16_t> samples;
    int16_t block[441 * 2];
    for (int t = 0; t < ms; t += kStepMs) {
      HlAdvanceMs(kStepMs);
      EXPECT_EQ(FluidHostRender(MidiOutSynthHost(), block, 441), 1);
      samples.insert(samples.end(), block, block + 441 * 2);
    }
    return samples;
  }
  // The song from its start as the player starts one; the level of its note (RMS, 100-400 ms).
  double PlayAsThePlayer(int song) {
    MidiSetVolume(127);
    EXPECT_EQ(MidiPlay(song, 0), 1);
    const std::vector<int16_t> s = Run(700);
    EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);  // ended by itself
    double sum = 0;
    const size_t from = 4410 * 2, to = 17640 * 2;
    for (size_t i = from; i < to; i++) sum += (double)s[i] * s[i];
    return std::sqrt(sum / (double)(to - from));
  }
  float Gain() { return fluid_synth_get_gain(FluidHostSynth(MidiOutSynthHost())); }
  int loud_song = -1, quiet_song = -1;
};

TEST_P(SongVolume, ASongsMasterVolumeEndsWithIt) {
  const double before = PlayAsThePlayer(loud_song);
  ASSERT_GT(before, 300);
  const double quiet = PlayAsThePlayer(quiet_song);
  EXPECT_NEAR(quiet / before, 0.5, 0.05);  // the song's own Master Volume acts
  const double after = PlayAsThePlayer(loud_song);
  EXPECT_NEAR(after / before, 1.0, 0.05);
  EXPECT_NEAR(Gain(), 0.2f, 1e-6);
}

// The player's volume setting during a song replaces the song's Master Volume.
TEST_P(SongVolume, ThePlayersVolumeSettingReplacesTheSongs) {
  MidiSetVolume(127);
  MidiPlay(quiet_song, 0);
  Run(100);
  EXPECT_NEAR(Gain(), 0.1f, 0.002f);
  MidiSetVolume(100);
  EXPECT_NEAR(Gain(), 0.2f * (100 * 65535 / 127) / 65535.0f, 0.002f);
  MidiStop();
}

// A volume set during a song does not carry over, stopped or not, into the next song, which the
// player starts at 127.
TEST_P(SongVolume, TheNextSongStartsAtFullVolumeAfterAStop) {
  MidiSetVolume(127);
  MidiPlay(loud_song, 0);
  Run(100);
  MidiSetVolume(40);
  EXPECT_NEAR(Gain(), 0.2f * (40 * 65535 / 127) / 65535.0f, 0.002f);
  MidiStop();
  const double level = PlayAsThePlayer(loud_song);
  EXPECT_NEAR(Gain(), 0.2f, 1e-6);
  EXPECT_GT(level, 300);
}

// A song's Master Volume sent in pieces (an F0 packet, then an F7 packet with the rest and the
// F7) acts as one message; so does a GS Reset in pieces, which then ends it.
TEST_P(SongVolume, SystemExclusivePiecesOfASongActAsOneMessage) {
  Track t;
  t.Sysex(0, 0xF0, {0x7F, 0x7F, 0x04})
      .Sysex(5, 0xF7, {0x01, 0x00, 0x40, 0xF7})
      .NoteOn(0, 0, 60, 100)
      .Sysex(20, 0xF0, {0x41, 0x10, 0x42, 0x12})
      .Sysex(5, 0xF7, {0x40, 0x00, 0x7F})
      .Sysex(5, 0xF7, {0x00, 0x41, 0xF7})
      .End(10);
  std::vector<std::string> seen;
  MidiOutSetMonitor(
      [](const uint8_t* b, int n, void* c) {
        if (b[0] != 0xF0) return;
        std::string hex;
        char two[3];
        for (int i = 0; i < n; i++) {
          snprintf(two, sizeof two, "%02x", b[i]);
          hex += two;
        }
        ((std::vector<std::string>*)c)->push_back(hex);
      },
      &seen);
  MidiSetVolume(127);
  MidiPlay(Load(smf::File(0, 96, {t})), 0);
  Run(100);  // up to tick 19
  EXPECT_EQ(seen, (std::vector<std::string>{"f07f7f04010040f7"}));
  EXPECT_NEAR(Gain(), 0.1f, 0.002f);
  Run(200);
  MidiOutSetMonitor(nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"f07f7f04010040f7", "f04110421240007f0041f7"}));
  EXPECT_NEAR(Gain(), 0.2f, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Drivers, SongVolume, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Timer" : "Stream");
                         });

}  // namespace
