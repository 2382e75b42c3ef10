// The real input service: keys and focus from a GTK main window (events fed through GTK's own
// dispatch, under Xvfb), the key map, and a joystick from SDL (a virtual one SDL makes itself).
#include <SDL.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/input/input.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/desktop/input_gtk_keymap.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "midi/support/reports.h"

namespace {

void Quiet(const char*) {}
LRESULT IgnoreAll(HWND, UINT, WPARAM, LPARAM) { return 0; }

class InputGtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    PlatformUseHeadless();
    input_driver = &input_gtk;
    SetMessageCaption("Orvion", Quiet);
  }
  void TearDown() override {
    InputTerm();
    if (engine.window) window_driver->DestroyWindow(engine.window);
    engine.window = nullptr;
    PlatformUseHeadless();  // the input and window services this test repointed
    testmsg::RestoreReports();
  }

  // A real main window, shown so that GTK events can be dispatched to it.
  bool OpenWindow() {
    window_driver = &window_gtk;
    WindowClassDesc desc = {0, IgnoreAll, nullptr, nullptr, "InputTest"};
    if (!window_driver->RegisterClass(&desc)) return false;
    engine.window = window_driver->CreateWindow(0, "InputTest", "Input", 0, 0, 0, 256, 128);
    if (!engine.window) return false;
    window_driver->ShowWindow(engine.window, SW_SHOW);
    Flush();
    return true;
  }
  static void Flush() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  GdkWindow* Gdk() { return gtk_widget_get_window(GtkWindowWidget(engine.window)); }

  static guint16 KeycodeOf(guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) && n > 0)
      code = (guint16)keys[0].keycode;
    g_free(keys);
    return code;
  }
  // A key event as the window system delivers it: keyval and physical key.
  void Key(bool press, guint keyval, guint16 keycode) {
    GdkEvent* e = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    e->key.window = GDK_WINDOW(g_object_ref(Gdk()));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    e->key.hardware_keycode = keycode;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  void Focus(bool in) {
    GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
    e->focus_change.window = GDK_WINDOW(g_object_ref(Gdk()));
    e->focus_change.send_event = TRUE;
    e->focus_change.in = in;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  static uint32_t PollBits() {
    InputPoll(1, 1);
    return InputBits(INPUT_SELECT_KEYBOARD);
  }
};

TEST_F(InputGtkTest, KeyMap) {
  if (!GtkBindingInit()) GTEST_SKIP() << "no display";
  struct Case {
    guint keyval;
    BYTE dik;
  } cases[] = {
      {GDK_KEY_Up, DIK_UP},          {GDK_KEY_KP_8, DIK_NUMPAD8},     {GDK_KEY_KP_Up, DIK_NUMPAD8},
      {GDK_KEY_KP_2, DIK_NUMPAD2},   {GDK_KEY_KP_Down, DIK_NUMPAD2},  {GDK_KEY_Left, DIK_LEFT},
      {GDK_KEY_KP_Left, DIK_NUMPAD4}, {GDK_KEY_Right, DIK_RIGHT},     {GDK_KEY_KP_6, DIK_NUMPAD6},
      {GDK_KEY_z, DIK_Z},            {GDK_KEY_Z, DIK_Z},              {GDK_KEY_x, DIK_X},
      {GDK_KEY_c, DIK_C},            {GDK_KEY_a, DIK_A},              {GDK_KEY_s, DIK_S},
      {GDK_KEY_d, DIK_D},            {GDK_KEY_q, DIK_Q},              {GDK_KEY_E, DIK_E},
      {GDK_KEY_Escape, DIK_ESCAPE},  {GDK_KEY_Return, DIK_RETURN},    {GDK_KEY_KP_Enter, DIK_NUMPADENTER},
      {GDK_KEY_F5, DIK_F5},          {GDK_KEY_space, DIK_SPACE},      {GDK_KEY_Shift_R, DIK_RSHIFT},
      {GDK_KEY_Henkan, DIK_CONVERT}, {GDK_KEY_Page_Down, DIK_NEXT},
  };
  for (const Case& c : cases) EXPECT_EQ(GtkInputKeyCode(c.keyval, 0), c.dik) << gdk_keyval_name(c.keyval);
  // A value without a code of its own is taken by its physical key.
  guint16 z = KeycodeOf(GDK_KEY_z);
  ASSERT_NE(z, 0);
  EXPECT_EQ(GtkInputKeyCode(GDK_KEY_Cyrillic_ya, z), DIK_Z);
  EXPECT_EQ(GtkInputKeyCode(GDK_KEY_Cyrillic_ya, 0), 0);
}

TEST_F(InputGtkTest, KeysAndFocusOfTheMainWindow) {
  if (!GtkBindingInit()) GTEST_SKIP() << "no display";
  ASSERT_TRUE(OpenWindow());
  ASSERT_EQ(InputInit(), 1);
  guint16 z = KeycodeOf(GDK_KEY_z), up = KeycodeOf(GDK_KEY_KP_Up);
  Key(true, GDK_KEY_z, z);
  EXPECT_EQ(PollBits(), 0x10u);
  // Shift went down in between: the release comes as 'Z' and still lets go of the key.
  Key(false, GDK_KEY_Z, z);
  EXPECT_EQ(PollBits(), 0u);
  // The keypad with NumLock off, and Up with keypad 2 together.
  Key(true, GDK_KEY_KP_Up, up);
  Key(true, GDK_KEY_Up, KeycodeOf(GDK_KEY_Up));
  Key(true, GDK_KEY_KP_Down, KeycodeOf(GDK_KEY_KP_Down));
  EXPECT_EQ(PollBits(), 0x3u);
  // The window loses the focus: everything reads released, and the first read after it comes
  // back meets the lost input.
  Focus(false);
  EXPECT_EQ(PollBits(), 0u);
  Focus(true);
  Key(true, GDK_KEY_Return, KeycodeOf(GDK_KEY_Return));
  EXPECT_EQ(PollBits(), 0u);
  EXPECT_EQ(PollBits(), 0x1000u);
  // A menu's grab takes the keys away; a key held through it reads released afterwards.
  GtkWidget* menu = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_group_add_window(gtk_window_get_group(GTK_WINDOW(GtkWindowWidget(engine.window))), GTK_WINDOW(menu));
  gtk_grab_add(menu);
  EXPECT_EQ(PollBits(), 0u);
  gtk_grab_remove(menu);
  gtk_widget_destroy(menu);
  EXPECT_EQ(PollBits(), 0u);
  Key(true, GDK_KEY_x, KeycodeOf(GDK_KEY_x));
  EXPECT_EQ(PollBits(), 0x20u);
  Flush();
}

// Shift with an arrow (the player's seek keys): both keys read down, and the arrow still sets
// its input bit.
TEST_F(InputGtkTest, ShiftWithAnArrowReadsBothKeys) {
  if (!GtkBindingInit()) GTEST_SKIP() << "no display";
  ASSERT_TRUE(OpenWindow());
  ASSERT_EQ(InputInit(), 1);
  for (guint shift : {GDK_KEY_Shift_L, GDK_KEY_Shift_R}) {
    const BYTE shift_code = shift == GDK_KEY_Shift_L ? DIK_LSHIFT : DIK_RSHIFT;
    Key(true, shift, KeycodeOf(shift));
    Key(true, GDK_KEY_Left, KeycodeOf(GDK_KEY_Left));
    EXPECT_EQ(PollBits(), (uint32_t)INPUT_LEFT);
    EXPECT_TRUE(input.keyboard_state[shift_code] & 0x80);
    EXPECT_TRUE(input.keyboard_state[DIK_LEFT] & 0x80);
    Key(false, GDK_KEY_Left, KeycodeOf(GDK_KEY_Left));
    Key(false, shift, KeycodeOf(shift));
    EXPECT_EQ(PollBits(), 0u);
    EXPECT_FALSE(input.keyboard_state[shift_code] & 0x80);
  }
  Flush();
}

TEST_F(InputGtkTest, VirtualJoystickThroughSdl) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
  int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 12, 1);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* virt = SDL_JoystickOpen(index);
  ASSERT_NE(virt, nullptr);
  // No window: the devices read whatever the focus.
  ASSERT_EQ(InputInit(), 1);
  ASSERT_EQ(input.joystick_count, SDL_NumJoysticks());
  int j = input.joystick_count - 1;  // the virtual one is the last attached
  EXPECT_NE(input.joystick_table[j].polling_device, nullptr);  // SDL joysticks are polled
  struct Case {
    Sint16 x, y;
    int button;  // -1: none
    uint32_t bits;
  } cases[] = {
      {-32768, 0, 0, 0x14},   // full left with button 1
      {-8000, 0, 0, 0x10},    // inside the dead zone
      {0, 32767, 8, 0x1002},  // down with button 9
      {12000, -12000, 11, 0x9},  // beyond the dead zone; button 12 has no bit
  };
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(virt, 0, c.x);
    SDL_JoystickSetVirtualAxis(virt, 1, c.y);
    for (int b = 0; b < 12; b++) SDL_JoystickSetVirtualButton(virt, b, b == c.button);
    InputPoll(0, 16);
    EXPECT_EQ(InputBits((uint32_t)j), c.bits) << c.x << "," << c.y;
  }
  SDL_JoystickSetVirtualAxis(virt, 0, -32768);
  InputPoll(0, 16);
  EXPECT_EQ(input.joystick_table[j].state.lX, -256);
  InputTerm();
  SDL_JoystickClose(virt);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
