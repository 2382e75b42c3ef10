// What the rest of the gtk binding needs of the main window: its widgets, and a hook into the
// GL area's render signal for the graphics service.
#pragma once
#include <gtk/gtk.h>
#include "engine/platform/wintypes.h"

// Makes sure GTK is initialised (once per process). 0 when no display can be opened.
int GtkBindingInit();
GtkWidget* GtkWindowWidget(HWND window);  // the GtkWindow
// The client area: a GtkGLArea, or a GtkDrawingArea on the read-back present (gl_present.h).
GtkWidget* GtkWindowClientArea(HWND window);
GtkWidget* GtkWindowMenuBar(HWND window);
// The graphics service draws frames from here; the default clears to black. On a GL area the
// area's framebuffer is bound and `cr` is null; on a drawing area `cr` paints it.
typedef gboolean (*GtkRenderHandler)(GtkWidget* area, cairo_t* cr, void* user);
void GtkWindowSetRenderHandler(HWND window, GtkRenderHandler handler, void* user);
// Full-screen: the window becomes an undecorated window above others covering the monitor.
void GtkWindowSetFullscreen(HWND window, int on);
// The routine run when the display goes away (the X server ended or the connection broke). It
// runs where the loss is seen, inside a call of the window system, and must not return to it:
// no GTK call may follow. Null: the process exits with code 1, as GDK's own handler does.
void GtkSetDisplayLostHandler(void (*handler)());
// Answers every message box being shown as if it were closed, and lets later ones only write
// their text to stderr: the program is to end, and a box nobody answers would hold it.
void GtkCloseMessageBoxes();
