// The gtk Direct3D binding: the shared device model of d3d_core.h, drawing and clearing with
// the OpenGL pipeline of d3d_gl.cpp into the device's render target.
#include "engine/platform/d3d_core.h"
#include "engine/platform/desktop/d3d_gl.h"

namespace {

// Supplies the driver table at the end, whose entries are either wrappers defined here or shared
// D3DCore functions used directly. The wrappers check their arguments, then update the shared
// object state or pass the call on. Only clearing and drawing go on to the OpenGL pipeline; a draw
// must first pass the shared check and find its device inside a scene.
HRESULT CreateMaterial(IDirect3D2*, IDirect3DMaterial2** out) {
  if (!out) return D3DERR_INVALIDPARAMS;
  *out = D3DCoreNewMaterial();
  return D3D_OK;
}

HRESULT CreateLight(IDirect3D2*, IDirect3DLight** out) {
  if (!out) return D3DERR_INVALIDPARAMS;
  *out = D3DCoreNewLight();
  return D3D_OK;
}

HRESULT SetMaterial(IDirect3DMaterial2* m, const D3DMATERIAL* desc) {
  // A wrong dwSize is refused before the copy, so a failed call leaves the previous description
  // intact.
  if (!m || !desc || desc->dwSize != sizeof(D3DMATERIAL)) return D3DERR_INVALIDPARAMS;
  m->desc = *desc;
  return D3D_OK;
}

HRESULT MaterialGetHandle(IDirect3DMaterial2* m, IDirect3DDevice2* device,
                          D3DMATERIALHANDLE* handle) {
  // Cleared before the checks, so a failed call leaves 0 in the caller's handle, not a stale
  // value.
  if (handle) *handle = 0;
  if (!m || !device || !handle) return D3DERR_INVALIDPARAMS;
  *handle = D3DCoreMaterialHandle(m);
  return D3D_OK;
}

void MaterialRelease(IDirect3DMaterial2* m) { D3DCoreFreeMaterial(m); }

HRESULT SetLight(IDirect3DLight* l, const D3DLIGHT* desc) {
  if (!l || !desc || desc->dwSize != sizeof(D3DLIGHT)) return D3DERR_INVALIDPARAMS;
  l->desc = *desc;
  // Set only once a description has been accepted; a refused call leaves it as it was.
  l->has_desc = 1;
  return D3D_OK;
}

void LightRelease(IDirect3DLight* l) { D3DCoreFreeLight(l); }

HRESULT SetBackground(IDirect3DViewport2* viewport, D3DMATERIALHANDLE h) {
  D3DViewportState* v = D3DViewportData(viewport);
  if (!v) return D3DERR_INVALIDPARAMS;
  v->background = h;
  return D3D_OK;
}

HRESULT AddLight(IDirect3DViewport2* v, IDirect3DLight* l) { return D3DCoreAddLight(v, l); }

HRESULT Clear(IDirect3DViewport2* v, DWORD count, const D3DRECT* rects, DWORD flags) {
  // A count of 0 may come with null rects; a count of 2 with null rects is refused.
  if (!v || (count && !rects)) return D3DERR_INVALIDPARAMS;
  return GlClearViewport(v, count, rects, flags);
}

HRESULT TransformVertices(IDirect3DViewport2* v, DWORD count, D3DTRANSFORMDATA* data, DWORD flags,
                          DWORD* offscreen) {
  return D3DCoreTransformVertices(v, count, data, flags, offscreen);
}

HRESULT DrawIndexedPrimitive(IDirect3DDevice2* device, DWORD primitive, DWORD vertex_type,
                             const void* vertices, DWORD vertex_count, const WORD* indices,
                             DWORD index_count, DWORD flags) {
  HRESULT r = D3DCoreCheckDraw(device, primitive, vertex_type, vertices, vertex_count, indices,
                               index_count);
  if (r != D3D_OK) return r;
  // Fetched after the check, because d is dereferenced without a null test.
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d->in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  r = GlDrawTriangles(device, d, vertex_type, vertices, vertex_count, indices, index_count);
  // Counts successful draws only: DDERR_SURFACELOST, for example, leaves it unchanged.
  if (r == D3D_OK) d->draw_calls++;
  return r;
}

}  // namespace

// The initialisers are positional, so their order must follow D3DDriver's fields. A
// namespace-scope const has internal linkage by default; extern lets other sources link to the
// table.
extern const D3DDriver d3d_gl = {
    "gtk",          CreateMaterial,    CreateLight,        SetMaterial,       MaterialGetHandle,
    MaterialRelease, SetLight,         LightRelease,       SetBackground,     AddLight,
    Clear,          TransformVertices, D3DCoreBeginScene,  D3DCoreEndScene,   D3DCoreSetTransform,
    D3DCoreGetTransform, D3DCoreMultiplyTransform, D3DCoreSetRenderState, D3DCoreGetRenderState,
    D3DCoreSetLightState, D3DCoreSetClipStatus, DrawIndexedPrimitive,
};
