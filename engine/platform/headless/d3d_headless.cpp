// The headless Direct3D binding: the shared device model of d3d_core.h, every call recorded
// (one line each, named after the call) and each one able to fail on request.
#include <cstdio>
#include <string>

#include "engine/platform/d3d_core.h"
#include "engine/platform/headless/hl_control.h"

namespace {

// A failure asked for by a test: true with the result to return.
bool Fails(const char* call, HRESULT* result) {
  // The scripted result arrives as 64 bits and is narrowed to HRESULT only when a failure is due.
  // On false *result stays unwritten, so a caller may read it only after true.
  int64_t r = 0;
  if (!HlShouldFail(call, &r)) return false;
  *result = (HRESULT)r;
  return true;
}

// Returns from the enclosing function, so it has to stand before anything that changes the device
// model: an injected failure then leaves the state as it was and records "SetLight failed" in
// place of the usual line. The do/while makes it one statement that takes a semicolon.
#define HL_FAIL(name)            \
  do {                           \
    HRESULT hr_;                 \
    if (Fails(name, &hr_)) {     \
      HlRecord("%s failed", name); \
      return hr_;                \
    }                            \
  } while (0)

// Reads the matrix as 16 consecutive floats starting at _11, row by row, with a space before each
// but the first. An identity matrix gives "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1". The pointer is not
// tested here, so callers come here only after the core has accepted the matrix.
std::string MatrixText(const D3DMATRIX* m) {
  std::string s;
  const float* f = &m->_11;
  char buf[32];
  for (int i = 0; i < 16; i++) {
    snprintf(buf, sizeof buf, i ? " %g" : "%g", f[i]);
    s += buf;
  }
  return s;
}

// The out pointer is cleared ahead of HL_FAIL because that macro may return; a caller then finds
// null rather than an old pointer after an injected failure. A null out is refused only after the
// injection check, and that refusal leaves no record.
HRESULT CreateMaterial(IDirect3D2*, IDirect3DMaterial2** out) {
  if (out) *out = nullptr;
  HL_FAIL("CreateMaterial");
  if (!out) return D3DERR_INVALIDPARAMS;
  *out = D3DCoreNewMaterial();
  HlRecord("CreateMaterial");
  return D3D_OK;
}

HRESULT CreateLight(IDirect3D2*, IDirect3DLight** out) {
  if (out) *out = nullptr;
  HL_FAIL("CreateLight");
  if (!out) return D3DERR_INVALIDPARAMS;
  *out = D3DCoreNewLight();
  HlRecord("CreateLight");
  return D3D_OK;
}

HRESULT SetMaterial(IDirect3DMaterial2* m, const D3DMATERIAL* desc) {
  HL_FAIL("SetMaterial");
  // The size must match the structure exactly, so a caller has to fill in dwSize before the call.
  // A refused description is neither stored nor recorded.
  if (!m || !desc || desc->dwSize != sizeof(D3DMATERIAL)) return D3DERR_INVALIDPARAMS;
  m->desc = *desc;
  const D3DMATERIAL& d = *desc;
  HlRecord("SetMaterial %u d=(%g,%g,%g,%g) a=(%g,%g,%g,%g) s=(%g,%g,%g,%g) e=(%g,%g,%g,%g) "
           "p=%g t=%u r=%u",
           m->handle, d.diffuse.r, d.diffuse.g, d.diffuse.b, d.diffuse.a, d.ambient.r,
           d.ambient.g, d.ambient.b, d.ambient.a, d.specular.r, d.specular.g, d.specular.b,
           d.specular.a, d.emissive.r, d.emissive.g, d.emissive.b, d.emissive.a, d.power,
           d.hTexture, d.dwRampSize);
  return D3D_OK;
}

HRESULT MaterialGetHandle(IDirect3DMaterial2* m, IDirect3DDevice2* device,
                          D3DMATERIALHANDLE* handle) {
  // Zeroed first so that each failing path, injected or not, leaves 0 in the caller's handle.
  if (handle) *handle = 0;
  HL_FAIL("MaterialGetHandle");
  if (!m || !device || !handle) return D3DERR_INVALIDPARAMS;
  *handle = D3DCoreMaterialHandle(m);
  HlRecord("MaterialGetHandle %u", *handle);
  return D3D_OK;
}

void MaterialRelease(IDirect3DMaterial2* m) {
  if (!m) return;
  // The handle is read for the record before the material is freed; the two lines cannot change
  // places.
  HlRecord("MaterialRelease %u", m->handle);
  D3DCoreFreeMaterial(m);
}

HRESULT SetLight(IDirect3DLight* l, const D3DLIGHT* desc) {
  HL_FAIL("SetLight");
  if (!l || !desc || desc->dwSize != sizeof(D3DLIGHT)) return D3DERR_INVALIDPARAMS;
  l->desc = *desc;
  // Set only after a valid description has been copied, so the flag tells a light with a
  // description from one that was merely created.
  l->has_desc = 1;
  HlRecord("SetLight %u c=(%g,%g,%g,%g) pos=(%g,%g,%g) dir=(%g,%g,%g) att0=%g", desc->dltType,
           desc->dcvColor.r, desc->dcvColor.g, desc->dcvColor.b, desc->dcvColor.a,
           desc->dvPosition.x, desc->dvPosition.y, desc->dvPosition.z, desc->dvDirection.x,
           desc->dvDirection.y, desc->dvDirection.z, desc->dvAttenuation0);
  return D3D_OK;
}

void LightRelease(IDirect3DLight* l) {
  if (!l) return;
  HlRecord("LightRelease");
  D3DCoreFreeLight(l);
}

HRESULT SetBackground(IDirect3DViewport2* viewport, D3DMATERIALHANDLE h) {
  HL_FAIL("SetBackground");
  D3DViewportState* v = D3DViewportData(viewport);
  if (!v) return D3DERR_INVALIDPARAMS;
  // The handle is stored without a check that it belongs to a material. Clear reads it back for
  // its "bg=" field.
  v->background = h;
  HlRecord("SetBackground %u", h);
  return D3D_OK;
}

HRESULT AddLight(IDirect3DViewport2* v, IDirect3DLight* l) {
  HL_FAIL("AddLight");
  HRESULT r = D3DCoreAddLight(v, l);
  // Only an accepted light is recorded. BeginScene, EndScene and the render state calls differ:
  // they record the call whatever the core answered.
  if (r == D3D_OK) HlRecord("AddLight");
  return r;
}

HRESULT Clear(IDirect3DViewport2* viewport, DWORD count, const D3DRECT* rects, DWORD flags) {
  HL_FAIL("Clear");
  D3DViewportState* v = D3DViewportData(viewport);
  // A count of 0 with null rects is accepted; a null list is refused only when rectangles are
  // promised.
  if (!v || (count && !rects)) return D3DERR_INVALIDPARAMS;
  std::string s;
  char buf[64];
  for (DWORD i = 0; i < count; i++) {
    // Four ints of at most 11 characters, three commas, the leading space and the terminator need
    // 49 bytes, so buf holds any rectangle.
    snprintf(buf, sizeof buf, " %d,%d,%d,%d", rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    s += buf;
  }
  // Clearing touches no pixels here, it only leaves this line. One rectangle 0,0,640,480 with
  // flags 1 and background 3 gives "Clear 1 0,0,640,480 1 bg=3".
  HlRecord("Clear %u%s %u bg=%u", count, s.c_str(), flags, v->background);
  return D3D_OK;
}

HRESULT TransformVertices(IDirect3DViewport2* v, DWORD count, D3DTRANSFORMDATA* data, DWORD flags,
                          DWORD* offscreen) {
  HL_FAIL("TransformVertices");
  HRESULT r = D3DCoreTransformVertices(v, count, data, flags, offscreen);
  HlRecord("TransformVertices %u %u", count, flags);
  return r;
}

HRESULT BeginScene(IDirect3DDevice2* d) {
  HL_FAIL("BeginScene");
  HRESULT r = D3DCoreBeginScene(d);
  HlRecord("BeginScene");
  return r;
}

HRESULT EndScene(IDirect3DDevice2* d) {
  HL_FAIL("EndScene");
  HRESULT r = D3DCoreEndScene(d);
  HlRecord("EndScene");
  return r;
}

HRESULT SetTransform(IDirect3DDevice2* d, DWORD state, const D3DMATRIX* m) {
  HL_FAIL("SetTransform");
  HRESULT r = D3DCoreSetTransform(d, state, m);
  // MatrixText reads through m, so it may run only once the core has returned D3D_OK.
  if (r == D3D_OK) HlRecord("SetTransform %u %s", state, MatrixText(m).c_str());
  return r;
}

HRESULT MultiplyTransform(IDirect3DDevice2* d, DWORD state, const D3DMATRIX* m) {
  HL_FAIL("MultiplyTransform");
  HRESULT r = D3DCoreMultiplyTransform(d, state, m);
  if (r == D3D_OK) HlRecord("MultiplyTransform %u %s", state, MatrixText(m).c_str());
  return r;
}

HRESULT SetRenderState(IDirect3DDevice2* d, DWORD state, DWORD value) {
  HL_FAIL("SetRenderState");
  HRESULT r = D3DCoreSetRenderState(d, state, value);
  // Written for refused states too, and without the result; a test that cares must look at the
  // return value.
  HlRecord("SetRenderState %u %u", state, value);
  return r;
}

HRESULT SetLightState(IDirect3DDevice2* d, DWORD state, DWORD value) {
  HL_FAIL("SetLightState");
  HRESULT r = D3DCoreSetLightState(d, state, value);
  HlRecord("SetLightState %u %u", state, value);
  return r;
}

HRESULT SetClipStatus(IDirect3DDevice2* device, const D3DCLIPSTATUS* status) {
  HL_FAIL("SetClipStatus");
  const HRESULT r = D3DCoreSetClipStatus(device, status);
  // A refusal leaves before the record, which reads through status.
  if (r != D3D_OK) return r;
  HlRecord("SetClipStatus %u %x %g %g %g %g", status->dwFlags, status->dwStatus, status->minx,
           status->maxx, status->miny, status->maxy);
  return D3D_OK;
}

HRESULT DrawIndexedPrimitive(IDirect3DDevice2* device, DWORD primitive, DWORD vertex_type,
                             const void* vertices, DWORD vertex_count, const WORD* indices,
                             DWORD index_count, DWORD flags) {
  HL_FAIL("DrawIndexedPrimitive");
  D3DDeviceState* d = D3DDeviceData(device);
  HRESULT r = D3DCoreCheckDraw(device, primitive, vertex_type, vertices, vertex_count, indices,
                               index_count);
  // Drawing outside BeginScene and EndScene is an error even when the arguments are good. This
  // reads d untested and so relies on D3DCoreCheckDraw refusing a device that has no state.
  if (r == D3D_OK && !d->in_scene) r = D3DERR_SCENE_NOT_IN_SCENE;
  // A refused draw is recorded as well, provided the device has state. The texture and material
  // are those in force at the moment of the draw, which lets a test check the state behind each
  // call.
  if (d)
    HlRecord("DrawIndexedPrimitive %u %u %u %u %u tex=%u mat=%u", primitive, vertex_type,
             vertex_count, index_count, flags, d->render[D3DRENDERSTATE_TEXTUREHANDLE],
             d->light_state[D3DLIGHTSTATE_MATERIAL]);
  // Counts accepted draws only.
  if (r == D3D_OK) d->draw_calls++;
  return r;
}

}  // namespace

// A const object has internal linkage in C++ unless declared extern, and other files need this
// one. The entries are positional and must keep the order of D3DDriver's members. The two core
// getters are entered directly, so they pass through none of the recording or failure injection
// above.
extern const D3DDriver d3d_headless = {
    "headless",     CreateMaterial, CreateLight,       SetMaterial,      MaterialGetHandle,
    MaterialRelease, SetLight,      LightRelease,      SetBackground,    AddLight,
    Clear,          TransformVertices, BeginScene,     EndScene,         SetTransform,
    D3DCoreGetTransform, MultiplyTransform, SetRenderState, D3DCoreGetRenderState, SetLightState,
    SetClipStatus,  DrawIndexedPrimitive,
};
