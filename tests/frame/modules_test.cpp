// Start-up, the module table and shut-down on the headless binding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

namespace {

// Checks how the engine starts modules chosen by a bit mask, stops them again, and creates its
// window before starting them. Fake modules stand in for the player's and log each start and stop
// in one shared list, so a test checks order by comparing that list. The fixture clears the list,
// registers the fakes afresh and afterwards puts the player's modules back.
std::vector<std::string> calls;
// Index of the fake whose init reports failure; -1 matches none.
int fail_index = -1;

// The module table takes plain functions, so the template makes one for each index. The call is
// logged before the result is decided, so a failing init shows in the list too. Nonzero means
// success.
template <int I>
int FakeInit() {
  calls.push_back("init" + std::to_string(I));
  return I != fail_index;
}
template <int I>
void FakeTerm() {
  calls.push_back("term" + std::to_string(I));
}

const MenuItemDesc menu[] = {{MENU_POPUP, 0, "&File"}, {MENU_ITEM, 3, "&Gouraud"},
                             {MENU_ITEM, 2, "E&xit"}, {MENU_END, 0, nullptr}};

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    PlatRegisterMenu("AppMenu", menu, 4);
    SetMessageCaption("Orvion", MessageDefaultBox);
    calls.clear();
    fail_index = -1;
    ResetEngineState(256, 128, 16, 0);
    EngineClearModules();
    for (const ModuleEntry& m : fakes) EngineRegisterModule(&m);
  }
  void TearDown() override { PlayerRegisterModules(); }

  // Index 1 is required but has no functions, so start-up must pass over it without failing. Index
  // 2 has functions, but its bit is missing from the mask 59 used below. Static storage keeps the
  // registered addresses valid after a test ends.
  static constexpr ModuleEntry fakes[] = {
      {.name = "fake0", .index = 0, .required = 1, .init = FakeInit<0>, .terminate = FakeTerm<0>},
      {.name = "reserved", .index = 1, .required = 1},
      {.name = "fake2", .index = 2, .init = FakeInit<2>, .terminate = FakeTerm<2>},
      {.name = "fake3", .index = 3, .init = FakeInit<3>, .terminate = FakeTerm<3>},
      {.name = "fake4", .index = 4, .init = FakeInit<4>, .terminate = FakeTerm<4>},
      {.name = "fake5", .index = 5, .init = FakeInit<5>, .terminate = FakeTerm<5>},
  };
};

TEST_F(Modules, StartInIndexOrderStopInReverse) {
  EXPECT_EQ(InitModules(nullptr, nullptr, 59), 1);
  // 59 is 1 + 2 + 8 + 16 + 32, bits 0, 1, 3, 4 and 5. Module 1 has nothing to call and bit 2 is
  // clear, which leaves 0, 3, 4 and 5.
  EXPECT_EQ(calls, (std::vector<std::string>{"init0", "init3", "init4", "init5"}));
  calls.clear();
  TerminateModules();
  EXPECT_EQ(calls, (std::vector<std::string>{"term5", "term4", "term3", "term0"}));
  EXPECT_EQ(engine.run_state & (RUN_DISPLAY_PENDING | RUN_SCENE_PENDING),
            (uint32_t)(RUN_DISPLAY_PENDING | RUN_SCENE_PENDING));
}

TEST_F(Modules, MaskZeroStartsNothing) {
  EXPECT_EQ(InitModules(nullptr, nullptr, 0), 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(Modules, OptionalFailureGoesOnRequiredFailureStops) {
  fail_index = 4;
  EXPECT_EQ(InitModules(nullptr, nullptr, 59), 1);
  EXPECT_EQ(calls.back(), "init5");
  calls.clear();
  fail_index = 0;
  EXPECT_EQ(InitModules(nullptr, nullptr, 59), 0);
  // Module 0 is required, so its failure ends the start before 3, 4 and 5 are tried, and no
  // terminate function is called.
  EXPECT_EQ(calls, (std::vector<std::string>{"init0"}));
}

TEST_F(Modules, TerminateUsesTheCurrentMask) {
  InitModules(nullptr, nullptr, 59);
  // Module 4 was started, but with its bit cleared here it is not stopped: shut-down goes by the
  // mask as it stands, not by what was started.
  engine.module_mask &= ~(1u << MOD_MIDI);
  calls.clear();
  TerminateModules();
  EXPECT_EQ(calls, (std::vector<std::string>{"term5", "term3", "term0"}));
}

TEST_F(Modules, CreateWindowInStepOrder) {
  // The engine keeps the addresses of these settings and reads them at each window creation, so
  // they are static, and changing driver later takes effect without binding again.
  static int driver = DRIVER_STREAM, choice = 0, wx = CW_USEDEFAULT, wy = CW_USEDEFAULT;
  EngineBindPlayerSettings(&driver, &choice, &wx, &wy);
  HWND w = EngineCreateWindow(nullptr, "-s", 0xA0002, 256, 128, 16, "VekMidi",
                              "Orvion v1.00 Quillon", 59);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(engine.options & OPT_MIDI_TIMER, 0u);  // -s cleared it, the stream driver keeps it off
  auto lines = HlRecordLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RegisterClass VekMidi");
  // rfind from position 0 tests for a prefix, since the recorded line may go on after the title.
  EXPECT_EQ(lines[1].rfind("CreateWindow VekMidi Orvion v1.00 Quillon", 0), 0u);
  EXPECT_EQ(lines[2], "ShowWindow 1");
  RECT r;
  window_driver->GetClientRect(w, &r);
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.bottom, 128);
  EXPECT_EQ(calls.front(), "init0");
  // The timer driver sets the MIDI timer bit whatever the switches said.
  driver = DRIVER_TIMER;
  // The reset also clears the earlier record and setup, so the menu is registered again before the
  // second window.
  HlReset();
  PlatRegisterMenu("AppMenu", menu, 4);
  ASSERT_NE(EngineCreateWindow(nullptr, "-s", 0xA0002, 256, 128, 16, "VekMidi", "t", 59), nullptr);
  EXPECT_NE(engine.options & OPT_MIDI_TIMER, 0u);
  // Unbinds the local settings so that later tests do not read them through the engine.
  EngineBindPlayerSettings(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Modules, RegisterClassFailureIsReported) {
  HlFail("RegisterClass", 0);
  EXPECT_EQ(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 0), nullptr);
  auto boxes = HlBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The two zeros are the last result in decimal and in hexadecimal.
  EXPECT_EQ(boxes[0].text, "DirectX Failed(RegisterClass) 0(0)\r\n");
}

TEST_F(Modules, CreateWindowFailureIsSilent) {
  HlFail("CreateWindow", 0);
  EXPECT_EQ(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 59), nullptr);
  EXPECT_TRUE(HlBoxes().empty());
  // The mask asks for five modules, but none starts, because the window has to exist first.
  EXPECT_TRUE(calls.empty());
}

TEST_F(Modules, FailingDisplayEndsStartUp) {
  fail_index = 0;
  // The window itself could be created here; the failed required module 0 alone turns the result
  // into null.
  EXPECT_EQ(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 59), nullptr);
}

TEST_F(Modules, ResetStateAndBackRect) {
  ResetEngineState(320, 240, 8, 0x42);
  EXPECT_EQ(engine.back_rect.right, 320);
  EXPECT_EQ(engine.back_rect.bottom, 240);
  // The last argument replaces the whole option word, with no bits carried over from before.
  EXPECT_EQ(engine.options, 0x42u);
  EXPECT_EQ(engine.bits_per_pixel, 8);
  EXPECT_EQ(engine.run_state, (uint32_t)(RUN_DISPLAY_PENDING | RUN_SCENE_PENDING));
  EXPECT_EQ(last_result.load(), 0);
}

TEST_F(Modules, FullScreenWindowStyle) {
  // The style follows from the option word, so the state is reset with the wanted bit before each
  // query.
  ResetEngineState(256, 128, 16, OPT_FULLSCREEN);
  EXPECT_EQ(EngineWindowStyle(), (DWORD)(WS_POPUP | WS_VISIBLE));
  ResetEngineState(256, 128, 16, 0);
  EXPECT_EQ(EngineWindowStyle(), (DWORD)WS_OVERLAPPEDWINDOW);
}

}  // namespace
