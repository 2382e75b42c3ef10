// File chooser service: the Open, Add folder, Open recent and Save dialogs, and the desktop's
// list of recently used files.
//
// The desktop binding (dialog_gtk) uses GtkFileChooserNative (the desktop's own chooser through
// the portal where there is one), GtkRecentChooserDialog and GtkRecentManager. The headless
// binding answers from a script a test sets up (headless/dialog_control.h). Where nobody can
// answer a dialog (ORVION_NO_DIALOGS set, as for message boxes, or no display), the desktop
// binding answers at once as if the user had cancelled.
#pragma once
#include "engine/platform/wintypes.h"

// What a dialog asks for.
enum : int {
  DIALOG_OPEN_FILES = 0,   // existing files, several at once
  DIALOG_OPEN_FOLDER = 1,  // existing folders, several at once
  DIALOG_SAVE_FILE = 2,    // one file name to write (the chooser confirms an overwrite)
  DIALOG_OPEN_RECENT = 3,  // files from the recently used list, several at once
};

// Filter bits: the kinds of file a dialog offers. Each bit is a filter of its own; with more
// than one bit there is first a filter of all of them, and "All files" always comes last.
enum : int {
  DIALOG_FILTER_SONGS = 0x1,       // MIDI files, song bundles, compressed songs
  DIALOG_FILTER_PLAYLISTS = 0x2,   // *.m3u *.m3u8 *.pls
  DIALOG_FILTER_SOUNDFONTS = 0x4,  // *.sf2 *.sf3
};

// The file name patterns of each filter (lower case; the bindings match any case), ending with
// a null. Songs: Standard MIDI Files under their usual names (*.mid *.midi *.kar *.smf), song
// bundles as songbundle writes them (*.bin), and the engine's compressed files (*.z).
extern const char* const dialog_song_patterns[];
extern const char* const dialog_bundle_patterns[];
extern const char* const dialog_compressed_patterns[];
extern const char* const dialog_playlist_patterns[];
extern const char* const dialog_soundfont_patterns[];

struct DialogDriver {
  const char* name;
  // Shows a modal dialog of the kind over `owner` (null: no owner) with the filters, the title
  // (UTF-8) and a suggestion: for DIALOG_SAVE_FILE the file name to propose (a bare name, or a
  // path whose folder the dialog opens in); for the others a file or folder to start at (null:
  // the chooser's own default). Every path chosen is handed to `chosen` before the call returns,
  // in the order the chooser gives them. Returns the number of paths handed over: 0 when the
  // user cancelled or no dialog could be shown.
  int (*ChooseFiles)(HWND owner, int kind, int filters, const char* title, const char* suggested,
                     void (*chosen)(const char* path, void* user), void* user);
  // Adds a file (a path, relative names against the current directory) to the desktop's
  // recently used files.
  void (*AddRecent)(const char* path);
};

extern const DialogDriver* dialog_driver;
extern const DialogDriver dialog_headless;
extern const DialogDriver dialog_gtk;
