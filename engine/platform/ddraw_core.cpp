// The shared object model of the display bindings: object lifetime, the driver object and its
// interfaces, surfaces in pixel memory, palettes, clippers, the Direct3D object with devices and
// viewports, and texture interfaces with their handles. Each routine checks its arguments the
// way DirectDraw did and answers with the same kinds of results.
#include "engine/platform/ddraw_core.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "engine/platform/window.h"


namespace {

// Process-wide tables behind the handles. Callers hold raw object pointers, and the tables here
// decide which of those pointers still mean something.
struct CoreState {
  // Holds the address of each object made by NewObject until FreeObject or DdCoreReset takes it
  // out. It owns nothing: lifetime follows the reference counts.
  std::unordered_set<DdObject*> live;
  // Plain pointers without a reference. FreeSurface removes the entry, so a lookup cannot return a
  // surface that has been freed.
  std::unordered_map<D3DTEXTUREHANDLE, DdSurface*> handles;
  // Not set back by DdCoreReset, so an object made after a reset does not repeat the id, and with
  // it the stamp, of one made before.
  uint32_t next_id = 1;
  // Starts at 1 because a surface whose handle field is 0 has not been given a handle yet.
  D3DTEXTUREHANDLE next_handle = 1;
};

// The function-local static is built on first use, so the tables exist even for a call made while
// other globals are still being constructed.
CoreState& C() {
  static CoreState s;
  return s;
}

// Creates an object with one reference, which belongs to the caller, and enters it in the live set
// so that its address works as a handle.
template <class T>
T* NewObject(int kind) {
  T* o = new T();
  // Clears the whole object, base part included, so fields not set afterwards start as zero or
  // null. T must therefore stay plain data: a virtual function or a member with its own
  // constructor would be wiped here.
  memset((void*)o, 0, sizeof(T));
  o->magic = DD_OBJECT_MAGIC;
  o->kind = kind;
  o->refs = 1;
  o->id = C().next_id++;
  C().live.insert(o);
  return o;
}

// Turns a handle into a typed object, or null if it is not live or is of another kind. The kind
// test is what makes the static_cast valid.
template <class T>
T* As(void* handle, int kind) {
  DdObject* o = DdObjectOf(handle);
  return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}

bool GuidEqual(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Gives the size and format that count as the screen: the mode chosen through DdcSetDisplayMode if
// one is set, else the desktop as the back end reports it. New primary surfaces and surfaces
// without a pixel format take their layout from here.
void Screen(const DdDraw* dd, DWORD* w, DWORD* h, DDPIXELFORMAT* f) {
  if (dd && dd->mode_set) {
    *w = dd->mode.width;
    *h = dd->mode.height;
    *f = DdFormatOfBpp((int)dd->mode.bpp);
    return;
  }
  DdBackendNow()->Desktop(w, h, f);
}

// Video memory limit in bytes. 0 means no limit, and is also the answer when the back end does not
// supply the callback.
uint64_t Budget() { return DdBackendNow()->VideoBudget ? DdBackendNow()->VideoBudget() : 0; }

// Tells whether bytes more would stay within the limit; filling it exactly is allowed. With a
// budget of 8388608 and 6291456 used, 2097152 bytes fit and one more does not.
bool FitsVideo(const DdDraw* dd, uint64_t bytes) {
  uint64_t b = Budget();
  return b == 0 || dd->video_used + bytes <= b;
}

// Declared ahead because freeing one object releases others through DdcRelease, which in turn
// calls this.
void FreeObject(DdObject* o);

}  // namespace

// --- Objects ---------------------------------------------------------------------------------

DdObject* DdObjectOf(void* handle) {
  // The entry check for handles of each kind. The address is looked up in the live set before
  // anything is read through it, so a stale or foreign pointer is refused without being
  // dereferenced.
  if (!handle) return nullptr;
  DdObject* o = static_cast<DdObject*>(handle);
  if (!C().live.count(o)) return nullptr;
  return o->magic == DD_OBJECT_MAGIC ? o : nullptr;
}

// Accepts both driver interfaces and leads to the one base object, which holds the mode,
// cooperative level, primary surface and memory count. This is why routines declared with
// IDirectDraw2 also work on a plain IDirectDraw handle.
DdDraw* DdDrawOf(void* handle) {
  DdObject* o = DdObjectOf(handle);
  if (!o) return nullptr;
  if (o->kind == DDK_DRAW) return static_cast<DdDraw*>(o);
  if (o->kind == DDK_DRAW2) return static_cast<DdDraw2*>(o)->base;
  return nullptr;
}
DdD3D* DdD3DOf(void* h) { return As<DdD3D>(h, DDK_D3D); }
DdSurface* DdSurfaceOf(void* h) { return As<DdSurface>(h, DDK_SURFACE); }
DdPalette* DdPaletteOf(void* h) { return As<DdPalette>(h, DDK_PALETTE); }
DdClipper* DdClipperOf(void* h) { return As<DdClipper>(h, DDK_CLIPPER); }
DdTexture* DdTextureOf(void* h) { return As<DdTexture>(h, DDK_TEXTURE); }
DdDevice* DdDeviceOf(void* h) { return As<DdDevice>(h, DDK_DEVICE); }
DdViewport* DdViewportOf(void* h) { return As<DdViewport>(h, DDK_VIEWPORT); }

const char* DdKindName(int kind) {
  switch (kind) {
    case DDK_DRAW: return "IDirectDraw";
    case DDK_DRAW2: return "IDirectDraw2";
    case DDK_D3D: return "IDirect3D2";
    case DDK_SURFACE: return "Surface";
    case DDK_PALETTE: return "Palette";
    case DDK_CLIPPER: return "Clipper";
    case DDK_TEXTURE: return "Texture2";
    case DDK_DEVICE: return "Device2";
    case DDK_VIEWPORT: return "Viewport2";
  }
  return "?";
}

// Picks one word for a surface that may carry several caps, so the order of the tests matters. A
// primary or first back buffer that is also a 3D device is named by its place in the chain;
// "target" is left for 3D surfaces that match none of the earlier tests.
const char* DdCapsRole(DWORD c) {
  if (c & DDSCAPS_PRIMARYSURFACE) return "primary";
  if (c & DDSCAPS_BACKBUFFER) return "backbuffer";
  if (c & DDSCAPS_ZBUFFER) return "zbuffer";
  if (c & DDSCAPS_TEXTURE) return (c & DDSCAPS_ALLOCONLOAD) ? "devtexture" : "texture";
  if (c & DDSCAPS_3DDEVICE) return "target";
  return "plain";
}

const char* DdSurfaceRole(const DdSurface* s) { return DdCapsRole(s->desc.ddsCaps.dwCaps); }

int DdLiveObjects() { return (int)C().live.size(); }

// Forgets the objects without deleting them or telling the back end. Handles given out before stop
// resolving, so later calls on them fail their checks, and releasing them does nothing.
void DdCoreReset() {
  C().live.clear();
  C().handles.clear();
  C().next_handle = 1;
}

// Writes at most max surfaces and returns the number written, not the number that exist. The order
// is that of the hash set, so it carries no meaning, and no references are added.
int DdLiveSurfaces(DdSurface** out, int max) {
  int n = 0;
  for (DdObject* o : C().live)
    if (o->kind == DDK_SURFACE && n < max) out[n++] = static_cast<DdSurface*>(o);
  return n;
}

// Marks surfaces in video memory, and render targets wherever they live, as lost. Locks, blits and
// flips on them then answer DDERR_SURFACELOST until DdcRestore clears the flag; the pixel memory
// itself is left alone.
void DdLoseVideoSurfaces() {
  for (DdObject* o : C().live) {
    if (o->kind != DDK_SURFACE) continue;
    DdSurface* s = static_cast<DdSurface*>(o);
    if (s->in_video || s->render_target) s->lost = true;
  }
}

namespace {
// A well-mixed 64-bit value of an object's id and version; summed, so that the order of the
// live set does not matter.
uint64_t StampOf(uint32_t id, uint32_t version, uint32_t extra) {
  // The id fills the high half and the version the low half, so the two cannot run into each other
  // before mixing. The shifts and multiplications then spread a change of one bit over the whole
  // word, which keeps small changes in two objects from cancelling in the sum.
  uint64_t x = ((uint64_t)id << 32 | version) ^ ((uint64_t)extra * 0x9E3779B97F4A7C15ull);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}
}  // namespace

// One number for the state of all surfaces and palettes, to compare with an earlier one. It
// changes when pixels, keys, palettes or loss flags change, because those paths raise a version or
// feed the extra value. The sum wraps as unsigned arithmetic does, which is harmless here.
uint64_t DdContentStamp() {
  uint64_t sum = 0;
  for (DdObject* o : C().live) {
    if (o->kind == DDK_SURFACE) {
      const DdSurface* s = static_cast<const DdSurface*>(o);
      // The lost flag takes bit 0 and the palette id the bits above it: a lost surface with
      // palette 5 gives 5 * 2 + 1 = 11. Swapping or dropping the palette thus shows up along with
      // the version.
      sum += StampOf(s->id, s->version, (s->lost ? 1u : 0u) | (s->palette ? s->palette->id << 1 : 0u));
    } else if (o->kind == DDK_PALETTE) {
      // All bits set keeps a palette's contribution apart from that of a surface in an ordinary
      // state.
      sum += StampOf(o->id, static_cast<const DdPalette*>(o)->version, 0xFFFFFFFFu);
    }
  }
  // Objects of the other kinds enter only through this count, so creating or freeing one changes
  // the stamp too.
  return sum + C().live.size();
}

// Id in the high half, version in the low half: id 3 at version 2 gives 0x0000000300000002. Ids
// count up from 1, so 0 is left for a handle that is not a live surface.
uint64_t DdSurfaceStamp(void* handle) {
  const DdSurface* s = DdSurfaceOf(handle);
  return s ? ((uint64_t)s->id << 32 | s->version) : 0;
}

// The surface's own palette wins; without one, the palette of its driver object's primary is used.
// The owner is null once the driver object has been freed, and then only an own palette counts.
// The pointer is borrowed and no reference is added.
const PALETTEENTRY* DdSurfacePalette(const DdSurface* s) {
  if (s->palette) return s->palette->entries;
  if (s->owner && s->owner->primary && s->owner->primary->palette)
    return s->owner->primary->palette->entries;
  return nullptr;
}

// Returns the new count, or 0 for a handle that is not live.
ULONG DdcAddRef(void* handle) {
  DdObject* o = DdObjectOf(handle);
  if (!o) return 0;
  return (ULONG)++o->refs;
}

// Drops one reference and frees the object when none is left. The 0 returned after the last
// release is also the answer for an unknown handle, so a caller cannot tell the two apart.
ULONG DdcRelease(void* handle) {
  DdObject* o = DdObjectOf(handle);
  if (!o) return 0;
  if (--o->refs > 0) return (ULONG)o->refs;
  FreeObject(o);
  return 0;
}

namespace {

// Undoes what a surface holds, in an order that keeps its links usable; the caller deletes the
// struct itself.
void FreeSurface(DdSurface* s) {
  // Told first, while the pixels, attachments and palette are still in place.
  if (DdBackendNow()->SurfaceFreed) DdBackendNow()->SurfaceFreed(s);
  // Each slot owns one reference. For a flip chain that reference is the one from creation, so
  // freeing the front frees the first back buffer, which frees the next, unless the application
  // took references of its own.
  for (DdSurface*& a : s->attached)
    if (a) {
      // A back buffer that outlives its front must not keep pointing at it; DdPrepareFlip compares
      // this field.
      if (a->chain_front == s) a->chain_front = nullptr;
      DdcRelease(a);
      a = nullptr;
    }
  if (s->palette) DdcRelease(s->palette);
  if (s->clipper) DdcRelease(s->clipper);
  if (s->handle) C().handles.erase(s->handle);
  // Surfaces hold no reference on the driver object, so it may already be gone. If it is still
  // there, it gives up its primary pointer, which allows a new primary to be created, and gets
  // back the bytes that MakeSurface charged.
  if (s->owner) {
    if (s->owner->primary == s) s->owner->primary = nullptr;
    if (s->in_video) s->owner->video_used -= s->bytes;
  }
  free(s->pixels);
}

// Runs when the last reference goes. Objects that point at each other hold a counted reference in
// one direction only; the uncounted back pointer is cleared before the counted one is released.
void FreeObject(DdObject* o) {
  // Taken out before anything else, so that the handle no longer resolves during the nested
  // releases and back-end calls below, and the object cannot be freed a second time from inside
  // them.
  C().live.erase(o);
  switch (o->kind) {
    case DDK_DRAW: {
      DdDraw* d = static_cast<DdDraw*>(o);
      // Surfaces may outlive the driver object because they hold no reference on it. Their owner
      // pointer is cleared here, and code that uses it tests for null.
      for (DdObject* x : C().live)
        if (x->kind == DDK_SURFACE && static_cast<DdSurface*>(x)->owner == d)
          static_cast<DdSurface*>(x)->owner = nullptr;
      delete d;
      return;
    }
    case DDK_DRAW2: {
      DdDraw2* d = static_cast<DdDraw2*>(o);
      // base->v2 is an uncounted cache of this interface. It is cleared before the release below,
      // since that release may free the base, and a later query then builds a new interface.
      if (d->base->v2 == d) d->base->v2 = nullptr;
      DdcRelease(d->base);
      delete d;
      return;
    }
    case DDK_D3D: {
      DdD3D* d = static_cast<DdD3D*>(o);
      if (d->base->d3d == d) d->base->d3d = nullptr;
      DdcRelease(d->base);
      delete d;
      return;
    }
    case DDK_SURFACE: {
      DdSurface* s = static_cast<DdSurface*>(o);
      FreeSurface(s);
      delete s;
      return;
    }
    case DDK_PALETTE:
      delete static_cast<DdPalette*>(o);
      return;
    case DDK_CLIPPER:
      delete static_cast<DdClipper*>(o);
      return;
    case DDK_TEXTURE: {
      DdTexture* t = static_cast<DdTexture*>(o);
      // The texture holds a reference on its surface, while the surface only remembers the
      // texture. The back pointer has to go first, because the release may free the surface.
      if (t->surface->texture == t) t->surface->texture = nullptr;
      DdcRelease(t->surface);
      delete t;
      return;
    }
    case DDK_DEVICE: {
      DdDevice* d = static_cast<DdDevice*>(o);
      // Called while the target, viewports and Direct3D object are still held by the device,
      // although the handle itself no longer resolves through DdDeviceOf.
      D3dDeviceFreed(reinterpret_cast<IDirect3DDevice2*>(d));
      for (DdViewport*& v : d->viewports)
        if (v) {
          // The application may hold its own reference on the viewport. With device cleared, it
          // can be added to another device afterwards.
          v->device = nullptr;
          DdcRelease(v);
          v = nullptr;
        }
      DdcRelease(d->target);
      DdcRelease(d->d3d);
      delete d;
      return;
    }
    case DDK_VIEWPORT: {
      DdViewport* v = static_cast<DdViewport*>(o);
      D3dViewportFreed(reinterpret_cast<IDirect3DViewport2*>(v));
      // A viewport listed by a device is kept alive by that slot's reference, so no device lists
      // it any more when this point is reached.
      DdcRelease(v->d3d);
      delete v;
      return;
    }
  }
}

}  // namespace

// Answers with a counted reference to the requested interface. Each driver object has at most one
// IDirectDraw2 and one IDirect3D2 at a time, and each surface one texture interface, made on first
// request and reused while they live. The output is null on failure.
HRESULT DdcQueryInterface(void* handle, int iid, void** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdObject* o = DdObjectOf(handle);
  if (!o) return DDERR_INVALIDOBJECT;
  DdDraw* base = nullptr;
  switch (o->kind) {
    case DDK_DRAW: base = static_cast<DdDraw*>(o); break;
    case DDK_DRAW2: base = static_cast<DdDraw2*>(o)->base; break;
    case DDK_D3D: base = static_cast<DdD3D*>(o)->base; break;
    default: break;
  }
  // The three driver interfaces share one base and can each be reached from the others. Surfaces
  // and textures leave base null and are handled below.
  if (base) {
    if (iid == IID_IDirectDraw) {
      DdcAddRef(base);
      *out = base;
      return DD_OK;
    }
    if (iid == IID_IDirectDraw2) {
      if (base->v2) {
        DdcAddRef(base->v2);
      } else {
        // The new object's first reference goes to the caller, and the interface takes one on the
        // base for as long as it lives. base->v2 itself is not counted, since two objects holding
        // each other would never be freed.
        base->v2 = NewObject<DdDraw2>(DDK_DRAW2);
        base->v2->base = base;
        DdcAddRef(base);
      }
      *out = base->v2;
      return DD_OK;
    }
    if (iid == IID_IDirect3D2) {
      if (base->d3d) {
        DdcAddRef(base->d3d);
      } else {
        // Same arrangement as for IDirectDraw2: counted from the interface to the base, uncounted
        // the other way.
        base->d3d = NewObject<DdD3D>(DDK_D3D);
        base->d3d->base = base;
        DdcAddRef(base);
      }
      *out = base->d3d;
      return DD_OK;
    }
    return DDERR_NOINTERFACE;
  }
  if (o->kind == DDK_SURFACE) {
    DdSurface* s = static_cast<DdSurface*>(o);
    if (iid == IID_IDirectDrawSurface) {
      DdcAddRef(s);
      *out = s;
      return DD_OK;
    }
    // Only a surface created with DDSCAPS_TEXTURE has a texture interface; for others the request
    // ends in DDERR_NOINTERFACE.
    if (iid == IID_IDirect3DTexture2 && (s->desc.ddsCaps.dwCaps & DDSCAPS_TEXTURE)) {
      if (s->texture) {
        DdcAddRef(s->texture);
      } else {
        s->texture = NewObject<DdTexture>(DDK_TEXTURE);
        s->texture->surface = s;
        // The texture keeps its surface alive, so an application may release the surface and go on
        // using the texture.
        DdcAddRef(s);
      }
      *out = s->texture;
      return DD_OK;
    }
    return DDERR_NOINTERFACE;
  }
  if (o->kind == DDK_TEXTURE) {
    DdTexture* t = static_cast<DdTexture*>(o);
    void* target = iid == IID_IDirect3DTexture2 ? (void*)t
                   : iid == IID_IDirectDrawSurface ? (void*)t->surface : nullptr;
    if (!target) return DDERR_NOINTERFACE;
    DdcAddRef(target);
    *out = target;
    return DD_OK;
  }
  return DDERR_NOINTERFACE;
}

// --- Drivers ---------------------------------------------------------------------------------

HRESULT DdcDirectDrawEnumerate(DdDriverEnumCallback callback, void* context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DdDriverInfo* d = DdBackendNow()->Drivers(&n);
  for (int i = 0; i < n; i++) {
    // The callback receives a pointer to the GUID in this copy, so writing through it does not
    // touch the back end's table.
    DdDriverInfo copy = d[i];
    // The primary driver is reported with a null GUID, the same value that selects it in
    // DdcDirectDrawCreate. A false answer ends the enumeration, which still counts as success.
    if (!callback(copy.primary ? nullptr : &copy.guid, copy.description, copy.name, context)) break;
  }
  return DD_OK;
}

HRESULT DdcDirectDrawCreate(GUID* guid, IDirectDraw** out, void* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DdDriverInfo* d = DdBackendNow()->Drivers(&n);
  const DdDriverInfo* found = nullptr;
  for (int i = 0; i < n && !found; i++)
    if (guid ? (!d[i].primary && GuidEqual(d[i].guid, *guid)) : d[i].primary) found = &d[i];
  if (!found) return guid ? DDERR_INVALIDDIRECTDRAWGUID : DDERR_NODIRECTDRAWHW;
  DdDraw* dd = NewObject<DdDraw>(DDK_DRAW);
  dd->driver = *found;
  if (DdBackendNow()->DrawCreated) {
    // If the back end refuses, the object is released again and its error is passed on, with *out
    // still null.
    HRESULT r = DdBackendNow()->DrawCreated(dd);
    if (r != DD_OK) {
      DdcRelease(dd);
      return r;
    }
  }
  *out = reinterpret_cast<IDirectDraw*>(dd);
  return DD_OK;
}

// Shared by the caps query and DdcGetAvailableVidMem, so both report the same memory figures. Only
// the hardware side gets them; for the emulation layer they stay 0.
static void FillCaps(const DdDraw* dd, DDCAPS* c, DWORD caps, bool hardware) {
  memset(c, 0, sizeof *c);
  c->dwSize = sizeof *c;
  c->dwCaps = caps;
  c->dwCKeyCaps = (caps & DDCAPS_COLORKEY) ? 0x200 : 0;  // DDCKEYCAPS_SRCBLT
  c->dwPalCaps = DDPCAPS_8BIT | DDPCAPS_ALLOW256;
  if (hardware) {
    uint64_t b = Budget();
    // Without a limit a total of 256 << 20 = 268435456 bytes is reported.
    uint64_t total = b ? b : 256u << 20;
    // Use can exceed this total when there is no limit. Capping it keeps the unsigned subtraction
    // below from wrapping to a huge free amount.
    uint64_t used = dd->video_used < total ? dd->video_used : total;
    // The fields have 32 bits, so larger amounts are reported as the highest value rather than cut
    // to their low bits.
    c->dwVidMemTotal = (DWORD)(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total);
    c->dwVidMemFree = (DWORD)((total - used) > 0xFFFFFFFFu ? 0xFFFFFFFFu : (total - used));
  }
  c->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP |
                      DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE |
                      DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY;
}

HRESULT DdcGetCaps(IDirectDraw* handle, DDCAPS* hw, DDCAPS* hel) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  // Both sizes are checked before either structure is filled, so a bad second argument leaves the
  // first untouched.
  if ((!hw && !hel) || (hw && hw->dwSize != sizeof(DDCAPS)) || (hel && hel->dwSize != sizeof(DDCAPS)))
    return DDERR_INVALIDPARAMS;
  if (hw) FillCaps(dd, hw, dd->driver.hw_caps, true);
  if (hel) FillCaps(dd, hel, dd->driver.hel_caps, false);
  return DD_OK;
}

// --- IDirectDraw2 ----------------------------------------------------------------------------

HRESULT DdcSetCooperativeLevel(IDirectDraw2* handle, HWND window, DWORD flags) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  bool exclusive = flags & DDSCL_EXCLUSIVE, fullscreen = flags & DDSCL_FULLSCREEN,
       normal = flags & DDSCL_NORMAL;
  // Leaves two combinations: exclusive with fullscreen, or normal alone. Neither, both, or
  // fullscreen with normal is refused. A stored level is thus never zero, which DdcCreateSurface
  // relies on to see whether one was set.
  if (exclusive != fullscreen || exclusive == normal) return DDERR_INVALIDPARAMS;
  if (exclusive && !window) return DDERR_INVALIDPARAMS;
  // Stored before the back end is called, since it receives only dd and reads the new level from
  // there.
  dd->coop_flags = flags;
  dd->window = window;
  if (DdBackendNow()->CooperativeLevelSet) return DdBackendNow()->CooperativeLevelSet(dd);
  return DD_OK;
}

static void ModeDesc(const DdMode& m, DDSURFACEDESC* d) {
  memset(d, 0, sizeof *d);
  d->dwSize = sizeof *d;
  d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  d->dwWidth = m.width;
  d->dwHeight = m.height;
  d->ddpfPixelFormat = DdFormatOfBpp((int)m.bpp);
  // Bits are rounded up to whole bytes: 640 pixels of 16 bits give 640 * 2 = 1280. Unlike PitchOf,
  // this adds no padding to a multiple of four.
  d->lPitch = (LONG)(m.width * ((DdFormatBits(d->ddpfPixelFormat) + 7) / 8));
  d->dwRefreshRate = 60;
}

HRESULT DdcEnumDisplayModes(IDirectDraw2* handle, DWORD flags, DDSURFACEDESC* filter, void* context,
                            DdSurfaceEnumCallback callback) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  if (!callback || (filter && filter->dwSize != sizeof *filter)) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DdMode* modes = DdBackendNow()->Modes(&n);
  for (int i = 0; i < n; i++) {
    const DdMode& m = modes[i];
    if (filter) {
      // Only the fields whose flags are set in the filter take part; the others match any mode.
      if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != m.width) continue;
      if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != m.height) continue;
      // A 15-bit mode is compared as 16, since its pixels take 16 bits. A filter for 16 therefore
      // finds both kinds.
      if ((filter->dwFlags & DDSD_PIXELFORMAT) &&
          filter->ddpfPixelFormat.dwRGBBitCount != (m.bpp == 15 ? 16u : m.bpp))
        continue;
    }
    // Built anew for each mode, so changes made by the callback do not carry over to the next one.
    DDSURFACEDESC d;
    ModeDesc(m, &d);
    if (callback(&d, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT DdcSetDisplayMode(IDirectDraw2* handle, DWORD width, DWORD height, DWORD bpp, DWORD refresh,
                          DWORD flags) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  // Only an application that holds exclusive mode may change the display.
  if (!(dd->coop_flags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
  int n = 0;
  const DdMode* modes = DdBackendNow()->Modes(&n);
  const DdMode* found = nullptr;
  // The depth must match exactly here: 15 and 16 are different modes, unlike in the enumeration
  // filter. The refresh rate and flags take no part in the choice.
  for (int i = 0; i < n && !found; i++)
    if (modes[i].width == width && modes[i].height == height && modes[i].bpp == bpp) found = &modes[i];
  if (!found) return DDERR_INVALIDMODE;
  // The back end is called with dd already holding the new mode, so the old state is saved first
  // and put back if the switch fails.
  DdMode old = dd->mode;
  bool was = dd->mode_set;
  dd->mode = *found;
  dd->mode_set = true;
  if (DdBackendNow()->DisplayModeSet) {
    HRESULT r = DdBackendNow()->DisplayModeSet(dd, true);
    if (r != DD_OK) {
      dd->mode = old;
      dd->mode_set = was;
      return r;
    }
  }
  return DD_OK;
}

HRESULT DdcRestoreDisplayMode(IDirectDraw2* handle) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  if (!dd->mode_set) return DD_OK;
  // Called while the mode is still marked as set. dd->mode keeps its values afterwards, but Screen
  // reads them only when mode_set is true.
  if (DdBackendNow()->DisplayModeSet) DdBackendNow()->DisplayModeSet(dd, false);
  dd->mode_set = false;
  return DD_OK;
}

HRESULT DdcFlipToGDISurface(IDirectDraw2* handle) {
  return DdDrawOf(handle) ? DD_OK : DDERR_INVALIDOBJECT;
}

HRESULT DdcGetDisplayMode(IDirectDraw2* handle, DDSURFACEDESC* desc) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  DdMode m;
  DDPIXELFORMAT f;
  Screen(dd, &m.width, &m.height, &f);
  m.bpp = (DWORD)DdFormatBits(f);
  ModeDesc(m, desc);
  // ModeDesc derives a format from the bit count alone. Different channel layouts can share a
  // count, so the format Screen reported is put back over it.
  desc->ddpfPixelFormat = f;
  return DD_OK;
}

// --- Surfaces --------------------------------------------------------------------------------

static int PitchOf(const DDPIXELFORMAT& f, DWORD width, int* bytes_per_pixel) {
  int bits;
  if (f.dwFlags & DDPF_ZBUFFER)
    bits = f.dwZBufferBitDepth == 24 ? 32 : (int)f.dwZBufferBitDepth;
  else
    bits = DdFormatBits(f);
  *bytes_per_pixel = bits / 8;
  // Rows are rounded up to whole bytes and then to a multiple of four. Five 4-bit pixels are 20
  // bits, 3 bytes, pitch 4; three 24-bit pixels are 9 bytes, pitch 12. A 24-bit depth buffer is
  // stored in 32 bits per value. For 4-bit formats bytes_per_pixel comes out as 0, the sign
  // GetValue, PutValue and DdcLock use for packed pixels.
  int row = (int)(((uint64_t)width * bits + 7) / 8);
  return (row + 3) & ~3;
}

// Builds one surface with its pixel memory; null with *result set on failure.
static DdSurface* MakeSurface(DdDraw* dd, DWORD width, DWORD height, const DDPIXELFORMAT& f,
                              DWORD caps, bool in_video, HRESULT* result) {
  int bpp = 0;
  int pitch = PitchOf(f, width, &bpp);
  size_t bytes = (size_t)pitch * height;
  // New surfaces start out zeroed. At least one byte is requested, so an empty image still gets a
  // real pointer and null can only mean that memory ran out.
  uint8_t* pixels = (uint8_t*)calloc(bytes ? bytes : 1, 1);
  if (!pixels) {
    *result = DDERR_OUTOFMEMORY;
    return nullptr;
  }
  DdSurface* s = NewObject<DdSurface>(DDK_SURFACE);
  // Not counted as a reference; freeing the driver object clears this pointer.
  s->owner = dd;
  s->pixels = pixels;
  s->bytes = bytes;
  s->pitch = pitch;
  s->bytes_per_pixel = bpp;
  s->in_video = in_video;
  s->desc.dwSize = sizeof s->desc;
  s->desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  s->desc.dwWidth = width;
  s->desc.dwHeight = height;
  s->desc.lPitch = pitch;
  s->desc.ddpfPixelFormat = f;
  s->desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  if (f.dwFlags & DDPF_ZBUFFER) {
    s->desc.dwFlags |= DDSD_ZBUFFERBITDEPTH;
    s->desc.dwZBufferBitDepth = f.dwZBufferBitDepth;
  }
  s->desc.ddsCaps.dwCaps = caps;
  // Marks the surfaces whose picture the back end may hold a newer copy of. For these, pixel
  // access is framed by ReadBack before and WriteBack after. Depth buffers are left out even when
  // they carry one of the other caps.
  s->render_target = (caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE | DDSCAPS_FLIP)) != 0 &&
                     !(caps & DDSCAPS_ZBUFFER);
  s->version = 1;
  // Charged before the back end is asked, because the release on failure goes through FreeSurface,
  // which takes the same amount off again.
  if (in_video) dd->video_used += bytes;
  if (DdBackendNow()->SurfaceCreated) {
    HRESULT r = DdBackendNow()->SurfaceCreated(s);
    if (r != DD_OK) {
      // This also calls SurfaceFreed, so the back end must cope with being told to free a surface
      // it has just refused.
      DdcRelease(s);
      *result = r;
      return nullptr;
    }
  }
  *result = DD_OK;
  return s;
}

HRESULT DdcCreateSurface(IDirectDraw2* handle, DDSURFACEDESC* d, IDirectDrawSurface** out,
                         void* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  if (!d || d->dwSize != sizeof *d || outer) return DDERR_INVALIDPARAMS;
  // A cooperative level must have been set first, as DirectDraw requires.
  if (!dd->coop_flags) return DDERR_NOCOOPERATIVELEVELSET;
  DWORD caps = (d->dwFlags & DDSD_CAPS) ? d->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
  bool want_video = caps & DDSCAPS_VIDEOMEMORY, want_system = caps & DDSCAPS_SYSTEMMEMORY;
  if (want_video && want_system) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_ALLOCONLOAD) && !(caps & DDSCAPS_TEXTURE)) return DDERR_INVALIDCAPS;
  // Back buffers are not created alone; they come with a flipping primary surface.
  if ((caps & DDSCAPS_BACKBUFFER) && !(caps & DDSCAPS_PRIMARYSURFACE)) return DDERR_INVALIDCAPS;

  DWORD width = 0, height = 0;
  DDPIXELFORMAT f;
  memset(&f, 0, sizeof f);
  int back_count = 0;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    // One primary for each driver object. FreeSurface clears the field when the primary goes.
    if (dd->primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    // The primary takes its size and format from the screen, so a request that names them is
    // refused.
    if (d->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
    if (want_system || (caps & (DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_OFFSCREENPLAIN)))
      return DDERR_INVALIDCAPS;
    if (caps & DDSCAPS_FLIP) {
      // A flip chain needs the complex flag, one to three back buffers and exclusive mode.
      if (!(caps & DDSCAPS_COMPLEX) || !(d->dwFlags & DDSD_BACKBUFFERCOUNT)) return DDERR_INVALIDCAPS;
      if (d->dwBackBufferCount < 1 || d->dwBackBufferCount > 3) return DDERR_INVALIDPARAMS;
      if (!(dd->coop_flags & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
      back_count = (int)d->dwBackBufferCount;
    }
    Screen(dd, &width, &height, &f);
  } else {
    if (!(d->dwFlags & DDSD_WIDTH) || !(d->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    width = d->dwWidth;
    height = d->dwHeight;
    // An empty image (no pixel wide or high) is a surface like any other; nothing renders into
    // one, and no blit reads from or writes to it.
    const bool renders = (caps & (DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER)) != 0;
    if (width > 16384 || height > 16384 || ((width < 1 || height < 1) && renders))
      return DDERR_INVALIDPARAMS;
    if (caps & DDSCAPS_FLIP) return DDERR_INVALIDCAPS;
    if (caps & DDSCAPS_ZBUFFER) {
      // The depth can come from the plain field or from a z-buffer pixel format; if both are
      // given, the pixel format wins. Without either it stays 0 and is refused.
      DWORD depth = (d->dwFlags & DDSD_ZBUFFERBITDEPTH) ? d->dwZBufferBitDepth : 0;
      if ((d->dwFlags & DDSD_PIXELFORMAT) && (d->ddpfPixelFormat.dwFlags & DDPF_ZBUFFER))
        depth = d->ddpfPixelFormat.dwZBufferBitDepth;
      if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return DDERR_INVALIDPARAMS;
      f.dwSize = sizeof f;
      f.dwFlags = DDPF_ZBUFFER;
      f.dwZBufferBitDepth = depth;
    } else if (d->dwFlags & DDSD_PIXELFORMAT) {
      f = d->ddpfPixelFormat;
      if (!DdFormatValid(f) || (f.dwFlags & DDPF_ZBUFFER)) return DDERR_INVALIDPIXELFORMAT;
      // A palettized format may state its depth through flags alone; the bit count is filled in so
      // that the stored description is complete.
      if (DdFormatPalettized(f) && !f.dwRGBBitCount) f.dwRGBBitCount = (DWORD)DdFormatBits(f);
    } else {
      DWORD sw, sh;
      // Without a format the surface takes the screen's; the screen size fetched along with it is
      // not used.
      Screen(dd, &sw, &sh, &f);
    }
  }

  int bpp = 0;
  uint64_t one = (uint64_t)PitchOf(f, width, &bpp) * height;
  // The whole chain is checked against the limit at once, before anything is made. At 640x480 with
  // 16 bits one surface is 1280 * 480 = 614400 bytes, and with two back buffers 1843200.
  uint64_t total = one * (uint64_t)(1 + back_count);
  bool in_video;
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (!FitsVideo(dd, total)) return DDERR_OUTOFVIDEOMEMORY;
    in_video = true;
  } else if (want_video) {
    if (!FitsVideo(dd, total)) return DDERR_OUTOFVIDEOMEMORY;
    in_video = true;
  } else if (want_system) {
    in_video = false;
  } else {
    // With no memory kind requested, a surface that does not fit goes to system memory. The
    // primary and an explicit video request fail instead.
    in_video = FitsVideo(dd, total);
  }
  // The result names exactly one kind of memory, the one really chosen, whatever the request said.
  DWORD placed = (caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY)) |
                 (in_video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  if (caps & DDSCAPS_PRIMARYSURFACE) placed |= DDSCAPS_VISIBLE | (back_count ? (DWORD)DDSCAPS_FRONTBUFFER : 0u);

  HRESULT r;
  DdSurface* s = MakeSurface(dd, width, height, f, placed, in_video, &r);
  if (!s) return r;
  if (d->dwFlags & DDSD_CKSRCBLT) {
    s->has_src_key = true;
    s->src_key = d->ddckCKSrcBlt;
  }
  if (back_count) {
    s->desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
    s->desc.dwBackBufferCount = (DWORD)back_count;
    DWORD back_caps = DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY |
                      (caps & DDSCAPS_3DDEVICE);
    // Links the chain through attached[0], front to first back buffer to second. The creation
    // reference of each back buffer passes to the slot that holds it, so none is added. Each one
    // also points to the front through chain_front.
    DdSurface* prev = s;
    for (int i = 0; i < back_count; i++) {
      // Only the first back buffer carries DDSCAPS_BACKBUFFER; a search from the front by that cap
      // finds it.
      DdSurface* b = MakeSurface(dd, width, height, f, i == 0 ? back_caps : back_caps & ~DDSCAPS_BACKBUFFER,
                                 true, &r);
      if (!b) {
        // Releasing the front also frees the back buffers linked so far, and returns their video
        // memory.
        DdcRelease(s);
        return r;
      }
      b->chain_front = s;
      prev->attached[0] = b;
      prev = b;
    }
  }
  // Set only once the whole chain exists, so a failed creation leaves the driver object free to
  // try again.
  if (caps & DDSCAPS_PRIMARYSURFACE) dd->primary = s;
  *out = reinterpret_cast<IDirectDrawSurface*>(s);
  return DD_OK;
}

HRESULT DdcGetAvailableVidMem(IDirectDraw2* handle, DDSCAPS* caps, DWORD* total, DWORD* free_bytes) {
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  // The caps argument must be present, but its contents do not affect the answer: there is one
  // pool for all kinds of surface.
  if (!caps) return DDERR_INVALIDPARAMS;
  DDCAPS c;
  c.dwSize = sizeof c;
  FillCaps(dd, &c, dd->driver.hw_caps, true);
  if (total) *total = c.dwVidMemTotal;
  if (free_bytes) *free_bytes = c.dwVidMemFree;
  return DD_OK;
}

HRESULT DdcLock(IDirectDrawSurface* handle, RECT* rect, DDSURFACEDESC* desc, DWORD flags, void*) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  if (s->lost) return DDERR_SURFACELOST;
  if (s->locked) return DDERR_SURFACEBUSY;
  // The rectangle only moves the returned pointer. The size and pitch in the description stay
  // those of the whole surface, and one lock at a time covers all of it.
  RECT r = {0, 0, (LONG)s->desc.dwWidth, (LONG)s->desc.dwHeight};
  if (rect) {
    if (!DdRectInside(*rect, r.right, r.bottom)) return DDERR_INVALIDRECT;
    r = *rect;
  }
  if (s->render_target && DdBackendNow()->ReadBack) {
    // Fetches the current picture before the caller sees the memory. It runs before the surface is
    // marked as locked, so a failure leaves it unlocked.
    HRESULT res = DdBackendNow()->ReadBack(s);
    if (res != DD_OK) return res;
  }
  s->locked = true;
  // Kept for DdcUnlock, which has to know whether the caller may have written.
  s->lock_flags = flags;
  *desc = s->desc;
  int bits = s->bytes_per_pixel ? s->bytes_per_pixel * 8 : 4;
  // With 16 bits and a pitch of 1280, left 10 and top 2 give 2 * 1280 + 10 * 16 / 8 = 2580 bytes.
  // With 4 bits, left 6 and left 7 both give byte 3, because two pixels share it.
  desc->lpSurface = s->pixels + (size_t)r.top * s->pitch + ((size_t)r.left * bits) / 8;
  desc->dwFlags |= DDSD_LPSURFACE;
  return DD_OK;
}

HRESULT DdcUnlock(IDirectDrawSurface* handle, void*) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!s->locked) return DDERR_NOTLOCKED;
  // Cleared before the write-back, so the surface is unlocked even if the back end reports an
  // error.
  s->locked = false;
  // A read-only lock changed nothing, so it neither raises the version nor sends pixels back.
  if (!(s->lock_flags & DDLOCK_READONLY)) {
    s->version++;
    if (s->render_target && DdBackendNow()->WriteBack) return DdBackendNow()->WriteBack(s);
  }
  return DD_OK;
}

HRESULT DdcGetSurfaceDesc(IDirectDrawSurface* handle, DDSURFACEDESC* desc) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  *desc = s->desc;
  // The source key is kept outside the stored description and merged in here, so it reflects the
  // latest DdcSetColorKey.
  if (s->has_src_key) {
    desc->dwFlags |= DDSD_CKSRCBLT;
    desc->ddckCKSrcBlt = s->src_key;
  }
  return DD_OK;
}

HRESULT DdcGetAttachedSurface(IDirectDrawSurface* handle, DDSCAPS* caps, IDirectDrawSurface** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!caps) return DDERR_INVALIDPARAMS;
  // Looks at direct attachments only, and all requested caps must be present. The second back
  // buffer is reached by asking the first one. The caller receives a reference of its own.
  for (DdSurface* a : s->attached)
    if (a && (a->desc.ddsCaps.dwCaps & caps->dwCaps) == caps->dwCaps) {
      DdcAddRef(a);
      *out = reinterpret_cast<IDirectDrawSurface*>(a);
      return DD_OK;
    }
  return DDERR_NOTFOUND;
}

HRESULT DdcAddAttachedSurface(IDirectDrawSurface* handle, IDirectDrawSurface* attach_handle) {
  DdSurface* s = DdSurfaceOf(handle);
  DdSurface* z = DdSurfaceOf(attach_handle);
  if (!s || !z) return DDERR_INVALIDOBJECT;
  // Only a z-buffer can be attached by hand, to a surface that is not one itself and has the same
  // size. Back buffers are linked at creation.
  if (s == z || !(z->desc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER) ||
      (s->desc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER) || z->desc.dwWidth != s->desc.dwWidth ||
      z->desc.dwHeight != s->desc.dwHeight)
    return DDERR_CANNOTATTACHSURFACE;
  int slot = -1;
  // Runs through all slots even after a free one is found, because a z-buffer may sit further on
  // and a surface may have only one.
  for (int i = 0; i < DD_MAX_ATTACHED; i++) {
    DdSurface* a = s->attached[i];
    if (a && (a->desc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER)) return DDERR_SURFACEALREADYATTACHED;
    if (!a && slot < 0) slot = i;
  }
  if (slot < 0) return DDERR_CANNOTATTACHSURFACE;
  // The slot's reference, given back in FreeSurface; the application may release its own right
  // away.
  DdcAddRef(z);
  s->attached[slot] = z;
  if (DdBackendNow()->ZBufferAttached) DdBackendNow()->ZBufferAttached(s, z);
  return DD_OK;
}

// --- Blits -----------------------------------------------------------------------------------

int DdWindowClient(HWND window, RECT* client) {
  if (!window || !window_driver) return 0;
  RECT r;
  POINT p = {0, 0};
  if (!window_driver->GetClientRect(window, &r) || !window_driver->ClientToScreen(window, &p))
    return 0;
  *client = {p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
  return 1;
}

// Turns a rectangle in screen coordinates into one on the primary surface, and sets clip to the
// part that may be drawn. In a display mode the client area is stretched to the whole surface;
// otherwise the rectangle stays and only the clip may shrink.
void DdPrimaryMap(const DdSurface* primary, RECT* rect, RECT* clip) {
  LONG w = (LONG)primary->desc.dwWidth, h = (LONG)primary->desc.dwHeight;
  *clip = {0, 0, w, h};
  const DdDraw* dd = primary->owner;
  // A clipper's window takes precedence over the one given with the cooperative level.
  HWND window = primary->clipper ? primary->clipper->window : dd ? dd->window : nullptr;
  RECT client;
  if (!DdWindowClient(window, &client)) return;
  LONG cw = client.right - client.left, ch = client.bottom - client.top;
  if (dd && dd->mode_set) {
    // The window covers the whole screen in a display mode: its client area is the screen.
    if (cw <= 0 || ch <= 0) return;
    // With a mode 640 wide and a client area from 100 to 1380, a left edge of 420 becomes (420 -
    // 100) * 640 / 1280 = 160. The product is taken in 64 bits so that large coordinates do not
    // overflow.
    rect->left = (LONG)((int64_t)(rect->left - client.left) * w / cw);
    rect->right = (LONG)((int64_t)(rect->right - client.left) * w / cw);
    rect->top = (LONG)((int64_t)(rect->top - client.top) * h / ch);
    rect->bottom = (LONG)((int64_t)(rect->bottom - client.top) * h / ch);
    return;
  }
  // Without a clipper, drawing outside a display mode may cover the whole screen; with one, it is
  // cut to the visible part of the client area.
  if (!primary->clipper) return;
  if (client.left > clip->left) clip->left = client.left;
  if (client.top > clip->top) clip->top = client.top;
  if (client.right < clip->right) clip->right = client.right;
  if (client.bottom < clip->bottom) clip->bottom = client.bottom;
}

static bool Visible(const DdSurface* s) {
  return (s->desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
}

// Checks a blit and works out its rectangles without touching pixels; DdBltThroughPixels then
// carries it out. dest_full and source_full give the scale, and dest_rect the part really drawn.
HRESULT DdPrepareBlt(DdSurface* dest, RECT* dest_rect, DdSurface* src, RECT* source_rect, DWORD flags,
                     DDBLTFX* fx, DdBltOp* op) {
  // With everything zero the destination rectangle is empty, so an early DD_OK below describes a
  // blit that draws nothing.
  memset(op, 0, sizeof *op);
  if (!dest) return DDERR_INVALIDOBJECT;
  if (dest->lost) return DDERR_SURFACELOST;
  if (dest->locked) return DDERR_SURFACEBUSY;
  op->dest = dest;
  LONG dw = (LONG)dest->desc.dwWidth, dh = (LONG)dest->desc.dwHeight;
  if (flags & DDBLT_COLORFILL) {
    if (!fx || fx->dwSize != sizeof *fx) return DDERR_INVALIDPARAMS;
    op->fill = true;
    int bits = DdFormatBits(dest->desc.ddpfPixelFormat);
    // Depth values are filled at their storage size, so a 24-bit depth buffer takes all 32 bits of
    // the fill value.
    if (dest->desc.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER) bits = dest->bytes_per_pixel * 8;
    // Cuts the value to the pixel size: for 16 bits 0x12345678 becomes 0x5678. 32 bits are handled
    // apart because shifting a 32-bit number by 32 is undefined.
    op->fill_value = bits >= 32 ? fx->dwFillColor : fx->dwFillColor & ((1u << bits) - 1);
  } else {
    if (!src) return DDERR_INVALIDPARAMS;
    if (src->lost) return DDERR_SURFACELOST;
    if (src->locked) return DDERR_SURFACEBUSY;
    const DDPIXELFORMAT &a = dest->desc.ddpfPixelFormat, &b = src->desc.ddpfPixelFormat;
    // Values are copied as they are, with no conversion, so depth and palette use must agree.
    // Depth buffers can be filled but not copied.
    if (((a.dwFlags | b.dwFlags) & DDPF_ZBUFFER) || DdFormatBits(a) != DdFormatBits(b) ||
        DdFormatPalettized(a) != DdFormatPalettized(b))
      return DDERR_INVALIDPIXELFORMAT;
    if ((flags & DDBLT_KEYSRC) && !src->has_src_key) return DDERR_NOCOLORKEY;
    if ((flags & DDBLT_KEYDEST) && !dest->has_dest_key) return DDERR_NOCOLORKEY;
    op->source = src;
    op->key_source = flags & DDBLT_KEYSRC;
    op->key_dest = flags & DDBLT_KEYDEST;
    RECT sr = {0, 0, (LONG)src->desc.dwWidth, (LONG)src->desc.dwHeight};
    if (source_rect) {
      if (!DdRectInside(*source_rect, sr.right, sr.bottom)) return DDERR_INVALIDRECT;
      sr = *source_rect;
    }
    if (!DdRectValid(sr)) return DDERR_INVALIDRECT;  // an empty source
    op->source_full = sr;
  }
  RECT r = {0, 0, dw, dh};
  RECT clip = r;
  if (dest_rect) {
    if (!DdRectValid(*dest_rect)) return DDERR_INVALIDRECT;
    r = *dest_rect;
  }
  if (Visible(dest)) {
    // Destination rectangles on the primary are in screen coordinates and may reach beyond it;
    // they are mapped and clipped instead of refused.
    DdPrimaryMap(dest, &r, &clip);
    if (!DdRectValid(r)) return DD_OK;  // mapped to nothing
  } else if (!dest->clipper && !DdRectInside(r, dw, dh)) {
    return DDERR_INVALIDRECT;
  }
  op->dest_full = r;
  RECT c = r;
  if (c.left < clip.left) c.left = clip.left;
  if (c.top < clip.top) c.top = clip.top;
  if (c.right > clip.right) c.right = clip.right;
  if (c.bottom > clip.bottom) c.bottom = clip.bottom;
  if (!DdRectValid(c)) c = {0, 0, 0, 0};
  op->dest_rect = c;
  // The source part that maps onto the clipped destination (for copies of whole rows).
  if (!op->fill) {
    const RECT &df = op->dest_full, &sf = op->source_full;
    LONG fw = df.right - df.left, fh = df.bottom - df.top;
    LONG sw = sf.right - sf.left, sh = sf.bottom - sf.top;
    // Starts round down and ends round up, so a source pixel that is only partly needed is
    // included. For a destination 0 to 100, a source 0 to 50 and a clip of 10 to 91, the left is
    // 10 * 50 / 100 = 5 and the right (91 * 50 + 99) / 100 = 46.
    op->source_rect = {sf.left + (LONG)((int64_t)(c.left - df.left) * sw / fw),
                       sf.top + (LONG)((int64_t)(c.top - df.top) * sh / fh),
                       sf.left + (LONG)(((int64_t)(c.right - df.left) * sw + fw - 1) / fw),
                       sf.top + (LONG)(((int64_t)(c.bottom - df.top) * sh + fh - 1) / fh)};
  }
  return DD_OK;
}

HRESULT DdPrepareBltFast(DdSurface* dest, DWORD x, DWORD y, DdSurface* src, RECT* source_rect,
                         DWORD flags, DdBltOp* op) {
  memset(op, 0, sizeof *op);
  if (!dest || !src) return DDERR_INVALIDOBJECT;
  // This path neither clips nor scales: the destination takes the size of the source part and must
  // lie wholly inside the surface.
  if (dest->clipper) return DDERR_BLTFASTCANTCLIP;
  if (dest->lost || src->lost) return DDERR_SURFACELOST;
  if (dest->locked || src->locked) return DDERR_SURFACEBUSY;
  const DDPIXELFORMAT &a = dest->desc.ddpfPixelFormat, &b = src->desc.ddpfPixelFormat;
  if (((a.dwFlags | b.dwFlags) & DDPF_ZBUFFER) || DdFormatBits(a) != DdFormatBits(b) ||
      DdFormatPalettized(a) != DdFormatPalettized(b))
    return DDERR_INVALIDPIXELFORMAT;
  if ((flags & DDBLTFAST_SRCCOLORKEY) && !src->has_src_key) return DDERR_NOCOLORKEY;
  if ((flags & DDBLTFAST_DESTCOLORKEY) && !dest->has_dest_key) return DDERR_NOCOLORKEY;
  RECT sr = {0, 0, (LONG)src->desc.dwWidth, (LONG)src->desc.dwHeight};
  if (source_rect) {
    if (!DdRectInside(*source_rect, sr.right, sr.bottom)) return DDERR_INVALIDRECT;
    sr = *source_rect;
  }
  // Checked while still unsigned, so that 0xFFFFFFFF is refused instead of turning into -1, and
  // adding the source size cannot overflow.
  if (x > 16384 || y > 16384) return DDERR_INVALIDRECT;
  RECT dr = {(LONG)x, (LONG)y, (LONG)x + (sr.right - sr.left), (LONG)y + (sr.bottom - sr.top)};
  if (!DdRectInside(dr, (int)dest->desc.dwWidth, (int)dest->desc.dwHeight)) return DDERR_INVALIDRECT;
  op->dest = dest;
  op->source = src;
  op->dest_rect = op->dest_full = dr;
  op->source_rect = op->source_full = sr;
  op->key_source = flags & DDBLTFAST_SRCCOLORKEY;
  op->key_dest = flags & DDBLTFAST_DESTCOLORKEY;
  return DD_OK;
}

static uint32_t GetValue(const DdSurface* s, int x, int y) {
  const uint8_t* row = s->pixels + (size_t)y * s->pitch;
  // Two 4-bit pixels share a byte, with the even column in the high half: from 0xA5, column 0
  // reads 0xA and column 1 reads 0x5.
  if (!s->bytes_per_pixel) return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF;
  return DdReadPixel(row + (size_t)x * s->bytes_per_pixel, s->bytes_per_pixel);
}

static void PutValue(DdSurface* s, int x, int y, uint32_t v) {
  uint8_t* row = s->pixels + (size_t)y * s->pitch;
  if (!s->bytes_per_pixel) {
    uint8_t& b = row[x / 2];
    // Replaces one half of the byte and keeps the neighbouring pixel in the other.
    b = (x & 1) ? (uint8_t)((b & 0xF0) | (v & 0xF)) : (uint8_t)((b & 0x0F) | ((v & 0xF) << 4));
    return;
  }
  DdWritePixel(row + (size_t)x * s->bytes_per_pixel, s->bytes_per_pixel, v);
}

// Carries out a prepared blit in main memory, pixel by pixel. It trusts the rectangles from the
// prepare step and checks no bounds itself.
void DdBltPixels(const DdBltOp& op) {
  DdSurface* d = op.dest;
  const RECT& c = op.dest_rect;
  if (!DdRectValid(c)) return;
  if (op.fill) {
    for (LONG y = c.top; y < c.bottom; y++)
      for (LONG x = c.left; x < c.right; x++) PutValue(d, x, y, op.fill_value);
    d->version++;
    return;
  }
  const DdSurface* s = op.source;
  DdSurface copy;
  uint8_t* temp = nullptr;
  if (s == d) {  // overlapping copy within one surface: read from a snapshot
    temp = (uint8_t*)malloc(s->bytes);
    if (!temp) return;
    memcpy(temp, s->pixels, s->bytes);
    copy = *s;
    copy.pixels = temp;
    s = &copy;
  }
  const RECT &df = op.dest_full, &sf = op.source_full;
  int64_t fw = df.right - df.left, fh = df.bottom - df.top;
  int64_t sw = sf.right - sf.left, sh = sf.bottom - sf.top;
  uint32_t klo = s->src_key.dwColorSpaceLowValue, khi = s->src_key.dwColorSpaceHighValue;
  uint32_t dlo = d->dest_key.dwColorSpaceLowValue, dhi = d->dest_key.dwColorSpaceHighValue;
  for (LONG y = c.top; y < c.bottom; y++) {
    // Positions are computed from the full rectangles, not the clipped ones, so clipping does not
    // shift the picture. Four destination columns over two source columns read 0, 0, 1, 1.
    int sy = (int)(sf.top + (y - df.top) * sh / fh);
    for (LONG x = c.left; x < c.right; x++) {
      int sx = (int)(sf.left + (x - df.left) * sw / fw);
      uint32_t v = GetValue(s, sx, sy);
      // Source pixels inside the key range, both ends included, are transparent and leave the
      // destination as it was.
      if (op.key_source && v >= klo && v <= khi) continue;
      if (op.key_dest) {
        uint32_t dv = GetValue(d, x, y);
        // The destination key works the other way round: only pixels whose present value lies in
        // the range are overwritten.
        if (dv < dlo || dv > dhi) continue;
      }
      PutValue(d, x, y, v);
    }
  }
  free(temp);
  d->version++;
}

// Wraps the memory blit for surfaces whose picture the back end may hold: fetch, draw, send back.
// Surfaces that are not render targets skip the transfers.
HRESULT DdBltThroughPixels(const DdBltOp& op) {
  if (!DdRectValid(op.dest_rect)) return DD_OK;
  HRESULT r;
  if (op.source && op.source->render_target && DdBackendNow()->ReadBack &&
      (r = DdBackendNow()->ReadBack(op.source)) != DD_OK)
    return r;
  // The destination is fetched too, because a blit may cover only part of it and the whole surface
  // is sent back afterwards. If source and destination are the same, the fetch above has already
  // done it.
  if (op.dest->render_target && op.dest != op.source && DdBackendNow()->ReadBack &&
      (r = DdBackendNow()->ReadBack(op.dest)) != DD_OK)
    return r;
  DdBltPixels(op);
  if (op.dest->render_target && DdBackendNow()->WriteBack) return DdBackendNow()->WriteBack(op.dest);
  return DD_OK;
}

HRESULT DdcBlt(IDirectDrawSurface* dest, RECT* dest_rect, IDirectDrawSurface* source,
               RECT* source_rect, DWORD flags, DDBLTFX* fx) {
  DdSurface* d = DdSurfaceOf(dest);
  DdSurface* s = source ? DdSurfaceOf(source) : nullptr;
  // A null source is allowed, since a colour fill needs none; a source handle that does not
  // resolve is an error.
  if (!d || (source && !s)) return DDERR_INVALIDOBJECT;
  DdBltOp op;
  HRESULT r = DdPrepareBlt(d, dest_rect, s, source_rect, flags, fx, &op);
  if (r != DD_OK) return r;
  return DdBltThroughPixels(op);
}

HRESULT DdcBltFast(IDirectDrawSurface* dest, DWORD x, DWORD y, IDirectDrawSurface* source,
                   RECT* source_rect, DWORD flags) {
  DdSurface* d = DdSurfaceOf(dest);
  DdSurface* s = DdSurfaceOf(source);
  DdBltOp op;
  HRESULT r = DdPrepareBltFast(d, x, y, s, source_rect, flags, &op);
  if (r != DD_OK) return r;
  return DdBltThroughPixels(op);
}

HRESULT DdPrepareFlip(DdSurface* s, IDirectDrawSurface* target, DdSurface** out) {
  *out = nullptr;
  if (!s) return DDERR_INVALIDOBJECT;
  DdSurface* back = s->attached[0];
  // Only the front of a chain can be flipped. The chain_front test refuses later back buffers,
  // which lack the back buffer cap, and also surfaces whose first slot holds an attached z-buffer.
  if (!(s->desc.ddsCaps.dwCaps & DDSCAPS_FLIP) || (s->desc.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER) ||
      !back || back->chain_front != s)
    return DDERR_NOTFLIPPABLE;
  if (target) {
    DdSurface* t = DdSurfaceOf(target);
    bool in_chain = false;
    // Walks the chain through attached[0]. A target handle that does not resolve gives a null t,
    // which matches nothing and ends as an invalid parameter.
    for (DdSurface* b = back; b && !in_chain; b = b->attached[0]) in_chain = b == t;
    if (!in_chain) return DDERR_INVALIDPARAMS;
    back = t;
  }
  if (s->lost || back->lost) return DDERR_SURFACELOST;
  if (s->locked || back->locked) return DDERR_SURFACEBUSY;
  *out = back;
  return DD_OK;
}

HRESULT DdcFlip(IDirectDrawSurface* handle, IDirectDrawSurface* target, DWORD flags) {
  DdSurface* s = DdSurfaceOf(handle);
  DdSurface* back;
  HRESULT r = DdPrepareFlip(s, target, &back);
  if (r != DD_OK) return r;
  // The front shows what was drawn into the back buffer; the back buffer keeps its image.
  if (back->render_target && DdBackendNow()->ReadBack && (r = DdBackendNow()->ReadBack(back)) != DD_OK)
    return r;
  // The pixels are copied and the surfaces keep their memory, so pointers and handles held by the
  // application still mean the same surfaces after a flip.
  memcpy(s->pixels, back->pixels, s->bytes < back->bytes ? s->bytes : back->bytes);
  s->version++;
  // Needs no render target test: s carries DDSCAPS_FLIP, which makes it one.
  if (DdBackendNow()->WriteBack) return DdBackendNow()->WriteBack(s);
  return DD_OK;
}

// --- Colour keys, palettes, clippers, loss ---------------------------------------------------

HRESULT DdcSetColorKey(IDirectDrawSurface* handle, DWORD flags, DDCOLORKEY* key) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  // With the range flag taken away, exactly one of the two key kinds must remain.
  DWORD kind = flags & ~DDCKEY_COLORSPACE;
  if (kind != DDCKEY_SRCBLT && kind != DDCKEY_DESTBLT) return DDERR_INVALIDPARAMS;
  bool& has = kind == DDCKEY_SRCBLT ? s->has_src_key : s->has_dest_key;
  DDCOLORKEY& k = kind == DDCKEY_SRCBLT ? s->src_key : s->dest_key;
  if (!key) {
    has = false;
  } else {
    k = *key;
    // Without the range flag only the low value counts: a key given as 5 to 9 becomes 5 to 5.
    if (!(flags & DDCKEY_COLORSPACE)) k.dwColorSpaceHighValue = k.dwColorSpaceLowValue;
    if (k.dwColorSpaceHighValue < k.dwColorSpaceLowValue) return DDERR_INVALIDPARAMS;
    has = true;
  }
  // The key decides which pixels are seen, so a change counts as new content for the stamps.
  s->version++;
  return DD_OK;
}

HRESULT DdcGetColorKey(IDirectDrawSurface* handle, DWORD flags, DDCOLORKEY* key) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!key || (flags != DDCKEY_SRCBLT && flags != DDCKEY_DESTBLT)) return DDERR_INVALIDPARAMS;
  bool has = flags == DDCKEY_SRCBLT ? s->has_src_key : s->has_dest_key;
  if (!has) return DDERR_NOCOLORKEY;
  *key = flags == DDCKEY_SRCBLT ? s->src_key : s->dest_key;
  return DD_OK;
}

HRESULT DdcSetPalette(IDirectDrawSurface* handle, IDirectDrawPalette* palette) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  DdPalette* p = nullptr;
  if (palette) {
    p = DdPaletteOf(palette);
    if (!p) return DDERR_INVALIDOBJECT;
    if (!DdFormatPalettized(s->desc.ddpfPixelFormat)) return DDERR_INVALIDPIXELFORMAT;
    // Taken before the old palette is released. If the same one is set again, releasing first
    // could free it while it is still needed.
    DdcAddRef(p);
  }
  // A null palette argument only detaches the present one.
  if (s->palette) DdcRelease(s->palette);
  s->palette = p;
  s->version++;
  return DD_OK;
}

HRESULT DdcGetPalette(IDirectDrawSurface* handle, IDirectDrawPalette** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  if (!s->palette) return DDERR_NOPALETTEATTACHED;
  DdcAddRef(s->palette);
  *out = reinterpret_cast<IDirectDrawPalette*>(s->palette);
  return DD_OK;
}

HRESULT DdcSetClipper(IDirectDrawSurface* handle, IDirectDrawClipper* clipper) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  DdClipper* c = nullptr;
  if (clipper) {
    c = DdClipperOf(clipper);
    if (!c) return DDERR_INVALIDOBJECT;
    // As with palettes, the new reference comes before the release of the old one, so setting the
    // same clipper twice is harmless.
    DdcAddRef(c);
  }
  if (s->clipper) DdcRelease(s->clipper);
  s->clipper = c;
  return DD_OK;
}

HRESULT DdcIsLost(IDirectDrawSurface* handle) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  return s->lost ? DDERR_SURFACELOST : DD_OK;
}

// Restores the surface and what hangs on it (flip chain, z-buffer), as a complex surface.
static HRESULT RestoreTree(DdSurface* s, int depth) {
  // A front with three back buffers reaches depth 3, and a z-buffer on the last one depth 4, so
  // the limit leaves room for what DdcCreateSurface can build.
  if (depth > 8) return DD_OK;
  if (s->lost) {
    if (DdBackendNow()->SurfaceRestored) {
      HRESULT r = DdBackendNow()->SurfaceRestored(s);
      if (r != DD_OK) return r;
    }
    // Cleared only after the back end has agreed. On an error the parts already restored stay so,
    // and a later call picks up with those still lost.
    s->lost = false;
    s->version++;
  }
  for (DdSurface* a : s->attached)
    if (a) {
      HRESULT r = RestoreTree(a, depth + 1);
      if (r != DD_OK) return r;
    }
  return DD_OK;
}

HRESULT DdcRestore(IDirectDrawSurface* handle) {
  DdSurface* s = DdSurfaceOf(handle);
  if (!s) return DDERR_INVALIDOBJECT;
  return RestoreTree(s, 0);
}

HRESULT DdcCreatePalette(IDirectDraw2* handle, DWORD flags, PALETTEENTRY* entries,
                         IDirectDrawPalette** out, void* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdDraw* dd = DdDrawOf(handle);
  if (!dd) return DDERR_INVALIDOBJECT;
  bool eight = flags & DDPCAPS_8BIT, four = flags & DDPCAPS_4BIT;
  // Exactly one of the two sizes must be chosen.
  if (eight == four || !entries || outer) return DDERR_INVALIDPARAMS;
  if (flags & ~(DDPCAPS_8BIT | DDPCAPS_4BIT | DDPCAPS_INITIALIZE | DDPCAPS_ALLOW256))
    return DDERR_INVALIDPARAMS;
  DdPalette* p = NewObject<DdPalette>(DDK_PALETTE);
  p->caps = flags;
  p->count = eight ? 256 : 16;
  // The caller's array must hold all entries, 256 or 16, whatever the other flags say.
  memcpy(p->entries, entries, sizeof(PALETTEENTRY) * (size_t)p->count);
  p->version = 1;
  *out = reinterpret_cast<IDirectDrawPalette*>(p);
  return DD_OK;
}

HRESULT DdcSetEntries(IDirectDrawPalette* handle, DWORD flags, DWORD start, DWORD count,
                      PALETTEENTRY* entries) {
  DdPalette* p = DdPaletteOf(handle);
  if (!p) return DDERR_INVALIDOBJECT;
  // The count is compared with the room left instead of adding start and count, which could wrap.
  // In a palette of 256, start 250 leaves 6, so a count of 10 is refused; start 256 with count 0
  // passes.
  if (flags || !entries || start > (DWORD)p->count || count > (DWORD)p->count - start)
    return DDERR_INVALIDPARAMS;
  memcpy(p->entries + start, entries, sizeof(PALETTEENTRY) * count);
  // Raises the palette's own version, which enters DdContentStamp directly; the surfaces that use
  // it keep theirs.
  p->version++;
  return DD_OK;
}

HRESULT DdcGetEntries(IDirectDrawPalette* handle, DWORD flags, DWORD start, DWORD count,
                      PALETTEENTRY* entries) {
  DdPalette* p = DdPaletteOf(handle);
  if (!p) return DDERR_INVALIDOBJECT;
  if (flags || !entries || start > (DWORD)p->count || count > (DWORD)p->count - start)
    return DDERR_INVALIDPARAMS;
  memcpy(entries, p->entries + start, sizeof(PALETTEENTRY) * count);
  return DD_OK;
}

HRESULT DdcCreateClipper(IDirectDraw2* handle, DWORD flags, IDirectDrawClipper** out, void* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (!DdDrawOf(handle)) return DDERR_INVALIDOBJECT;
  if (flags || outer) return DDERR_INVALIDPARAMS;
  *out = reinterpret_cast<IDirectDrawClipper*>(NewObject<DdClipper>(DDK_CLIPPER));
  return DD_OK;
}

HRESULT DdcSetHWnd(IDirectDrawClipper* handle, DWORD flags, HWND window) {
  DdClipper* c = DdClipperOf(handle);
  if (!c) return DDERR_INVALIDOBJECT;
  if (flags || !window) return DDERR_INVALIDPARAMS;
  c->window = window;
  return DD_OK;
}

// --- Direct3D object, devices, viewports -----------------------------------------------------

HRESULT DdcEnumDevices(IDirect3D2* handle, D3dDeviceEnumCallback callback, void* context) {
  if (!DdD3DOf(handle)) return DDERR_INVALIDOBJECT;
  if (!callback) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DdDeviceInfo* devices = DdBackendNow()->Devices(&n);
  for (int i = 0; i < n; i++) {
    DdDeviceInfo copy = devices[i];
    if (callback(&copy.guid, copy.description, copy.name, &copy.hardware, &copy.emulation,
                 context) == D3DENUMRET_CANCEL)
      break;
  }
  return DD_OK;
}

HRESULT DdcCreateDevice(IDirect3D2* handle, GUID* guid, IDirectDrawSurface* surface,
                        IDirect3DDevice2** out) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdD3D* d3d = DdD3DOf(handle);
  if (!d3d) return DDERR_INVALIDOBJECT;
  DdSurface* s = DdSurfaceOf(surface);
  if (!guid || !s) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DdDeviceInfo* devices = DdBackendNow()->Devices(&n);
  const DdDeviceInfo* info = nullptr;
  for (int i = 0; i < n && !info; i++)
    if (GuidEqual(devices[i].guid, *guid)) info = &devices[i];
  if (!info) return D3DERR_INVALID_DEVICE;
  if (!(s->desc.ddsCaps.dwCaps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
  if (s->lost) return DDERR_SURFACELOST;
  // The hardware description is used if it names a colour model, otherwise the emulation one.
  const D3DDEVICEDESC& desc = info->hardware.dcmColorModel ? info->hardware : info->emulation;
  DWORD depth_flag = 0;
  // Other depths, such as 4 bits, leave the flag at 0, and the test below then refuses the target.
  switch (DdFormatBits(s->desc.ddpfPixelFormat)) {
    case 8: depth_flag = DDBD_8; break;
    case 16: depth_flag = DDBD_16; break;
    case 24: depth_flag = DDBD_24; break;
    case 32: depth_flag = DDBD_32; break;
  }
  if (!(desc.dwDeviceRenderBitDepth & depth_flag)) return DDERR_INVALIDPIXELFORMAT;
  DdDevice* dev = NewObject<DdDevice>(DDK_DEVICE);
  dev->d3d = d3d;
  // The device holds its Direct3D object and its target until it is freed, so the application may
  // release both earlier.
  DdcAddRef(d3d);
  dev->target = s;
  DdcAddRef(s);
  dev->guid = *guid;
  *out = reinterpret_cast<IDirect3DDevice2*>(dev);
  return DD_OK;
}

HRESULT DdcCreateViewport(IDirect3D2* handle, IDirect3DViewport2** out, void* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  DdD3D* d3d = DdD3DOf(handle);
  if (!d3d) return DDERR_INVALIDOBJECT;
  if (outer) return DDERR_INVALIDPARAMS;
  DdViewport* v = NewObject<DdViewport>(DDK_VIEWPORT);
  v->d3d = d3d;
  DdcAddRef(d3d);
  // Lets DdcGetViewport return a structure with a proper size even before any parameters were set;
  // the rest is zero.
  v->params.dwSize = sizeof v->params;
  *out = reinterpret_cast<IDirect3DViewport2*>(v);
  return DD_OK;
}

HRESULT DdcAddViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport) {
  DdDevice* d = DdDeviceOf(device);
  DdViewport* v = DdViewportOf(viewport);
  if (!d || !v) return DDERR_INVALIDOBJECT;
  // A viewport belongs to one device at a time and must be deleted from it before it can be added
  // elsewhere.
  if (v->device) return DDERR_INVALIDPARAMS;
  for (DdViewport*& slot : d->viewports)
    if (!slot) {
      slot = v;
      DdcAddRef(v);
      v->device = d;
      return DD_OK;
    }
  return DDERR_OUTOFMEMORY;
}

HRESULT DdcDeleteViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport) {
  DdDevice* d = DdDeviceOf(device);
  DdViewport* v = DdViewportOf(viewport);
  if (!d || !v) return DDERR_INVALIDOBJECT;
  for (DdViewport*& slot : d->viewports)
    if (slot == v) {
      slot = nullptr;
      // current is not counted; the slot's reference is what keeps the viewport alive. It has to
      // be cleared before the release, which may free the viewport.
      if (d->current == v) d->current = nullptr;
      v->device = nullptr;
      DdcRelease(v);
      return DD_OK;
    }
  return DDERR_INVALIDPARAMS;
}

HRESULT DdcSetCurrentViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport) {
  DdDevice* d = DdDeviceOf(device);
  DdViewport* v = DdViewportOf(viewport);
  if (!d || !v) return DDERR_INVALIDOBJECT;
  if (v->device != d) return DDERR_INVALIDPARAMS;
  d->current = v;
  return DD_OK;
}

HRESULT DdcSetViewport(IDirect3DViewport2* viewport, D3DVIEWPORT* p) {
  DdViewport* v = DdViewportOf(viewport);
  if (!v) return DDERR_INVALIDOBJECT;
  if (!p || p->dwSize != sizeof *p) return DDERR_INVALIDPARAMS;
  // The limits come from the target of the device, so a viewport must be added to a device before
  // it can be set.
  if (!v->device) return D3DERR_VIEWPORTHASNODEVICE;
  const DdSurface* t = v->device->target;
  // The scales are tested as not greater than zero instead of less or equal, so that NaN is
  // refused as well.
  if (!p->dwWidth || !p->dwHeight || p->dwX + p->dwWidth > t->desc.dwWidth ||
      p->dwY + p->dwHeight > t->desc.dwHeight || !(p->dvScaleX > 0) || !(p->dvScaleY > 0))
    return DDERR_INVALIDPARAMS;
  v->params = *p;
  v->params_set = true;
  return DD_OK;
}

HRESULT DdcGetViewport(IDirect3DViewport2* viewport, D3DVIEWPORT* p) {
  DdViewport* v = DdViewportOf(viewport);
  if (!v) return DDERR_INVALIDOBJECT;
  if (!p || p->dwSize != sizeof *p) return DDERR_INVALIDPARAMS;
  *p = v->params;
  return DD_OK;
}

HRESULT DdcEnumTextureFormats(IDirect3DDevice2* device, DdSurfaceEnumCallback callback,
                              void* context) {
  if (!DdDeviceOf(device)) return DDERR_INVALIDOBJECT;
  if (!callback) return DDERR_INVALIDPARAMS;
  int n = 0;
  const DDSURFACEDESC* formats = DdBackendNow()->TextureFormats(&n);
  for (int i = 0; i < n; i++) {
    DDSURFACEDESC copy = formats[i];
    if (callback(&copy, context) == D3DENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT DdcGetHandle(IDirect3DTexture2* texture, IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle) {
  DdTexture* t = DdTextureOf(texture);
  if (!t) return DDERR_INVALIDOBJECT;
  if (!handle || !DdDeviceOf(device)) return DDERR_INVALIDPARAMS;
  DdSurface* s = t->surface;
  // The handle belongs to the surface and is made on first request. Later calls return the same
  // number, whichever device is named.
  if (!s->handle) {
    s->handle = C().next_handle++;
    C().handles[s->handle] = s;
  }
  *handle = s->handle;
  return DD_OK;
}

HRESULT DdcLoad(IDirect3DTexture2* texture, IDirect3DTexture2* source) {
  DdTexture* t = DdTextureOf(texture);
  DdTexture* src = DdTextureOf(source);
  if (!t || !src) return DDERR_INVALIDOBJECT;
  DdSurface *d = t->surface, *s = src->surface;
  if (d->lost || s->lost) return DDERR_SURFACELOST;
  if (d->locked || s->locked) return DDERR_SURFACEBUSY;
  // Loading copies rows as they are, with neither scaling nor conversion, so size and format must
  // agree.
  if (d->desc.dwWidth != s->desc.dwWidth || d->desc.dwHeight != s->desc.dwHeight ||
      !DdFormatSame(d->desc.ddpfPixelFormat, s->desc.ddpfPixelFormat))
    return D3DERR_TEXTURE_LOAD_FAILED;
  if (d != s) {
    // The smaller pitch bounds the copy, so neither row is overrun if the two differ.
    size_t row = (size_t)(d->pitch < s->pitch ? d->pitch : s->pitch);
    for (DWORD y = 0; y < d->desc.dwHeight; y++)
      memcpy(d->pixels + (size_t)y * d->pitch, s->pixels + (size_t)y * s->pitch, row);
    // If the destination has its own palette, the colours are copied into it, which also changes
    // them for other surfaces using that palette. If it has none, it shares the source's palette
    // and takes a reference.
    if (s->palette && d->palette && s->palette != d->palette) {
      memcpy(d->palette->entries, s->palette->entries, sizeof d->palette->entries);
      d->palette->version++;
    } else if (s->palette && !d->palette) {
      DdcAddRef(s->palette);
      d->palette = s->palette;
    }
  }
  d->version++;
  return DD_OK;
}

// --- Queries for the rendering side ----------------------------------------------------------

IDirectDrawSurface* DdSurfaceOfTextureHandle(D3DTEXTUREHANDLE handle) {
  auto it = C().handles.find(handle);
  return it == C().handles.end() ? nullptr : reinterpret_cast<IDirectDrawSurface*>(it->second);
}

IDirectDrawSurface* DdDeviceTarget(IDirect3DDevice2* device) {
  DdDevice* d = DdDeviceOf(device);
  return d ? reinterpret_cast<IDirectDrawSurface*>(d->target) : nullptr;
}

IDirect3DViewport2* DdDeviceCurrentViewport(IDirect3DDevice2* device) {
  DdDevice* d = DdDeviceOf(device);
  return d ? reinterpret_cast<IDirect3DViewport2*>(d->current) : nullptr;
}

IDirect3DDevice2* DdViewportDevice(IDirect3DViewport2* viewport) {
  DdViewport* v = DdViewportOf(viewport);
  return v ? reinterpret_cast<IDirect3DDevice2*>(v->device) : nullptr;
}

const D3DVIEWPORT* DdViewportParams(IDirect3DViewport2* viewport) {
  DdViewport* v = DdViewportOf(viewport);
  return v ? &v->params : nullptr;
}

// Gives the address of a pointer field kept for the rendering side. It starts as null, is not
// freed here, and is gone once the device is; D3dDeviceFreed is the last chance to use it.
void** DdDeviceRenderSlot(IDirect3DDevice2* device) {
  DdDevice* d = DdDeviceOf(device);
  return d ? &d->render_slot : nullptr;
}

void** DdViewportRenderSlot(IDirect3DViewport2* viewport) {
  DdViewport* v = DdViewportOf(viewport);
  return v ? &v->render_slot : nullptr;
}

// Each output is optional and skipped when null; the return value is 0 for a handle that is not a
// live surface. A depth of 0 means that no z-buffer is attached.
int DdSurfaceInfo(IDirectDrawSurface* surface, int* width, int* height, DDPIXELFORMAT* format,
                  int* zbuffer_depth) {
  DdSurface* s = DdSurfaceOf(surface);
  if (!s) return 0;
  if (width) *width = (int)s->desc.dwWidth;
  if (height) *height = (int)s->desc.dwHeight;
  if (format) *format = s->desc.ddpfPixelFormat;
  if (zbuffer_depth) {
    *zbuffer_depth = 0;
    for (DdSurface* a : s->attached)
      if (a && (a->desc.ddsCaps.dwCaps & DDSCAPS_ZBUFFER)) *zbuffer_depth = (int)a->desc.dwZBufferBitDepth;
  }
  return 1;
}
