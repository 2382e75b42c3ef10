// The rendering side's data that both bindings share: per device its transforms and states, per
// viewport its background and lights (kept in the display half's render slots), materials with
// their handles, and lights. The headless binding wraps these routines with its record and
// failure injection; the gtk binding adds the OpenGL drawing. Tests read the state from here.
#pragma once
#include "engine/platform/d3d.h"

constexpr int D3D_MAX_LIGHTS = 8;

struct D3DDeviceState {
  D3DMATRIX transform[4];  // indexed by D3DTRANSFORMSTATE_ (entry 0 unused)
  DWORD render[D3DRENDERSTATE_COUNT];
  DWORD light_state[D3DLIGHTSTATE_COUNT];
  int in_scene;
  D3DCLIPSTATUS clip_status;
  uint64_t draw_calls;  // DrawIndexedPrimitive calls that drew
  void* binding;        // the binding's own data (GL objects); freed by binding_free
  void (*binding_free)(void* binding);
};

struct D3DViewportState {
  D3DMATERIALHANDLE background;
  IDirect3DLight* lights[D3D_MAX_LIGHTS];
  int light_count;
};

struct IDirect3DMaterial2 {
  D3DMATERIAL desc;
  D3DMATERIALHANDLE handle;  // 0 until GetHandle
};

struct IDirect3DLight {
  D3DLIGHT desc;
  int has_desc;
  IDirect3DViewport2* viewport;  // the viewport it was added to
};

// The device's state, created on first use with Direct3D 5's defaults: Gouraud, solid, z test
// LESSEQUAL with write on (z enabled when a z-buffer is attached), blend ONE/ZERO, modulate,
// wrap, nearest, counter-clockwise (back) faces culled, specular on, colour key and alpha blend
// off. Null for a null device.
D3DDeviceState* D3DDeviceData(IDirect3DDevice2* device);
D3DViewportState* D3DViewportData(IDirect3DViewport2* viewport);

IDirect3DMaterial2* D3DCoreNewMaterial();
void D3DCoreFreeMaterial(IDirect3DMaterial2* material);
IDirect3DLight* D3DCoreNewLight();
void D3DCoreFreeLight(IDirect3DLight* light);

// Handles given out by GetHandle name their material until it is released.
D3DMATERIALHANDLE D3DCoreMaterialHandle(IDirect3DMaterial2* material);
const D3DMATERIAL* D3DMaterialOfHandle(D3DMATERIALHANDLE handle);

HRESULT D3DCoreAddLight(IDirect3DViewport2* viewport, IDirect3DLight* light);
HRESULT D3DCoreSetTransform(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* matrix);
HRESULT D3DCoreMultiplyTransform(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* matrix);
HRESULT D3DCoreGetTransform(IDirect3DDevice2* device, DWORD state, D3DMATRIX* matrix);
HRESULT D3DCoreSetRenderState(IDirect3DDevice2* device, DWORD state, DWORD value);
HRESULT D3DCoreGetRenderState(IDirect3DDevice2* device, DWORD state, DWORD* value);
HRESULT D3DCoreSetLightState(IDirect3DDevice2* device, DWORD state, DWORD value);
HRESULT D3DCoreBeginScene(IDirect3DDevice2* device);
HRESULT D3DCoreEndScene(IDirect3DDevice2* device);
HRESULT D3DCoreSetClipStatus(IDirect3DDevice2* device, const D3DCLIPSTATUS* status);
// Checks a draw call's arguments: D3DERR_INVALIDPARAMS for another primitive or vertex type, an
// index count that is not a multiple of 3, or an index past the vertices.
HRESULT D3DCoreCheckDraw(IDirect3DDevice2* device, DWORD primitive, DWORD vertex_type,
                         const void* vertices, DWORD vertex_count, const WORD* indices,
                         DWORD index_count);

// The viewport's parameters with the depth range settled (both 0: 0..1); a viewport never set
// covers its device's whole target.
D3DVIEWPORT D3DCoreViewportParams(IDirect3DViewport2* viewport);
HRESULT D3DCoreTransformVertices(IDirect3DViewport2* viewport, DWORD count,
                                 D3DTRANSFORMDATA* data, DWORD flags, DWORD* offscreen);

// world × view × projection of the device.
D3DMATRIX D3DCoreCombined(const D3DDeviceState* state);
D3DMATRIX D3DMatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b);  // a × b
D3DMATRIX D3DMatrixIdentity();
D3DCOLORVALUE D3DColorValueOf(D3DCOLOR color);
