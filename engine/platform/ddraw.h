// Graphics service, display half: drivers and their capabilities, the desktop and display
// modes, surfaces (lock, blits, flip, colour keys, palettes, clippers, lost and restore), the
// Direct3D object (device enumeration, CreateDevice, CreateViewport), the device's viewports and
// texture formats, and texture interfaces (Load, GetHandle). Drawing, render and light states,
// materials, the light and the viewport's Clear and TransformVertices live in
// engine/platform/d3d.h (the rendering side), which works on the objects created here and keeps
// its own per-device and per-viewport data in their render slots (below).
//
// Every object is an opaque handle with a reference count (AddRef / Release). Descriptors keep
// the sizes the engine prepares them with (InitDesc): DDSURFACEDESC 108, DDCAPS 364, DDBLTFX 100.
// Results are HRESULTs: DD_OK (0) or a negative DDERR_ value.
//
// Bindings: gtk (surfaces are pixel memory, render targets are OpenGL framebuffers in the
// window's GL area, presented stretched into the client area) and headless (pixel memory only,
// fabricated enumerations, recorded calls, injectable failures; engine/platform/headless/hl_ddraw.h).
#pragma once
#include <cstdint>
#include "engine/platform/wintypes.h"

typedef uint32_t ULONG;

// Object handles. IDirectDraw / IDirectDraw2 are two interfaces on one driver object;
// IDirect3DTexture2 is the texture interface of a surface (QueryInterface, own reference).
struct IDirectDraw;
struct IDirectDraw2;
struct IDirectDrawSurface;
struct IDirectDrawPalette;
struct IDirectDrawClipper;
struct IDirect3D2;
struct IDirect3DTexture2;
struct IDirect3DDevice2;    // CreateDevice here; drawing through d3d.h
struct IDirect3DViewport2;  // CreateViewport here; Clear and TransformVertices through d3d.h

struct GUID {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

// Interface identifiers for QueryInterface.
enum DdInterface : int {
  IID_IDirectDraw = 1,
  IID_IDirectDraw2 = 2,
  IID_IDirect3D2 = 3,
  IID_IDirectDrawSurface = 4,
  IID_IDirect3DTexture2 = 5,
};

// Results.
constexpr HRESULT DDERR_GENERIC = (HRESULT)0x80004005;
constexpr HRESULT DDERR_UNSUPPORTED = (HRESULT)0x80004001;
constexpr HRESULT DDERR_NOINTERFACE = (HRESULT)0x80004002;
constexpr HRESULT DDERR_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT DDERR_INVALIDPARAMS = (HRESULT)0x80070057;
constexpr HRESULT DDERR_INVALIDOBJECT = (HRESULT)0x88760082;
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = (HRESULT)0x88760091;
constexpr HRESULT DDERR_INVALIDRECT = (HRESULT)0x88760096;
constexpr HRESULT DDERR_INVALIDCAPS = (HRESULT)0x88760064;
constexpr HRESULT DDERR_INVALIDMODE = (HRESULT)0x88760078;
constexpr HRESULT DDERR_NOCOLORKEY = (HRESULT)0x887600D7;
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = (HRESULT)0x887600E1;
constexpr HRESULT DDERR_NOTFOUND = (HRESULT)0x887600FF;
constexpr HRESULT DDERR_NOPALETTEATTACHED = (HRESULT)0x8876024F;
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = (HRESULT)0x8876017C;
constexpr HRESULT DDERR_SURFACEBUSY = (HRESULT)0x887601AE;
constexpr HRESULT DDERR_SURFACELOST = (HRESULT)0x887601C2;
constexpr HRESULT DDERR_WRONGMODE = (HRESULT)0x8876024B;
constexpr HRESULT DDERR_NOTLOCKED = (HRESULT)0x88760248;
constexpr HRESULT DDERR_NOTFLIPPABLE = (HRESULT)0x88760246;
constexpr HRESULT DDERR_SURFACENOTATTACHED = (HRESULT)0x887601CA;
constexpr HRESULT DDERR_CANNOTATTACHSURFACE = (HRESULT)0x8876006E;
constexpr HRESULT DDERR_NOCLIPPERATTACHED = (HRESULT)0x887600CD;
constexpr HRESULT DDERR_HWNDALREADYSET = (HRESULT)0x88760235;
constexpr HRESULT DDERR_NODIRECTDRAWHW = (HRESULT)0x887600EA;
constexpr HRESULT D3DERR_TEXTURE_LOAD_FAILED = (HRESULT)0x887602F4;
constexpr HRESULT D3DERR_TEXTURE_GETSURF_FAILED = (HRESULT)0x887602F6;

// Enumeration callback answers.
enum : int { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };
enum : HRESULT { D3DENUMRET_CANCEL = 0, D3DENUMRET_OK = 1 };

// DDCAPS dwCaps.
enum : DWORD { DDCAPS_3D = 0x1, DDCAPS_BLT = 0x40, DDCAPS_BLTSTRETCH = 0x200, DDCAPS_COLORKEY = 0x400000,
               DDCAPS_BLTCOLORFILL = 0x4000000 };

// Cooperative levels.
enum : DWORD { DDSCL_FULLSCREEN = 0x1, DDSCL_NORMAL = 0x8, DDSCL_EXCLUSIVE = 0x10 };
// SetDisplayMode flags.
enum : DWORD { DDSDM_STANDARDVGAMODE = 0x1 };

// DDSURFACEDESC dwFlags.
enum : DWORD {
  DDSD_CAPS = 0x1,
  DDSD_HEIGHT = 0x2,
  DDSD_WIDTH = 0x4,
  DDSD_PITCH = 0x8,
  DDSD_BACKBUFFERCOUNT = 0x20,
  DDSD_ZBUFFERBITDEPTH = 0x40,
  DDSD_LPSURFACE = 0x800,
  DDSD_PIXELFORMAT = 0x1000,
  DDSD_CKSRCBLT = 0x10000,
  DDSD_REFRESHRATE = 0x40000,
};

// DDSCAPS dwCaps.
enum : DWORD {
  DDSCAPS_BACKBUFFER = 0x4,
  DDSCAPS_COMPLEX = 0x8,
  DDSCAPS_FLIP = 0x10,
  DDSCAPS_FRONTBUFFER = 0x20,
  DDSCAPS_OFFSCREENPLAIN = 0x40,
  DDSCAPS_PALETTE = 0x100,
  DDSCAPS_PRIMARYSURFACE = 0x200,
  DDSCAPS_SYSTEMMEMORY = 0x800,
  DDSCAPS_TEXTURE = 0x1000,
  DDSCAPS_3DDEVICE = 0x2000,
  DDSCAPS_VIDEOMEMORY = 0x4000,
  DDSCAPS_VISIBLE = 0x8000,
  DDSCAPS_ZBUFFER = 0x20000,
  DDSCAPS_ALLOCONLOAD = 0x4000000,
};

// DDPIXELFORMAT dwFlags.
enum : DWORD {
  DDPF_ALPHAPIXELS = 0x1,
  DDPF_ALPHA = 0x2,
  DDPF_FOURCC = 0x4,
  DDPF_PALETTEINDEXED4 = 0x8,
  DDPF_PALETTEINDEXED8 = 0x20,
  DDPF_RGB = 0x40,
  DDPF_ZBUFFER = 0x400,
};

// Bit-depth flags (render and z-buffer depths of a device).
enum : DWORD { DDBD_1 = 0x4000, DDBD_2 = 0x2000, DDBD_4 = 0x1000, DDBD_8 = 0x800, DDBD_16 = 0x400,
               DDBD_24 = 0x200, DDBD_32 = 0x100 };

// Blt flags.
enum : DWORD {
  DDBLT_COLORFILL = 0x400,
  DDBLT_DDFX = 0x800,
  DDBLT_KEYDEST = 0x2000,
  DDBLT_KEYSRC = 0x8000,
  DDBLT_WAIT = 0x1000000,
};
// BltFast flags.
enum : DWORD { DDBLTFAST_NOCOLORKEY = 0x0, DDBLTFAST_SRCCOLORKEY = 0x1, DDBLTFAST_DESTCOLORKEY = 0x2,
               DDBLTFAST_WAIT = 0x10 };
// Flip flags.
enum : DWORD { DDFLIP_WAIT = 0x1 };
// Lock flags.
enum : DWORD { DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20 };
// Colour-key kinds.
// Without DDCKEY_COLORSPACE the key is the single colour dwColorSpaceLowValue.
enum : DWORD { DDCKEY_COLORSPACE = 0x1, DDCKEY_DESTBLT = 0x2, DDCKEY_SRCBLT = 0x8 };
// Palette capabilities.
enum : DWORD { DDPCAPS_4BIT = 0x1, DDPCAPS_8BIT = 0x4, DDPCAPS_INITIALIZE = 0x8, DDPCAPS_ALLOW256 = 0x40 };
// Palette entry flags.
enum : BYTE { PC_RESERVED = 0x1, D3DPAL_READONLY = 0x40, D3DPAL_RESERVED = 0x80 };

#pragma pack(push, 4)

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};

struct DDSCAPS {
  DWORD dwCaps;
};

struct DDPIXELFORMAT {  // 32 bytes
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwFourCC;
  union {
    DWORD dwRGBBitCount;
    DWORD dwZBufferBitDepth;
  };
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};

// 108 bytes, as the engine prepares it. lpSurface is filled by Lock.
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;  // bytes from one row to the next
  DWORD dwBackBufferCount;
  union {
    DWORD dwZBufferBitDepth;
    DWORD dwRefreshRate;
  };
  DWORD dwAlphaBitDepth;
  void* lpSurface;
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};

// 364 bytes. The bindings fill dwCaps, dwCKeyCaps, dwPalCaps, dwVidMemTotal, dwVidMemFree and
// ddsCaps; the rest stays zero.
struct DDCAPS {
  DWORD dwSize;
  DWORD dwCaps;
  DWORD dwCaps2;
  DWORD dwCKeyCaps;
  DWORD dwFXCaps;
  DWORD dwFXAlphaCaps;
  DWORD dwPalCaps;
  DWORD dwSVCaps;
  DWORD dwZBufferBitDepths;
  DWORD dwVidMemTotal;
  DWORD dwVidMemFree;
  DWORD dwMaxVisibleOverlays;
  DWORD dwCurrVisibleOverlays;
  DDSCAPS ddsCaps;
  DWORD dwReserved[77];
};

// 100 bytes. Blt reads dwFillColor (in the destination's pixel format) with DDBLT_COLORFILL.
struct DDBLTFX {
  DWORD dwSize;
  DWORD dwDDFX;
  DWORD dwROP;
  DWORD dwDDROP;
  DWORD dwRotationAngle;
  DWORD dwZBufferOpCode;
  DWORD dwZBufferLow;
  DWORD dwZBufferHigh;
  DWORD dwZBufferBaseDest;
  DWORD dwZDestConstBitDepth;
  DWORD dwZDestConst;
  DWORD dwZSrcConstBitDepth;
  DWORD dwZSrcConst;
  DWORD dwAlphaEdgeBlendBitDepth;
  DWORD dwAlphaEdgeBlend;
  DWORD dwReserved;
  DWORD dwAlphaDestConstBitDepth;
  DWORD dwAlphaDestConst;
  DWORD dwAlphaSrcConstBitDepth;
  DWORD dwAlphaSrcConst;
  DWORD dwFillColor;
  DDCOLORKEY ddckDestColorkey;
  DDCOLORKEY ddckSrcColorkey;
};

// --- Direct3D descriptions (shared with d3d.h) ------------------------------------------------
typedef float D3DVALUE;
typedef DWORD D3DCOLOR;
typedef DWORD D3DCOLORMODEL;
typedef DWORD D3DTEXTUREHANDLE;

enum : DWORD { D3DCOLOR_MONO = 1, D3DCOLOR_RGB = 2 };

// D3DDEVICEDESC dwFlags: which fields are valid.
enum : DWORD {
  D3DDD_COLORMODEL = 0x1,
  D3DDD_DEVCAPS = 0x2,
  D3DDD_TRANSFORMCAPS = 0x4,
  D3DDD_LIGHTINGCAPS = 0x8,
  D3DDD_BCLIPPING = 0x10,
  D3DDD_LINECAPS = 0x20,
  D3DDD_TRICAPS = 0x40,
  D3DDD_DEVICERENDERBITDEPTH = 0x80,
  D3DDD_DEVICEZBUFFERBITDEPTH = 0x100,
  D3DDD_MAXBUFFERSIZE = 0x200,
  D3DDD_MAXVERTEXCOUNT = 0x400,
};
// dwDevCaps.
enum : DWORD {
  D3DDEVCAPS_FLOATTLVERTEX = 0x1,
  D3DDEVCAPS_SORTINCREASINGZ = 0x2,
  D3DDEVCAPS_EXECUTESYSTEMMEMORY = 0x10,
  D3DDEVCAPS_TLVERTEXSYSTEMMEMORY = 0x40,
  D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x100,
  D3DDEVCAPS_TEXTUREVIDEOMEMORY = 0x200,
  D3DDEVCAPS_DRAWPRIMTLVERTEX = 0x400,
  D3DDEVCAPS_CANRENDERAFTERFLIP = 0x800,
};
// dwTextureFilterCaps.
enum : DWORD { D3DPTFILTERCAPS_NEAREST = 0x1, D3DPTFILTERCAPS_LINEAR = 0x2 };
// dwShadeCaps (subset reported).
enum : DWORD { D3DPSHADECAPS_COLORFLATRGB = 0x8, D3DPSHADECAPS_COLORGOURAUDRGB = 0x10 };
// dwTextureCaps (subset reported).
enum : DWORD { D3DPTEXTURECAPS_PERSPECTIVE = 0x1, D3DPTEXTURECAPS_TRANSPARENCY = 0x8 };

struct D3DPRIMCAPS {  // 56 bytes
  DWORD dwSize;
  DWORD dwMiscCaps;
  DWORD dwRasterCaps;
  DWORD dwZCmpCaps;
  DWORD dwSrcBlendCaps;
  DWORD dwDestBlendCaps;
  DWORD dwAlphaCmpCaps;
  DWORD dwShadeCaps;
  DWORD dwTextureCaps;
  DWORD dwTextureFilterCaps;
  DWORD dwTextureBlendCaps;
  DWORD dwTextureAddressCaps;
  DWORD dwStippleWidth;
  DWORD dwStippleHeight;
};

struct D3DDEVICEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  D3DCOLORMODEL dcmColorModel;  // 0: the description does not exist (no such hardware)
  DWORD dwDevCaps;
  DWORD dwTransformCaps[2];
  BOOL bClipping;
  DWORD dwLightingCaps[4];
  D3DPRIMCAPS dpcLineCaps;
  D3DPRIMCAPS dpcTriCaps;
  DWORD dwDeviceRenderBitDepth;   // DDBD_ flags
  DWORD dwDeviceZBufferBitDepth;  // DDBD_ flags
  DWORD dwMaxBufferSize;
  DWORD dwMaxVertexCount;
  DWORD dwMinTextureWidth, dwMinTextureHeight;
  DWORD dwMaxTextureWidth, dwMaxTextureHeight;
};

// 44 bytes. dvScaleX/Y: pixels per unit about the centre; dvMaxX/Y: half extents of the clip
// volume in units; dvMinZ..dvMaxZ the depth range.
struct D3DVIEWPORT {
  DWORD dwSize;
  DWORD dwX, dwY;
  DWORD dwWidth, dwHeight;
  D3DVALUE dvScaleX, dvScaleY;
  D3DVALUE dvMaxX, dvMaxY;
  D3DVALUE dvMinZ, dvMaxZ;
};

#pragma pack(pop)

static_assert(sizeof(DDPIXELFORMAT) == 32);
static_assert(sizeof(DDSURFACEDESC) == 108);
static_assert(sizeof(DDCAPS) == 364);
static_assert(sizeof(DDBLTFX) == 100);
static_assert(sizeof(D3DVIEWPORT) == 44);

// Enumeration callbacks.
// Driver: guid is null for the primary display driver. 1 = go on, 0 = stop.
typedef BOOL (*DdDriverEnumCallback)(GUID* guid, const char* description, const char* name,
                                      void* context);
// Direct3D device: both descriptions; D3DENUMRET_OK to go on.
typedef HRESULT (*D3dDeviceEnumCallback)(GUID* guid, const char* description, const char* name,
                                         D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation,
                                         void* context);
// Display mode or texture format: one description each; DDENUMRET_OK / D3DENUMRET_OK to go on.
typedef HRESULT (*DdSurfaceEnumCallback)(DDSURFACEDESC* desc, void* context);

// The DirectDraw half of the graphics service. Each routine behaves as its DirectX 5 namesake:
// the same arguments (the object first), the same descriptor fields read and written, the same
// results. Objects returned through out-pointers carry one reference for the caller.
struct DDrawDriver {
  const char* name;

  // --- Display and desktop (stand-ins for GetDC / GetDeviceCaps / GetSystemPaletteEntries) ---
  // The desktop's bits per pixel as Windows counts them: 8, 16 (5-6-5 or 5-5-5), 24 or 32.
  int (*GetDesktopBitsPerPixel)();
  // Number of system palette entries: 256 while the screen is at 8 bits (an 8-bit desktop or
  // display mode), else 0.
  int (*GetSystemPaletteSize)();
  // Copies entries [start, start + count) of the system palette; returns the number copied.
  int (*GetSystemPaletteEntries)(int start, int count, PALETTEENTRY* entries);
  // Asks that GL run on the software rasteriser (OPT_SOFTWARE_3D). Takes effect only before GL
  // first starts in the process (before the window's GL area is realised); recorded by the
  // headless binding.
  void (*UseSoftwareRenderer)(int on);

  // --- Generic object routines (every handle type) ---
  HRESULT (*QueryInterface)(void* object, int iid, void** out);
  ULONG (*AddRef)(void* object);
  ULONG (*Release)(void* object);  // remaining references; 0 frees the object

  // --- Drivers ---
  HRESULT (*DirectDrawEnumerate)(DdDriverEnumCallback callback, void* context);
  HRESULT (*DirectDrawCreate)(GUID* guid, IDirectDraw** out, void* outer);
  HRESULT (*GetCaps)(IDirectDraw* ddraw, DDCAPS* hardware, DDCAPS* emulation);

  // --- IDirectDraw2 ---
  HRESULT (*SetCooperativeLevel)(IDirectDraw2* ddraw, HWND window, DWORD flags);
  HRESULT (*EnumDisplayModes)(IDirectDraw2* ddraw, DWORD flags, DDSURFACEDESC* filter,
                              void* context, DdSurfaceEnumCallback callback);
  // Needs exclusive full-screen level and an enumerated mode (8, 16, 24 or 32 bits). The window
  // becomes full screen; the primary surface created afterwards is the mode's size and is shown
  // scaled up to fill the monitor with its aspect kept (an 8-bit one in the colours of its
  // palette). Presenting maps the window's client area onto the mode.
  HRESULT (*SetDisplayMode)(IDirectDraw2* ddraw, DWORD width, DWORD height, DWORD bpp,
                            DWORD refresh, DWORD flags);
  HRESULT (*RestoreDisplayMode)(IDirectDraw2* ddraw);
  // Menus draw over the GL area on this desktop: nothing to flip; answers DD_OK.
  HRESULT (*FlipToGDISurface)(IDirectDraw2* ddraw);
  HRESULT (*GetDisplayMode)(IDirectDraw2* ddraw, DDSURFACEDESC* desc);
  // A surface may be empty (0 pixels wide or high) unless it is rendered into (3D device,
  // z-buffer); nothing blits from an empty one.
  HRESULT (*CreateSurface)(IDirectDraw2* ddraw, DDSURFACEDESC* desc, IDirectDrawSurface** out,
                           void* outer);
  HRESULT (*CreatePalette)(IDirectDraw2* ddraw, DWORD flags, PALETTEENTRY* entries,
                           IDirectDrawPalette** out, void* outer);
  HRESULT (*CreateClipper)(IDirectDraw2* ddraw, DWORD flags, IDirectDrawClipper** out, void* outer);
  HRESULT (*GetAvailableVidMem)(IDirectDraw2* ddraw, DDSCAPS* caps, DWORD* total, DWORD* free);

  // --- Surfaces ---
  // rect null = the whole surface. desc receives the description with lpSurface and lPitch.
  HRESULT (*Lock)(IDirectDrawSurface* surface, RECT* rect, DDSURFACEDESC* desc, DWORD flags,
                  void* event);
  HRESULT (*Unlock)(IDirectDrawSurface* surface, void* bits);
  HRESULT (*GetSurfaceDesc)(IDirectDrawSurface* surface, DDSURFACEDESC* desc);
  HRESULT (*GetAttachedSurface)(IDirectDrawSurface* surface, DDSCAPS* caps,
                                IDirectDrawSurface** out);
  HRESULT (*AddAttachedSurface)(IDirectDrawSurface* surface, IDirectDrawSurface* attach);
  // Colour fill (no source, DDBLT_COLORFILL with fx->dwFillColor), or a copy from source,
  // stretched (nearest) when the rectangles differ in size, with DDBLT_KEYSRC the source's
  // colour key. Rectangles null = whole surface. The primary's destination rectangle is in
  // screen coordinates and is clipped by its clipper's window.
  HRESULT (*Blt)(IDirectDrawSurface* dest, RECT* dest_rect, IDirectDrawSurface* source,
                 RECT* source_rect, DWORD flags, DDBLTFX* fx);
  // Unstretched copy of source_rect (null = whole) to (x, y); DDBLTFAST_SRCCOLORKEY keys.
  HRESULT (*BltFast)(IDirectDrawSurface* dest, DWORD x, DWORD y, IDirectDrawSurface* source,
                     RECT* source_rect, DWORD flags);
  // The front of a flip chain shows the back buffer's image (target null: the first back
  // buffer). The back buffer keeps its image: the front receives a copy.
  HRESULT (*Flip)(IDirectDrawSurface* surface, IDirectDrawSurface* target, DWORD flags);
  HRESULT (*SetColorKey)(IDirectDrawSurface* surface, DWORD flags, DDCOLORKEY* key);
  HRESULT (*GetColorKey)(IDirectDrawSurface* surface, DWORD flags, DDCOLORKEY* key);
  HRESULT (*SetPalette)(IDirectDrawSurface* surface, IDirectDrawPalette* palette);
  HRESULT (*GetPalette)(IDirectDrawSurface* surface, IDirectDrawPalette** out);
  HRESULT (*SetClipper)(IDirectDrawSurface* surface, IDirectDrawClipper* clipper);
  // DD_OK or DDERR_SURFACELOST.
  HRESULT (*IsLost)(IDirectDrawSurface* surface);
  // Makes a lost surface usable again; its content is undefined afterwards.
  HRESULT (*Restore)(IDirectDrawSurface* surface);

  // --- Palettes and clippers ---
  HRESULT (*SetEntries)(IDirectDrawPalette* palette, DWORD flags, DWORD start, DWORD count,
                        PALETTEENTRY* entries);
  HRESULT (*GetEntries)(IDirectDrawPalette* palette, DWORD flags, DWORD start, DWORD count,
                        PALETTEENTRY* entries);
  HRESULT (*SetHWnd)(IDirectDrawClipper* clipper, DWORD flags, HWND window);

  // --- Direct3D object (from QueryInterface IID_IDirect3D2 on IDirectDraw2) ---
  // Devices in DirectX 5's order: "RGB Emulation", then "Direct3D HAL" when the GL renderer is a
  // GPU driver. CreateDevice and the rest of the Direct3D object are in d3d.h.
  HRESULT (*EnumDevices)(IDirect3D2* d3d, D3dDeviceEnumCallback callback, void* context);
  // A device rendering into surface (a DDSCAPS_3DDEVICE surface; its attached z-buffer, if
  // any, is the depth buffer). guid: one of the enumerated devices.
  HRESULT (*CreateDevice)(IDirect3D2* d3d, GUID* guid, IDirectDrawSurface* surface,
                          IDirect3DDevice2** out);
  HRESULT (*CreateViewport)(IDirect3D2* d3d, IDirect3DViewport2** out, void* outer);

  // --- Device and viewport ---
  HRESULT (*AddViewport)(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
  HRESULT (*DeleteViewport)(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
  HRESULT (*SetCurrentViewport)(IDirect3DDevice2* device, IDirect3DViewport2* viewport);
  HRESULT (*SetViewport)(IDirect3DViewport2* viewport, D3DVIEWPORT* params);
  HRESULT (*GetViewport)(IDirect3DViewport2* viewport, D3DVIEWPORT* params);
  // The device's texture formats: 16-bit RGB 5-6-5, 16-bit ARGB 1-5-5-5, 16-bit ARGB 4-4-4-4,
  // 8-bit palettised, 24-bit RGB, 32-bit ARGB.
  HRESULT (*EnumTextureFormats)(IDirect3DDevice2* device, DdSurfaceEnumCallback callback,
                                void* context);

  // --- Texture interface (QueryInterface IID_IDirect3DTexture2 on a texture surface) ---
  // A handle for the device's TEXTUREHANDLE render state; the same handle for any device.
  HRESULT (*GetHandle)(IDirect3DTexture2* texture, IDirect3DDevice2* device,
                       D3DTEXTUREHANDLE* handle);
  // Copies the source texture's pixels (and palette) into this texture's surface; both must
  // have the same size and pixel format.
  HRESULT (*Load)(IDirect3DTexture2* texture, IDirect3DTexture2* source);

  const void* internal;  // the binding's own tables (ddraw_core.h)
};

extern const DDrawDriver* ddraw_driver;
extern const DDrawDriver ddraw_headless;
extern const DDrawDriver ddraw_gtk;

// --- For the rendering side (d3d.h bindings); both display bindings answer these -------------
// The surface a texture handle from GetHandle names, or null (no reference added).
IDirectDrawSurface* DdSurfaceOfTextureHandle(D3DTEXTUREHANDLE handle);
// The surface a device renders into, its current viewport (null before SetCurrentViewport), and
// the viewport's parameters as last set (zero before SetViewport). No references added.
IDirectDrawSurface* DdDeviceTarget(IDirect3DDevice2* device);
IDirect3DViewport2* DdDeviceCurrentViewport(IDirect3DDevice2* device);
IDirect3DDevice2* DdViewportDevice(IDirect3DViewport2* viewport);  // last AddViewport's device
const D3DVIEWPORT* DdViewportParams(IDirect3DViewport2* viewport);
// One pointer per device and per viewport for the rendering side's own data; null at creation.
// When the object is freed, the Direct3D core's D3dDeviceFreed / D3dViewportFreed free that data
// first, with the object still readable.
void** DdDeviceRenderSlot(IDirect3DDevice2* device);
void** DdViewportRenderSlot(IDirect3DViewport2* viewport);
void D3dDeviceFreed(IDirect3DDevice2* device);
void D3dViewportFreed(IDirect3DViewport2* viewport);
// Width, height, pixel format and z-buffer depth (0: none attached) of a surface.
int DdSurfaceInfo(IDirectDrawSurface* surface, int* width, int* height, DDPIXELFORMAT* format,
                  int* zbuffer_depth);
