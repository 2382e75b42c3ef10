// The headless display binding: the shared pixel-memory object model on a fabricated desktop,
// with every call recorded and every call failable by name (see hl_ddraw.h).
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/platform/ddraw_core.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/hl_ddraw.h"

namespace {

// The fabricated machine: everything the backend reports about the desktop, drivers, devices,
// modes and texture formats. The HlDdSet functions change it, and Defaults is the one place that
// says what an untouched machine looks like, so a new field needs a line there too.
struct HlDisplay {
  DWORD desktop_w = 1024, desktop_h = 768;
  int desktop_bpp = 32;
  std::vector<PALETTEENTRY> system_palette;
  std::vector<DdDriverInfo> drivers;
  std::vector<DdDeviceInfo> devices;
  std::vector<DdMode> modes;
  std::vector<DDSURFACEDESC> formats;
  uint64_t video = 0;
  int software_asked = 0;
  // Goes through Defaults so that the first use and the state after HlDdReset are the same.
  HlDisplay() { Defaults(); }
  void Defaults() {
    desktop_w = 1024;
    desktop_h = 768;
    desktop_bpp = 32;
    system_palette.clear();
    drivers = {DdPrimaryDriver(false)};
    devices = {DdRgbEmulationDevice()};
    DdMode m[DD_STANDARD_MODE_MAX];
    // DdStandardModes fills m and returns how many modes it wrote; only that many are taken, as
    // the rest of the array is uninitialised.
    modes.assign(m, m + DdStandardModes(0, 0, m, DD_STANDARD_MODE_MAX));
    formats = HlDdStandardTextureFormats();
    video = 0;
    software_asked = 0;
  }
};

// A local static is built on the first call, so the display is ready even if the initialiser of
// another static object asks for it first.
HlDisplay& H() {
  static HlDisplay h;
  return h;
}

// --- Backend ---
const DdDriverInfo* BDrivers(int* n) {
  *n = (int)H().drivers.size();
  // The pointer leads into the vector itself. It holds until HlDdSetDrivers or HlDdReset replaces
  // the list; the same goes for the three lists below and their setters.
  return H().drivers.data();
}
const DdDeviceInfo* BDevices(int* n) {
  *n = (int)H().devices.size();
  return H().devices.data();
}
const DdMode* BModes(int* n) {
  *n = (int)H().modes.size();
  return H().modes.data();
}
const DDSURFACEDESC* BFormats(int* n) {
  *n = (int)H().formats.size();
  return H().formats.data();
}
void BDesktop(DWORD* w, DWORD* h, DDPIXELFORMAT* f) {
  *w = H().desktop_w;
  *h = H().desktop_h;
  *f = DdFormatOfBpp(H().desktop_bpp);
}
uint64_t BBudget() { return H().video; }

// The shared core learns about the machine through these functions; the driver table passes them
// on in its last entry. Each call reads the current display, so a change made by a test shows at
// the next query.
const DdBackend hl_backend = {.Drivers = BDrivers,
                              .Devices = BDevices,
                              .Modes = BModes,
                              .TextureFormats = BFormats,
                              .Desktop = BDesktop,
                              .VideoBudget = BBudget};


// Asks for an injected failure: "call.a.b", "call.a", "call" (qualifiers may be null).
bool Fail(const char* call, const char* q1, const char* q2, HRESULT* r) {
  // The names are tried from the most to the least specific and the first match wins. A query for
  // IDirectDraw2 with a role R asks for "QueryInterface.IDirectDraw2.R",
  // "QueryInterface.IDirectDraw2", "QueryInterface.R" and then "QueryInterface". A null qualifier
  // skips the names that would contain it.
  char name[96];
  int64_t v = 0;
  if (q1 && q2) {
    snprintf(name, sizeof name, "%s.%s.%s", call, q1, q2);
    // The comma expression stores the result first and then yields true. When nothing matches, *r
    // is left unwritten.
    if (HlShouldFail(name, &v)) return *r = (HRESULT)v, true;
  }
  if (q1) {
    snprintf(name, sizeof name, "%s.%s", call, q1);
    if (HlShouldFail(name, &v)) return *r = (HRESULT)v, true;
  }
  if (q2) {
    snprintf(name, sizeof name, "%s.%s", call, q2);
    if (HlShouldFail(name, &v)) return *r = (HRESULT)v, true;
  }
  if (HlShouldFail(call, &v)) return *r = (HRESULT)v, true;
  return false;
}

// Gives "?" when the pointer leads to no surface, so that a record can still be written for a bad
// argument.
const char* Role(void* surface) {
  DdSurface* s = DdSurfaceOf(surface);
  return s ? DdSurfaceRole(s) : "?";
}

// The name serves both in the record and in the failure name, so changing a string here also
// changes what a test must ask for. An unlisted interface becomes "?".
const char* IidName(int iid) {
  switch (iid) {
    case IID_IDirectDraw: return "IDirectDraw";
    case IID_IDirectDraw2: return "IDirectDraw2";
    case IID_IDirect3D2: return "IDirect3D2";
    case IID_IDirectDrawSurface: return "IDirectDrawSurface";
    case IID_IDirect3DTexture2: return "IDirect3DTexture2";
  }
  return "?";
}

// Must come before the core call: an injected failure then returns with the object model
// untouched. rec has to be a string literal, because the result suffix is joined to it by the
// compiler, and ## drops the comma when there are no further arguments.
#define HL_FAIL(call, q1, q2, rec, ...)     \
  do {                                       \
    HRESULT fr_;                             \
    if (Fail(call, q1, q2, &fr_)) {          \
      HlRecord(rec " = 0x%x (injected)", ##__VA_ARGS__, (unsigned)fr_); \
      return fr_;                            \
    }                                        \
  } while (0)

// The core call r is evaluated exactly once, before the record is written. The record's own
// arguments are evaluated after it, so Role there describes the surface as the call left it. A
// successful flip to GDI reads "FlipToGDISurface = 0x0".
#define HL_DONE(r, rec, ...)                                \
  do {                                                      \
    HRESULT dr_ = (r);                                      \
    HlRecord(rec " = 0x%x", ##__VA_ARGS__, (unsigned)dr_); \
    return dr_;                                             \
  } while (0)

// --- Desktop ---
int HGetDesktopBpp() { return H().desktop_bpp; }
int HGetSystemPaletteSize() { return (int)H().system_palette.size(); }
int HGetSystemPaletteEntries(int start, int count, PALETTEENTRY* e) {
  int size = (int)H().system_palette.size();
  // Bad ranges and a null buffer copy nothing and return 0, which also covers the default empty
  // palette.
  if (start < 0 || count <= 0 || start >= size || !e) return 0;
  // Cuts the request at the end of the palette: with 256 entries, start 250 and count 10, 6 are
  // copied. Comparing with size - start avoids the overflow that start + count could have.
  if (count > size - start) count = size - start;
  memcpy(e, H().system_palette.data() + start, sizeof(PALETTEENTRY) * (size_t)count);
  return count;
}
// The wish is only noted, for HlDdSoftwareRendererAsked to return; nothing else in the binding
// acts on it.
void HUseSoftware(int on) {
  H().software_asked = on;
  HlRecord("UseSoftwareRenderer %d", on);
}

// --- Objects ---
HRESULT HQueryInterface(void* o, int iid, void** out) {
  DdObject* obj = DdObjectOf(o);
  // Only a surface has a role. For other objects it stays null, and Fail then tries just the
  // interface name and the bare call.
  const char* role = obj && obj->kind == DDK_SURFACE ? Role(o) : nullptr;
  // Cleared before HL_FAIL can return, so that an injected failure never leaves an old pointer
  // with the caller. The other functions that hand out an object do the same.
  if (out) *out = nullptr;
  HL_FAIL("QueryInterface", IidName(iid), role, "QueryInterface %s", IidName(iid));
  HL_DONE(DdcQueryInterface(o, iid, out), "QueryInterface %s", IidName(iid));
}
// Neither recorded nor able to fail, unlike Release.
ULONG HAddRef(void* o) { return DdcAddRef(o); }
ULONG HRelease(void* o) {
  DdObject* obj = DdObjectOf(o);
  // A pointer that is no known object is recorded and stops here without reaching the core.
  if (!obj) {
    HlRecord("Release invalid");
    return 0;
  }
  // The text is composed before DdcRelease, since the last release may destroy the object and with
  // it the id, kind and role. The count recorded after the name is the number of references left.
  char name[48];
  if (obj->kind == DDK_SURFACE)
    snprintf(name, sizeof name, "Surface#%u(%s)", obj->id, Role(o));
  else
    snprintf(name, sizeof name, "%s#%u", DdKindName(obj->kind), obj->id);
  ULONG left = DdcRelease(o);
  HlRecord("Release %s %u", name, left);
  return left;
}

// --- Drivers ---
HRESULT HEnumerate(DdDriverEnumCallback cb, void* ctx) {
  HL_FAIL("DirectDrawEnumerate", nullptr, nullptr, "DirectDrawEnumerate");
  // Recorded before the core runs, because the callback may make recorded calls of its own and
  // those should follow this line. The result is therefore not part of the record.
  HlRecord("DirectDrawEnumerate");
  return DdcDirectDrawEnumerate(cb, ctx);
}
HRESULT HCreate(GUID* guid, IDirectDraw** out, void* outer) {
  if (out) *out = nullptr;
  // A null GUID means the primary display. The word is also the failure qualifier, so
  // "DirectDrawCreate.secondary" fails only creations by GUID.
  const char* which = guid ? "secondary" : "primary";
  HL_FAIL("DirectDrawCreate", which, nullptr, "DirectDrawCreate %s", which);
  HL_DONE(DdcDirectDrawCreate(guid, out, outer), "DirectDrawCreate %s", which);
}
HRESULT HGetCaps(IDirectDraw* dd, DDCAPS* hw, DDCAPS* hel) {
  HL_FAIL("GetCaps", nullptr, nullptr, "GetCaps");
  HL_DONE(DdcGetCaps(dd, hw, hel), "GetCaps");
}

// --- IDirectDraw2 ---
HRESULT HSetCoop(IDirectDraw2* dd, HWND w, DWORD flags) {
  HL_FAIL("SetCooperativeLevel", nullptr, nullptr, "SetCooperativeLevel 0x%x", (unsigned)flags);
  HL_DONE(DdcSetCooperativeLevel(dd, w, flags), "SetCooperativeLevel 0x%x", (unsigned)flags);
}
HRESULT HEnumModes(IDirectDraw2* dd, DWORD flags, DDSURFACEDESC* filter, void* ctx,
                   DdSurfaceEnumCallback cb) {
  HL_FAIL("EnumDisplayModes", nullptr, nullptr, "EnumDisplayModes");
  HlRecord("EnumDisplayModes");
  return DdcEnumDisplayModes(dd, flags, filter, ctx, cb);
}
HRESULT HSetMode(IDirectDraw2* dd, DWORD w, DWORD h, DWORD bpp, DWORD refresh, DWORD flags) {
  // The injected line leaves out the flags that the ordinary one carries: "SetDisplayMode
  // 640x480x16 flags=0 = 0x0" when it works, but "SetDisplayMode 640x480x16 = 0x... (injected)"
  // when made to fail.
  HL_FAIL("SetDisplayMode", nullptr, nullptr, "SetDisplayMode %ux%ux%u", (unsigned)w, (unsigned)h,
          (unsigned)bpp);
  HL_DONE(DdcSetDisplayMode(dd, w, h, bpp, refresh, flags), "SetDisplayMode %ux%ux%u flags=%u",
          (unsigned)w, (unsigned)h, (unsigned)bpp, (unsigned)flags);
}
HRESULT HRestoreMode(IDirectDraw2* dd) {
  HL_FAIL("RestoreDisplayMode", nullptr, nullptr, "RestoreDisplayMode");
  HL_DONE(DdcRestoreDisplayMode(dd), "RestoreDisplayMode");
}
HRESULT HFlipToGdi(IDirectDraw2* dd) {
  HL_FAIL("FlipToGDISurface", nullptr, nullptr, "FlipToGDISurface");
  HL_DONE(DdcFlipToGDISurface(dd), "FlipToGDISurface");
}
// A pure query: it is recorded only when a failure is injected, so polling it does not fill the
// log. GetAvailableVidMem, GetColorKey, GetPalette, GetEntries and GetViewport behave the same
// way.
HRESULT HGetMode(IDirectDraw2* dd, DDSURFACEDESC* d) {
  HL_FAIL("GetDisplayMode", nullptr, nullptr, "GetDisplayMode");
  return DdcGetDisplayMode(dd, d);
}
HRESULT HCreateSurface(IDirectDraw2* dd, DDSURFACEDESC* d, IDirectDrawSurface** out, void* outer) {
  if (out) *out = nullptr;
  // dwCaps counts only if dwFlags says it is filled in; otherwise the caps are taken as 0.
  DWORD caps = d && (d->dwFlags & DDSD_CAPS) ? d->ddsCaps.dwCaps : 0;
  // No surface exists yet, so the role must come from the requested caps rather than from Role. It
  // lets a test fail the creation of one sort of surface and let the others through.
  const char* role = DdCapsRole(caps);
  // Width and height are recorded as they stand, whether or not dwFlags marks them valid.
  unsigned w = d ? (unsigned)d->dwWidth : 0, h = d ? (unsigned)d->dwHeight : 0;
  unsigned flags = d ? (unsigned)d->dwFlags : 0;
  HL_FAIL("CreateSurface", role, nullptr, "CreateSurface %s flags=0x%x caps=0x%x %ux%u", role, flags,
          (unsigned)caps, w, h);
  HL_DONE(DdcCreateSurface(dd, d, out, outer), "CreateSurface %s flags=0x%x caps=0x%x %ux%u", role,
          flags, (unsigned)caps, w, h);
}
HRESULT HCreatePalette(IDirectDraw2* dd, DWORD flags, PALETTEENTRY* e, IDirectDrawPalette** out,
                       void* outer) {
  if (out) *out = nullptr;
  HL_FAIL("CreatePalette", nullptr, nullptr, "CreatePalette 0x%x", (unsigned)flags);
  HL_DONE(DdcCreatePalette(dd, flags, e, out, outer), "CreatePalette 0x%x", (unsigned)flags);
}
HRESULT HCreateClipper(IDirectDraw2* dd, DWORD flags, IDirectDrawClipper** out, void* outer) {
  if (out) *out = nullptr;
  HL_FAIL("CreateClipper", nullptr, nullptr, "CreateClipper");
  HL_DONE(DdcCreateClipper(dd, flags, out, outer), "CreateClipper");
}
HRESULT HVidMem(IDirectDraw2* dd, DDSCAPS* caps, DWORD* total, DWORD* free_bytes) {
  HL_FAIL("GetAvailableVidMem", nullptr, nullptr, "GetAvailableVidMem");
  return DdcGetAvailableVidMem(dd, caps, total, free_bytes);
}

// --- Surfaces ---
HRESULT HLock(IDirectDrawSurface* s, RECT* r, DDSURFACEDESC* d, DWORD flags, void* ev) {
  HL_FAIL("Lock", Role(s), nullptr, "Lock %s", Role(s));
  HL_DONE(DdcLock(s, r, d, flags, ev), "Lock %s", Role(s));
}
HRESULT HUnlock(IDirectDrawSurface* s, void* bits) {
  HL_FAIL("Unlock", Role(s), nullptr, "Unlock %s", Role(s));
  HL_DONE(DdcUnlock(s, bits), "Unlock %s", Role(s));
}
HRESULT HGetDesc(IDirectDrawSurface* s, DDSURFACEDESC* d) {
  HL_FAIL("GetSurfaceDesc", Role(s), nullptr, "GetSurfaceDesc %s", Role(s));
  HL_DONE(DdcGetSurfaceDesc(s, d), "GetSurfaceDesc %s", Role(s));
}
HRESULT HGetAttached(IDirectDrawSurface* s, DDSCAPS* caps, IDirectDrawSurface** out) {
  if (out) *out = nullptr;
  // Null caps are recorded as 0 and still passed on to the core, which decides the result.
  unsigned c = caps ? (unsigned)caps->dwCaps : 0;
  HL_FAIL("GetAttachedSurface", Role(s), nullptr, "GetAttachedSurface %s 0x%x", Role(s), c);
  HL_DONE(DdcGetAttachedSurface(s, caps, out), "GetAttachedSurface %s 0x%x", Role(s), c);
}
HRESULT HAddAttached(IDirectDrawSurface* s, IDirectDrawSurface* a) {
  // Only the surface being attached to qualifies the failure name; the attached one appears in the
  // record alone.
  HL_FAIL("AddAttachedSurface", Role(s), nullptr, "AddAttachedSurface %s<-%s", Role(s), Role(a));
  HL_DONE(DdcAddAttachedSurface(s, a), "AddAttachedSurface %s<-%s", Role(s), Role(a));
}
HRESULT HBlt(IDirectDrawSurface* d, RECT* dr, IDirectDrawSurface* s, RECT* sr, DWORD flags,
             DDBLTFX* fx) {
  // A blit without a source, such as a colour fill, is recorded as "none", distinct from the "?"
  // of an invalid surface.
  const char* from = s ? Role(s) : "none";
  HL_FAIL("Blt", Role(d), nullptr, "Blt %s<-%s flags=0x%x", Role(d), from, (unsigned)flags);
  // The destination rectangle is recorded when there is one. HL_DONE returns, so the line after
  // this branch runs only for a null dr and the blit happens once.
  if (dr)
    HL_DONE(DdcBlt(d, dr, s, sr, flags, fx), "Blt %s<-%s flags=0x%x (%d,%d,%d,%d)", Role(d), from,
            (unsigned)flags, (int)dr->left, (int)dr->top, (int)dr->right, (int)dr->bottom);
  HL_DONE(DdcBlt(d, dr, s, sr, flags, fx), "Blt %s<-%s flags=0x%x", Role(d), from, (unsigned)flags);
}
HRESULT HBltFast(IDirectDrawSurface* d, DWORD x, DWORD y, IDirectDrawSurface* s, RECT* sr,
                 DWORD flags) {
  HL_FAIL("BltFast", Role(d), nullptr, "BltFast %s<-%s %u,%u", Role(d), Role(s), (unsigned)x,
          (unsigned)y);
  HL_DONE(DdcBltFast(d, x, y, s, sr, flags), "BltFast %s<-%s %u,%u flags=0x%x", Role(d), Role(s),
          (unsigned)x, (unsigned)y, (unsigned)flags);
}
HRESULT HFlip(IDirectDrawSurface* s, IDirectDrawSurface* t, DWORD flags) {
  // The role selects the failure but is not written in the record.
  HL_FAIL("Flip", Role(s), nullptr, "Flip");
  HL_DONE(DdcFlip(s, t, flags), "Flip");
}
HRESULT HSetColorKey(IDirectDrawSurface* s, DWORD flags, DDCOLORKEY* k) {
  HL_FAIL("SetColorKey", Role(s), nullptr, "SetColorKey %s 0x%x", Role(s), (unsigned)flags);
  // The key is recorded as low-high, and a null key as 0-0.
  HL_DONE(DdcSetColorKey(s, flags, k), "SetColorKey %s 0x%x %u-%u", Role(s), (unsigned)flags,
          k ? (unsigned)k->dwColorSpaceLowValue : 0u, k ? (unsigned)k->dwColorSpaceHighValue : 0u);
}
HRESULT HGetColorKey(IDirectDrawSurface* s, DWORD flags, DDCOLORKEY* k) {
  HL_FAIL("GetColorKey", Role(s), nullptr, "GetColorKey");
  return DdcGetColorKey(s, flags, k);
}
HRESULT HSetPalette(IDirectDrawSurface* s, IDirectDrawPalette* p) {
  DdObject* po = DdObjectOf(p);
  // Id 0 in the record means that p led to no object, as when a palette is detached with null.
  unsigned id = po ? po->id : 0;
  HL_FAIL("SetPalette", Role(s), nullptr, "SetPalette %s Palette#%u", Role(s), id);
  HL_DONE(DdcSetPalette(s, p), "SetPalette %s Palette#%u", Role(s), id);
}
HRESULT HGetPalette(IDirectDrawSurface* s, IDirectDrawPalette** out) {
  if (out) *out = nullptr;
  HL_FAIL("GetPalette", Role(s), nullptr, "GetPalette");
  return DdcGetPalette(s, out);
}
HRESULT HSetClipper(IDirectDrawSurface* s, IDirectDrawClipper* c) {
  HL_FAIL("SetClipper", Role(s), nullptr, "SetClipper %s", Role(s));
  HL_DONE(DdcSetClipper(s, c), "SetClipper %s", Role(s));
}
HRESULT HIsLost(IDirectDrawSurface* s) {
  HL_FAIL("IsLost", Role(s), nullptr, "IsLost %s", Role(s));
  HL_DONE(DdcIsLost(s), "IsLost %s", Role(s));
}
HRESULT HRestore(IDirectDrawSurface* s) {
  HL_FAIL("Restore", Role(s), nullptr, "Restore %s", Role(s));
  HL_DONE(DdcRestore(s), "Restore %s", Role(s));
}

// --- Palettes and clippers ---
HRESULT HSetEntries(IDirectDrawPalette* p, DWORD f, DWORD start, DWORD count, PALETTEENTRY* e) {
  HL_FAIL("SetEntries", nullptr, nullptr, "SetEntries");
  // Records the range but not the colours; a test that wants those must read them back with
  // GetEntries.
  HL_DONE(DdcSetEntries(p, f, start, count, e), "SetEntries %u %u", (unsigned)start, (unsigned)count);
}
HRESULT HGetEntries(IDirectDrawPalette* p, DWORD f, DWORD start, DWORD count, PALETTEENTRY* e) {
  HL_FAIL("GetEntries", nullptr, nullptr, "GetEntries");
  return DdcGetEntries(p, f, start, count, e);
}
HRESULT HSetHWnd(IDirectDrawClipper* c, DWORD f, HWND w) {
  HL_FAIL("SetHWnd", nullptr, nullptr, "SetHWnd");
  HL_DONE(DdcSetHWnd(c, f, w), "SetHWnd");
}

// --- Direct3D ---
HRESULT HEnumDevices(IDirect3D2* d3d, D3dDeviceEnumCallback cb, void* ctx) {
  HL_FAIL("EnumDevices", nullptr, nullptr, "EnumDevices");
  // Recorded ahead of the callbacks, for the same reason as in HEnumerate.
  HlRecord("EnumDevices");
  return DdcEnumDevices(d3d, cb, ctx);
}
HRESULT HCreateDevice(IDirect3D2* d3d, GUID* guid, IDirectDrawSurface* s, IDirect3DDevice2** out) {
  if (out) *out = nullptr;
  // The surface's role is only recorded here; the failure has the bare name "CreateDevice".
  HL_FAIL("CreateDevice", nullptr, nullptr, "CreateDevice %s", Role(s));
  HL_DONE(DdcCreateDevice(d3d, guid, s, out), "CreateDevice %s", Role(s));
}
HRESULT HCreateViewport(IDirect3D2* d3d, IDirect3DViewport2** out, void* outer) {
  if (out) *out = nullptr;
  HL_FAIL("CreateViewport", nullptr, nullptr, "CreateViewport");
  HL_DONE(DdcCreateViewport(d3d, out, outer), "CreateViewport");
}
HRESULT HAddViewport(IDirect3DDevice2* d, IDirect3DViewport2* v) {
  HL_FAIL("AddViewport", nullptr, nullptr, "AddViewport");
  HL_DONE(DdcAddViewport(d, v), "AddViewport");
}
HRESULT HDeleteViewport(IDirect3DDevice2* d, IDirect3DViewport2* v) {
  HL_FAIL("DeleteViewport", nullptr, nullptr, "DeleteViewport");
  HL_DONE(DdcDeleteViewport(d, v), "DeleteViewport");
}
HRESULT HSetCurrentViewport(IDirect3DDevice2* d, IDirect3DViewport2* v) {
  HL_FAIL("SetCurrentViewport", nullptr, nullptr, "SetCurrentViewport");
  HL_DONE(DdcSetCurrentViewport(d, v), "SetCurrentViewport");
}
HRESULT HSetViewport(IDirect3DViewport2* v, D3DVIEWPORT* p) {
  HL_FAIL("SetViewport", nullptr, nullptr, "SetViewport");
  // The record reads through p, so null has its own line below. Either way the core sees the call
  // once and judges the argument itself.
  if (p)
    HL_DONE(DdcSetViewport(v, p), "SetViewport %u,%u %ux%u scale=%g,%g max=%g,%g z=%g..%g",
            (unsigned)p->dwX, (unsigned)p->dwY, (unsigned)p->dwWidth, (unsigned)p->dwHeight,
            (double)p->dvScaleX, (double)p->dvScaleY, (double)p->dvMaxX, (double)p->dvMaxY,
            (double)p->dvMinZ, (double)p->dvMaxZ);
  HL_DONE(DdcSetViewport(v, p), "SetViewport null");
}
HRESULT HGetViewport(IDirect3DViewport2* v, D3DVIEWPORT* p) {
  HL_FAIL("GetViewport", nullptr, nullptr, "GetViewport");
  return DdcGetViewport(v, p);
}
HRESULT HEnumTextureFormats(IDirect3DDevice2* d, DdSurfaceEnumCallback cb, void* ctx) {
  HL_FAIL("EnumTextureFormats", nullptr, nullptr, "EnumTextureFormats");
  HlRecord("EnumTextureFormats");
  return DdcEnumTextureFormats(d, cb, ctx);
}
HRESULT HGetHandle(IDirect3DTexture2* t, IDirect3DDevice2* d, D3DTEXTUREHANDLE* h) {
  HL_FAIL("GetHandle", nullptr, nullptr, "GetHandle");
  // Written out instead of using HL_DONE because the handle exists only after the call. It is
  // recorded as 0 when the call fails or h is null, so an unset value is never read.
  HRESULT r = DdcGetHandle(t, d, h);
  HlRecord("GetHandle %u = 0x%x", r == DD_OK && h ? (unsigned)*h : 0u, (unsigned)r);
  return r;
}
HRESULT HLoad(IDirect3DTexture2* t, IDirect3DTexture2* s) {
  HL_FAIL("Load", nullptr, nullptr, "Load");
  HL_DONE(DdcLoad(t, s), "Load");
}

}  // namespace

// The entries are positional and must follow the order of DDrawDriver's members. Several
// neighbours have the same signature, and the compiler would not notice if two of those were
// swapped.
const DDrawDriver ddraw_headless = {
    "headless",
    HGetDesktopBpp,
    HGetSystemPaletteSize,
    HGetSystemPaletteEntries,
    HUseSoftware,
    HQueryInterface,
    HAddRef,
    HRelease,
    HEnumerate,
    HCreate,
    HGetCaps,
    HSetCoop,
    HEnumModes,
    HSetMode,
    HRestoreMode,
    HFlipToGdi,
    HGetMode,
    HCreateSurface,
    HCreatePalette,
    HCreateClipper,
    HVidMem,
    HLock,
    HUnlock,
    HGetDesc,
    HGetAttached,
    HAddAttached,
    HBlt,
    HBltFast,
    HFlip,
    HSetColorKey,
    HGetColorKey,
    HSetPalette,
    HGetPalette,
    HSetClipper,
    HIsLost,
    HRestore,
    HSetEntries,
    HGetEntries,
    HSetHWnd,
    HEnumDevices,
    HCreateDevice,
    HCreateViewport,
    HAddViewport,
    HDeleteViewport,
    HSetCurrentViewport,
    HSetViewport,
    HGetViewport,
    HEnumTextureFormats,
    HGetHandle,
    HLoad,
    &hl_backend,
};

// --- Control panel ---

void HlDdReset() {
  // Restores the machine's description only. Objects already created are not released by this, and
  // HlDdLiveObjects can be used to find them.
  H().Defaults();
}
void HlDdSetDesktop(DWORD w, DWORD h, int bpp) {
  H().desktop_w = w;
  H().desktop_h = h;
  // Stored unchecked; BDesktop turns it into a pixel format through DdFormatOfBpp at each query.
  H().desktop_bpp = bpp;
}
// The number of entries given is also the palette size reported; an empty vector means no system
// palette.
void HlDdSetSystemPalette(const std::vector<PALETTEENTRY>& e) { H().system_palette = e; }
void HlDdSetDrivers(const std::vector<DdDriverInfo>& d) { H().drivers = d; }
void HlDdSetDevices(const std::vector<DdDeviceInfo>& d) { H().devices = d; }
void HlDdSetModes(const std::vector<DdMode>& m) { H().modes = m; }
void HlDdSetTextureFormats(const std::vector<DDSURFACEDESC>& f) { H().formats = f; }
void HlDdSetVideoMemory(uint64_t bytes) { H().video = bytes; }
void HlDdLoseSurfaces() { DdLoseVideoSurfaces(); }
int HlDdSoftwareRendererAsked() { return H().software_asked; }
int HlDdLiveObjects() { return DdLiveObjects(); }

DdDriverInfo HlDdSecondaryDriver(uint8_t tag, DWORD hw_caps, const char* name) {
  DdDriverInfo d;
  memset(&d, 0, sizeof d);
  d.primary = false;
  // The tag goes into the GUID twice and is the only part that varies, so two drivers on one
  // machine need different tags to be told apart.
  d.guid = {0x53454344, 0x5256, tag, {1, 2, 3, 4, 5, 6, 7, tag}};
  snprintf(d.description, sizeof d.description, "%s driver %u", name, (unsigned)tag);
  snprintf(d.name, sizeof d.name, "%s", name);
  d.hw_caps = hw_caps;
  d.hel_caps = DDCAPS_BLT | DDCAPS_COLORKEY;
  return d;
}

// Builds a device from the RGB emulation device, changing only what the arguments name; the
// remaining capabilities are inherited from it.
DdDeviceInfo HlDdDevice(uint8_t tag, const char* name, bool hardware, D3DCOLORMODEL model,
                        DWORD render_depths, DWORD zbuffer_depths, bool textures) {
  DdDeviceInfo i = DdRgbEmulationDevice();
  i.guid = {0x44455649, 0x4345, tag, {9, 8, 7, 6, 5, 4, 3, tag}};
  snprintf(i.description, sizeof i.description, "%s device %u", name, (unsigned)tag);
  snprintf(i.name, sizeof i.name, "%s", name);
  D3DDEVICEDESC full = i.emulation;
  full.dcmColorModel = model;
  full.dwDeviceRenderBitDepth = render_depths;
  full.dwDeviceZBufferBitDepth = zbuffer_depths;
  // Removes texture filtering and both texture memory capabilities, and keeps the other capability
  // bits.
  if (!textures) {
    full.dpcTriCaps.dwTextureFilterCaps = 0;
    full.dwDevCaps &= ~(DWORD)(D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY);
  }
  D3DDEVICEDESC empty;
  memset(&empty, 0, sizeof empty);
  // The size is filled in even for the description without capabilities, so that it remains a
  // well-formed structure.
  empty.dwSize = sizeof empty;
  // Exactly one side carries the capabilities: with hardware true, i.hardware is full and
  // i.emulation empty, and the reverse for false.
  i.hardware = hardware ? full : empty;
  i.emulation = hardware ? empty : full;
  return i;
}

std::vector<DDSURFACEDESC> HlDdStandardTextureFormats() {
  DDSURFACEDESC f[DD_TEXTURE_FORMAT_COUNT];
  DdStandardTextureFormats(f);
  return std::vector<DDSURFACEDESC>(f, f + DD_TEXTURE_FORMAT_COUNT);
}
