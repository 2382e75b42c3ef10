// The GL side of the gtk display binding, for the rest of the gtk graphics binding (the
// Direct3D drawing of d3d.h): the GL context, the framebuffers that render-target surfaces live
// in, and the GL textures that hold copies of the other surfaces.
//
// Context. Every GL object belongs to the context of the main window's GtkGLArea. Call
// GlSurfaceMakeCurrent before any GL call made outside the area's render signal.
//
// Where a surface's image lives.
//  - Render targets (the primary surface, the surfaces of a flip chain, and every surface created
//    with DDSCAPS_3DDEVICE, i.e. the back buffer) keep their image in a framebuffer object: one
//    colour texture in the surface's pixel format (16 bits: GL_RGB565 or GL_RGB5_A1, 24: GL_RGB8,
//    32: GL_RGBA8; 8-bit palettised: GL_RGBA8 holding the colours of the palette entries, which
//    become the nearest entries' indices again when read back, and which an 8-bit screen shows
//    through its palette) and, once a z-buffer surface is attached (AddAttachedSurface), a depth
//    renderbuffer of its
//    depth (16: GL_DEPTH_COMPONENT16, 24 and 32: GL_DEPTH_COMPONENT24). Draw into it directly;
//    Lock reads it back and Unlock writes it again, so nothing has to be announced after drawing.
//    The primary surface's framebuffer belongs to presenting (outside a display mode it holds
//    only the window's client area); draw into the device's target (DdDeviceTarget) only.
//    Ask for the framebuffer again for every frame rather than keeping its name: it is made
//    anew after the GL area lost its context.
//  - Every other surface (textures, sprites, off-screen plain surfaces) keeps its image in pixel
//    memory; GlSurfaceTexture uploads a copy when the pixels changed since the last upload.
//
// Orientation. Surface row y is GL row y in every framebuffer and texture: the top row of the
// image is at GL y = 0 (texture t = 0). To draw Direct3D screen coordinates (y downwards) into a
// render target, map y to NDC as y_ndc = 2 * y / height - 1 with no flip (which also swaps the
// apparent winding: a triangle clockwise on the screen is counter-clockwise in GL window space).
// glViewport(0, 0, width, height) covers the whole surface. Presenting flips the image upright.
//
// GL state. The routines of the display binding bind framebuffers, textures (unit 0), a program
// and a vertex array of their own and change the viewport, scissor, blend, depth, cull and colour
// mask states. GlStateSerial() changes every time they did; the rendering side re-applies its
// state when the serial differs from the one it saw last. Texture parameters of the textures
// handed out here (filters, wrap) are set once at creation (nearest, repeat) and never again by
// the display binding, so the rendering side may set them as it draws.
#pragma once
#include <epoxy/gl.h>
#include <cstdint>
#include "engine/platform/ddraw.h"

// Makes the GL area's context current; 1 when a context is current, 0 when there is none (no
// window, or the area is not realised).
int GlSurfaceMakeCurrent();

// The framebuffer object of a render-target surface (see above), or 0 for a surface that is not
// a render target, is lost, or has no GL object (context gone).
GLuint GlSurfaceFramebuffer(IDirectDrawSurface* surface);

// The colour texture of a surface, uploaded first when its pixel memory changed. Render targets:
// their framebuffer's colour texture. Others: GL_RGBA8 converted from the surface's pixel format
// (palettised formats through the surface's palette, else the display's). While the surface
// has a source colour key (SetColorKey DDCKEY_SRCBLT), texels whose pixel value lies in the
// key's range are (0, 0, 0, 0); all others keep their colour, with alpha from the format's alpha
// bits or 1 when it has none. 0 when no context exists.
GLuint GlSurfaceTexture(IDirectDrawSurface* surface);

// The texture of the surface a TEXTUREHANDLE names (DdSurfaceOfTextureHandle), uploaded as
// above; *keyed = 1 when that surface has a source colour key. 0 for an unknown handle.
GLuint GlTextureOfHandle(D3DTEXTUREHANDLE handle, int* keyed);

// Changes whenever the display binding changed GL state (see above).
uint32_t GlStateSerial();

// Compiles and links a program from GLSL vertex and fragment sources, binding the fragment
// output `output` (may be null) to colour number 0. 0 on failure, with GL's log on stderr after
// `what` (which names the program's user).
GLuint GlBuildProgram(const char* vertex, const char* fragment, const char* output,
                      const char* what);
