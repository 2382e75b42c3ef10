// The pieces of the GTK file chooser that a test can reach without running a dialog.
#pragma once
#include <gtk/gtk.h>
#include "engine/platform/wintypes.h"

// The chooser ChooseFiles runs for an open or save kind, set up but not shown (null for the
// recent kind). The caller unrefs it.
GtkFileChooserNative* DialogGtkNewChooser(HWND owner, int kind, int filters, const char* title,
                                          const char* suggested);
// A pattern that matches its letters in either case ("*.mid" gives "*.[mM][iI][dD]").
void DialogGtkAnyCase(const char* pattern, char* out, size_t size);
