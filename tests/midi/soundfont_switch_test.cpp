// A SoundFont change on the embedded synthesizer while a note sounds, rendered offline: the note
// goes on, every channel keeps its program from the new SoundFont, the old one is gone, and a
// file that does not load leaves the synthesizer as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"
#include "engine/platform/midi_out.h"
#include "midi/support/test_files.h"

namespace {

const char kSmall[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char kLarge[] = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

class SoundFontSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    midi_out_driver = &midi_out_fluidsynth_alsa;
    PlatSetAudioOptions(kSmall, "");
    MidiOutSynthSetOffline(1);
    ASSERT_EQ(MidiOutOpen(&out, 0, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  }
  void TearDown() override {
    if (out) {
      EXPECT_EQ(MidiOutClose(out), MMSYSERR_NOERROR);
    }
    MidiOutSynthSetOffline(0);
    midi_out_driver = &midi_out_headless;
  }
  int PeakOf(int ms) {
    std::vector<int16_t> s((size_t)ms * 441 / 10 * 2);
    EXPECT_EQ(FluidHostRender(MidiOutSynthHost(), s.data(), (int)s.size() / 2), 1);
    int peak = 0;
    for (int16_t v : s) peak = std::max(peak, std::abs((int)v));
    return peak;
  }
  fluid_synth_t* Synth() { return FluidHostSynth(MidiOutSynthHost()); }
  // The SoundFont file and program number channel `ch` plays from.
  std::string ChannelSoundFont(int ch, int* program) {
    fluid_preset_t* preset = fluid_synth_get_channel_preset(Synth(), ch);
    if (!preset) return "";
    *program = fluid_preset_get_num(preset);
    return fluid_sfont_get_name(fluid_preset_get_sfont(preset));
  }
  HMIDIOUT out = nullptr;
};

TEST_F(SoundFontSwitch, NoteGoesOnAndProgramsComeFromTheNewSoundFont) {
  int program = -1;
  if (access(kLarge, R_OK) != 0) GTEST_SKIP() << kLarge << " is not installed";
  ASSERT_EQ(MidiOutShortMsg(out, 0x0028C0), MMSYSERR_NOERROR);  // channel 1: violin (40)
  ASSERT_EQ(MidiOutShortMsg(out, 0x0013C1), MMSYSERR_NOERROR);  // channel 2: organ (19)
  ASSERT_EQ(MidiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);  // a held note
  EXPECT_GT(PeakOf(300), 1000);
  EXPECT_EQ(ChannelSoundFont(0, &program), kSmall);

  std::string why;
  ASSERT_EQ(FluidHostSwitchSoundFont(kLarge, &why), 1) << why;
  EXPECT_GT(PeakOf(300), 1000) << "the held note stopped with the change";
  EXPECT_EQ(ChannelSoundFont(0, &program), kLarge);
  EXPECT_EQ(program, 40);
  EXPECT_EQ(ChannelSoundFont(1, &program), kLarge);
  EXPECT_EQ(program, 19);
  EXPECT_STREQ(PlatAudioSoundFont(), kLarge);  // a synthesizer opened later loads it too

  // A new note plays from the new SoundFont; then back to the small one.
  ASSERT_EQ(MidiOutShortMsg(out, 0x7F4091), MMSYSERR_NOERROR);
  EXPECT_GT(PeakOf(300), 1000);
  ASSERT_EQ(FluidHostSwitchSoundFont(kSmall, &why), 1) << why;
  EXPECT_GT(PeakOf(200), 1000);
  EXPECT_EQ(ChannelSoundFont(0, &program), kSmall);
  EXPECT_EQ(program, 40);

  // The replaced SoundFonts go once no note sounds.
  EXPECT_GT(fluid_synth_sfcount(Synth()), 1);
  FluidHostTidy();
  EXPECT_GT(fluid_synth_sfcount(Synth()), 1) << "unloaded under a sounding note";
  ASSERT_EQ(MidiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
  ASSERT_EQ(MidiOutShortMsg(out, 0x004081), MMSYSERR_NOERROR);
  EXPECT_LT(PeakOf(4000), 32768);
  ASSERT_EQ(fluid_synth_get_active_voice_count(Synth()), 0);
  FluidHostTidy();
  EXPECT_EQ(fluid_synth_sfcount(Synth()), 1);
  EXPECT_EQ(ChannelSoundFont(0, &program), kSmall);
  EXPECT_EQ(program, 40);
}

TEST_F(SoundFontSwitch, AFileThatDoesNotLoadKeepsTheOldOne) {
  testfiles::TempDir dir;
  const std::string bad = dir / "broken.sf2";
  // A SoundFont's header with nothing valid after it.
  static const char kBroken[] = "RIFF\x20\0\0\0sfbkLIST\x10\0\0\0INFOgarbage-garbage";
  FILE* f = fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(kBroken, 1, sizeof kBroken - 1, f);
  fclose(f);
  const std::string text = dir / "notes.sf2";
  f = fopen(text.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a SoundFont at all\n", f);
  fclose(f);
  ASSERT_EQ(MidiOutShortMsg(out, 0x0028C0), MMSYSERR_NOERROR);
  for (const std::string& path : {bad, text, dir / "missing.sf2"}) {
    std::string why;
    EXPECT_EQ(FluidHostSwitchSoundFont(path.c_str(), &why), 0);
    EXPECT_NE(why.find(path), std::string::npos) << why;
    int program = -1;
    EXPECT_EQ(ChannelSoundFont(0, &program), kSmall);
    EXPECT_EQ(program, 40);
    EXPECT_EQ(fluid_synth_sfcount(Synth()), 1);
    EXPECT_STREQ(PlatAudioSoundFont(), kSmall);
  }
  ASSERT_EQ(MidiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);
  EXPECT_GT(PeakOf(200), 1000);
}

TEST_F(SoundFontSwitch, EveryOpenSynthesizerChangesAndLaterOnesLoadTheNewOne) {
  if (access(kLarge, R_OK) != 0) GTEST_SKIP() << kLarge << " is not installed";
  // A second synthesizer beside the device's, as the MCI sequencer keeps one.
  FluidHost* other = FluidHostOpen(1);
  ASSERT_NE(other, nullptr) << FluidHostLastError();
  std::string why;
  ASSERT_EQ(FluidHostSwitchSoundFont(kLarge, &why), 1) << why;
  for (fluid_synth_t* synth : {Synth(), FluidHostSynth(other)}) {
    fluid_preset_t* preset = fluid_synth_get_channel_preset(synth, 0);
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(fluid_sfont_get_name(fluid_preset_get_sfont(preset)), kLarge);
    EXPECT_EQ(fluid_synth_sfcount(synth), 1);
  }
  FluidHostClose(other);
  FluidHost* later = FluidHostOpen(1);
  ASSERT_NE(later, nullptr) << FluidHostLastError();
  EXPECT_STREQ(fluid_sfont_get_name(fluid_synth_get_sfont(FluidHostSynth(later), 0)), kLarge);
  FluidHostClose(later);
}

}  // namespace
