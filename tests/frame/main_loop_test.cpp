// Frame pacing, the main loop and the window procedure on the virtual clock.
#include <gtest/gtest.h>

#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

namespace {

// Drives the frame pacer, the main loop and the window procedure on the headless platform, where
// tests set the clock and queue the input themselves. The Loop fixture builds a window without any
// modules. A test then posts messages, opens menus or moves the virtual clock, and calls
// PaceFrame, RunMainLoop or EngineWindowProc. Results are read from the global engine state, the
// returned message and the headless record of platform calls. Engine state, hook and command
// counter are globals, so SetUp puts back what the tests depend on.
const MenuItemDesc menu[] = {
    {MENU_POPUP, 0, "&Display"}, {MENU_ITEM, 4, "&Linear"},  {MENU_ITEM, 3, "&Gouraud"},
    {MENU_ITEM, 5, "&Perspective"}, {MENU_ITEM, 6, "&Dither"}, {MENU_ITEM, 7, "Size&Reset"},
    {MENU_ITEM, 2, "E&xit"},     {MENU_END, 0, nullptr}};
// Command 2201 is not in the menu above, so the hook can count it without confusing it with an
// engine command.
const AccelDesc accel[] = {{FVIRTKEY, VK_F5, 2201}, {FVIRTKEY, VK_F3, 3}};

int hook_commands;
// Returning 0 claims the message and ends its handling; 1 leaves it to the engine's window
// procedure.
int HookCountsCommands(HWND, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_COMMAND && LoWord(wparam) == 2201) {
    hook_commands++;
    return 0;
  }
  return 1;
}

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    // The count 8 includes the closing MENU_END entry.
    PlatRegisterMenu("AppMenu", menu, 8);
    PlatRegisterAccel("AppAccel", accel, 2);
    SetMessageCaption("Orvion", MessageDefaultBox);
    EngineClearModules();
    window = EngineCreateWindow(nullptr, "", 0xA0002, 256, 128, 16, "VekMidi", "t", 0);
    ASSERT_NE(window, nullptr);
    // ResetEngineState leaves the two pending bits set in this word. Clearing them lets a test
    // compare the whole word with 0.
    engine.run_state = 0;
    hook_commands = 0;
    SetAppWindowHook(nullptr);
  }
  // SetUp emptied the module table, which outlives the test, so the player's own modules are
  // registered again for whatever runs next.
  void TearDown() override { PlayerRegisterModules(); }
  HWND window = nullptr;
};

TEST_F(Loop, PeriodZeroIsAlwaysDue) {
  // The clock stands still between the calls, so a period of 0 must not wait for time to pass.
  for (int i = 0; i < 3; i++) EXPECT_EQ(PaceFrame(0, 2), 1);
}

TEST_F(Loop, PacesAndSkipsLateFrames) {
  HlSetTimeMs(1000);
  ResetFrameClock();
  EXPECT_EQ(PaceFrame(33, 2), 1);  // due at once after a reset
  EXPECT_EQ(PaceFrame(33, 2), 0);
  HlSetTimeMs(1033);
  EXPECT_EQ(PaceFrame(33, 2), 1);
  HlSetTimeMs(1033 + 33 + 70);  // a render that took more than two periods
  // The second frame left the next one due at 1066. At 1136 that is 70 ms late, more than two
  // periods (66 ms), so the late code passed as second argument comes back and the due time moves
  // to 1132.
  EXPECT_EQ(PaceFrame(33, 2), 2);
  EXPECT_EQ(engine.next_frame_time, 1000u + 33 * 4);
  // 1132 is already past at 1136, so the next frame is due without moving the clock.
  EXPECT_EQ(PaceFrame(33, 2), 1);
}

struct WrapCase {
  uint64_t start_ms;
};
class Wrap : public Loop, public ::testing::WithParamInterface<WrapCase> {};

// Frames fall due at 0, 33, 66 and so on up to 198 ms, and at least six must come through. The
// starts lie just before the 32-bit millisecond counter changes sign or wraps to 0, where
// comparing raw times instead of their difference would stall or flood the pacer.
TEST_P(Wrap, CounterWrapDoesNotStopFrames) {
  HlSetTimeMs(GetParam().start_ms);
  ResetFrameClock();
  int frames = 0;
  for (int ms = 0; ms < 200; ms++) {
    if (PaceFrame(33, 2) == 1) frames++;
    HlAdvanceMs(1);
  }
  EXPECT_GE(frames, 6);
}

INSTANTIATE_TEST_SUITE_P(Counter, Wrap,
                         ::testing::Values(WrapCase{0x7FFFFFFFull - 50}, WrapCase{0xFFFFFFFFull - 50},
                                           WrapCase{0xFFFFFFFFull}));

TEST_F(Loop, NegativePeriodRendersLateFrames) {
  ResetFrameClock();
  EXPECT_EQ(PaceFrame(33, 1), 1);
  HlAdvanceMs(100);
  EXPECT_EQ(PaceFrame(33, 1), 1);  // late code 1: drawn
  MSG msg{};
  HlAdvanceMs(200);
  // 200 ms is far beyond two periods, yet the negative period makes the loop return the late frame
  // as one to draw.
  EXPECT_EQ(RunMainLoop(&msg, -33, nullptr), 1);
}

TEST_F(Loop, WaitsForTheFrameInsteadOfPolling) {
  ResetFrameClock();
  MSG msg{};
  // Takes the frame that is due at once after the reset, so the next call has a full period of 33
  // ms to wait.
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  uint64_t before = HlNowUs();
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_EQ(HlNowUs() - before, 33000u);  // slept exactly until the next frame
}

TEST_F(Loop, MinimisedFramesAreNotReturnedButLateOnesAre) {
  MSG msg{};
  HlPost(WM_SIZE, SIZE_MINIMIZED, 0);
  ResetFrameClock();
  // The loop would wait forever for a due frame; a late frame returns without rendering.
  HlSetWaitAdvancesClock(0);
  // 100 ms is more than two periods of 33, which makes the frame late rather than merely due. The
  // subtraction may wrap below 0, which pacing by time differences allows for.
  engine.next_frame_time = TimeGetTime() - 100;
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_NE(engine.run_state & RUN_MINIMIZED, 0u);
  HlPost(WM_SIZE, SIZE_RESTORED, 0);
  HlSetWaitAdvancesClock(1);
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 1);
  EXPECT_EQ(engine.run_state, 0u);
}

TEST_F(Loop, QuitMessageEndsTheLoop) {
  MSG msg{};
  HlPost(WM_QUIT, 0, 0);
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 0);
  EXPECT_NE(engine.run_state & RUN_QUIT, 0u);
  EXPECT_EQ(HlCountRecord("PostQuitMessage 0"), 1);
}

TEST_F(Loop, ExitCommandAndDestroy) {
  MSG msg{};
  // Command 2 is the Exit item. Had the loop left the command in msg, wParam would be 2 instead of
  // the exit code 0.
  HlPost(WM_COMMAND, 2, 0);
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 0);
  EXPECT_EQ(msg.wParam, 0u);  // the exit code, not the command id
  window_driver->DestroyWindow(window);
  // WM_DESTROY posted WM_QUIT; its wParam is the exit code.
  ASSERT_TRUE(window_driver->PeekMessage(&msg));
  EXPECT_EQ(msg.message, (UINT)WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(Loop, AcceleratorsBecomeCommandsForTheHook) {
  SetAppWindowHook(HookCountsCommands);
  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  MSG msg{};
  HlPost(WM_KEYDOWN, VK_F5, 0);
  // Q has no entry in the accelerator table, so it must not add to the count.
  HlPost(WM_KEYDOWN, 'Q', 0);
  RunMainLoop(&msg, 33, table);
  EXPECT_EQ(hook_commands, 1);
}

TEST_F(Loop, AcceleratorsAreIgnoredWhileAMenuIsOpen) {
  SetAppWindowHook(HookCountsCommands);
  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  MSG msg{};
  HlOpenMenu();
  HlPost(WM_KEYDOWN, VK_F5, 0);
  RunMainLoop(&msg, 33, table);
  EXPECT_EQ(hook_commands, 0);
  HlCloseMenu();
  // The same key after closing the menu is the counter-check: the table works, and it was the open
  // menu that held the first key back.
  HlPost(WM_KEYDOWN, VK_F5, 0);
  RunMainLoop(&msg, 33, table);
  EXPECT_EQ(hook_commands, 1);
}

TEST_F(Loop, OpeningAMenuSetsTheRenderMarksFromTheOptions) {
  // Two bits are set and two cleared, so the test sees marks both put on and left off.
  engine.options = (engine.options | OPT_GOURAUD | OPT_DITHER) & ~(OPT_LINEAR | OPT_PERSPECTIVE);
  MSG msg{};
  HlOpenMenu();
  RunMainLoop(&msg, 33, nullptr);
  EXPECT_EQ(HlMenuChecked(3), 1);
  EXPECT_EQ(HlMenuChecked(4), 0);
  EXPECT_EQ(HlMenuChecked(5), 0);
  EXPECT_EQ(HlMenuChecked(6), 1);
}

TEST_F(Loop, MenuInFullScreenShowsTheMenuBarAndClosingResetsTheFrameClock) {
  engine.options |= OPT_FULLSCREEN;
  // Drops the calls made while the window was created, so the counts below cover the opening of
  // the menu alone.
  HlClearRecord();
  MSG msg{};
  HlOpenMenu();
  RunMainLoop(&msg, 33, nullptr);
  EXPECT_EQ(HlCountRecord("DrawMenuBar"), 1);
  EXPECT_EQ(HlCountRecord("RedrawWindow 400"), 1);  // RDW_FRAME
  HlAdvanceMs(500);
  HlChooseMenuItem(4);
  RunMainLoop(&msg, 33, nullptr);
  // A base time of 500 shows the clock was reset when the menu closed, after the advance, and not
  // when it opened.
  EXPECT_EQ(engine.fps_base_time, 500u);
  EXPECT_NE(engine.options & OPT_LINEAR, 0u);  // the chosen command after the menu closed
}

TEST_F(Loop, ExitChosenFromTheMenuEndsTheLoopButAGreyedItemSendsNothing) {
  HMENU menu = window_driver->GetMenu(window);
  window_driver->EnableMenuItem(menu, 2, MF_GRAYED);
  HlOpenMenu();
  // The item is greyed by its command id, and the choice is refused. Once enabled, the same choice
  // leads to the quit below.
  EXPECT_FALSE(HlChooseMenuItem(2));
  window_driver->EnableMenuItem(menu, 2, MF_ENABLED);
  HlOpenMenu();
  EXPECT_TRUE(HlChooseMenuItem(2));
  MSG msg{};
  EXPECT_EQ(RunMainLoop(&msg, 33, nullptr), 0);
  EXPECT_NE(engine.run_state & RUN_QUIT, 0u);
}

TEST_F(Loop, EngineCommandsToggleOneBitAndTheirMark) {
  struct {
    UINT id;
    uint32_t bit;
  } cases[] = {{3, OPT_GOURAUD}, {4, OPT_LINEAR}, {5, OPT_PERSPECTIVE}, {6, OPT_DITHER}};
  for (auto c : cases) {
    uint32_t before = engine.options;
    EngineWindowProc(window, WM_COMMAND, c.id, 0);
    EXPECT_EQ(engine.options ^ before, c.bit);
    // Expecting a mark after the first command relies on all four bits being clear in the start
    // options. The second command then restores both the word and the mark.
    EXPECT_EQ(HlMenuChecked(c.id), 1);
    EngineWindowProc(window, WM_COMMAND, c.id, 0);
    EXPECT_EQ(engine.options, before);
    EXPECT_EQ(HlMenuChecked(c.id), 0);
  }
}

TEST_F(Loop, SizeResetRestoresTheClientSizeWithoutMoving) {
  HlSetClientSize(512, 300);
  // Makes the engine take over the changed size first, so the command has to go back to the size
  // given at creation and not to the current one.
  UpdateClientRect(window);
  HlClearRecord();
  EngineWindowProc(window, WM_COMMAND, 7, 0);
  RECT r;
  window_driver->GetClientRect(window, &r);
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.bottom, 128);
  auto lines = HlRecordLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(" 6"), std::string::npos);  // SWP_NOZORDER | SWP_NOMOVE
  // The WM_SIZE that reports the new size brings the engine's client rectangle along.
  MSG msg{};
  RunMainLoop(&msg, 33, nullptr);
  EXPECT_EQ(engine.client_rect.right - engine.client_rect.left, 256);
  EXPECT_EQ(engine.client_rect.bottom - engine.client_rect.top, 128);
}

TEST_F(Loop, AboutShowsTheEngineVersion) {
  // Command 1 is not in the test menu; the window procedure handles it by id alone.
  EngineWindowProc(window, WM_COMMAND, 1, 0);
  auto boxes = HlBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "VekLib v2.0009\r\n");
}

TEST_F(Loop, ClientRectFollowsMoves) {
  HlSetWindowOrigin(40, 60);
  // The message parameters are 0, so the new position must come from the window itself: 40 + 256 =
  // 296 and 60 + 128 = 188.
  EngineWindowProc(window, WM_MOVE, 0, 0);
  EXPECT_EQ(engine.client_rect.left, 40);
  EXPECT_EQ(engine.client_rect.top, 60);
  EXPECT_EQ(engine.client_rect.right, 296);
  EXPECT_EQ(engine.client_rect.bottom, 188);
}

TEST_F(Loop, HookHandledMessagesStopThere) {
  SetAppWindowHook([](HWND, UINT, WPARAM, LPARAM) -> int { return 0; });
  uint32_t before = engine.options;
  // Command 3 would otherwise toggle OPT_GOURAUD, so an unchanged word proves the hook came first.
  EngineWindowProc(window, WM_COMMAND, 3, 0);
  EXPECT_EQ(engine.options, before);
}

}  // namespace
