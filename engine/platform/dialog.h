// File chooser service: the desktop's Open dialog, answered through a routine. Stand-in for the
// dialog service of the file dialogs' branch: the names its callers use, and no binding yet
// (dialog_driver stays null until a binding sets it; a caller then offers no chooser).
#pragma once
#include "engine/platform/wintypes.h"

enum : int { DIALOG_OPEN_FILES = 0, DIALOG_OPEN_FOLDER = 1 };
enum : int { DIALOG_FILTER_SONGS = 0, DIALOG_FILTER_SOUNDFONTS = 1 };

// The chosen paths (count 0: the dialog was cancelled), on the UI thread.
typedef void (*DialogChosen)(const char* const* paths, int count, void* user);

struct DialogDriver {
  const char* name;
  // Opens the chooser; `chosen` is called once when it closes. folder: where it opens, or null.
  // 1 when the dialog opened.
  int (*ChooseFiles)(HWND owner, int mode, int filter, const char* title, const char* folder,
                     DialogChosen chosen, void* user);
};

extern const DialogDriver* dialog_driver;
