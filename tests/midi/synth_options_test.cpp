// The synthesizer's options from the settings reach FluidSynth: at open, and reverb, chorus and
// polyphony at once on an open synthesizer; the gain sets what full volume is.
#include <gtest/gtest.h>

#include "engine/platform/audio_options.h"
#include "engine/platform/desktop/fluidsynth_host.h"
#include "engine/platform/desktop/midi_out_fluidsynth.h"

namespace {

struct Host {
  FluidHost* host = FluidHostOpen(1);
  ~Host() { FluidHostClose(host); }
  int Setting(const char* name) {
    int v = -1;
    fluid_settings_getint(fluid_synth_get_settings(FluidHostSynth(host)), name, &v);
    return v;
  }
};

TEST(SynthOptions, ReachTheSynthesizerAtOpenAndAtOnce) {
  PlatSetAudioOptions("/usr/share/sounds/sf2/TimGM6mb.sf2", "");
  SynthOptions o;
  o.reverb = false;
  o.chorus = false;
  o.polyphony = 64;
  o.gain = 0.5f;
  PlatSetSynthOptions(o);
  {
    Host h;
    ASSERT_NE(h.host, nullptr) << FluidHostLastError();
    EXPECT_EQ(fluid_synth_get_polyphony(FluidHostSynth(h.host)), 64);
    EXPECT_EQ(h.Setting("synth.reverb.active"), 0);
    EXPECT_EQ(h.Setting("synth.chorus.active"), 0);
    EXPECT_FLOAT_EQ(fluid_synth_get_gain(FluidHostSynth(h.host)), 0.5f);
    EXPECT_FLOAT_EQ(SynthDeviceGain(0xFFFF, 16383), 0.5f);

    o.reverb = true;
    o.polyphony = 128;
    PlatSetSynthOptions(o);
    FluidHostApplyOptions();
    EXPECT_EQ(fluid_synth_get_polyphony(FluidHostSynth(h.host)), 128);
  }
  // Out of range: kept within what FluidSynth takes.
  o.polyphony = 0;
  o.gain = -1.0f;
  PlatSetSynthOptions(o);
  EXPECT_EQ(PlatSynthOptions().polyphony, 1);
  EXPECT_FLOAT_EQ(PlatSynthOptions().gain, 0.2f);
}

}  // namespace
