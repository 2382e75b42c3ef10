// The desktop file chooser: GtkFileChooserNative for Open, Add folder and Save (the desktop's
// own chooser through the portal where there is one, GTK's otherwise), GtkRecentChooserDialog
// for Open recent, and GtkRecentManager for the recently used files.
#include "engine/platform/desktop/dialog_gtk.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/dialog.h"
#include "engine/platform/locale.h"

namespace {

// Unattended runs (tests, scripts) cannot answer a dialog, as with message boxes; nor should
// they fill the user's recent files.
bool Unattended() { return getenv("ORVION_NO_DIALOGS") != nullptr; }

// One named entry of the chooser's filter list. `bit` is tested against the caller's `filters`
// mask, `label` is translated when the filter is built, and `patterns` ends with a null pointer.
struct FilterGroup {
  int bit;
  const char* label;
  const char* const* patterns;
};

// Rows may share a bit, and their order is the order shown. DIALOG_FILTER_SONGS alone selects
// three rows, so a file chooser gets five filters: "All supported files", the three groups and
// "All files".
const FilterGroup filter_groups[] = {
    {DIALOG_FILTER_SONGS, PLAT_TEXT("MIDI files"), dialog_song_patterns},
    {DIALOG_FILTER_SONGS, PLAT_TEXT("Song bundles"), dialog_bundle_patterns},
    {DIALOG_FILTER_SONGS, PLAT_TEXT("Compressed songs"), dialog_compressed_patterns},
    {DIALOG_FILTER_PLAYLISTS, PLAT_TEXT("Playlists"), dialog_playlist_patterns},
    {DIALOG_FILTER_SOUNDFONTS, PLAT_TEXT("SoundFonts"), dialog_soundfont_patterns},
};

// Calls add(pattern) for every pattern of the groups selected by `filters` (group < 0: all).
template <class Add>
void EachPattern(int filters, int group, Add add) {
  // Each letter grows to four characters, so 64 bytes hold "*." and up to 15 letters. The buffer
  // is reused for the next pattern: `add` must copy what it keeps, as GTK's add_pattern functions
  // do.
  char any_case[64];
  for (int g = 0; g < (int)(sizeof filter_groups / sizeof filter_groups[0]); g++) {
    // `group` is a row index, not a bit, and a row outside `filters` stays out even when named.
    if (!(filter_groups[g].bit & filters) || (group >= 0 && g != group)) continue;
    for (const char* const* p = filter_groups[g].patterns; *p; p++) {
      DialogGtkAnyCase(*p, any_case, sizeof any_case);
      add(any_case);
    }
  }
}

// Counts rows rather than bits, so songs alone give 3.
int GroupCount(int filters) {
  int n = 0;
  for (const FilterGroup& g : filter_groups) n += (g.bit & filters) != 0;
  return n;
}

void AddFileFilters(GtkFileChooser* chooser, int filters) {
  // With a single group, a combined filter would only repeat it.
  if (GroupCount(filters) > 1) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, PlatTranslate("All supported files"));
    EachPattern(filters, -1, [all](const char* p) { gtk_file_filter_add_pattern(all, p); });
    // The chooser takes over the new filter's floating reference, so nothing is unreferenced here.
    gtk_file_chooser_add_filter(chooser, all);
  }
  for (int g = 0; g < (int)(sizeof filter_groups / sizeof filter_groups[0]); g++) {
    if (!(filter_groups[g].bit & filters)) continue;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, PlatTranslate(filter_groups[g].label));
    EachPattern(filters, g, [f](const char* p) { gtk_file_filter_add_pattern(f, p); });
    gtk_file_chooser_add_filter(chooser, f);
  }
  // A zero mask adds no filter at all, which leaves the chooser unfiltered.
  if (filters) {
    GtkFileFilter* any = gtk_file_filter_new();
    gtk_file_filter_set_name(any, PlatTranslate("All files"));
    gtk_file_filter_add_pattern(any, "*");
    gtk_file_chooser_add_filter(chooser, any);
  }
}

GtkWindow* Parent(HWND owner) {
  GtkWidget* w = owner ? GtkWindowWidget(owner) : nullptr;
  return w ? GTK_WINDOW(w) : nullptr;
}

// Hands over every file name of the list (of char* or of URIs) and frees it.
int HandOverNames(GSList* names, bool uris, void (*chosen)(const char*, void*), void* user) {
  // Counts the names really passed on, which becomes the result of the whole choice.
  int n = 0;
  for (GSList* l = names; l; l = l->next) {
    // A URI that is not a local file converts to null and is skipped, uncounted.
    char* name = uris ? g_filename_from_uri((const char*)l->data, nullptr, nullptr)
                      : g_strdup((const char*)l->data);
    if (name) {
      // The name is freed right after the call, so `chosen` must copy it to keep it.
      chosen(name, user);
      n++;
    }
    g_free(name);
  }
  g_slist_free_full(names, g_free);
  return n;
}

int ChooseRecent(HWND owner, int filters, const char* title,
                 void (*chosen)(const char*, void*), void* user) {
  GtkWidget* d = gtk_recent_chooser_dialog_new(title ? title : "", Parent(owner), "_Cancel",
                                               GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                               nullptr);
  GtkRecentChooser* chooser = GTK_RECENT_CHOOSER(d);
  gtk_recent_chooser_set_select_multiple(chooser, TRUE);
  gtk_recent_chooser_set_local_only(chooser, TRUE);
  gtk_recent_chooser_set_show_not_found(chooser, FALSE);
  gtk_recent_chooser_set_sort_type(chooser, GTK_RECENT_SORT_MRU);
  if (filters) {
    // All selected groups go into one filter here, with no list for the user to pick from.
    GtkRecentFilter* f = gtk_recent_filter_new();
    EachPattern(filters, -1, [f](const char* p) { gtk_recent_filter_add_pattern(f, p); });
    gtk_recent_chooser_set_filter(chooser, f);
  }
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  int n = 0;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    gsize count = 0;
    char** uris = gtk_recent_chooser_get_uris(chooser, &count);
    GSList* list = nullptr;
    // Prepending from the last URI to the first keeps the chooser's order without walking the list
    // for each append. The test before the decrement lets the unsigned index stop at 0.
    for (gsize i = count; i-- > 0;) list = g_slist_prepend(list, g_strdup(uris[i]));
    g_strfreev(uris);
    n = HandOverNames(list, true, chosen, user);
  }
  gtk_widget_destroy(d);
  return n;
}

// Returns how many files went to `chosen`; 0 also covers a cancelled dialog, an unattended run and
// a kind with no chooser.
int GChooseFiles(HWND owner, int kind, int filters, const char* title, const char* suggested,
                 void (*chosen)(const char* path, void* user), void* user) {
  if (Unattended()) {
    fprintf(stderr, "%s: no dialog in an unattended run\n", title ? title : "");
    return 0;
  }
  if (!GtkBindingInit()) return 0;
  // Must come before DialogGtkNewChooser, which returns null for this kind.
  if (kind == DIALOG_OPEN_RECENT) return ChooseRecent(owner, filters, title, chosen, user);
  GtkFileChooserNative* native = DialogGtkNewChooser(owner, kind, filters, title, suggested);
  if (!native) return 0;
  int n = 0;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT)
    n = HandOverNames(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native)), false, chosen,
                      user);
  // Destroying the native dialog does not drop the reference its creation gave us, so the unref
  // below is needed too.
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native));
  g_object_unref(native);
  return n;
}

void GAddRecent(const char* path) {
  if (Unattended() || !path || !*path || !GtkBindingInit()) return;
  // g_filename_to_uri accepts absolute paths only, so a relative one is first resolved against the
  // current directory.
  char* absolute = g_canonicalize_filename(path, nullptr);
  char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
  if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
  g_free(uri);
  g_free(absolute);
}

}  // namespace

void DialogGtkAnyCase(const char* pattern, char* out, size_t size) {
  size_t n = 0;
  // Leaves room for a whole bracket group and the terminator, so a long pattern is cut between
  // characters, never inside a group. With size 64, a letter at n = 58 fills 58 to 61 and the
  // terminator goes to 62. `size` must be at least 1.
  for (const char* p = pattern; *p && n + 5 < size; p++) {
    // isalpha is undefined for negative values, which a plain char may hold.
    unsigned char c = (unsigned char)*p;
    if (isalpha(c)) {
      out[n++] = '[';
      out[n++] = (char)tolower(c);
      out[n++] = (char)toupper(c);
      out[n++] = ']';
    } else {
      out[n++] = (char)c;
    }
  }
  out[n] = 0;
}

GtkFileChooserNative* DialogGtkNewChooser(HWND owner, int kind, int filters, const char* title,
                                          const char* suggested) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (kind == DIALOG_OPEN_FOLDER) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Add";
  } else if (kind == DIALOG_SAVE_FILE) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (kind != DIALOG_OPEN_FILES) {
    return nullptr;
  }
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(title ? title : "", Parent(owner), action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (kind == DIALOG_SAVE_FILE) {
    // GTK allows multiple selection only when opening, so saving gets the overwrite question
    // instead.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(chooser, TRUE);
  }
  // A folder chooser shows folders only; file filters would hide nothing useful there.
  if (kind != DIALOG_OPEN_FOLDER) AddFileFilters(chooser, filters);
  if (suggested && *suggested) {
    if (kind == DIALOG_SAVE_FILE) {
      // The file to save may not exist yet, so folder and name are set separately: "/home/a/x.mid"
      // gives "/home/a" and "x.mid". For "/x.mid" the folder part is empty and becomes "/".
      const char* slash = strrchr(suggested, '/');
      if (slash) {
        std::string folder(suggested, (size_t)(slash - suggested));
        gtk_file_chooser_set_current_folder(chooser, folder.empty() ? "/" : folder.c_str());
        gtk_file_chooser_set_current_name(chooser, slash + 1);
      } else {
        gtk_file_chooser_set_current_name(chooser, suggested);
      }
    } else if (g_file_test(suggested, G_FILE_TEST_IS_DIR)) {
      // When opening, a suggested folder is where browsing starts, while any other path is
      // preselected as a file.
      gtk_file_chooser_set_current_folder(chooser, suggested);
    } else {
      gtk_file_chooser_set_filename(chooser, suggested);
    }
  }
  return native;
}

const DialogDriver dialog_gtk = {"gtk", GChooseFiles, GAddRecent};
