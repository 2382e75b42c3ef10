// The OpenGL 3.3 pipeline that stands in for Direct3D 5's fixed-function pipeline: one shader
// program, a streamed vertex and index buffer, and a vertex array per vertex layout. Internal to
// the gtk Direct3D binding.
#pragma once
#include "engine/platform/d3d_core.h"

// Draws a checked triangle list with the device's transforms, states, material and lights into
// its target's framebuffer. DDERR_SURFACELOST when the target has no framebuffer (no context,
// lost surface).
HRESULT GlDrawTriangles(IDirect3DDevice2* device, D3DDeviceState* state, DWORD vertex_type,
                        const void* vertices, DWORD vertex_count, const WORD* indices,
                        DWORD index_count);
// Fills the rectangles of the viewport's device target with the background colour and/or the
// far depth.
HRESULT GlClearViewport(IDirect3DViewport2* viewport, DWORD count, const D3DRECT* rects,
                        DWORD flags);
