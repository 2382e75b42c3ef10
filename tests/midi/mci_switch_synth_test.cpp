// Switching drivers on the real synthesizers: FluidSynth's MIDI file player for the MCI driver,
// the embedded MIDI output device for the others, both recording into one WAV file (TimGM6mb).
// Only the synthesizer of the driver in use is loaded, and the MCI sequencer's, made anew after
// a switch back, takes the SoundFont and options chosen meanwhile. The player's clock and timers
// stay headless; the MCI player runs in real time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/mci_fluidsynth.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/mci.h"
#include "engine/platform/midi_out.h"
#include "engine/platform/platform.h"
#include "midi/support/real_time.h"

using namespace playertest;

namespace {

const char kSoundFont[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class MciSwitchSynth : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    if (access(kSoundFont, R_OK) != 0) GTEST_SKIP() << kSoundFont << " is not installed";
    mci_driver = &mci_fluidsynth;
    midi_out_driver = &midi_out_fluidsynth_alsa;
    synth_control = &synth_fluidsynth;
    PlatSetAudioOptions(kSoundFont, Path("out.wav").c_str());
  }
  void TearDown() override {
    // The player's modules end as at its exit: every synthesizer closes before the headless
    // binding comes back.
    MediaTerm();
    if (engine.module_mask & (1u << MOD_MIDI)) MidiTerm();
    EXPECT_EQ(MciSynthHost(), nullptr);
    EXPECT_EQ(MidiOutSynthHost(), nullptr);
    PlatformUseHeadless();
    PlatSetAudioOptions("", "");
    PlayerTest::TearDown();
  }
  // The SoundFonts a host has loaded, by file name.
  static std::vector<std::string> SoundFonts(FluidHost* host) {
    std::vector<std::string> names;
    fluid_synth_t* synth = FluidHostSynth(host);
    for (int i = 0; synth && i < fluid_synth_sfcount(synth); i++)
      names.push_back(fluid_sfont_get_name(fluid_synth_get_sfont(synth, (unsigned)i)));
    return names;
  }
  static int Voices(FluidHost* host) {
    return host ? fluid_synth_get_active_voice_count(FluidHostSynth(host)) : 0;
  }
};

TEST_F(MciSwitchSynth, OnlyTheSynthesizerOfTheDriverInUseIsLoaded) {
  ASSERT_NE(Start(Song("a.mid", {.notes = 40})), nullptr);  // the timer driver, 20 s
  ASSERT_NE(MidiOutSynthHost(), nullptr);
  EXPECT_EQ(MciSynthHost(), nullptr);

  // To the MCI driver: the output device's synthesizer goes, the sequencer's comes with the
  // song, and sounds.
  EXPECT_EQ(PlayerCommand(CMD_DRIVER_MCI), 0);
  EXPECT_EQ(MidiOutSynthHost(), nullptr);
  PlayCurrent();
  ASSERT_TRUE(IsPlaying());
  ASSERT_NE(MciSynthHost(), nullptr);
  EXPECT_EQ(SoundFonts(MciSynthHost()), std::vector<std::string>{kSoundFont});
  EXPECT_TRUE(realtime::WaitFor([&] { return Voices(MciSynthHost()) > 0; }));

  // Meanwhile on the timer driver: another SoundFont and no reverb; the sequencer's synthesizer
  // is gone, the output device's plays the song.
  const std::string other = Path("other.sf2");
  ASSERT_EQ(symlink(kSoundFont, other.c_str()), 0);
  EXPECT_EQ(PlayerCommand(CMD_DRIVER_TIMER), 0);
  EXPECT_EQ(MciSynthHost(), nullptr);
  ASSERT_NE(MidiOutSynthHost(), nullptr);
  ASSERT_EQ(ApplySoundFont(other.c_str()), 1);
  EXPECT_EQ(PlayerCommand(CMD_REVERB), 0);
  ASSERT_FALSE(PlatSynthOptions().reverb);
  Frames(5);
  EXPECT_TRUE(IsPlaying());
  EXPECT_TRUE(realtime::WaitFor([&] { return Voices(MidiOutSynthHost()) > 0; }));
  EXPECT_EQ(MciSynthHost(), nullptr);

  // Back on the MCI driver: the song starts again on a sequencer's synthesizer made anew with
  // what was chosen since, and sounds; the output device's synthesizer is gone again.
  EXPECT_EQ(PlayerCommand(CMD_DRIVER_MCI), 0);
  EXPECT_EQ(MidiOutSynthHost(), nullptr);
  Frames(1);
  ASSERT_TRUE(IsPlaying());
  ASSERT_NE(MciSynthHost(), nullptr);
  EXPECT_EQ(SoundFonts(MciSynthHost()), std::vector<std::string>{other});
  int reverb = -1;
  fluid_settings_getint(fluid_synth_get_settings(FluidHostSynth(MciSynthHost())),
                        "synth.reverb.active", &reverb);
  EXPECT_EQ(reverb, 0);
  EXPECT_TRUE(realtime::WaitFor([&] { return Voices(MciSynthHost()) > 0; }));
  EXPECT_TRUE(realtime::WaitFor([] { return MediaPositionMs(MEDIA_SLOT_SEQUENCER) >= 300; }));
  EXPECT_TRUE(IsPlaying());
}

}  // namespace
