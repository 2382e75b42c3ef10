// Between the two halves of the gtk display binding: ddraw_gtk.cpp (tables, enumerations,
// the window) and gl_surface.cpp (GL objects, uploads, blits, presenting).
#pragma once
#include <gtk/gtk.h>

#include <string>

#include "engine/platform/ddraw_core.h"

// The client area the display presents into: the cooperative window's, else the first one found among
// the toplevel windows (before SetCooperativeLevel names the window).
GtkWidget* GlArea();
void GlSetWindow(HWND window);
HWND GlWindow();
// Makes the context current and reads the renderer; 0 when GL 3.3 core is not available.
int GlProbe(std::string* renderer, bool* gpu);

// Backend hooks for render targets.
HRESULT GlSurfaceCreated(DdSurface* s);
void GlSurfaceFreed(DdSurface* s);
HRESULT GlReadBack(DdSurface* s);
HRESULT GlWriteBack(DdSurface* s);
void GlZBufferAttached(DdSurface* target, DdSurface* zbuffer);

// A prepared blit into a render target, done on the GPU; DD_OK when done.
HRESULT GlBlt(const DdBltOp& op);
// Copies the back buffer onto the front of a flip chain.
HRESULT GlFlip(DdSurface* front, DdSurface* back);
// Asks GTK to draw the GL area again (after the primary changed).
void GlQueuePresent();
// Context gone (the area unrealised): keep every render target's image in its pixel memory and
// forget the GL objects; they are made again on next use.
void GlContextLost();
// The render handler installed on the window (window_gtk.h's GtkRenderHandler).
gboolean GlRender(GtkWidget* area, cairo_t* cr, void* user);
