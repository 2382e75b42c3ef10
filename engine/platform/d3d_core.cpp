/*
 * Keeps the CPU side of the renderer's state: transforms, render and light states, materials and
 * lights, with the validation and vertex maths that need no graphics API. State for a device or
 * viewport hangs in a slot owned by the display half and is created on first access, so the
 * setters, getters and scene calls go through D3DDeviceData or D3DViewportData and treat null as
 * an invalid argument. The display half must call the two Freed functions while the object still
 * exists. Lights and viewports point at each other, so freeing either one unlinks the other. There
 * is no locking here.
 */
#include "engine/platform/d3d_core.h"

#include <cstring>
#include <vector>

namespace {

// Material handles are indices + 1 into this table; a released material leaves a hole.
std::vector<IDirect3DMaterial2*>& MaterialTable() {
  // Holes are not refilled, so a stale handle finds null instead of some newer material.
  static std::vector<IDirect3DMaterial2*> table;
  return table;
}

}  // namespace

D3DMATRIX D3DMatrixIdentity() {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// With row vectors, a applies before b. The result is built in its own matrix, so callers may
// assign it over an operand.
D3DMATRIX D3DMatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      float s = 0;
      // For i = 3, j = 0 this is row 4 of a times column 1 of b, stored in o[12], which is _41,
      // the x translation.
      for (int k = 0; k < 4; k++) s += x[i * 4 + k] * y[k * 4 + j];
      o[i * 4 + j] = s;
    }
  return r;
}

D3DCOLORVALUE D3DColorValueOf(D3DCOLOR c) {
  // Alpha is the top byte of the packed colour but the last member here: 0x80FF0000 gives r 1, g
  // 0, b 0, a 128/255, about 0.502.
  return {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
          ((c >> 24) & 0xFF) / 255.0f};
}

// States not named here keep what the structure's own initialisation gave them.
static void DefaultStates(D3DDeviceState* d, int has_zbuffer) {
  d->render[D3DRENDERSTATE_TEXTUREADDRESS] = D3DTADDRESS_WRAP;
  d->render[D3DRENDERSTATE_ZENABLE] = has_zbuffer ? 1 : 0;
  d->render[D3DRENDERSTATE_FILLMODE] = D3DFILL_SOLID;
  d->render[D3DRENDERSTATE_SHADEMODE] = D3DSHADE_GOURAUD;
  d->render[D3DRENDERSTATE_ZWRITEENABLE] = 1;
  d->render[D3DRENDERSTATE_LASTPIXEL] = 1;
  d->render[D3DRENDERSTATE_TEXTUREMAG] = D3DFILTER_NEAREST;
  d->render[D3DRENDERSTATE_TEXTUREMIN] = D3DFILTER_NEAREST;
  d->render[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
  d->render[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
  d->render[D3DRENDERSTATE_TEXTUREMAPBLEND] = D3DTBLEND_MODULATE;
  d->render[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
  d->render[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
  d->render[D3DRENDERSTATE_ALPHAFUNC] = D3DCMP_ALWAYS;
  d->render[D3DRENDERSTATE_SPECULARENABLE] = 1;
  d->light_state[D3DLIGHTSTATE_COLORMODEL] = 2;  // RGB
}

D3DDeviceState* D3DDeviceData(IDirect3DDevice2* device) {
  if (!device) return nullptr;
  void** slot = DdDeviceRenderSlot(device);
  if (!slot) return nullptr;
  if (!*slot) {
    D3DDeviceState* d = new D3DDeviceState();
    // The array is indexed by the transform state number itself, 1 to 3, so entry 0 is only
    // filler.
    for (int i = 0; i < 4; i++) d->transform[i] = D3DMatrixIdentity();
    int w = 0, h = 0, z = 0;
    DDPIXELFORMAT format = {};
    IDirectDrawSurface* target = DdDeviceTarget(device);
    // Without a target z stays 0, and the depth test starts switched off.
    if (target) DdSurfaceInfo(target, &w, &h, &format, &z);
    DefaultStates(d, z != 0);
    *slot = d;
  }
  return (D3DDeviceState*)*slot;
}

D3DViewportState* D3DViewportData(IDirect3DViewport2* viewport) {
  if (!viewport) return nullptr;
  void** slot = DdViewportRenderSlot(viewport);
  if (!slot) return nullptr;
  if (!*slot) *slot = new D3DViewportState();
  return (D3DViewportState*)*slot;
}

// Called by the display half just before it frees a device or viewport.
void D3dDeviceFreed(IDirect3DDevice2* device) {
  // The slot is read directly, because D3DDeviceData would allocate state for a device that never
  // had any.
  void** slot = DdDeviceRenderSlot(device);
  if (!slot || !*slot) return;
  D3DDeviceState* d = (D3DDeviceState*)*slot;
  // The binding's own data goes first, through its callback, while the state holding both pointers
  // still exists.
  if (d->binding && d->binding_free) d->binding_free(d->binding);
  delete d;
  *slot = nullptr;
}

void D3dViewportFreed(IDirect3DViewport2* viewport) {
  void** slot = DdViewportRenderSlot(viewport);
  if (!slot || !*slot) return;
  D3DViewportState* v = (D3DViewportState*)*slot;
  // Lights outlive their viewport. Clearing the back pointer lets them be added to another one and
  // keeps D3DCoreFreeLight from following a dangling pointer.
  for (int i = 0; i < v->light_count; i++)
    if (v->lights[i]->viewport == viewport) v->lights[i]->viewport = nullptr;
  delete v;
  *slot = nullptr;
}

IDirect3DMaterial2* D3DCoreNewMaterial() { return new IDirect3DMaterial2(); }

void D3DCoreFreeMaterial(IDirect3DMaterial2* m) {
  if (!m) return;
  auto& table = MaterialTable();
  // The entry is blanked, not erased: erasing would shift later materials and change what their
  // handles mean.
  if (m->handle && m->handle <= table.size()) table[m->handle - 1] = nullptr;
  delete m;
}

IDirect3DLight* D3DCoreNewLight() { return new IDirect3DLight(); }

void D3DCoreFreeLight(IDirect3DLight* l) {
  if (!l) return;
  if (D3DViewportState* v = l->viewport ? D3DViewportData(l->viewport) : nullptr) {
    int n = 0;
    // Closes the gap in place and keeps the order: A, B, C without B becomes A, C with a count of
    // 2.
    for (int i = 0; i < v->light_count; i++)
      if (v->lights[i] != l) v->lights[n++] = v->lights[i];
    v->light_count = n;
  }
  delete l;
}

// The handle is assigned on the first request and stays the same afterwards. The first material
// gets 1, which leaves 0 to mean none. m must not be null.
D3DMATERIALHANDLE D3DCoreMaterialHandle(IDirect3DMaterial2* m) {
  if (m->handle) return m->handle;
  auto& table = MaterialTable();
  table.push_back(m);
  m->handle = (D3DMATERIALHANDLE)table.size();
  return m->handle;
}

// The result points into the material itself, so it is valid only until that material is freed.
const D3DMATERIAL* D3DMaterialOfHandle(D3DMATERIALHANDLE h) {
  auto& table = MaterialTable();
  if (h == 0 || h > table.size() || !table[h - 1]) return nullptr;
  return &table[h - 1]->desc;
}

HRESULT D3DCoreAddLight(IDirect3DViewport2* viewport, IDirect3DLight* l) {
  D3DViewportState* v = D3DViewportData(viewport);
  // A light belongs to one viewport at a time; adding it again, even to the same one, is refused.
  if (!v || !l || l->viewport) return D3DERR_INVALIDPARAMS;
  if (v->light_count == D3D_MAX_LIGHTS) return D3DERR_OUTOFMEMORY;
  v->lights[v->light_count++] = l;
  l->viewport = viewport;
  return D3D_OK;
}

HRESULT D3DCoreSetTransform(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* m) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d || !m || state < 1 || state > 3) return D3DERR_INVALIDPARAMS;
  d->transform[state] = *m;
  return D3D_OK;
}

HRESULT D3DCoreMultiplyTransform(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* m) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d || !m || state < 1 || state > 3) return D3DERR_INVALIDPARAMS;
  // The new matrix goes on the left, so it applies first: scaling by 2 over a current translation
  // of 5 takes x = 1 to 2, then to 7.
  d->transform[state] = D3DMatrixMultiply(*m, d->transform[state]);
  return D3D_OK;
}

HRESULT D3DCoreGetTransform(IDirect3DDevice2* device, DWORD state, D3DMATRIX* m) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d || !m || state < 1 || state > 3) return D3DERR_INVALIDPARAMS;
  *m = d->transform[state];
  return D3D_OK;
}

HRESULT D3DCoreSetRenderState(IDirect3DDevice2* device, DWORD state, DWORD value) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d) return D3DERR_INVALIDPARAMS;
  if (state < D3DRENDERSTATE_COUNT) d->render[state] = value;
  return D3D_OK;  // states this device does not keep are accepted and ignored
}

HRESULT D3DCoreGetRenderState(IDirect3DDevice2* device, DWORD state, DWORD* value) {
  D3DDeviceState* d = D3DDeviceData(device);
  // Unlike the setter, this refuses a state beyond the table, as there is no stored value to
  // return.
  if (!d || !value || state >= D3DRENDERSTATE_COUNT) return D3DERR_INVALIDPARAMS;
  *value = d->render[state];
  return D3D_OK;
}

HRESULT D3DCoreSetClipStatus(IDirect3DDevice2* device, const D3DCLIPSTATUS* status) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d || !status) return D3DERR_INVALIDPARAMS;
  d->clip_status = *status;
  return D3D_OK;
}

HRESULT D3DCoreSetLightState(IDirect3DDevice2* device, DWORD state, DWORD value) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d) return D3DERR_INVALIDPARAMS;
  if (state < D3DLIGHTSTATE_COUNT) d->light_state[state] = value;
  return D3D_OK;
}

HRESULT D3DCoreBeginScene(IDirect3DDevice2* device) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d) return D3DERR_INVALIDPARAMS;
  if (d->in_scene) return D3DERR_SCENE_IN_SCENE;
  d->in_scene = 1;
  return D3D_OK;
}

HRESULT D3DCoreEndScene(IDirect3DDevice2* device) {
  D3DDeviceState* d = D3DDeviceData(device);
  if (!d) return D3DERR_INVALIDPARAMS;
  if (!d->in_scene) return D3DERR_SCENE_NOT_IN_SCENE;
  d->in_scene = 0;
  return D3D_OK;
}

HRESULT D3DCoreCheckDraw(IDirect3DDevice2* device, DWORD primitive, DWORD vertex_type,
                         const void* vertices, DWORD vertex_count, const WORD* indices,
                         DWORD index_count) {
  if (!device || primitive != D3DPT_TRIANGLELIST || vertex_type < D3DVT_VERTEX ||
      vertex_type > D3DVT_TLVERTEX || index_count % 3 != 0)
    return D3DERR_INVALIDPARAMS;
  // An empty draw may pass null arrays.
  if (index_count && (!vertices || !indices)) return D3DERR_INVALIDPARAMS;
  // Each index is checked before anything is drawn, so a binding can read vertices without further
  // bounds tests: with 24 vertices the highest valid index is 23.
  for (DWORD i = 0; i < index_count; i++)
    if (indices[i] >= vertex_count) return D3DERR_INVALIDPARAMS;
  return D3D_OK;
}

// Uses the viewport's own parameters if it has a size, else derives them from the device's target:
// 640 by 480 gives scales 320 and 240 and limits of 1.
D3DVIEWPORT D3DCoreViewportParams(IDirect3DViewport2* v) {
  D3DVIEWPORT p = {};
  const D3DVIEWPORT* set = v ? DdViewportParams(v) : nullptr;
  if (set && set->dwWidth && set->dwHeight) {
    p = *set;
  } else {
    IDirect3DDevice2* device = v ? DdViewportDevice(v) : nullptr;
    IDirectDrawSurface* target = device ? DdDeviceTarget(device) : nullptr;
    int w = 0, h = 0, z = 0;
    DDPIXELFORMAT format = {};
    if (target) DdSurfaceInfo(target, &w, &h, &format, &z);
    p.dwWidth = (DWORD)w;
    p.dwHeight = (DWORD)h;
    p.dvScaleX = w / 2.0f;
    p.dvScaleY = h / 2.0f;
    p.dvMaxX = p.dvMaxY = 1.0f;
  }
  // An empty or reversed depth range, including one left at zero, becomes 0 to 1. The negated test
  // also catches NaN.
  if (!(p.dvMaxZ > p.dvMinZ)) {
    p.dvMinZ = 0.0f;
    p.dvMaxZ = 1.0f;
  }
  return p;
}

D3DMATRIX D3DCoreCombined(const D3DDeviceState* d) {
  return D3DMatrixMultiply(D3DMatrixMultiply(d->transform[D3DTRANSFORMSTATE_WORLD],
                                             d->transform[D3DTRANSFORMSTATE_VIEW]),
                           d->transform[D3DTRANSFORMSTATE_PROJECTION]);
}

HRESULT D3DCoreTransformVertices(IDirect3DViewport2* v, DWORD count, D3DTRANSFORMDATA* data,
                                 DWORD flags, DWORD* offscreen) {
  D3DDeviceState* state = v ? D3DDeviceData(DdViewportDevice(v)) : nullptr;
  // An input record needs at least its 12 bytes of x, y, z, and an output record room for a whole
  // D3DTLVERTEX. With a count of 0 neither buffers nor strides matter.
  if (!state || !data || (count && (!data->lpIn || !data->lpOut)) ||
      (count && (data->dwInSize < 12 || data->dwOutSize < sizeof(D3DTLVERTEX))))
    return D3DERR_INVALIDPARAMS;
  const D3DVIEWPORT p = D3DCoreViewportParams(v);
  const D3DMATRIX m = D3DCoreCombined(state);
  // Screen position is measured from the viewport's centre: with dwX 0, width 640 and scale 320,
  // x/w = 0.5 lands at 480.
  const float cx = p.dwX + p.dwWidth / 2.0f;
  const float cy = p.dwY + p.dwHeight / 2.0f;
  const bool clipped = (flags & D3DTRANSFORM_CLIPPED) != 0;
  // The intersection starts with all six plane bits set and is narrowed by AND; the union grows by
  // OR. Flags 5 (left, top) and 1 (left) give intersection 1 and union 5.
  DWORD inter = 0x3F, uni = 0;
  float minx = 0, maxx = 0, miny = 0, maxy = 0;
  const uint8_t* in = (const uint8_t*)data->lpIn;
  uint8_t* out = (uint8_t*)data->lpOut;
  for (DWORD i = 0; i < count; i++) {
    float pt[3];
    memcpy(pt, in + (size_t)i * data->dwInSize, sizeof pt);
    const float x = pt[0] * m._11 + pt[1] * m._21 + pt[2] * m._31 + m._41;
    const float y = pt[0] * m._12 + pt[1] * m._22 + pt[2] * m._32 + m._42;
    const float z = pt[0] * m._13 + pt[1] * m._23 + pt[2] * m._33 + m._43;
    const float w = pt[0] * m._14 + pt[1] * m._24 + pt[2] * m._34 + m._44;
    DWORD clip = 0;
    if (clipped) {
      // The limits are multiplied by w instead of dividing x and y, so the tests need no division
      // and work before projection.
      if (x < -p.dvMaxX * w) clip |= D3DCLIP_LEFT;
      if (x > p.dvMaxX * w) clip |= D3DCLIP_RIGHT;
      if (y > p.dvMaxY * w) clip |= D3DCLIP_TOP;
      if (y < -p.dvMaxY * w) clip |= D3DCLIP_BOTTOM;
      if (z < 0) clip |= D3DCLIP_FRONT;
      if (z > w) clip |= D3DCLIP_BACK;
    }
    inter &= clip;
    uni |= clip;
    // A vertex with w = 0 ends up at the viewport's centre at the near depth instead of dividing
    // by zero.
    const float rhw = w != 0.0f ? 1.0f / w : 0.0f;
    D3DTLVERTEX tl = {};
    tl.sx = cx + x * rhw * p.dvScaleX;
    // Subtracted because clip space y points up while screen y grows downwards.
    tl.sy = cy - y * rhw * p.dvScaleY;
    tl.sz = p.dvMinZ + z * rhw * (p.dvMaxZ - p.dvMinZ);
    tl.rhw = rhw;
    memcpy(out + (size_t)i * data->dwOutSize, &tl, sizeof tl);
    // These records are packed one after another; the output stride applies only to lpOut.
    if (data->lpHOut) data->lpHOut[i] = {clip, x, y, z};
    // The first vertex seeds the extents, otherwise the initial zeros would count as a point.
    if (i == 0 || tl.sx < minx) minx = tl.sx;
    if (i == 0 || tl.sx > maxx) maxx = tl.sx;
    if (i == 0 || tl.sy < miny) miny = tl.sy;
    if (i == 0 || tl.sy > maxy) maxy = tl.sy;
  }
  // With no vertices the starting mask is still full and would report everything as off screen.
  if (count == 0) inter = 0;
  data->dwClipIntersection = inter;
  data->dwClipUnion = uni;
  data->drExtent = {(LONG)minx, (LONG)miny, (LONG)maxx, (LONG)maxy};
  if (offscreen) *offscreen = clipped ? inter : 0;
  return D3D_OK;
}

