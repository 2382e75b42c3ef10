// Leaving the MCI driver releases the sequencer's synthesizer, and coming back makes it anew and
// plays, on the headless binding through the recording MCI backend (the real synthesizers:
// tests/midi/mci_switch_synth_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/mci_control.h"

using namespace playertest;

namespace {

// Index of the first record line that starts with `prefix`, or -1.
int RecordAt(const std::string& prefix) {
  const std::vector<std::string> lines = HlRecordLines();
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind(prefix, 0) == 0) return (int)i;
  return -1;
}

class MciSwitch : public PlayerTest {};

TEST_F(MciSwitch, LeavingTheMciDriverClosesItsSynthesizerAndComingBackPlaysAgain) {
  ASSERT_NE(Start("-we2 " + Song("a.mid", {.notes = 40})), nullptr);  // 20 s
  EXPECT_EQ(HlMciSynthOpen(), 0) << "made ready before any song opened";
  for (UINT other : {(UINT)CMD_DRIVER_TIMER, (UINT)CMD_DRIVER_STREAM}) {
    SCOPED_TRACE(other);
    if (!IsPlaying()) PlayCurrent();
    Frames(2);
    ASSERT_TRUE(IsPlaying());
    ASSERT_EQ(HlMciOpenDevices(), 1);
    ASSERT_EQ(HlMciSynthOpen(), 1);

    HlClearRecord();
    EXPECT_EQ(PlayerCommand(other), 0);
    EXPECT_EQ(HlMciOpenDevices(), 0);
    EXPECT_EQ(HlMciSynthOpen(), 0);
    // The song's device is closed first, then the synthesizer it played on.
    const int closed = RecordAt("MciClose"), released = RecordAt("MciSynthClose");
    EXPECT_GE(closed, 0);
    EXPECT_GT(released, closed);
    // The song goes on on the other driver, and nothing opens the sequencer's synthesizer again.
    Frames(10);
    EXPECT_TRUE(IsPlaying());
    EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
    EXPECT_EQ(HlMciSynthOpen(), 0);
    EXPECT_EQ(HlCountRecord("MciSynthOpen"), 0);

    // Back on the MCI driver the song starts again on a synthesizer made anew, and plays on.
    EXPECT_EQ(PlayerCommand(CMD_DRIVER_MCI), 0);
    Frames(1);
    EXPECT_TRUE(IsPlaying());
    EXPECT_EQ(HlMciOpenDevices(), 1);
    EXPECT_EQ(HlMciSynthOpen(), 1);
    EXPECT_EQ(HlCountRecord("MciSynthOpen"), 1);
    EXPECT_GT(RecordAt("MciPlay"), RecordAt("MciSynthOpen"));
    const DWORD before = MediaPositionMs(MEDIA_SLOT_SEQUENCER);
    Frames(20, 50);
    EXPECT_TRUE(IsPlaying());
    EXPECT_GE(MediaPositionMs(MEDIA_SLOT_SEQUENCER), before + 900);
  }
}

// A switch to the MCI driver while it plays starts the song again on the synthesizer it has.
TEST_F(MciSwitch, SwitchingToTheMciDriverInUseKeepsItsSynthesizer) {
  ASSERT_NE(Start("-we2 " + Song("a.mid", {.notes = 20})), nullptr);
  PlayCurrent();
  Frames(2);
  ASSERT_EQ(HlMciSynthOpen(), 1);
  HlClearRecord();
  SelectDriver(DRIVER_MCI);
  Frames(1);
  EXPECT_TRUE(IsPlaying());
  EXPECT_EQ(HlMciSynthOpen(), 1);
  EXPECT_EQ(HlCountRecord("MciSynthClose"), 0);
  EXPECT_EQ(HlCountRecord("MciSynthOpen"), 0);
  EXPECT_EQ(HlCountRecord("MciPlay"), 1);
}

}  // namespace
