// A headless MIDI module for the timer-driver and device tests: recording devices, the virtual
// clock, the timer driver selected, messages captured, and songs loaded from built SMF images.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/timer_driver.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/platform.h"
#include "midi/support/smf_builder.h"
#include "midi/support/reports.h"

namespace midifix {

// The engine's start-up state as far as the MIDI module sees it: the timer driver, the mapper.
inline void ResetMidi(uint32_t options = OPT_MIDI_TIMER) {
  MidiResetState();
  engine.options = options;
  midi.midi_device_id = -1;
}

inline std::vector<std::string>& Shown() {
  static std::vector<std::string> shown;
  return shown;
}
inline void Capture(const char* text) { Shown().push_back(text); }

class MidiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    HlMidiSetDevices({{"Headless Synth", MIDICAPS_VOLUME, MOD_SWSYNTH},
                      {"Headless Port", 0, MOD_MIDIPORT}});
    ResetMidi();
    SetMessageCaption("test", Capture);
    Shown().clear();
  }
  void TearDown() override {
    MidiTerm();
    MidiFreeSongs(0);
    testmsg::RestoreReports();
  }

  // Loads an image as the next song; returns its number, or -1.
  int Load(const smf::Bytes& image) {
    const int number = songs.song_count;
    return MidiLoadImage(image.data(), (uint32_t)image.size()) ? number : -1;
  }
  int Load(int16_t division, const std::vector<smf::Track>& tracks) {
    return Load(smf::File(1, division, tracks));
  }

  // Opens the module and forgets what opening recorded.
  void Init() {
    ASSERT_EQ(MidiInit(), 1);
    HlClearRecord();
    HlMidiClearMessages();
  }

  // Messages received as "ms:hex", for readable comparisons.
  static std::vector<std::string> Timed() {
    std::vector<std::string> out;
    for (const HlMidiMessage& m : HlMidiMessages()) {
      std::string hex;
      char b[3];
      for (uint8_t byte : m.bytes) {
        snprintf(b, sizeof b, "%02x", byte);
        hex += b;
      }
      out.push_back(std::to_string(m.time_us / 1000) + ":" + hex);
    }
    return out;
  }
  // Recorded short messages as sent (packed, hex), e.g. "643e90" or "00643e".
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const std::string& line : HlRecordLines())
      if (line.rfind("midiOutShortMsg ", 0) == 0) out.push_back(line.substr(16));
    return out;
  }
};

}  // namespace midifix
