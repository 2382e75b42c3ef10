// The input module on the headless devices: the bit word from keys and joysticks, lost input
// after the window comes back, polling, and every tagged failure of the start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/input/input.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/input_control.h"
#include "engine/platform/platform.h"
#include "midi/support/reports.h"

namespace {

std::vector<std::string> shown;
void Collect(const char* text) { shown.push_back(text); }

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    shown.clear();
    SetMessageCaption("Orvion", Collect);
  }
  void TearDown() override {
    InputTerm();
    testmsg::RestoreReports();
  }

  static uint32_t PollBits(uint32_t selector = INPUT_SELECT_KEYBOARD) {
    InputPoll(1, 1);
    return InputBits(selector);
  }
};

TEST_F(InputTest, EveryKeyOfTheTableSetsItsBit) {
  struct Case {
    BYTE key;
    uint32_t bit;
  } cases[] = {
      {DIK_UP, 0x1},       {DIK_NUMPAD8, 0x1},   {DIK_DOWN, 0x2},   {DIK_NUMPAD2, 0x2},
      {DIK_LEFT, 0x4},     {DIK_NUMPAD4, 0x4},   {DIK_RIGHT, 0x8},  {DIK_NUMPAD6, 0x8},
      {DIK_Z, 0x10},       {DIK_X, 0x20},        {DIK_C, 0x40},     {DIK_A, 0x80},
      {DIK_S, 0x100},      {DIK_D, 0x200},       {DIK_Q, 0x400},    {DIK_E, 0x800},
      {DIK_ESCAPE, 0x1000}, {DIK_RETURN, 0x1000}, {DIK_NUMPADENTER, 0x1000},
      {DIK_SPACE, 0},      {DIK_W, 0},           {DIK_NUMPAD5, 0},
  };
  ASSERT_EQ(InputInit(), 1);
  for (const Case& c : cases) {
    HlInputKey(c.key, 1);
    EXPECT_EQ(PollBits(), c.bit) << "key " << (int)c.key;
    HlInputKey(c.key, 0);
  }
  EXPECT_EQ(PollBits(), 0u);
  EXPECT_TRUE(shown.empty());
}

TEST_F(InputTest, KeyboardAloneWithoutJoystick) {
  ASSERT_EQ(InputInit(), 1);
  EXPECT_EQ(input.joystick_count, 0);
  HlInputKey(DIK_UP, 1);
  HlInputKey(DIK_NUMPAD2, 1);  // both directions at once
  HlInputKey(DIK_X, 1);
  EXPECT_EQ(PollBits(), 0x23u);
  EXPECT_EQ(InputBits(0), 0u);  // no joystick 0, no keyboard
  // Without a poll the word stays that of the last poll.
  HlInputKey(DIK_X, 0);
  EXPECT_EQ(InputBits(INPUT_SELECT_KEYBOARD), 0x23u);
  EXPECT_EQ(PollBits(), 0x3u);
}

TEST_F(InputTest, JoystickDirectionsButtonsAndDeadZone) {
  HlInputAddJoystick({"Pad", 0, 12});
  ASSERT_EQ(InputInit(), 1);
  ASSERT_EQ(input.joystick_count, 1);
  struct Case {
    int x, y;
    uint32_t buttons;
    uint32_t bits;
  } cases[] = {
      {-32768, 0, 0x1, 0x14},     // full left with button 1
      {-8000, 0, 0x1, 0x10},      // slightly left, inside the dead zone
      {8000, -8000, 0, 0x0},      // inside on both axes
      {-11000, 0, 0, 0x4},        // just beyond the dead zone
      {32767, 32767, 0, 0xA},     // right and down
      {0, -32768, 0x100, 0x1001}, // up with button 9
      {0, 0, 0x200, 0x0},         // button 10 has no bit
      {0, 0, 0x1FF, 0x1FF0},      // buttons 1 to 9
  };
  for (const Case& c : cases) {
    HlInputSetJoystick(0, c.x, c.y, c.buttons);
    EXPECT_EQ(PollBits(0), c.bits) << c.x << "," << c.y << " buttons " << c.buttons;
  }
  HlInputSetJoystick(0, -32768, 32767, 0);
  InputPoll(0, 1);
  EXPECT_EQ(input.joystick_table[0].state.lX, -256);
  EXPECT_EQ(input.joystick_table[0].state.lY, 255);
}

TEST_F(InputTest, AxisScalingMatchesTheRangeAndDeadZone) {
  struct Case {
    int raw;
    LONG value;
  } cases[] = {
      {0, 0},         {9830, 0},       {-9830, 0},      {-32768, -256}, {32767, 255},
      {-16384, -73},  {16384, 73},     {-40000, -256},  {-9900, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InputScaleAxis(c.raw, -256, 255, 3000, 10000), c.value) << c.raw;
  // Without a dead zone, the default range 0..65535 centres at its middle.
  EXPECT_EQ(InputScaleAxis(0, 0, 65535, 0, 10000), 32768);
  EXPECT_EQ(InputScaleAxis(-32768, 0, 65535, 0, 10000), 0);
  EXPECT_EQ(InputScaleAxis(32767, 0, 65535, 0, 10000), 65535);
}

TEST_F(InputTest, SelectorChoosesTheJoystickAndAddsTheKeyboard) {
  for (int i = 0; i < 6; i++) HlInputAddJoystick({"Pad " + std::to_string(i), 0, 10});
  ASSERT_EQ(InputInit(), 1);
  ASSERT_EQ(input.joystick_count, 6);
  HlInputSetJoystick(0, 0, -32768, 0);  // joystick 0 up
  HlInputSetJoystick(5, 32767, 0, 0x2); // joystick 5 right with button 2
  HlInputKey(DIK_Z, 1);
  InputPoll(1, 16);
  EXPECT_EQ(InputBits(0x45), 0x8u | 0x20u | 0x10u);
  EXPECT_EQ(InputBits(0x05), 0x28u);
  EXPECT_EQ(InputBits(0x40), 0x1u | 0x10u);
  EXPECT_EQ(InputBits(0x46), 0x10u);  // no joystick 6: the keyboard alone
  EXPECT_EQ(InputBits(0x80 | 0x05), 0x28u);  // other selector bits are ignored
}

TEST_F(InputTest, JoystickLimitOfThePoll) {
  HlInputAddJoystick({"A", 1, 4});
  HlInputAddJoystick({"B", 1, 4});
  ASSERT_EQ(InputInit(), 1);
  HlInputSetJoystick(0, -32768, 0, 0);
  HlInputSetJoystick(1, -32768, 0, 0);
  InputPoll(1, 1);
  EXPECT_EQ(HlInputJoystickPolls(0), 1);
  EXPECT_EQ(HlInputJoystickPolls(1), 0);
  EXPECT_EQ(InputBits(0), 0x4u);
  EXPECT_EQ(InputBits(1), 0u);  // not read yet
  InputPoll(0, 2);
  EXPECT_EQ(InputBits(1), 0x4u);
}

TEST_F(InputTest, PolledJoystickShowsItsStateOnlyAfterPoll) {
  HlInputAddJoystick({"Polled", 1, 4});
  ASSERT_EQ(InputInit(), 1);
  ASSERT_NE(input.joystick_table[0].polling_device, nullptr);
  HlInputSetJoystick(0, 0, 0, 0x1);
  EXPECT_EQ(PollBits(0), 0x10u);
  EXPECT_EQ(HlInputJoystickPolls(0), 1);
  // A joystick without the polled flag has no polling interface.
  InputTerm();
  HlInputAddJoystick({"Plain", 0, 4});
  ASSERT_EQ(InputInit(), 1);
  EXPECT_EQ(input.joystick_table[1].polling_device, nullptr);
}

TEST_F(InputTest, InputLostOnceAfterTheWindowComesBack) {
  HlInputAddJoystick({"Pad", 0, 4});
  ASSERT_EQ(InputInit(), 1);
  HlInputKey(DIK_Z, 1);
  HlInputSetJoystick(0, 0, 0, 0x2);
  EXPECT_EQ(PollBits(0x40), 0x30u);
  // Deactivation: the window loses the focus and the window procedure unacquires.
  HlInputFocus(0);
  InputAcquire(0);
  EXPECT_EQ(PollBits(0x40), 0u);
  // Activation: acquired again; the key is pressed again, the button held all along.
  HlInputFocus(1);
  InputAcquire(1);
  HlInputKey(DIK_Z, 1);
  HlClearRecord();
  EXPECT_EQ(PollBits(0x40), 0u);  // the first read meets the lost input
  EXPECT_EQ(HlCountRecord("DiAcquire keyboard"), 1);
  EXPECT_EQ(HlCountRecord("DiAcquire joystick0"), 1);
  EXPECT_EQ(PollBits(0x40), 0x30u);
  EXPECT_EQ(PollBits(0x40), 0x30u);
  EXPECT_EQ(HlCountRecord("DiAcquire"), 2);  // no more acquiring
  EXPECT_TRUE(shown.empty());
}

TEST_F(InputTest, WindowProcedureAcquiresOnActivation) {
  ASSERT_EQ(InputInit(), 1);
  engine.run_state = 0;
  HlClearRecord();
  EngineWindowProc(nullptr, WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(HlCountRecord("DiUnacquire keyboard"), 1);
  EngineWindowProc(nullptr, WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(HlCountRecord("DiAcquire keyboard"), 1);
}

TEST_F(InputTest, FocusLostReleasesHeldKeys) {
  ASSERT_EQ(InputInit(), 1);
  HlInputKey(DIK_A, 1);
  EXPECT_EQ(PollBits(), 0x80u);
  HlInputFocus(0);
  HlInputFocus(1);
  EXPECT_EQ(PollBits(), 0u);  // lost
  EXPECT_EQ(PollBits(), 0u);  // the key went up with the focus
}

TEST_F(InputTest, UnreadableDeviceReadsReleasedForOneFrame) {
  HlInputAddJoystick({"Pad", 0, 4});
  ASSERT_EQ(InputInit(), 1);
  HlInputKey(DIK_Q, 1);
  HlInputSetJoystick(0, 0, 0, 0x1);
  HlFail("DiGetDeviceState", (int64_t)DIERR_GENERIC, 2);
  HlClearRecord();
  EXPECT_EQ(PollBits(0x40), 0u);
  EXPECT_EQ(HlCountRecord("DiAcquire"), 0);  // only lost input is acquired again
  EXPECT_EQ(PollBits(0x40), 0x410u);
  // An unplugged joystick reads as released; the keyboard goes on.
  HlInputSetJoystickAttached(0, 0);
  EXPECT_EQ(PollBits(0x40), 0x400u);
  EXPECT_EQ(PollBits(0x40), 0x400u);
  HlInputSetJoystickAttached(0, 1);
  EXPECT_EQ(PollBits(0x40), 0x410u);
}

TEST_F(InputTest, StartUpFailuresReportTheirTagAndReleaseEverything) {
  struct Case {
    const char* call;
    const char* tag;
  } cases[] = {
      {"DirectInputCreate", "DiC"},
      {"DiEnumDevices", "iJE"},
      {"DiCreateDevice.keyboard", "DiCd"},
      {"DiSetDataFormat.keyboard", "DiDf"},
      {"DiSetCooperativeLevel.keyboard", "DiSc"},
  };
  for (const Case& c : cases) {
    HlReset();
    HlInputAddJoystick({"Pad", 1, 4});
    shown.clear();
    HlFail(c.call, (int64_t)DIERR_GENERIC, 1);
    EXPECT_EQ(InputInit(), 0) << c.call;
    ASSERT_EQ(shown.size(), 1u) << c.call;
    EXPECT_EQ(shown[0], std::string("DirectX Failed(") + c.tag + ") -2147467259(80004005)\r\n");
    EXPECT_EQ(HlInputOpenDevices(), 0) << c.call;
    EXPECT_EQ(input.direct_input, nullptr);
    EXPECT_EQ(input.keyboard_device, nullptr);
    EXPECT_EQ(input.joystick_count, 0);
    HlInputKey(DIK_Z, 1);
    InputPoll(1, 1);
    EXPECT_EQ(InputBits(0x40), 0u) << c.call;
  }
}

TEST_F(InputTest, JoystickFailuresSkipOnlyThatJoystick) {
  struct Case {
    const char* call;
    const char* tag;
    int count;     // joysticks open afterwards
    int messages;  // reports
  } cases[] = {
      {"DiCreateDevice.joystick0", "DiJEnmC", 1, 1},
      {"DiSetDataFormat.joystick0", "DiJf", 1, 1},
      {"DiSetCooperativeLevel.joystick0", "DiJS", 1, 1},
      {"DiGetCapabilities.joystick0", "DiGc", 1, 1},
      {"DiQueryInterface.joystick0", "DiQi", 1, 1},
      {"DiSetRange.joystick0", "DiSp", 2, 2},      // X and Y; the joystick stays open
      {"DiSetDeadZone.joystick0", "DiSp1", 2, 2},
  };
  for (const Case& c : cases) {
    HlReset();
    HlInputAddJoystick({"Polled", 1, 4});
    HlInputAddJoystick({"Other", 0, 4});
    shown.clear();
    HlFail(c.call, (int64_t)DIERR_GENERIC);
    ASSERT_EQ(InputInit(), 1) << c.call;
    EXPECT_EQ(input.joystick_count, c.count) << c.call;
    ASSERT_EQ((int)shown.size(), c.messages) << c.call;
    for (const std::string& s : shown)
      EXPECT_EQ(s, std::string("DirectX Failed(") + c.tag + ") -2147467259(80004005)\r\n");
    // The joystick left in the table reads normally.
    HlInputSetJoystick(0, 0, 0, 0x1);
    HlInputSetJoystick(1, 0, 0, 0x2);
    InputPoll(0, 2);
    EXPECT_EQ(InputBits(input.joystick_count - 1), 0x20u) << c.call;
    InputTerm();
    EXPECT_EQ(HlInputOpenDevices(), 0) << c.call;
  }
}

TEST_F(InputTest, AtMostSixteenJoysticks) {
  for (int i = 0; i < 20; i++) HlInputAddJoystick({"Pad", 1, 4});
  ASSERT_EQ(InputInit(), 1);
  EXPECT_EQ(input.joystick_count, INPUT_MAX_JOYSTICKS);
  HlInputSetJoystick(15, 0, 0, 0x1);
  InputPoll(0, 16);
  EXPECT_EQ(InputBits(15), 0x10u);
  EXPECT_EQ(InputBits(16), 0u);
  InputTerm();
  EXPECT_EQ(HlInputOpenDevices(), 0);
}

TEST_F(InputTest, TerminateReleasesEverythingAndMayRunTwice) {
  HlInputAddJoystick({"Polled", 1, 4});
  HlInputAddJoystick({"Plain", 0, 4});
  ASSERT_EQ(InputInit(), 1);
  EXPECT_EQ(HlInputOpenDevices(), 4);  // object, keyboard, two joysticks
  HlInputKey(DIK_Z, 1);
  InputPoll(1, 2);
  HlClearRecord();
  InputTerm();
  EXPECT_EQ(HlInputOpenDevices(), 0);
  EXPECT_EQ(HlCountRecord("DiUnacquire"), 3);
  EXPECT_EQ(HlCountRecord("DiReleaseDevice joystick0"), 2);  // polling interface and device
  InputTerm();
  EXPECT_EQ(HlCountRecord("DiRelease"), 5);  // nothing more released the second time
  EXPECT_EQ(InputBits(0x40), 0u);
  InputPoll(1, 2);  // without devices: nothing read, nothing breaks
  EXPECT_EQ(InputBits(0x40), 0u);
}

// The start-up reset forgets the devices and the last poll; releasing them is the terminate's.
TEST_F(InputTest, ResetStateForgetsTheDevicesWithoutReleasingThem) {
  HlInputAddJoystick({"Plain", 0, 4});
  ASSERT_EQ(InputInit(), 1);
  HlInputKey(DIK_Z, 1);
  InputPoll(1, 1);
  ASSERT_EQ(InputBits(0x40), INPUT_BUTTON1);
  HlClearRecord();
  InputResetState();
  EXPECT_EQ(input.direct_input, nullptr);
  EXPECT_EQ(input.keyboard_device, nullptr);
  EXPECT_EQ(input.joystick_count, 0);
  EXPECT_EQ(input.joystick_table[0].device, nullptr);
  EXPECT_EQ(InputBits(0x40), 0u);
  InputTerm();
  EXPECT_EQ(HlCountRecord("DiRelease"), 0);
  EXPECT_EQ(HlCountRecord("DiUnacquire"), 0);
}

}  // namespace
