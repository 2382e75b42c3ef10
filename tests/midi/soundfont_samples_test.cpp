// Samples read on demand only where that sounds like loading them whole: FluidSynth's on-demand
// loader plays 46 points past each sample's end, so a SoundFont with less silence after a
// sample clicks at the end of its notes. What the sample headers tell, whatever the file holds,
// and the sound of the end of a note, at open and after a SoundFont change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/soundfont_samples.h"
#include "midi/support/sf2_builder.h"
#include "midi/support/test_files.h"

namespace {

enum { TONE_FRAMES = 4410 };

sf2::Spec Clicking(int silence_after) {
  sf2::Spec spec;
  spec.sample = sf2::Tone(TONE_FRAMES);
  spec.silence_after = silence_after;
  spec.neighbour = sf2::Square(1000);
  return spec;
}

// Where the four bytes after the first `id` in the file are.
size_t After(const sf2::Bytes& b, const char* id) {
  for (size_t i = 0; i + 4 <= b.size(); i++)
    if (memcmp(&b[i], id, 4) == 0) return i + 4;
  return 0;
}
void Patch32(sf2::Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

TEST(SoundFontSamples, SilenceAfterEverySampleIsReadFromTheHeaders) {
  testfiles::TempDir dir;
  struct Case {
    const char* name;
    std::function<sf2::Bytes()> file;
    int expected;
  };
  const Case cases[] = {
      {"46 silent points after every sample", [] { return sf2::Build(Clicking(46)); }, 1},
      {"45 silent points", [] { return sf2::Build(Clicking(45)); }, 0},
      {"8 silent points", [] { return sf2::Build(Clicking(8)); }, 0},
      {"compressed samples",
       [] {
         sf2::Spec s = Clicking(46);
         s.sample_type = 0x11;
         return sf2::Build(s);
       },
       0},
      {"a sample chunk longer than its list",
       [] {
         sf2::Bytes b = sf2::Build(Clicking(46));
         Patch32(&b, After(b, "smpl"), 0x7FFFFFF0u);
         return b;
       },
       0},
      {"a sample ending past the sample chunk",
       [] {
         sf2::Bytes b = sf2::Build(Clicking(46));
         Patch32(&b, After(b, "shdr") + 4 + 24, 0xFFFFFFF0u);
         return b;
       },
       0},
      {"no sample headers",
       [] {
         sf2::Bytes b = sf2::Build(Clicking(46));
         memcpy(&b[After(b, "shdr") - 4], "xxxx", 4);
         return b;
       },
       0},
      {"not a SoundFont", [] { return sf2::Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}; },
       0},
      {"empty", [] { return sf2::Bytes{}; }, 0},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "case.sf2";
    ASSERT_TRUE(sf2::Write(path, c.file()));
    EXPECT_EQ(SoundFontSamplesEndInSilence(path.c_str()), c.expected) << c.name;
  }
  EXPECT_EQ(SoundFontSamplesEndInSilence((dir / "missing.sf2").c_str()), 0);
  EXPECT_EQ(SoundFontSamplesEndInSilence(dir.path.c_str()), 0);
  EXPECT_EQ(SoundFontSamplesEndInSilence(nullptr), 0);
}

// Every cut of a SoundFont that reads as silent after its samples: only the whole file does.
TEST(SoundFontSamples, ACutFileNeverPasses) {
  testfiles::TempDir dir;
  sf2::Spec spec;
  spec.sample = sf2::Tone(8);
  spec.neighbour = sf2::Square(8);
  const sf2::Bytes whole = sf2::Build(spec);
  const std::string path = dir / "cut.sf2";
  for (size_t length = 0; length < whole.size(); length++) {
    ASSERT_TRUE(sf2::Write(path, sf2::Bytes(whole.begin(), whole.begin() + (long)length)));
    ASSERT_EQ(SoundFontSamplesEndInSilence(path.c_str()), 0) << "cut at " << length;
  }
  ASSERT_TRUE(sf2::Write(path, whole));
  EXPECT_EQ(SoundFontSamplesEndInSilence(path.c_str()), 1);
}

// The installed SoundFonts: the player's default loads on demand; TimGM6mb keeps only 32 silent
// points between its samples.
TEST(SoundFontSamples, InstalledSoundFonts) {
  const struct {
    const char* path;
    int expected;
  } cases[] = {{"/usr/share/sounds/sf2/FluidR3_GM.sf2", 1},
               {"/usr/share/sounds/sf2/TimGM6mb.sf2", 0}};
  for (const auto& c : cases) {
    if (access(c.path, R_OK) != 0) continue;  // a SoundFont package not installed
    EXPECT_EQ(SoundFontSamplesEndInSilence(c.path), c.expected) << c.path;
  }
}

// Offline synthesizers (the host itself) playing one note of the built SoundFonts, without
// reverb and chorus so that the end of the note is silence.
class NoteEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    SynthOptions options;
    options.reverb = options.chorus = false;
    PlatSetSynthOptions(options);
  }
  void TearDown() override {
    FluidHostClose(host);
    PlatResetAudioOptions();
  }
  std::string Make(const char* name, int silence_after) {
    const std::string path = dir / name;
    EXPECT_TRUE(sf2::Write(path, sf2::Build(Clicking(silence_after))));
    return path;
  }
  int OnDemand() {
    int on = -1;
    fluid_settings_getint(fluid_synth_get_settings(FluidHostSynth(host)),
                          "synth.dynamic-sample-loading", &on);
    return on;
  }
  // Plays key 60 (the sample at its own pitch): the loudest point while the sample plays, and
  // the loudest after it.
  void Play(int* during, int* after) {
    fluid_synth_t* s = FluidHostSynth(host);
    fluid_synth_noteon(s, 0, 60, 127);
    std::vector<int16_t> out(2 * 3 * TONE_FRAMES);
    ASSERT_EQ(FluidHostRender(host, out.data(), 3 * TONE_FRAMES), 1);
    fluid_synth_noteoff(s, 0, 60);
    *during = *after = 0;
    for (size_t i = 0; i < out.size(); i++) {
      int& peak = i / 2 < TONE_FRAMES ? *during : *after;
      peak = std::max(peak, std::abs((int)out[i]));
    }
  }
  testfiles::TempDir dir;
  FluidHost* host = nullptr;
};

TEST_F(NoteEnd, ANoteEndsInSilenceWhateverFollowsItsSampleInTheFile) {
  for (int silence_after : {46, 8}) {
    PlatSetAudioOptions(Make("note.sf2", silence_after).c_str(), "");
    host = FluidHostOpen(1);
    ASSERT_NE(host, nullptr) << FluidHostLastError();
    EXPECT_EQ(OnDemand(), silence_after >= 46 ? 1 : 0) << silence_after;
    int during = 0, after = 0;
    Play(&during, &after);
    EXPECT_GT(during, 1000) << silence_after;
    EXPECT_LT(after, 100) << silence_after << " silent points: the neighbour sounds";
    FluidHostClose(host);
    host = nullptr;
  }
}

// A SoundFont loaded in place of one read on demand decides for itself.
TEST_F(NoteEnd, ASoundFontChangeDecidesAgain) {
  PlatSetAudioOptions(Make("first.sf2", 46).c_str(), "");
  host = FluidHostOpen(1);
  ASSERT_NE(host, nullptr) << FluidHostLastError();
  ASSERT_EQ(OnDemand(), 1);
  std::string why;
  ASSERT_EQ(FluidHostSwitchSoundFont(Make("second.sf2", 8).c_str(), &why), 1) << why;
  FluidHostTidy();
  ASSERT_EQ(fluid_synth_sfcount(FluidHostSynth(host)), 1);
  int during = 0, after = 0;
  Play(&during, &after);
  EXPECT_GT(during, 1000);
  EXPECT_LT(after, 100) << "the neighbour sounds";
}

}  // namespace
