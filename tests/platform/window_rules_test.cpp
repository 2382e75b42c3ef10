// The rules of the window service that both bindings share, on the headless binding: the queue
// and dispatch, the default window procedure, accelerators and the menu loop, menu marks, the
// frame rules, drops and unanswered message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "engine/platform/window_common.h"

namespace {

// Checks window driver behaviour through the global window_driver, using Hl helpers to play the
// user and read back state. The fixture selects the headless binding, registers a small menu,
// accelerator table and window class, then creates a window. Messages take one of two paths:
// posted ones wait in the queue until a test drains them, while dispatched or directly sent ones
// reach RecordingProc, which logs them in the shared list seen. A test therefore tells posting
// from sending by where a message turns up. The Hl helpers act on the main window, which is the
// newest one created.
const MenuItemDesc menu[] = {
    {MENU_POPUP, 0, "&File"},      {MENU_ITEM, 2200, "&Play\tF3"}, {MENU_ITEM, 2201, "&Stop\tF5"},
    {MENU_SEPARATOR, 0, nullptr},  {MENU_ITEM, 2, "E&xit"},        {MENU_END, 0, nullptr},
    {MENU_POPUP, 0, "&Driver"},    {MENU_ITEM, 2100, "midi&Stream"}, {MENU_ITEM, 2101, "midi&Out"},
    {MENU_ITEM, 2102, "&mci"},     {MENU_SEPARATOR, 0, nullptr},   {MENU_ITEM, 2109, "MAPPER"},
    {MENU_END, 0, nullptr}};
// The 'A' entry is no virtual key: it stands for WM_CHAR, which the bindings never translate.
const AccelDesc accel[] = {{FVIRTKEY, VK_F5, 2201},
                           {FVIRTKEY, VK_F3, 2200},
                           {0, 'A', 2102},
                           {FVIRTKEY | FCONTROL, 'O', 2210},
                           {FVIRTKEY | FSHIFT | FALT, 'P', 2211}};

// One call of RecordingProc. lparam is not kept, so tests that care about it read the drained MSG
// instead.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
};
// Global because the window procedure is a plain function with no access to the fixture. It
// outlives a test, so SetUp clears it.
std::vector<Seen> seen;

// Logs before forwarding, so messages that the default procedure triggers land after their cause:
// a WM_CLOSE entry is followed by the WM_DESTROY it led to.
LRESULT RecordingProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.push_back({w, message, wparam});
  return window_driver->DefWindowProc(w, message, wparam, lparam);
}

// Client 256 × 128 under a menu, taking drops, as the engine makes its window.
class WindowRules : public ::testing::Test {
 protected:
  // Order matters: the binding has to be selected before window_driver is used, and the menu and
  // class have to be registered before a window names them. A failed ASSERT here makes googletest
  // skip the test body, so tests can rely on a non-null window.
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    seen.clear();
    PlatRegisterMenu("RulesMenu", menu, (int)(sizeof menu / sizeof menu[0]));
    PlatRegisterAccel("RulesAccel", accel, (int)(sizeof accel / sizeof accel[0]));
    WindowClassDesc wc = {0, RecordingProc, nullptr, "RulesMenu", "Rules"};
    ASSERT_TRUE(window_driver->RegisterClass(&wc));
    window = Create(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, "Rules");
    ASSERT_NE(window, nullptr);
  }
  // Asks the driver for the outer size that yields a 256 × 128 client. With the menu flag at 1 the
  // rectangle becomes {-8, -51, 264, 136}, so the window is created 272 wide and 187 high. The
  // place 10, 20 is what the client origin test counts from.
  static HWND Create(DWORD ex_style, const char* class_name) {
    RECT r = {0, 0, 256, 128};
    window_driver->AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, 1, ex_style);
    return window_driver->CreateWindow(ex_style, class_name, "Rules", WS_OVERLAPPEDWINDOW, 10, 20,
                                       r.right - r.left, r.bottom - r.top);
  }
  // Every queued message, oldest first.
  static std::vector<MSG> Drain() {
    // Takes messages off the queue without dispatching them, so RecordingProc does not run and
    // seen stays as it was. PeekMessage returns 0 on an empty queue, which ends the loop; WM_QUIT
    // comes out like an ordinary message.
    std::vector<MSG> all;
    MSG m;
    while (window_driver->PeekMessage(&m)) all.push_back(m);
    return all;
  }
  // Reduces messages to their kinds so that one comparison catches a missing, an extra and a
  // misplaced message alike.
  static std::vector<UINT> Kinds(const std::vector<MSG>& all) {
    std::vector<UINT> kinds;
    for (const MSG& m : all) kinds.push_back(m.message);
    return kinds;
  }
  // Still holds the old handle after a test destroys the window; some tests pass that stale handle
  // on purpose.
  HWND window = nullptr;
};

TEST_F(WindowRules, QueueKeepsOrderAndANullWindowMeansTheMainWindow) {
  MSG m;
  // Creating the window in SetUp has queued nothing, so the counts below start from zero.
  EXPECT_EQ(window_driver->PeekMessage(&m), 0);
  window_driver->PostMessage(window, WM_COMMAND, 1, 0);
  window_driver->PostMessage(nullptr, WM_COMMAND, 2, 0);
  window_driver->PostQuitMessage(3);
  std::vector<MSG> all = Drain();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].wParam, 1u);
  // Posted with a null window; the driver has filled in the main window by the time the message is
  // read.
  EXPECT_EQ(all[1].hwnd, window);
  EXPECT_EQ(all[1].wParam, 2u);
  EXPECT_EQ(all[2].message, (UINT)WM_QUIT);
  EXPECT_EQ(all[2].hwnd, nullptr);  // a quit belongs to no window
  EXPECT_EQ(all[2].wParam, 3u);
  EXPECT_EQ(window_driver->PeekMessage(&m), 0);
}

TEST_F(WindowRules, PostsFromAnotherThreadArriveInOrder) {
  std::thread t([] {
    for (WPARAM i = 0; i < 200; i++) window_driver->PostMessage(nullptr, WM_COMMAND, i, 0);
  });
  // Joining first guarantees that the 200 posts are finished before the queue is read; otherwise
  // Drain could stop early on a momentarily empty queue.
  t.join();
  std::vector<MSG> all = Drain();
  ASSERT_EQ(all.size(), 200u);
  for (WPARAM i = 0; i < 200; i++) EXPECT_EQ(all[i].wParam, i);
}

TEST_F(WindowRules, DispatchReachesTheClassProcedureUntilTheWindowIsDestroyed) {
  // Built by hand and dispatched directly, so the queue plays no part in this test.
  MSG m{window, WM_COMMAND, 5, 0, 0, {0, 0}};
  window_driver->DispatchMessage(&m);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, window);
  EXPECT_EQ(seen[0].wparam, 5u);
  // WM_DESTROY reaches the procedure inside this call, with no drain or dispatch in between. The
  // second call finds the window gone and reports failure.
  EXPECT_TRUE(window_driver->DestroyWindow(window));
  EXPECT_FALSE(window_driver->DestroyWindow(window));
  window_driver->DispatchMessage(&m);
  MSG no_window{nullptr, WM_COMMAND, 6, 0, 0, {0, 0}};
  EXPECT_EQ(window_driver->DispatchMessage(&no_window), 0);
  ASSERT_EQ(seen.size(), 2u);  // WM_DESTROY once, nothing after it
  EXPECT_EQ(seen[1].message, (UINT)WM_DESTROY);
  EXPECT_EQ(HlMainWindow(), nullptr);
}

TEST_F(WindowRules, TheDefaultProcedureDestroysOnCloseAndDoesNothingElse) {
  for (UINT message : {(UINT)WM_PAINT, (UINT)WM_SIZE, (UINT)WM_COMMAND, (UINT)WM_ACTIVATEAPP})
    EXPECT_EQ(window_driver->DefWindowProc(window, message, 1, 2), 0);
  // The default procedure was called directly, so an entry here would mean that it had sent a
  // message back to the window.
  EXPECT_TRUE(seen.empty());
  // Starts the call record afresh, so the DestroyWindow count below covers just the close.
  HlClearRecord();
  window_driver->PostMessage(window, WM_CLOSE, 0, 0);
  // One message is drained but two are seen: WM_DESTROY is sent while WM_CLOSE is being
  // dispatched, not posted for a later round.
  for (const MSG& m : Drain()) window_driver->DispatchMessage(&m);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, (UINT)WM_CLOSE);
  EXPECT_EQ(seen[1].message, (UINT)WM_DESTROY);
  EXPECT_EQ(HlCountRecord("DestroyWindow"), 1);
  EXPECT_EQ(HlMainWindow(), nullptr);
}

TEST_F(WindowRules, EarlierWindowsStayUsableAfterANewOne) {
  // Posted before the second window exists, so the message must keep its target although the main
  // window changes before dispatch.
  window_driver->PostMessage(window, WM_COMMAND, 7, 0);
  HWND second = Create(0, "Rules");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, window);
  EXPECT_EQ(HlMainWindow(), second);
  for (const MSG& m : Drain()) window_driver->DispatchMessage(&m);
  // The single entry also shows that creating a window does not call its procedure.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, window);
  EXPECT_EQ(window_driver->CreateWindow(0, "NoSuchClass", "x", 0, 0, 0, 100, 100), nullptr);
}

TEST_F(WindowRules, AcceleratorsTranslateVirtualKeyDownsWhileNoMenuIsOpen) {
  HACCEL table = window_driver->LoadAccelerators(nullptr, "RulesAccel");
  ASSERT_NE(table, nullptr);
  // Loading the same name again yields the same handle; an unknown name yields null.
  EXPECT_EQ(window_driver->LoadAccelerators(nullptr, "RulesAccel"), table);
  EXPECT_EQ(window_driver->LoadAccelerators(nullptr, "NoSuchTable"), nullptr);
  struct {
    const char* what;
    HACCEL table;
    UINT message;
    WPARAM key;
    bool menu_open;
    UINT command;  // 0: not translated
  } cases[] = {
      {"F5 down", table, WM_KEYDOWN, VK_F5, false, 2201},
      {"F3 down", table, WM_KEYDOWN, VK_F3, false, 2200},
      {"F5 up", table, WM_KEYUP, VK_F5, false, 0},
      {"a key without an entry", table, WM_KEYDOWN, 'Q', false, 0},
      {"an entry that is no virtual key", table, WM_KEYDOWN, 'A', false, 0},
      {"no table", nullptr, WM_KEYDOWN, VK_F5, false, 0},
      {"F5 with the menu open", table, WM_KEYDOWN, VK_F5, true, 0},
      {"F3 with the menu open", table, WM_KEYDOWN, VK_F3, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.menu_open) HlOpenMenu();
    // Opening the menu posts its messages to the queue, but clearing here makes sure that seen
    // holds nothing but what the translation sends.
    seen.clear();
    MSG m{window, c.message, c.key, 0, 0, {0, 0}};
    EXPECT_EQ(window_driver->TranslateAccelerator(window, c.table, &m), c.command ? 1 : 0);
    if (c.command) {
      ASSERT_EQ(seen.size(), 1u);  // sent straight to the procedure, not queued
      EXPECT_EQ(seen[0].message, (UINT)WM_COMMAND);
      EXPECT_EQ(seen[0].wparam, 0x10000u | c.command);  // high word 1: from an accelerator
    } else {
      EXPECT_TRUE(seen.empty());
    }
    // Runs for cases that did not open the menu too, which is harmless because closing a closed
    // menu does nothing.
    HlCloseMenu();
  }
  // Closed again, the keys are accelerators again; a destroyed window gets none.
  MSG f5{window, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window, table, &f5), 1);
  window_driver->DestroyWindow(window);
  EXPECT_EQ(window_driver->TranslateAccelerator(window, table, &f5), 0);
  EXPECT_EQ(window_driver->TranslateAccelerator(nullptr, table, &f5), 0);
}

// With modifiers in the entry the match is exact: Ctrl+Shift+O fails against the Ctrl+O entry
// because Shift is extra, and Alt+O fails because Ctrl is absent.
TEST_F(WindowRules, AcceleratorsWithModifiersNeedExactlyThoseHeld) {
  HACCEL table = window_driver->LoadAccelerators(nullptr, "RulesAccel");
  ASSERT_NE(table, nullptr);
  const uint32_t ctrl = WIN_KEY_CONTROL, shift = WIN_KEY_SHIFT, alt = WIN_KEY_ALT;
  struct {
    const char* what;
    WPARAM key;
    uint32_t held;
    UINT command;  // 0: not translated
  } cases[] = {
      {"Ctrl+O", 'O', ctrl, 2210},
      {"O alone", 'O', 0, 0},
      {"Ctrl+Shift+O", 'O', ctrl | shift, 0},
      {"Alt+O", 'O', alt, 0},
      {"Shift+Alt+P", 'P', shift | alt, 2211},
      {"Shift+P", 'P', shift, 0},
      {"Ctrl+Shift+Alt+P", 'P', ctrl | shift | alt, 0},
      // An entry without modifiers answers whatever is held.
      {"Ctrl+F5", VK_F5, ctrl, 2201},
      {"Shift+Alt+F3", VK_F3, shift | alt, 2200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    // The modifiers held at the key press travel in lParam as WIN_KEY_ bits; translation reads
    // them from the message.
    MSG m{window, WM_KEYDOWN, c.key, (LPARAM)c.held, 0, {0, 0}};
    EXPECT_EQ(window_driver->TranslateAccelerator(window, table, &m), c.command ? 1 : 0);
    if (c.command) {
      ASSERT_EQ(seen.size(), 1u);
      // For Ctrl+O this is 0x10000 | 2210: the command in the low word, the accelerator mark in
      // the high word.
      EXPECT_EQ(seen[0].wparam, 0x10000u | c.command);
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

// A second open while the loop runs adds just another WM_INITMENUPOPUP, and a second close posts
// nothing, so enter and exit stay paired.
TEST_F(WindowRules, TheMenuLoopOpensOnceAndClosesOnce) {
  HlOpenMenu();
  HlOpenMenu();  // the user moves to a second popup of the bar
  EXPECT_TRUE(HlMenuOpen());
  HlCloseMenu();
  HlCloseMenu();
  EXPECT_FALSE(HlMenuOpen());
  EXPECT_EQ(Kinds(Drain()), (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENUPOPUP,
                                               WM_INITMENUPOPUP, WM_EXITMENULOOP}));
}

TEST_F(WindowRules, ChoosingAnItemClosesTheMenuAndPostsItsCommand) {
  HlOpenMenu();
  // Discards the messages of opening, leaving those caused by the choice.
  Drain();
  EXPECT_TRUE(HlChooseMenuItem(2201));
  std::vector<MSG> all = Drain();
  // The loop's end is queued ahead of the command, so a handler sees the menu closed before it
  // acts on the choice.
  EXPECT_EQ(Kinds(all), (std::vector<UINT>{WM_EXITMENULOOP, WM_COMMAND}));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].wParam, 2201u);  // high word 0: from a menu
  EXPECT_EQ(all[1].hwnd, window);

  HMENU m = window_driver->GetMenu(window);
  window_driver->EnableMenuItem(m, 2109, MF_GRAYED);
  EXPECT_FALSE(HlChooseMenuItem(2109));
  EXPECT_FALSE(HlChooseMenuItem(4321));
  // A refused choice, whether of a greyed item or an unknown id, leaves no message behind.
  EXPECT_TRUE(Drain().empty());
}

// CheckMenuItem and EnableMenuItem return the state from before the call, and -1 for an unknown
// id. The steps build on one another, so moving one changes the old states expected after it.
TEST_F(WindowRules, MenuMarksAndTheirOldStates) {
  HMENU m = window_driver->GetMenu(window);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(window_driver->CheckMenuItem(m, 2200, MF_CHECKED), (DWORD)MF_UNCHECKED);
  EXPECT_EQ(window_driver->CheckMenuItem(m, 2200, MF_CHECKED), (DWORD)MF_CHECKED);
  EXPECT_EQ(window_driver->GetMenuState(m, 2200), (int)MF_CHECKED);
  EXPECT_EQ(window_driver->CheckMenuItem(m, 2200, MF_UNCHECKED), (DWORD)MF_CHECKED);
  EXPECT_EQ(window_driver->CheckMenuItem(m, 4321, MF_CHECKED), (DWORD)-1);

  EXPECT_TRUE(window_driver->CheckMenuRadioItem(m, 2100, 2102, 2101, MF_BYCOMMAND));
  EXPECT_EQ(HlMenuChecked(2101), 1);
  // Moving the mark to 2102 also clears 2101; the caller need not uncheck the previous item.
  EXPECT_TRUE(window_driver->CheckMenuRadioItem(m, 2100, 2102, 2102, MF_BYCOMMAND));
  EXPECT_EQ(HlMenuChecked(2101), 0);
  EXPECT_EQ(HlMenuChecked(2102), 1);
  EXPECT_EQ(HlMenuChecked(2109), 0);  // outside the group
  EXPECT_FALSE(window_driver->CheckMenuRadioItem(m, 2100, 2102, 4321, MF_BYCOMMAND));
  EXPECT_EQ(HlMenuChecked(2102), 1);  // a missing item changes nothing

  EXPECT_EQ(window_driver->EnableMenuItem(m, 2109, MF_GRAYED), (int)MF_ENABLED);
  EXPECT_EQ(window_driver->EnableMenuItem(m, 2109, MF_GRAYED), (int)MF_GRAYED);
  EXPECT_EQ(window_driver->GetMenuState(m, 2109), (int)MF_GRAYED);
  // Grey and check marks are independent bits, so checking a greyed item keeps it grey.
  window_driver->CheckMenuItem(m, 2109, MF_CHECKED);
  EXPECT_EQ(window_driver->GetMenuState(m, 2109), (int)(MF_GRAYED | MF_CHECKED));
  // The item is checked as well at this point, but the old state returned covers just the enabled
  // part.
  EXPECT_EQ(window_driver->EnableMenuItem(m, 2109, MF_ENABLED), (int)MF_GRAYED);
  EXPECT_EQ(window_driver->EnableMenuItem(m, 4321, MF_GRAYED), -1);
  EXPECT_EQ(window_driver->GetMenuState(m, 4321), -1);
  EXPECT_EQ(window_driver->GetMenuState(m, 0), -1);  // popups and separators are no commands
}

// Both insertions name 2109, so the later one lands between the earlier one and 2109, giving 2110,
// 2111, 2109. The listed ids run across both popups and leave out popups and separators. The radio
// group is then given by ids 2109 to 2111, although 2109 stands last in the popup.
TEST_F(WindowRules, InsertedItemsGoBeforeTheirItemInItsPopup) {
  HMENU m = window_driver->GetMenu(window);
  ASSERT_TRUE(window_driver->InsertMenuItem(m, 2109, 2110, "Synth One"));
  ASSERT_TRUE(window_driver->InsertMenuItem(m, 2109, 2111, "Port Two"));
  EXPECT_FALSE(window_driver->InsertMenuItem(m, 4321, 2112, "Nowhere"));
  EXPECT_EQ(HlMenuIds(), (std::vector<UINT>{2200, 2201, 2, 2100, 2101, 2102, 2110, 2111, 2109}));
  EXPECT_EQ(HlMenuText(2111), "Port Two");
  EXPECT_EQ(window_driver->GetMenuState(m, 2110), 0);
  // The radio group reaches the inserted items.
  EXPECT_TRUE(window_driver->CheckMenuRadioItem(m, 2109, 2111, 2111, MF_BYCOMMAND));
  EXPECT_EQ(HlMenuChecked(2111), 1);
}

TEST_F(WindowRules, AWindowWithoutAMenuResourceHasNoMenu) {
  WindowClassDesc wc = {0, RecordingProc, nullptr, nullptr, "Plain"};
  ASSERT_TRUE(window_driver->RegisterClass(&wc));
  HWND plain = window_driver->CreateWindow(0, "Plain", "p", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(window_driver->GetMenu(plain), nullptr);
  EXPECT_EQ(window_driver->CheckMenuItem(nullptr, 2200, MF_CHECKED), (DWORD)-1);
  EXPECT_EQ(window_driver->GetMenuState(nullptr, 2200), -1);
  HlOpenMenu();
  // The plain window is now the main one, so 2200 is not found even though the first window's menu
  // has it.
  EXPECT_FALSE(HlChooseMenuItem(2200));
}

// The outer rectangles follow from the parts: 8 at each side and the bottom, 31 at the top, and 20
// more for a menu, so -31 becomes -51. A popup style drops the frame but still makes room for a
// menu, hence -20.
TEST_F(WindowRules, FrameRulesOfAdjustWindowRect) {
  struct {
    DWORD style;
    int has_menu;
    RECT outer;
  } cases[] = {
      {WS_OVERLAPPEDWINDOW, 1, {-8, -51, 264, 136}},
      {WS_OVERLAPPEDWINDOW, 0, {-8, -31, 264, 136}},
      {WS_OVERLAPPED, 0, {-8, -31, 264, 136}},
      {WS_POPUP | WS_VISIBLE, 1, {0, -20, 256, 128}},
      {WS_POPUP, 0, {0, 0, 256, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << std::hex << c.style << " menu " << c.has_menu);
    RECT r = {0, 0, 256, 128};
    EXPECT_TRUE(window_driver->AdjustWindowRectEx(&r, c.style, c.has_menu, WS_EX_APPWINDOW));
    EXPECT_EQ(r.left, c.outer.left);
    EXPECT_EQ(r.top, c.outer.top);
    EXPECT_EQ(r.right, c.outer.right);
    EXPECT_EQ(r.bottom, c.outer.bottom);
  }
}

TEST_F(WindowRules, ClientAreaFollowsTheOuterSizeAndTheFrame) {
  RECT r;
  ASSERT_TRUE(window_driver->GetClientRect(window, &r));
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.bottom, 128);
  POINT origin = {0, 0};
  ASSERT_TRUE(window_driver->ClientToScreen(window, &origin));
  EXPECT_EQ(origin.x, 10 + 8);
  // The top edge adds up to 51, the same amount by which AdjustWindowRectEx raises the top of a
  // framed window with a menu.
  EXPECT_EQ(origin.y, 20 + 8 + 23 + 20);
  // An outer size smaller than the frame still leaves a client area to scale clicks by.
  window_driver->SetWindowPos(window, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(window_driver->GetClientRect(window, &r));
  // 10 × 10 less a frame of 16 × 59 would be negative; the client size is held at 1 × 1, so
  // dividing by it stays possible.
  EXPECT_EQ(r.right, 1);
  EXPECT_EQ(r.bottom, 1);
}

TEST_F(WindowRules, SetWindowPosReportsTheNewSizeAndPlace) {
  Drain();
  // 16 is the frame's two sides and 59 its top and bottom, 51 + 8. WM_SIZE then carries the client
  // size 512 × 256, not the outer 528 × 315. SWP_NOMOVE makes the zero position irrelevant.
  window_driver->SetWindowPos(window, 0, 0, 512 + 16, 256 + 59, SWP_NOMOVE | SWP_NOZORDER);
  std::vector<MSG> all = Drain();
  ASSERT_EQ(Kinds(all), std::vector<UINT>{WM_SIZE});
  EXPECT_EQ(all[0].wParam, (WPARAM)SIZE_RESTORED);
  EXPECT_EQ(all[0].lParam, MakeLParam(512, 256));
  // The same size again changes nothing.
  window_driver->SetWindowPos(window, 0, 0, 512 + 16, 256 + 59, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(Drain().empty());
  // SWP_NOSIZE makes the zero size irrelevant, so the window moves without a WM_SIZE.
  window_driver->SetWindowPos(window, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  all = Drain();
  ASSERT_EQ(Kinds(all), std::vector<UINT>{WM_MOVE});
  EXPECT_EQ(all[0].lParam, MakeLParam(40 + 8, 50 + 51));  // the client origin
}

TEST_F(WindowRules, UpdateWindowQueuesAPaint) {
  Drain();
  window_driver->UpdateWindow(window);
  std::vector<MSG> all = Drain();
  ASSERT_EQ(Kinds(all), std::vector<UINT>{WM_PAINT});
  EXPECT_EQ(all[0].hwnd, window);
}

TEST_F(WindowRules, DroppedFilesAreQueriedAndFinishedOnce) {
  ASSERT_TRUE(HlDropFiles({"/music/one.mid", "two.mid"}));
  std::vector<MSG> all = Drain();
  ASSERT_EQ(Kinds(all), std::vector<UINT>{WM_DROPFILES});
  HDROP drop = (HDROP)all[0].wParam;
  // This index asks for the number of files instead of a name.
  EXPECT_EQ(window_driver->DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  // A null buffer asks for the length, here 14 characters without the terminator, so a caller
  // needs 15 bytes to hold the name.
  EXPECT_EQ(window_driver->DragQueryFile(drop, 0, nullptr, 0), 14u);
  char name[16];
  EXPECT_EQ(window_driver->DragQueryFile(drop, 1, name, sizeof name), 7u);
  EXPECT_STREQ(name, "two.mid");
  EXPECT_EQ(window_driver->DragQueryFile(drop, 0, name, 5), 4u);  // cut and terminated
  EXPECT_STREQ(name, "/mus");
  // Two files have indexes 0 and 1; an index past the end gives 0.
  EXPECT_EQ(window_driver->DragQueryFile(drop, 2, name, sizeof name), 0u);
  window_driver->DragFinish(drop);
  window_driver->DragFinish(drop);  // a second finish of the same list is ignored
  // The record counts calls, including the one that had no effect.
  EXPECT_EQ(HlCountRecord("DragFinish"), 2);
}

TEST_F(WindowRules, DropsNeedAWindowThatTakesThemAndANameAtLeast) {
  EXPECT_FALSE(HlDropFiles({}));
  // The first window still accepts files, but this newer one is now the main window and lacks
  // WS_EX_ACCEPTFILES, so the drop is refused and nothing is queued.
  HWND no_drops = Create(WS_EX_APPWINDOW, "Rules");
  ASSERT_NE(no_drops, nullptr);
  EXPECT_FALSE(HlDropFiles({"one.mid"}));
  EXPECT_TRUE(Drain().empty());
}

// The button set in the type decides the answer: OK for MB_OK and MB_OKCANCEL, Yes for MB_YESNO.
// Icon bits combined into the type do not change it.
TEST_F(WindowRules, UnansweredMessageBoxesTakeTheirFirstButton) {
  struct {
    UINT type;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OK | MB_ICONERROR, IDOK},
               {MB_OKCANCEL, IDOK},
               {MB_YESNO, IDYES},
               {MB_YESNO | MB_ICONWARNING, IDYES}};
  for (const auto& c : cases)
    EXPECT_EQ(window_driver->MessageBox(window, "t", "c", c.type), c.answer);
  // Every box shown is recorded, even though no answer was prepared for it.
  EXPECT_EQ(HlBoxes().size(), sizeof cases / sizeof cases[0]);
}

}  // namespace
