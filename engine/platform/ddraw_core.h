// The object model both display bindings share: reference-counted objects, surfaces as pixel
// memory in their pixel format, palettes, clippers, the Direct3D object with its devices and
// viewports, texture interfaces and handles, and the software blits. The headless binding wraps
// these routines with recording and failure injection; the gtk binding adds the GL side through
// the backend hooks (render targets in framebuffers, presenting into the window).
// Internal to engine/platform; UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include "engine/platform/ddraw.h"

constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = (HRESULT)0x887600D4;
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = (HRESULT)0x88760234;
constexpr HRESULT DDERR_SURFACEALREADYATTACHED = (HRESULT)0x887601A4;
constexpr HRESULT DDERR_BLTFASTCANTCLIP = (HRESULT)0x8876023A;
constexpr HRESULT DDERR_INVALIDDIRECTDRAWGUID = (HRESULT)0x88760231;
constexpr HRESULT D3DERR_INVALID_DEVICE = (HRESULT)0x88760289;
constexpr HRESULT D3DERR_VIEWPORTHASNODEVICE = (HRESULT)0x88760329;

enum DdKind : int {
  DDK_DRAW = 1,
  DDK_DRAW2,
  DDK_D3D,
  DDK_SURFACE,
  DDK_PALETTE,
  DDK_CLIPPER,
  DDK_TEXTURE,
  DDK_DEVICE,
  DDK_VIEWPORT,
};

constexpr uint32_t DD_OBJECT_MAGIC = 0x4F646456;  // "VddO"

struct DdObject {
  uint32_t magic;
  int kind;
  int refs;
  uint32_t id;  // unique per process, for records
};

struct DdSurface;
struct DdDraw2;
struct DdD3D;
struct DdDevice;
struct DdViewport;
struct DdTexture;

// One enumerated driver (the primary display driver has no GUID).
struct DdDriverInfo {
  bool primary;
  GUID guid;
  char description[64];
  char name[32];
  DWORD hw_caps;   // DDCAPS dwCaps of the hardware description
  DWORD hel_caps;  // of the emulation description
};

// One enumerated Direct3D device.
struct DdDeviceInfo {
  GUID guid;
  char description[64];
  char name[32];
  D3DDEVICEDESC hardware;
  D3DDEVICEDESC emulation;
};

struct DdMode {
  DWORD width, height, bpp;
};

struct DdDraw : DdObject {
  DdDriverInfo driver;
  DWORD coop_flags;  // 0 until SetCooperativeLevel
  HWND window;
  bool mode_set;
  DdMode mode;
  DdSurface* primary;  // not counted; cleared when it goes
  DdDraw2* v2;         // cached interfaces (not counted)
  DdD3D* d3d;
  uint64_t video_used;  // bytes of video-memory surfaces
  void* backend;
};

struct DdDraw2 : DdObject {
  DdDraw* base;  // counted
};

struct DdD3D : DdObject {
  DdDraw* base;  // counted
};

struct DdPalette : DdObject {
  DWORD caps;
  int count;  // 16 or 256
  PALETTEENTRY entries[256];
  uint32_t version;  // changes with the entries
};

struct DdClipper : DdObject {
  HWND window;
};

enum : int { DD_MAX_ATTACHED = 4 };

struct DdSurface : DdObject {
  DdDraw* owner;  // not counted
  DDSURFACEDESC desc;  // as reported by GetSurfaceDesc (lpSurface null)
  uint8_t* pixels;
  size_t bytes;
  int pitch;
  int bytes_per_pixel;  // 0 for 4-bit
  bool locked;
  DWORD lock_flags;
  bool lost;
  bool render_target;  // image kept by the backend (gtk: a framebuffer)
  bool in_video;       // counted in owner->video_used
  DdSurface* attached[DD_MAX_ATTACHED];  // counted: back buffers, z-buffer
  DdSurface* chain_front;  // back buffers of a flip chain: the front (not counted)
  DdPalette* palette;      // counted
  DdClipper* clipper;      // counted
  bool has_src_key, has_dest_key;
  DDCOLORKEY src_key, dest_key;
  DdTexture* texture;     // the texture interface while one exists (not counted)
  D3DTEXTUREHANDLE handle;  // 0 until GetHandle
  uint32_t version;       // changes whenever the pixels change
  void* backend;
};

struct DdTexture : DdObject {
  DdSurface* surface;  // counted
};

enum : int { DD_MAX_VIEWPORTS = 8 };

struct DdDevice : DdObject {
  DdD3D* d3d;           // counted
  DdSurface* target;    // counted
  GUID guid;
  DdViewport* viewports[DD_MAX_VIEWPORTS];  // counted
  DdViewport* current;  // one of viewports
  void* render_slot;
};

struct DdViewport : DdObject {
  DdD3D* d3d;  // counted
  DdDevice* device;  // not counted (the device counts the viewport)
  D3DVIEWPORT params;
  bool params_set;
  void* render_slot;
};

// What a binding offers the core: its enumerations and the GL side.
struct DdBackend {
  // Enumerations (refreshed by the binding before each use).
  const DdDriverInfo* (*Drivers)(int* count);
  const DdDeviceInfo* (*Devices)(int* count);
  const DdMode* (*Modes)(int* count);
  const DDSURFACEDESC* (*TextureFormats)(int* count);
  // The desktop: size and pixel format; the screen while no mode is set.
  void (*Desktop)(DWORD* width, DWORD* height, DDPIXELFORMAT* format);
  // Bytes of video memory (0: no limit).
  uint64_t (*VideoBudget)();
  // Optional GL side (null in the headless binding).
  HRESULT (*DrawCreated)(DdDraw* draw);
  HRESULT (*SurfaceCreated)(DdSurface* surface);  // after the pixel memory exists
  HRESULT (*SurfaceRestored)(DdSurface* surface);
  void (*SurfaceFreed)(DdSurface* surface);
  // Render targets: make the pixel memory hold the image / put the pixel memory back.
  HRESULT (*ReadBack)(DdSurface* surface);
  HRESULT (*WriteBack)(DdSurface* surface);
  void (*ZBufferAttached)(DdSurface* surface, DdSurface* zbuffer);
  HRESULT (*CooperativeLevelSet)(DdDraw* draw);
  HRESULT (*DisplayModeSet)(DdDraw* draw, bool on);
};

// The backend of the binding in use (ddraw_driver).
inline const DdBackend* DdBackendNow() { return static_cast<const DdBackend*>(ddraw_driver->internal); }

// --- Objects ---------------------------------------------------------------------------------
// Checked downcast of a handle: null when it is no live object of that kind.
DdObject* DdObjectOf(void* handle);
DdDraw* DdDrawOf(void* handle);  // IDirectDraw or IDirectDraw2
DdD3D* DdD3DOf(void* handle);
DdSurface* DdSurfaceOf(void* handle);
DdPalette* DdPaletteOf(void* handle);
DdClipper* DdClipperOf(void* handle);
DdTexture* DdTextureOf(void* handle);
DdDevice* DdDeviceOf(void* handle);
DdViewport* DdViewportOf(void* handle);
const char* DdKindName(int kind);
// The role of a surface by its caps, for records and named failures: "primary",
// "backbuffer", "zbuffer", "devtexture" (ALLOCONLOAD), "texture", "target" (a 3D device
// surface) or "plain".
const char* DdCapsRole(DWORD caps);
const char* DdSurfaceRole(const DdSurface* s);
int DdLiveObjects();  // objects not yet freed

// --- Catalogue shared by the bindings (ddraw_catalog.cpp) ------------------------------------
extern const GUID DD_GUID_RGB_EMULATION;
extern const GUID DD_GUID_HAL;
// The primary display driver: 3D and colour-key capabilities when gpu, else colour key only.
DdDriverInfo DdPrimaryDriver(bool gpu);
// "RGB Emulation": hardware description empty (colour model 0); emulation description RGB,
// render depths 8/16/24/32, z-buffer depths 16/24/32, texturing from system memory, nearest and
// linear.
DdDeviceInfo DdRgbEmulationDevice();
// "Direct3D HAL": the same capabilities in the hardware description (textures in video memory);
// emulation description empty.
DdDeviceInfo DdHalDevice();
// The six texture formats in their enumeration order (5-6-5, 1-5-5-5, 4-4-4-4, 8-bit
// palettised, 24-bit RGB, 32-bit ARGB).
enum : int { DD_TEXTURE_FORMAT_COUNT = 6 };
void DdStandardTextureFormats(DDSURFACEDESC out[DD_TEXTURE_FORMAT_COUNT]);
DDSURFACEDESC DdTextureFormatDesc(const DDPIXELFORMAT& f);
// The classic full-screen sizes at 8, 16, 24 and 32 bits that fit max_width x max_height (0:
// all); returns the count (at most max).
enum : int { DD_STANDARD_MODE_MAX = 64 };
int DdStandardModes(DWORD max_width, DWORD max_height, DdMode* out, int max);
// The system palette of an 8-bit screen: the twenty reserved colours at 0-9 and 246-255, black
// between them.
void DdStaticSystemPalette(PALETTEENTRY out[256]);

// --- Pixel formats ---------------------------------------------------------------------------
DDPIXELFORMAT DdRgbFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a);
DDPIXELFORMAT DdFormatOfBpp(int bpp);  // the display format of a depth (8: palettised)
bool DdFormatValid(const DDPIXELFORMAT& f);
bool DdFormatPalettized(const DDPIXELFORMAT& f);
bool DdFormatSame(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
int DdFormatBits(const DDPIXELFORMAT& f);
// Reads / writes one pixel value at p (1 to 4 bytes, little-endian).
uint32_t DdReadPixel(const uint8_t* p, int bytes);
void DdWritePixel(uint8_t* p, int bytes, uint32_t value);
// A pixel value to 8-bit red, green, blue, alpha (alpha 255 without alpha bits). Palettised
// values go through the entries (null: grey ramp).
void DdPixelToRgba(const DDPIXELFORMAT& f, uint32_t value, const PALETTEENTRY* palette,
                   uint8_t rgba[4]);
// Converts a whole surface to RGBA8 rows (top first, width * 4 bytes each). Texels whose value
// lies in the source colour key's range become (0, 0, 0, 0) when the surface has one.
void DdSurfaceToRgba(const DdSurface* s, const PALETTEENTRY* palette, uint8_t* out);

// --- Rectangles ------------------------------------------------------------------------------
bool DdRectValid(const RECT& r);
bool DdRectInside(const RECT& r, int width, int height);

// --- Core operations (the DDrawDriver routines, without recording) ----------------------------
HRESULT DdcQueryInterface(void* object, int iid, void** out);
ULONG DdcAddRef(void* object);
ULONG DdcRelease(void* object);
HRESULT DdcDirectDrawEnumerate(DdDriverEnumCallback callback, void* context);
HRESULT DdcDirectDrawCreate(GUID* guid, IDirectDraw** out, void* outer);
HRESULT DdcGetCaps(IDirectDraw* ddraw, DDCAPS* hardware, DDCAPS* emulation);
HRESULT DdcSetCooperativeLevel(IDirectDraw2* ddraw, HWND window, DWORD flags);
HRESULT DdcEnumDisplayModes(IDirectDraw2* ddraw, DWORD flags, DDSURFACEDESC* filter, void* context,
                            DdSurfaceEnumCallback callback);
HRESULT DdcSetDisplayMode(IDirectDraw2* ddraw, DWORD width, DWORD height, DWORD bpp, DWORD refresh,
                          DWORD flags);
HRESULT DdcRestoreDisplayMode(IDirectDraw2* ddraw);
HRESULT DdcFlipToGDISurface(IDirectDraw2* ddraw);
HRESULT DdcGetDisplayMode(IDirectDraw2* ddraw, DDSURFACEDESC* desc);
HRESULT DdcCreateSurface(IDirectDraw2* ddraw, DDSURFACEDESC* desc, IDirectDrawSurface** out,
                         void* outer);
HRESULT DdcCreatePalette(IDirectDraw2* ddraw, DWORD flags, PALETTEENTRY* entries,
                         IDirectDrawPalette** out, void* outer);
HRESULT DdcCreateClipper(IDirectDraw2* ddraw, DWORD flags, IDirectDrawClipper** out, void* outer);
HRESULT DdcGetAvailableVidMem(IDirectDraw2* ddraw, DDSCAPS* caps, DWORD* total, DWORD* free);
HRESULT DdcLock(IDirectDrawSurface* surface, RECT* rect, DDSURFACEDESC* desc, DWORD flags,
                void* event);
HRESULT DdcUnlock(IDirectDrawSurface* surface, void* bits);
HRESULT DdcGetSurfaceDesc(IDirectDrawSurface* surface, DDSURFACEDESC* desc);
HRESULT DdcGetAttachedSurface(IDirectDrawSurface* surface, DDSCAPS* caps, IDirectDrawSurface** out);
HRESULT DdcAddAttachedSurface(IDirectDrawSurface* surface, IDirectDrawSurface* attach);
HRESULT DdcBlt(IDirectDrawSurface* dest, RECT* dest_rect, IDirectDrawSurface* source,
               RECT* source_rect, DWORD flags, DDBLTFX* fx);
HRESULT DdcBltFast(IDirectDrawSurface* dest, DWORD x, DWORD y, IDirectDrawSurface* source,
                   RECT* source_rect, DWORD flags);
HRESULT DdcFlip(IDirectDrawSurface* surface, IDirectDrawSurface* target, DWORD flags);
HRESULT DdcSetColorKey(IDirectDrawSurface* surface, DWORD flags, DDCOLORKEY* key);
HRESULT DdcGetColorKey(IDirectDrawSurface* surface, DWORD flags, DDCOLORKEY* key);
HRESULT DdcSetPalette(IDirectDrawSurface* surface, IDirectDrawPalette* palette);
HRESULT DdcGetPalette(IDirectDrawSurface* surface, IDirectDrawPalette** out);
HRESULT DdcSetClipper(IDirectDrawSurface* surface, IDirectDrawClipper* clipper);
HRESULT DdcIsLost(IDirectDrawSurface* surface);
HRESULT DdcRestore(IDirectDrawSurface* surface);
HRESULT DdcSetEntries(IDirectDrawPalette* palette, DWORD flags, DWORD start, DWORD count,
                      PALETTEENTRY* entries);
HRESULT DdcGetEntries(IDirectDrawPalette* palette, DWORD flags, DWORD start, DWORD count,
                      PALETTEENTRY* entries);
HRESULT DdcSetHWnd(IDirectDrawClipper* clipper, DWORD flags, HWND window);
HRESULT DdcEnumDevices(IDirect3D2* d3d, D3dDeviceEnumCallback callback, void* context);
HRESULT DdcCreateDevice(IDirect3D2* d3d, GUID* guid, IDirectDrawSurface* surface,
                        IDirect3DDevice2** out);
HRESULT DdcCreateViewport(IDirect3D2* d3d, IDirect3DViewport2** out, void* outer);
HRESULT DdcAddViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
HRESULT DdcDeleteViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
HRESULT DdcSetCurrentViewport(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
HRESULT DdcSetViewport(IDirect3DViewport2* viewport, D3DVIEWPORT* params);
HRESULT DdcGetViewport(IDirect3DViewport2* viewport, D3DVIEWPORT* params);
HRESULT DdcEnumTextureFormats(IDirect3DDevice2* device, DdSurfaceEnumCallback callback,
                              void* context);
HRESULT DdcGetHandle(IDirect3DTexture2* texture, IDirect3DDevice2* device, D3DTEXTUREHANDLE* handle);
HRESULT DdcLoad(IDirect3DTexture2* texture, IDirect3DTexture2* source);

// --- Helpers for the bindings ----------------------------------------------------------------
// Every live surface, for losing and restoring them all; returns the count (at most max).
int DdLiveSurfaces(DdSurface** out, int max);
// Marks every surface that lives in video memory (the primary and its chain, render targets,
// video-memory surfaces) lost, as after the window was minimised.
void DdLoseVideoSurfaces();
// The palette that gives a palettised surface its colours: its own, else the primary's.
const PALETTEENTRY* DdSurfacePalette(const DdSurface* s);
// What every live surface and palette holds, as one number: it changes whenever a surface or
// palette is made, freed, lost or written (pixels, colour keys, entries). Cheap enough for every
// frame (no pixels are read).
uint64_t DdContentStamp();
// One surface's stamp: its id and version (0 for no surface); changes with its pixels.
uint64_t DdSurfaceStamp(void* handle);
// A Blt prepared: rectangles validated and clipped, the kind of operation decided.
struct DdBltOp {
  DdSurface* dest;
  DdSurface* source;  // null for a fill
  RECT dest_rect;     // in dest pixels, clipped
  RECT source_rect;   // in source pixels, the part that maps onto dest_rect
  RECT dest_full;     // the unclipped destination (for the stretch ratio)
  RECT source_full;
  bool fill;
  uint32_t fill_value;
  bool key_source, key_dest;
};
// Checks the arguments of Blt / BltFast and fills op. For a primary destination the rectangle is
// mapped by DdPrimaryRect. DD_OK with an empty dest_rect means nothing to do.
HRESULT DdPrepareBlt(DdSurface* dest, RECT* dest_rect, DdSurface* source, RECT* source_rect,
                     DWORD flags, DDBLTFX* fx, DdBltOp* op);
HRESULT DdPrepareBltFast(DdSurface* dest, DWORD x, DWORD y, DdSurface* source, RECT* source_rect,
                         DWORD flags, DdBltOp* op);
// The software blit of a prepared operation on pixel memory.
void DdBltPixels(const DdBltOp& op);
// The same for surfaces of any kind: render targets are read back first and written back after.
HRESULT DdBltThroughPixels(const DdBltOp& op);
// Checks a Flip of the front surface; *back receives the surface to show.
HRESULT DdPrepareFlip(DdSurface* front, IDirectDrawSurface* target, DdSurface** back);
// The primary surface is the screen (the display mode's, else the desktop's). Its destination
// rectangles come in screen coordinates and are clipped to the client area of the clipper's
// window (else the cooperative window). While a display mode is set, the window covers the
// screen: the client area maps onto the whole mode.
void DdPrimaryMap(const DdSurface* primary, RECT* rect, RECT* clip);
// The client area of the window in screen coordinates (window service); 0 when unknown.
int DdWindowClient(HWND window, RECT* client);
// Resets the process-wide core state (handles, ids); for tests. Live objects are leaked.
void DdCoreReset();
