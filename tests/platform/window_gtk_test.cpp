// The real window binding under an X server: the window, its menus, accelerators, resizing, and
// the player process ending through its Exit command.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/resources.h"
#include "engine/frame/engine.h"
#include "engine/platform/clock.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

extern char** environ;

namespace {

std::vector<UINT> commands;

LRESULT RecordingProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) commands.push_back(LoWord(wparam));
  return window_gtk.DefWindowProc(w, message, wparam, lparam);
}

// Runs the window system and the queue for about ms milliseconds.
void Pump(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (window_driver->PeekMessage(&msg)) window_driver->DispatchMessage(&msg);
    window_driver->WaitMessage(5);
  }
}

class GtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    PlatformUseDesktop();
    ASSERT_TRUE(GtkBindingInit());
    PlayerRegisterResources();
    WindowClassDesc wc = {0, RecordingProc, "AppIcon", "AppMenu", "VekMidi"};
    ASSERT_TRUE(window_driver->RegisterClass(&wc));
    RECT r = {0, 0, 256, 128};
    window_driver->AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, 1, WS_EX_APPWINDOW);
    window = window_driver->CreateWindow(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, "VekMidi",
                                         "Orvion v1.00 Quillon", WS_OVERLAPPEDWINDOW, 10, 10,
                                         r.right - r.left, r.bottom - r.top);
    ASSERT_NE(window, nullptr);
    window_driver->ShowWindow(window, SW_SHOWNORMAL);
    Pump(300);
    commands.clear();
  }
  void TearDown() override {
    if (window) window_driver->DestroyWindow(window);
  }
  HWND window = nullptr;
};

TEST_F(GtkWindowTest, TitleAndClientAreaBelowTheMenuBar) {
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(GtkWindowWidget(window))), "Orvion v1.00 Quillon");
  RECT r;
  ASSERT_TRUE(window_driver->GetClientRect(window, &r));
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.bottom, 128);
  int x = -1, y = -1;
  gtk_widget_translate_coordinates(GtkWindowGLArea(window), GtkWindowWidget(window), 0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_GT(y, 10);  // the menu bar sits above the client area
  EXPECT_GT(gtk_widget_get_allocated_height(GtkWindowMenuBar(window)), 10);
}

TEST_F(GtkWindowTest, MenuTextsAndMarks) {
  HMENU menu = window_driver->GetMenu(window);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2052), 0);
  window_driver->CheckMenuRadioItem(menu, 2050, 2055, 2052, MF_BYCOMMAND);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2052), (int)MF_CHECKED);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2050), 0);
  window_driver->EnableMenuItem(menu, 2109, MF_GRAYED);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2109), (int)MF_GRAYED);
  ASSERT_TRUE(window_driver->InsertMenuItem(menu, 2109, 2110, "FluidSynth GM"));
  EXPECT_EQ(window_driver->GetMenuState(menu, 2110), 0);
  Pump(50);
  // Setting marks from code sends no command.
  EXPECT_TRUE(commands.empty());
}

// Finds the GtkMenuItem of a command id under a menu shell.
GtkWidget* FindItem(GtkWidget* shell, UINT id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id")) == id) found = item;
    GtkWidget* sub = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (!found && sub) found = FindItem(sub, id);
  }
  g_list_free(children);
  return found;
}

TEST_F(GtkWindowTest, MenuItemAndAcceleratorReachTheProcedure) {
  GtkWidget* item = FindItem(GtkWindowMenuBar(window), 2001);
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  Pump(50);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 2001u);
  // GTK's own toggle of the check item is undone: only the application sets marks.
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));

  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  ASSERT_NE(table, nullptr);
  gtk_window_present(GTK_WINDOW(GtkWindowWidget(window)));
  Pump(100);
  // A real key press through the X server; with no window manager, focus follows the pointer.
  unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(GtkWindowWidget(window)));
  std::string keys = "xdotool mousemove --window " + std::to_string(xid) +
                     " 40 60 windowfocus --sync " + std::to_string(xid) + " key F5";
  ASSERT_EQ(system(keys.c_str()), 0);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  MSG msg;
  while (std::chrono::steady_clock::now() < end && commands.size() < 2) {
    while (window_driver->PeekMessage(&msg))
      if (!window_driver->TranslateAccelerator(msg.hwnd, table, &msg))
        window_driver->DispatchMessage(&msg);
    window_driver->WaitMessage(5);
  }
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], 2201u);  // F5 is Stop
}

TEST_F(GtkWindowTest, ResizeAndRestoreTheClientSize) {
  gtk_window_resize(GTK_WINDOW(GtkWindowWidget(window)), 600, 400);
  Pump(300);
  RECT r;
  window_driver->GetClientRect(window, &r);
  EXPECT_GT(r.right, 256);
  // The engine's Size&Reset command (7) restores the configured client size.
  ResetEngineState(256, 128, 16, 0);
  engine.window = window;
  EngineWindowProc(window, WM_COMMAND, 7, 0);
  Pump(300);
  window_driver->GetClientRect(window, &r);
  EXPECT_EQ(r.right, 256);
  EXPECT_EQ(r.bottom, 128);
}

TEST_F(GtkWindowTest, PostedMessagesWakeTheWait) {
  std::thread t([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window_driver->PostMessage(window, WM_COMMAND, 4242, 0);
  });
  uint64_t start = clock_driver->MonotonicUs();
  window_driver->WaitMessage(2000);
  uint64_t waited = clock_driver->MonotonicUs() - start;
  t.join();
  MSG msg;
  bool got = false;
  while (window_driver->PeekMessage(&msg)) got |= msg.message == WM_COMMAND && msg.wParam == 4242;
  EXPECT_TRUE(got);
  EXPECT_LT(waited, 1500000u);
}

// The player itself: started as a process, ended through File > Exit (Alt+F, X).
TEST(PlayerProcess, ExitEndsWithCodeZero) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::string player = std::string(BUILD_DIR) + "/orvion";
  const char* argv[] = {player.c_str(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, player.c_str(), nullptr, nullptr, (char**)argv, environ), 0);
  // Wait for its window, then drive the menu with the keyboard as a user would.
  std::string id;
  for (int i = 0; i < 100 && id.empty(); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // By process: other players may share the X server (tests run side by side).
    std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) +
                         " --name 'Orvion v1.00 Quillon' 2>/dev/null | head -1";
    FILE* p = popen(search.c_str(), "r");
    char buf[64] = {0};
    if (p && fgets(buf, sizeof buf, p)) id = buf;
    if (p) pclose(p);
    while (!id.empty() && (id.back() == '\n')) id.pop_back();
  }
  ASSERT_FALSE(id.empty()) << "no player window";
  // A window that is still being mapped can refuse the first keys: try the menu a few times.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status == -1; attempt++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string open_menu =
        "xdotool mousemove --window " + id + " 60 60 windowfocus --sync " + id + " key alt+f";
    if (system(open_menu.c_str()) != 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (system("xdotool key x") != 0) continue;
    for (int i = 0; i < 30; i++) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      status = -1;
    }
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the player did not exit";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
