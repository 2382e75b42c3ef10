// The real window binding under an X server: the window, its menus and menu loop, accelerators,
// resizing, and the player process ending through its Exit command. Every wait runs until its
// condition holds, with a generous deadline.
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "platform/support/gtk_menu_items.h"
#include "platform/support/pump.h"

extern char** environ;

namespace {

constexpr WPARAM SETTLE_MARK = 0x5E771E;

std::vector<UINT> commands;
std::vector<UINT> messages;  // every message the procedure saw
bool settled;

LRESULT RecordingProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  messages.push_back(message);
  if (message == WM_COMMAND) commands.push_back(LoWord(wparam));
  if (message == WM_NULL && wparam == SETTLE_MARK) settled = true;
  return window_gtk.DefWindowProc(w, message, wparam, lparam);
}

bool Saw(UINT message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// Polls cond every few milliseconds until it holds or the deadline passes; its last answer.
template <class Cond>
bool WaitFor(Cond cond, int deadline_ms = PUMP_DEADLINE_MS) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}


// Runs GTK and the queue until everything posted so far has reached the procedure.
bool Settle(HWND window) {
  settled = false;
  window_driver->PostMessage(window, WM_NULL, SETTLE_MARK, 0);
  return PumpUntil([] { return settled; });
}

bool ClientIs(HWND window, int width, int height) {
  RECT r;
  return window_driver->GetClientRect(window, &r) && r.right == width && r.bottom == height;
}

// A real key press through the X server; with no window manager, focus follows the pointer.
int SendKeys(HWND window, const char* keys) {
  unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(GtkWindowWidget(window)));
  std::string command = "xdotool mousemove --window " + std::to_string(xid) +
                        " 40 60 windowfocus --sync " + std::to_string(xid) + " key " + keys;
  return system(command.c_str());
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
    GtkWidget* area = GtkWindowClientArea(window);
    ASSERT_TRUE(PumpUntil([area] {
      return gtk_widget_get_mapped(area) && gtk_widget_get_allocated_width(area) == 256 &&
             gtk_widget_get_allocated_height(area) == 128;
    }));
    ASSERT_TRUE(Settle(window));
    commands.clear();
    messages.clear();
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
  gtk_widget_translate_coordinates(GtkWindowClientArea(window), GtkWindowWidget(window), 0, 0, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_GT(y, 10);  // the menu bar sits above the client area
  EXPECT_GT(gtk_widget_get_allocated_height(GtkWindowMenuBar(window)), 10);
}

// Every command item under a menu shell, in menu order.
void AllItems(GtkWidget* shell, std::vector<GtkWidget*>* items) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (g_object_get_data(G_OBJECT(item), "orvion-id")) items->push_back(item);
    if (GtkWidget* sub = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))
                                                : nullptr)
      AllItems(sub, items);
  }
  g_list_free(children);
}

// The mark GTK shows on a command item: "" none, "check", "radio", or "empty box" for a check
// item without its mark.
std::string MarkOn(GtkWidget* item) {
  if (!item) return "missing";
  if (!GTK_IS_CHECK_MENU_ITEM(item)) return "";
  GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(item);
  if (!gtk_check_menu_item_get_active(check)) return "empty box";
  return gtk_check_menu_item_get_draw_as_radio(check) ? "radio" : "check";
}

std::string MarkOf(HWND window, UINT id) { return MarkOn(FindItem(GtkWindowMenuBar(window), id)); }

// The accelerator text shown beside a command item ("" when none).
std::string AcceleratorShown(HWND window, UINT id) {
  GtkWidget* item = FindItem(GtkWindowMenuBar(window), id);
  GtkWidget* box = item ? gtk_bin_get_child(GTK_BIN(item)) : nullptr;
  if (!box || !GTK_IS_CONTAINER(box)) return "";
  std::string text;
  GList* children = gtk_container_get_children(GTK_CONTAINER(box));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* child = GTK_WIDGET(l->data);
    if (GTK_IS_LABEL(child) &&
        gtk_style_context_has_class(gtk_widget_get_style_context(child), "accelerator"))
      text = gtk_label_get_text(GTK_LABEL(child));
  }
  g_list_free(children);
  return text;
}

// The X server tells when another window covers ours wholly (there is no compositing manager
// under the test server); a hidden window counts as covered too.
TEST_F(GtkWindowTest, CoveredWhileAnotherWindowHidesItAllOrWhileHidden) {
  GtkWidget* top = GtkWindowWidget(window);
  ASSERT_TRUE(PumpUntil([this] { return window_driver->IsWindowCovered(window) == 0; }));
  int x = 0, y = 0, w = 0, h = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &x, &y);
  w = gtk_widget_get_allocated_width(top);
  h = gtk_widget_get_allocated_height(top);
  GtkWidget* cover = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(cover), x - 20, y - 40);
  gtk_window_resize(GTK_WINDOW(cover), w + 40, h + 80);
  gtk_widget_show(cover);
  EXPECT_TRUE(PumpUntil([this] { return window_driver->IsWindowCovered(window) == 1; }));
  // Half of it uncovered is not covered.
  gtk_window_move(GTK_WINDOW(cover), x + w / 2, y - 40);
  EXPECT_TRUE(PumpUntil([this] { return window_driver->IsWindowCovered(window) == 0; }));
  gtk_widget_destroy(cover);
  window_driver->ShowWindow(window, SW_HIDE);
  EXPECT_TRUE(PumpUntil([this] { return window_driver->IsWindowCovered(window) == 1; }));
  window_driver->ShowWindow(window, SW_SHOWNORMAL);
  EXPECT_TRUE(PumpUntil([this] { return window_driver->IsWindowCovered(window) == 0; }));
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
  ASSERT_TRUE(Settle(window));
  // Setting marks from code sends no command.
  EXPECT_TRUE(commands.empty());
}

// An item inserted and later deleted leaves no widget behind; the items around it stay.
TEST_F(GtkWindowTest, ADeletedItemLeavesTheMenu) {
  HMENU menu = window_driver->GetMenu(window);
  auto ids = [&] {
    std::vector<GtkWidget*> items;
    AllItems(GtkWindowMenuBar(window), &items);
    std::vector<UINT> out;
    for (GtkWidget* item : items)
      out.push_back(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id")));
    return out;
  };
  ASSERT_TRUE(window_driver->InsertMenuItem(menu, 2109, 2110, "Port One"));
  ASSERT_TRUE(window_driver->InsertMenuItem(menu, 2109, 2111, "Port Two"));
  window_driver->CheckMenuRadioItem(menu, 2109, 2111, 2111, MF_BYCOMMAND);
  std::vector<UINT> before = ids();
  ASSERT_NE(std::find(before.begin(), before.end(), 2110u), before.end());
  EXPECT_EQ(window_driver->DeleteMenuItem(menu, 2110), 1);
  EXPECT_EQ(window_driver->DeleteMenuItem(menu, 2110), 0);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2110), -1);
  std::vector<UINT> after = ids();
  before.erase(std::find(before.begin(), before.end(), 2110u));
  EXPECT_EQ(after, before);
  EXPECT_EQ(window_driver->GetMenuState(menu, 2111), (int)MF_CHECKED);
  ASSERT_TRUE(Settle(window));
}

// Marks as the user sees them: no item shows one until the application checks it, a checked
// item shows its tick or radio dot, and an item unchecked again looks plain again.
TEST_F(GtkWindowTest, OnlyCheckedItemsShowAMark) {
  std::vector<GtkWidget*> items;
  AllItems(GtkWindowMenuBar(window), &items);
  ASSERT_GT(items.size(), 30u);
  for (GtkWidget* item : items)
    EXPECT_EQ(MarkOn(item), "") << GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id"));

  HMENU menu = window_driver->GetMenu(window);
  window_driver->CheckMenuRadioItem(menu, 2100, 2102, 2101, MF_BYCOMMAND);
  window_driver->CheckMenuItem(menu, 2001, MF_CHECKED);
  window_driver->EnableMenuItem(menu, 2000, MF_GRAYED);
  window_driver->CheckMenuItem(menu, 2000, MF_CHECKED);
  struct {
    UINT id;
    const char* mark;
  } shown[] = {{2101, "radio"}, {2100, ""}, {2102, ""}, {2001, "check"}, {2000, "check"},
               {2200, ""},      {2, ""},    {1999, ""}};
  for (const auto& c : shown) EXPECT_EQ(MarkOf(window, c.id), c.mark) << c.id;
  EXPECT_FALSE(gtk_widget_get_sensitive(FindItem(GtkWindowMenuBar(window), 2000)));

  window_driver->CheckMenuRadioItem(menu, 2100, 2102, 2100, MF_BYCOMMAND);
  window_driver->CheckMenuItem(menu, 2001, MF_UNCHECKED);
  EXPECT_EQ(MarkOf(window, 2100), "radio");
  EXPECT_EQ(MarkOf(window, 2101), "");
  EXPECT_EQ(MarkOf(window, 2001), "");
  // The items keep their place, text and state in their menu.
  GtkWidget* fps = FindItem(GtkWindowMenuBar(window), 2001);
  GtkWidget* no_wait = FindItem(GtkWindowMenuBar(window), 2000);
  GtkWidget* shell = gtk_widget_get_parent(fps);
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  EXPECT_EQ(g_list_index(children, fps), g_list_index(children, no_wait) + 1);
  g_list_free(children);
  EXPECT_FALSE(gtk_widget_get_sensitive(no_wait));
  ASSERT_TRUE(Settle(window));
  EXPECT_TRUE(commands.empty());
}

// Beside each item: the keys the player answers to for it, every accelerator of "AppAccel" and
// the keys of the input bits.
TEST_F(GtkWindowTest, TheKeysThePlayerAnswersToAreShownBesideTheirItems) {
  int count = 0;
  const AccelDesc* accel = PlatFindAccel("AppAccel", &count);
  ASSERT_NE(accel, nullptr);
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; i++) {
    std::string key = accel[i].key >= VK_F1 && accel[i].key <= VK_F1 + 11
                          ? "F" + std::to_string(accel[i].key - VK_F1 + 1)
                          : std::string(1, (char)accel[i].key);
    if (accel[i].flags & FCONTROL) key = "Ctrl+" + key;
    std::string shown = AcceleratorShown(window, accel[i].cmd);
    EXPECT_NE(shown.find(key), std::string::npos) << accel[i].cmd << ": " << shown;
  }
  EXPECT_EQ(AcceleratorShown(window, 2200), "Z / F3");
  EXPECT_EQ(AcceleratorShown(window, 2201), "X / F5");
  EXPECT_EQ(AcceleratorShown(window, 2202), "\u2192 / F4");
  EXPECT_EQ(AcceleratorShown(window, 2203), "\u2190 / F2");
  EXPECT_EQ(AcceleratorShown(window, 2), "");
}

TEST_F(GtkWindowTest, MenuItemAndAcceleratorReachTheProcedure) {
  window_driver->CheckMenuItem(window_driver->GetMenu(window), 2001, MF_CHECKED);
  GtkWidget* item = FindItem(GtkWindowMenuBar(window), 2001);
  ASSERT_NE(item, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  ASSERT_TRUE(PumpUntil([] { return !commands.empty(); }));
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 2001u);
  // GTK's own toggle of the check item is undone: only the application sets marks.
  EXPECT_EQ(MarkOn(item), "check");

  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  ASSERT_NE(table, nullptr);
  gtk_window_present(GTK_WINDOW(GtkWindowWidget(window)));
  ASSERT_TRUE(Settle(window));
  ASSERT_EQ(SendKeys(window, "F5"), 0);
  ASSERT_TRUE(PumpUntil([] { return commands.size() >= 2; }, table));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1], 2201u);  // F5 is Stop
}

// Alt+F opens the File menu: the menu loop starts and holds the accelerators until the menu
// closes again.
TEST_F(GtkWindowTest, AnOpenMenuHoldsTheAccelerators) {
  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(SendKeys(window, "alt+f"), 0);
  ASSERT_TRUE(PumpUntil([] { return Saw(WM_ENTERMENULOOP) && Saw(WM_INITMENUPOPUP); }));
  MSG f5{window, WM_KEYDOWN, VK_F5, 0, 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window, table, &f5), 0);
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(system("xdotool key Escape"), 0);
  ASSERT_TRUE(PumpUntil([] { return Saw(WM_EXITMENULOOP); }));
  EXPECT_EQ(window_driver->TranslateAccelerator(window, table, &f5), 1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], 2201u);
}

TEST_F(GtkWindowTest, ResizeAndRestoreTheClientSize) {
  gtk_window_resize(GTK_WINDOW(GtkWindowWidget(window)), 600, 400);
  ASSERT_TRUE(PumpUntil([this] {
    RECT r;
    return window_driver->GetClientRect(window, &r) && r.right > 256;
  }));
  // The engine's Size&Reset command (7) restores the configured client size.
  ResetEngineState(256, 128, 16, 0);
  engine.window = window;
  EngineWindowProc(window, WM_COMMAND, 7, 0);
  EXPECT_TRUE(PumpUntil([this] { return ClientIs(window, 256, 128); }));
}

// A source whose prepare routine GLib calls inside an iteration right before it polls: then a
// WaitMessage has found the queue empty and is about to block.
struct PollProbe {
  GSource source;
  std::atomic<bool>* polling;
};
gboolean ProbePrepare(GSource* source, gint* timeout) {
  ((PollProbe*)source)->polling->store(true);
  *timeout = -1;
  return FALSE;
}
gboolean ProbeCheck(GSource*) { return FALSE; }
gboolean ProbeDispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
GSourceFuncs probe_funcs = {ProbePrepare, ProbeCheck, ProbeDispatch, nullptr, nullptr, nullptr};

TEST_F(GtkWindowTest, PostedMessagesWakeTheWait) {
  ASSERT_TRUE(Settle(window));
  std::atomic<bool> polling{false};
  GSource* probe = g_source_new(&probe_funcs, sizeof(PollProbe));
  ((PollProbe*)probe)->polling = &polling;
  g_source_attach(probe, nullptr);
  // The post comes from another thread once the wait blocks.
  std::thread t([this, &polling] {
    WaitFor([&polling] { return polling.load(); });
    window_driver->PostMessage(window, WM_COMMAND, 4242, 0);
  });
  const DWORD timeout_ms = PUMP_DEADLINE_MS;
  uint64_t start = clock_driver->MonotonicUs();
  bool got = false;
  while (!got && clock_driver->MonotonicUs() - start < timeout_ms * 1000ull) {
    window_driver->WaitMessage(timeout_ms);
    MSG msg;
    while (window_driver->PeekMessage(&msg)) got |= msg.message == WM_COMMAND && msg.wParam == 4242;
  }
  uint64_t waited = clock_driver->MonotonicUs() - start;
  t.join();
  g_source_destroy(probe);
  g_source_unref(probe);
  EXPECT_TRUE(got);
  EXPECT_LT(waited, timeout_ms * 1000ull);  // woken by the post, not by the end of the wait
}

// The visible top-level windows of a process on the X server.
std::vector<std::string> VisibleWindowsOf(pid_t pid) {
  std::vector<std::string> ids;
  std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
  FILE* p = popen(search.c_str(), "r");
  if (!p) return ids;
  char line[64];
  while (fgets(line, sizeof line, p)) {
    std::string id = line;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (!id.empty()) ids.push_back(id);
  }
  pclose(p);
  return ids;
}

std::string WindowName(const std::string& id) {
  std::string command = "xdotool getwindowname " + id + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  char buf[128] = {0};
  if (p && !fgets(buf, sizeof buf, p)) buf[0] = 0;
  if (p) pclose(p);
  std::string name = buf;
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// Whether the process shows a popup menu (GTK gives it the popup-menu window type).
bool ShowsAPopupMenu(pid_t pid) {
  for (const std::string& id : VisibleWindowsOf(pid)) {
    std::string command =
        "xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q POPUP_MENU";
    if (system(command.c_str()) == 0) return true;
  }
  return false;
}

// The player itself: started as a process, ended through File > Exit (Alt+F, X).
// The input dialog: the user's answer replaces the text given, Cancel leaves it; unattended
// runs (ORVION_NO_DIALOGS) give no answer.
struct DialogAnswer {
  const char* text;  // typed, then OK; null: Cancel
  std::string seen;  // what the entry held when the dialog opened
  std::string prompt;
  bool done = false;
};

// Collects the labels and entries of a dialog's widgets.
void FindWidgets(GtkWidget* w, GtkWidget** entry, std::string* label) {
  if (GTK_IS_ENTRY(w)) *entry = w;
  if (GTK_IS_LABEL(w) && label->empty()) *label = gtk_label_get_text(GTK_LABEL(w));
  if (GTK_IS_CONTAINER(w)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* c = children; c; c = c->next) FindWidgets(GTK_WIDGET(c->data), entry, label);
    g_list_free(children);
  }
}

gboolean AnswerDialog(gpointer data) {
  DialogAnswer* answer = (DialogAnswer*)data;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
    GtkWidget* entry = nullptr;
    FindWidgets(gtk_dialog_get_content_area(GTK_DIALOG(w->data)), &entry, &answer->prompt);
    if (!entry) continue;
    answer->seen = gtk_entry_get_text(GTK_ENTRY(entry));
    if (answer->text) gtk_entry_set_text(GTK_ENTRY(entry), answer->text);
    gtk_dialog_response(GTK_DIALOG(w->data), answer->text ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    answer->done = true;
  }
  g_list_free(windows);
  return answer->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST_F(GtkWindowTest, InputDialogGivesTheAnswerOrNothing) {
  const char* unattended = getenv("ORVION_NO_DIALOGS");
  const std::string kept = unattended ? unattended : "";
  char text[16] = "0:00";
  setenv("ORVION_NO_DIALOGS", "1", 1);
  EXPECT_EQ(window_driver->InputBox(window, "Time (m:ss):", "Go to time", text, sizeof text), 0);
  EXPECT_STREQ(text, "0:00");
  unsetenv("ORVION_NO_DIALOGS");
  DialogAnswer ok{"12:34 and more than fits"};
  g_timeout_add(20, AnswerDialog, &ok);
  EXPECT_EQ(window_driver->InputBox(window, "Time (m:ss):", "Go to time", text, sizeof text), 1);
  EXPECT_TRUE(ok.done);
  EXPECT_EQ(ok.seen, "0:00");
  EXPECT_EQ(ok.prompt, "Time (m:ss):");
  EXPECT_STREQ(text, "12:34 and more ");  // cut to the buffer
  DialogAnswer cancel{nullptr};
  g_timeout_add(20, AnswerDialog, &cancel);
  EXPECT_EQ(window_driver->InputBox(window, "Time (m:ss):", "Go to time", text, sizeof text), 0);
  EXPECT_TRUE(cancel.done);
  EXPECT_STREQ(text, "12:34 and more ");
  if (unattended) setenv("ORVION_NO_DIALOGS", kept.c_str(), 1);
}

TEST(PlayerProcess, ExitEndsWithCodeZero) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  std::string player = std::string(BUILD_DIR) + "/orvion";
  const char* argv[] = {player.c_str(), nullptr};
  // Unattended: a start-up message (no MIDI device, for one) goes to stderr, not into a modal box
  // that would hold the menu.
  std::vector<char*> env;
  for (char** e = environ; *e; e++) env.push_back(*e);
  std::string no_dialogs = "ORVION_NO_DIALOGS=1";
  env.push_back(no_dialogs.data());
  env.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, player.c_str(), nullptr, nullptr, (char**)argv, env.data()), 0);
  int status = -1;
  bool reaped = false;
  auto exited = [&] {
    if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    return reaped;
  };
  auto end_player = [&] {
    if (reaped) return;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  // Wait for its window, by process: other players may share the X server (tests run side by
  // side). Then drive the menu with the keyboard as a user would.
  std::string id;
  WaitFor([&] {
    for (const std::string& w : VisibleWindowsOf(pid))
      if (WindowName(w) == "Orvion v1.00 Quillon") id = w;
    return !id.empty() || exited();
  });
  if (id.empty()) {
    end_player();
    FAIL() << "no player window";
  }
  // A window that is still being mapped can refuse the first keys: open the menu until it shows.
  for (int attempt = 0; attempt < 5 && !exited(); attempt++) {
    std::string open_menu =
        "xdotool mousemove --window " + id + " 60 60 windowfocus --sync " + id + " key alt+f";
    if (system(open_menu.c_str()) != 0) continue;
    if (!WaitFor([&] { return ShowsAPopupMenu(pid) || exited(); }, 5000)) continue;
    if (system("xdotool key x") != 0) continue;
    WaitFor(exited);
  }
  if (!exited()) {
    end_player();
    FAIL() << "the player did not exit";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
