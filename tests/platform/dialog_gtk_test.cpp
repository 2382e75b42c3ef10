// The desktop file chooser service under an X server: the File menu's dialog items in the real
// menu bar, Ctrl+O through the X server reaching the window procedure as the Open command, and
// the choosers set up for each kind without ever running one (an unattended run answers at once).
#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/resources.h"
#include "engine/platform/desktop/dialog_gtk.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/dialog.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"
#include "platform/support/gtk_menu_items.h"
#include "platform/support/pump.h"

namespace {

std::vector<UINT> commands;
constexpr WPARAM SETTLE_MARK = 0xD1A1;
bool settled;

LRESULT RecordingProc(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COMMAND) commands.push_back(LoWord(wparam));
  if (message == WM_NULL && wparam == SETTLE_MARK) settled = true;
  return window_gtk.DefWindowProc(w, message, wparam, lparam);
}


class DialogGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    // The chooser keeps its own settings (GSettings): in memory here, not the user's.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    PlatformUseDesktop();
    ASSERT_TRUE(GtkBindingInit());
    PlayerRegisterResources();
    WindowClassDesc wc = {0, RecordingProc, "AppIcon", "AppMenu", "VekMidi"};
    ASSERT_TRUE(window_driver->RegisterClass(&wc));
    window = window_driver->CreateWindow(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, "VekMidi",
                                         "Orvion v1.00 Quillon", WS_OVERLAPPEDWINDOW, 10, 10, 262,
                                         170);
    ASSERT_NE(window, nullptr);
    window_driver->ShowWindow(window, SW_SHOWNORMAL);
    GtkWidget* area = GtkWindowClientArea(window);
    ASSERT_TRUE(PumpUntil([area] { return gtk_widget_get_mapped(area) != 0; }));
    commands.clear();
  }
  void TearDown() override {
    if (window) window_driver->DestroyWindow(window);
  }
  HWND window = nullptr;
};

TEST_F(DialogGtk, TheFileMenuHoldsTheDialogItemsAndCtrlOIsOpen) {
  for (UINT id : {CMD_OPEN, CMD_ADD_FOLDER, CMD_OPEN_RECENT, CMD_SAVE_PROGRAM}) {
    GtkWidget* item = FindItem(GtkWindowMenuBar(window), id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_TRUE(gtk_widget_get_sensitive(item)) << id;
  }
  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  ASSERT_NE(table, nullptr);
  gtk_window_present(GTK_WINDOW(GtkWindowWidget(window)));
  ASSERT_TRUE(PumpUntil([] { return true; }));
  unsigned long xid = gdk_x11_window_get_xid(gtk_widget_get_window(GtkWindowWidget(window)));
  auto send = [xid](const char* key) {
    std::string command = "xdotool mousemove --window " + std::to_string(xid) +
                          " 40 60 windowfocus --sync " + std::to_string(xid) + " key " + key;
    return system(command.c_str());
  };
  // The plain key first: once everything it caused has reached the procedure, no command.
  ASSERT_EQ(send("o"), 0);
  settled = false;
  window_driver->PostMessage(window, WM_NULL, SETTLE_MARK, 0);
  ASSERT_TRUE(PumpUntil([] { return settled; }, table));
  EXPECT_TRUE(commands.empty());
  ASSERT_EQ(send("ctrl+o"), 0);
  ASSERT_TRUE(PumpUntil([] { return !commands.empty(); }, table));
  EXPECT_EQ(commands, std::vector<UINT>{CMD_OPEN});
}

TEST_F(DialogGtk, ChoosersAreSetUpForEachKind) {
  const struct {
    int kind;
    GtkFileChooserAction action;
    int filters;
    int filter_count;  // all supported, each kind, all files
    bool multiple;
  } kinds[] = {
      {DIALOG_OPEN_FILES, GTK_FILE_CHOOSER_ACTION_OPEN,
       DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS, 6, true},
      {DIALOG_OPEN_FOLDER, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, DIALOG_FILTER_SONGS, 0, true},
      {DIALOG_SAVE_FILE, GTK_FILE_CHOOSER_ACTION_SAVE, DIALOG_FILTER_PLAYLISTS, 2, false},
      {DIALOG_OPEN_FILES, GTK_FILE_CHOOSER_ACTION_OPEN, DIALOG_FILTER_SOUNDFONTS, 2, true},
  };
  for (const auto& k : kinds) {
    GtkFileChooserNative* native =
        DialogGtkNewChooser(window, k.kind, k.filters, "Title", "program.m3u8");
    ASSERT_NE(native, nullptr) << k.kind;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), k.action) << k.kind;
    EXPECT_EQ(gtk_file_chooser_get_select_multiple(chooser) != 0, k.multiple) << k.kind;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    EXPECT_EQ((int)g_slist_length(filters), k.filter_count) << k.kind;
    g_slist_free(filters);
    EXPECT_STREQ(gtk_native_dialog_get_title(GTK_NATIVE_DIALOG(native)), "Title");
    if (k.kind == DIALOG_SAVE_FILE) {
      char* name = gtk_file_chooser_get_current_name(chooser);
      EXPECT_STREQ(name, "program.m3u8");
      g_free(name);
    }
    g_object_unref(native);
  }
  EXPECT_EQ(DialogGtkNewChooser(window, DIALOG_OPEN_RECENT, 0, "x", nullptr), nullptr);
}

TEST_F(DialogGtk, FilterPatternsMatchAnyCase) {
  char out[64];
  DialogGtkAnyCase("*.mid", out, sizeof out);
  EXPECT_STREQ(out, "*.[mM][iI][dD]");
  DialogGtkAnyCase("*.m3u8", out, sizeof out);
  EXPECT_STREQ(out, "*.[mM]3[uU]8");
  GtkFileFilter* f = gtk_file_filter_new();
  g_object_ref_sink(f);
  gtk_file_filter_add_pattern(f, out);
  GtkFileFilterInfo info = {};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = "LIST.M3U8";
  EXPECT_TRUE(gtk_file_filter_filter(f, &info));
  info.display_name = "list.m3u";
  EXPECT_FALSE(gtk_file_filter_filter(f, &info));
  g_object_unref(f);
}

TEST_F(DialogGtk, AnUnattendedRunAnswersAtOnceAsCancelled) {
  const char* before = getenv("ORVION_NO_DIALOGS");
  std::string kept = before ? before : "";
  setenv("ORVION_NO_DIALOGS", "1", 1);
  int called = 0;
  for (int kind : {DIALOG_OPEN_FILES, DIALOG_OPEN_FOLDER, DIALOG_SAVE_FILE, DIALOG_OPEN_RECENT})
    EXPECT_EQ(dialog_driver->ChooseFiles(window, kind, DIALOG_FILTER_SONGS, "Open", nullptr,
                                         [](const char*, void* n) { ++*(int*)n; }, &called),
              0);
  EXPECT_EQ(called, 0);
  dialog_driver->AddRecent("/tmp/never-recorded.mid");  // an unattended run leaves them alone
  if (before) setenv("ORVION_NO_DIALOGS", kept.c_str(), 1);
  else unsetenv("ORVION_NO_DIALOGS");
}

// Plays the user of the first file chooser that opens, from inside its own loop: picks the
// file (open) or types the name (save) and presses the accept button, as a click would. Gives up
// with Cancel after a deadline, so that a chooser that never takes the answer cannot hang.
struct ChooserUser {
  bool save;
  std::string folder, name;  // the file to pick, or the folder and the name to type
  bool typed = false, answered = false, gave_up = false;
  int ticks_since_click = 0;
  std::chrono::steady_clock::time_point deadline;
};

gboolean PlayChooserUser(gpointer data) {
  ChooserUser* u = (ChooserUser*)data;
  GtkWidget* dialog = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      dialog = GTK_WIDGET(l->data);
  g_list_free(tops);
  if (!dialog) return u->answered ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  if (std::chrono::steady_clock::now() > u->deadline) {
    u->gave_up = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  std::string path = u->folder + "/" + u->name;
  if (!u->typed) {
    u->typed = true;
    if (u->save) {
      gtk_file_chooser_set_current_folder(chooser, u->folder.c_str());
      gtk_file_chooser_set_current_name(chooser, u->name.c_str());
    } else {
      gtk_file_chooser_select_filename(chooser, path.c_str());
    }
    return G_SOURCE_CONTINUE;
  }
  // The folder loads in the background; accept once the chooser names the file, and again
  // while it stays open (a click while it was busy may have been taken as no answer).
  char* named = gtk_file_chooser_get_filename(chooser);
  bool ready = named && path == named;
  g_free(named);
  if (!ready) {
    if (!u->save) gtk_file_chooser_select_filename(chooser, path.c_str());
    return G_SOURCE_CONTINUE;
  }
  GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (accept && u->ticks_since_click++ % 10 == 0) {
    gtk_button_clicked(GTK_BUTTON(accept));
    u->answered = true;
  }
  return G_SOURCE_CONTINUE;
}

// The real chooser (GTK's own: no portal in the test) run by ChooseFiles and answered.
class RealChooser : public DialogGtk {
 protected:
  void SetUp() override {
    DialogGtk::SetUp();
    if (IsSkipped()) return;
    const char* before = getenv("ORVION_NO_DIALOGS");
    had_no_dialogs = before != nullptr;
    if (before) no_dialogs = before;
    unsetenv("ORVION_NO_DIALOGS");
    unsetenv("GTK_USE_PORTAL");
    char name[] = "/tmp/orvion-chooser-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override {
    if (had_no_dialogs) setenv("ORVION_NO_DIALOGS", no_dialogs.c_str(), 1);
    if (!dir.empty()) {
      std::string command = "rm -rf '" + dir + "'";
      if (system(command.c_str()) != 0) perror("rm");
    }
    DialogGtk::TearDown();
  }
  std::vector<std::string> Run(int kind, ChooserUser* user) {
    user->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    guint source = g_timeout_add(20, PlayChooserUser, user);
    std::vector<std::string> chosen;
    int n = dialog_driver->ChooseFiles(
        window, kind, DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS, "Chooser test", nullptr,
        [](const char* path, void* list) { ((std::vector<std::string>*)list)->push_back(path); },
        &chosen);
    if (!user->gave_up && g_main_context_find_source_by_id(nullptr, source))
      g_source_remove(source);
    EXPECT_EQ(n, (int)chosen.size());
    return chosen;
  }
  bool had_no_dialogs = false;
  std::string no_dialogs, dir;
};

TEST_F(RealChooser, OpenHandsOverThePickedFile) {
  const std::string song = dir + "/song.mid";
  FILE* f = fopen(song.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("MThd", f);
  fclose(f);
  ChooserUser user{false, dir, "song.mid"};
  EXPECT_EQ(Run(DIALOG_OPEN_FILES, &user), std::vector<std::string>{song});
  EXPECT_TRUE(user.answered);
  EXPECT_FALSE(user.gave_up);
}

TEST_F(RealChooser, SaveHandsOverTheTypedName) {
  ChooserUser user{true, dir, "list.m3u8"};
  EXPECT_EQ(Run(DIALOG_SAVE_FILE, &user), std::vector<std::string>{dir + "/list.m3u8"});
  EXPECT_TRUE(user.answered);
}

}  // namespace
