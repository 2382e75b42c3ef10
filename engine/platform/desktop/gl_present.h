// How the display's frames reach the screen, chosen once per process when the first window is
// made, from the GL renderer found:
//  - GL_PRESENT_AREA: the client area is a GtkGLArea and every GL object lives in its context;
//    GTK composites the area into the window (cheap on a GPU).
//  - GL_PRESENT_READ_BACK: the display draws in a GL context of its own without any window
//    surface (EGL on the X display); the client area is a GtkDrawingArea and each present reads
//    the frame back once and paints it with cairo. On a software rasteriser this avoids GTK's GL
//    painting of the whole toplevel (upload, composite, swap) on every frame, which costs several
//    times what the frame itself does.
// ORVION_PRESENT=area or ORVION_PRESENT=read-back in the environment forces one (benchmarks and
// tests compare the two); read-back falls back to the area when no EGL context can be made.
#pragma once
#include <string>

enum GlPresentPath { GL_PRESENT_AREA = 0, GL_PRESENT_READ_BACK = 1 };

// The path of this process; the first call decides (GTK must be initialised).
int GlPresentChoose();
// Makes the display's own context current; 0 when the path is not read-back or it failed.
int GlPresentMakeCurrent();
// The renderer of the own context ("" on the GL-area path).
const std::string& GlPresentRenderer();
// Whether a renderer string names a software rasteriser.
bool GlRendererIsSoftware(const std::string& renderer);
