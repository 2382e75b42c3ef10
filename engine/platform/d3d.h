// Direct3D immediate-mode service, the rendering half: scenes, transforms, render and light
// states, indexed triangle lists in the three vertex layouts, materials, the light, the
// viewport's background, Clear and TransformVertices. The Direct3D object, the device and its
// viewports (creation, SetViewport, SetCurrentViewport, Release), texture formats and textures
// with their handles belong to the display half (ddraw.h); this half keeps its own data for a
// device and a viewport in their render slots.
//
// The gtk binding draws with one small OpenGL 3.3 shader program that reproduces the part of the
// fixed-function pipeline the engine uses; the headless binding records every call ("BeginScene",
// "SetRenderState 9 2", "DrawIndexedPrimitive 4 1 24 36 1" ...) and lets tests fail any of them.
// Both keep the device state in the same way (d3d_core.h), so tests can read it back.
#pragma once
#include <cstdint>
#include "engine/platform/ddraw.h"
#include "engine/platform/wintypes.h"

// Created by this service; each is released with MaterialRelease / LightRelease of the table
// below (the display half's Release does not know them).
struct IDirect3DMaterial2;
struct IDirect3DLight;

typedef float D3DVALUE;
typedef DWORD D3DCOLOR;  // 0xAARRGGBB
typedef DWORD D3DMATERIALHANDLE;
typedef DWORD D3DTEXTUREHANDLE;

struct D3DVECTOR {
  float x, y, z;
};
struct D3DCOLORVALUE {
  float r, g, b, a;
};
// Row vectors: a point p is transformed as p × M; the translation is _41, _42, _43.
struct D3DMATRIX {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;
};
struct D3DRECT {
  LONG x1, y1, x2, y2;
};

// The three vertex layouts, 32 bytes each.
struct D3DVERTEX {  // lit by the pipeline
  float x, y, z;
  float nx, ny, nz;
  float tu, tv;
};
struct D3DLVERTEX {  // pre-lit: colour and specular given
  float x, y, z;
  DWORD dwReserved;
  D3DCOLOR color, specular;
  float tu, tv;
};
struct D3DTLVERTEX {  // screen coordinates, drawn as given
  float sx, sy, sz, rhw;
  D3DCOLOR color, specular;
  float tu, tv;
};
struct D3DHVERTEX {  // homogeneous result of TransformVertices with its clip flags
  DWORD dwFlags;
  float hx, hy, hz;
};

// Size-prefixed descriptors (prepared with InitDesc).
struct D3DMATERIAL {  // 80 bytes
  DWORD dwSize;
  D3DCOLORVALUE diffuse, ambient, specular, emissive;
  float power;
  D3DTEXTUREHANDLE hTexture;
  DWORD dwRampSize;
};
struct D3DLIGHT {  // 76 bytes
  DWORD dwSize;
  DWORD dltType;
  D3DCOLORVALUE dcvColor;
  D3DVECTOR dvPosition;
  D3DVECTOR dvDirection;
  float dvRange, dvFalloff;
  float dvAttenuation0, dvAttenuation1, dvAttenuation2;
  float dvTheta, dvPhi;
};
struct D3DCLIPSTATUS {
  DWORD dwFlags;
  DWORD dwStatus;
  float minx, maxx, miny, maxy, minz, maxz;
};
struct D3DTRANSFORMDATA {
  DWORD dwSize;
  void* lpIn;          // input vertices, x y z first
  DWORD dwInSize;      // input stride in bytes
  void* lpOut;         // D3DTLVERTEX records
  DWORD dwOutSize;     // output stride in bytes
  D3DHVERTEX* lpHOut;  // optional
  DWORD dwClip;
  DWORD dwClipIntersection;
  DWORD dwClipUnion;
  D3DRECT drExtent;
};

static_assert(sizeof(D3DMATERIAL) == 80, "D3DMATERIAL layout");
static_assert(sizeof(D3DLIGHT) == 76, "D3DLIGHT layout");
static_assert(sizeof(D3DVERTEX) == 32 && sizeof(D3DLVERTEX) == 32 && sizeof(D3DTLVERTEX) == 32,
              "vertex layouts");

// Transform states.
enum : DWORD { D3DTRANSFORMSTATE_WORLD = 1, D3DTRANSFORMSTATE_VIEW = 2, D3DTRANSFORMSTATE_PROJECTION = 3 };

// Render states.
enum : DWORD {
  D3DRENDERSTATE_TEXTUREHANDLE = 1,
  D3DRENDERSTATE_ANTIALIAS = 2,
  D3DRENDERSTATE_TEXTUREADDRESS = 3,
  D3DRENDERSTATE_TEXTUREPERSPECTIVE = 4,
  D3DRENDERSTATE_WRAPU = 5,
  D3DRENDERSTATE_WRAPV = 6,
  D3DRENDERSTATE_ZENABLE = 7,
  D3DRENDERSTATE_FILLMODE = 8,
  D3DRENDERSTATE_SHADEMODE = 9,
  D3DRENDERSTATE_LINEPATTERN = 10,
  D3DRENDERSTATE_ZWRITEENABLE = 14,
  D3DRENDERSTATE_ALPHATESTENABLE = 15,
  D3DRENDERSTATE_LASTPIXEL = 16,
  D3DRENDERSTATE_TEXTUREMAG = 17,
  D3DRENDERSTATE_TEXTUREMIN = 18,
  D3DRENDERSTATE_SRCBLEND = 19,
  D3DRENDERSTATE_DESTBLEND = 20,
  D3DRENDERSTATE_TEXTUREMAPBLEND = 21,
  D3DRENDERSTATE_CULLMODE = 22,
  D3DRENDERSTATE_ZFUNC = 23,
  D3DRENDERSTATE_ALPHAREF = 24,
  D3DRENDERSTATE_ALPHAFUNC = 25,
  D3DRENDERSTATE_DITHERENABLE = 26,
  D3DRENDERSTATE_ALPHABLENDENABLE = 27,
  D3DRENDERSTATE_FOGENABLE = 28,
  D3DRENDERSTATE_SPECULARENABLE = 29,
  D3DRENDERSTATE_ZVISIBLE = 30,
  D3DRENDERSTATE_STIPPLEDALPHA = 33,
  D3DRENDERSTATE_FOGCOLOR = 34,
  D3DRENDERSTATE_COLORKEYENABLE = 41,
  D3DRENDERSTATE_COUNT = 64,  // states 0..63 are kept
};

// Light states.
enum : DWORD {
  D3DLIGHTSTATE_MATERIAL = 1,
  D3DLIGHTSTATE_AMBIENT = 2,
  D3DLIGHTSTATE_COLORMODEL = 3,
  D3DLIGHTSTATE_FOGMODE = 4,
  D3DLIGHTSTATE_COUNT = 8,
};

// Render state values.
enum : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
enum : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : DWORD { D3DFILTER_NEAREST = 1, D3DFILTER_LINEAR = 2 };
enum : DWORD { D3DTBLEND_DECAL = 1, D3DTBLEND_MODULATE = 2, D3DTBLEND_DECALALPHA = 3, D3DTBLEND_MODULATEALPHA = 4 };
enum : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : DWORD {
  D3DCMP_NEVER = 1, D3DCMP_LESS = 2, D3DCMP_EQUAL = 3, D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5, D3DCMP_NOTEQUAL = 6, D3DCMP_GREATEREQUAL = 7, D3DCMP_ALWAYS = 8,
};
enum : DWORD {
  D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCCOLOR = 3, D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6, D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8, D3DBLEND_DESTCOLOR = 9, D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11, D3DBLEND_BOTHSRCALPHA = 12, D3DBLEND_BOTHINVSRCALPHA = 13,
};
enum : DWORD { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };

enum : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Drawing.
enum : DWORD { D3DPT_TRIANGLELIST = 4 };
enum : DWORD { D3DVT_VERTEX = 1, D3DVT_LVERTEX = 2, D3DVT_TLVERTEX = 3 };
enum : DWORD { D3DDP_WAIT = 1 };
enum : DWORD { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2 };

// TransformVertices.
enum : DWORD { D3DTRANSFORM_CLIPPED = 1, D3DTRANSFORM_UNCLIPPED = 2 };
enum : DWORD {
  D3DCLIP_LEFT = 0x1, D3DCLIP_RIGHT = 0x2, D3DCLIP_TOP = 0x4,
  D3DCLIP_BOTTOM = 0x8, D3DCLIP_FRONT = 0x10, D3DCLIP_BACK = 0x20,
};

// Clip status.
enum : DWORD { D3DCLIPSTATUS_STATUS = 1, D3DCLIPSTATUS_EXTENTS2 = 2, D3DCLIPSTATUS_EXTENTS3 = 4 };
enum : DWORD { D3DSTATUS_CLIPINTERSECTIONALL = 0x00FFF000, D3DSTATUS_ZNOTVISIBLE = 0x01000000 };
constexpr DWORD D3DSTATUS_DEFAULT = D3DSTATUS_CLIPINTERSECTIONALL | D3DSTATUS_ZNOTVISIBLE;

// Results of this service.
constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_GENERIC = (HRESULT)0x80004005;
constexpr HRESULT D3DERR_INVALIDPARAMS = (HRESULT)0x80070057;
constexpr HRESULT D3DERR_OUTOFMEMORY = (HRESULT)0x8007000E;
constexpr HRESULT D3DERR_SCENE_IN_SCENE = (HRESULT)0x88760BB8;
constexpr HRESULT D3DERR_SCENE_NOT_IN_SCENE = (HRESULT)0x88760BB9;
constexpr HRESULT D3DERR_MATERIAL_CREATE_FAILED = (HRESULT)0x887602F8;

struct D3DDriver {
  const char* name;
  // IDirect3D2.
  HRESULT (*CreateMaterial)(IDirect3D2* d3d, IDirect3DMaterial2** material);
  HRESULT (*CreateLight)(IDirect3D2* d3d, IDirect3DLight** light);
  // IDirect3DMaterial2.
  HRESULT (*SetMaterial)(IDirect3DMaterial2* material, const D3DMATERIAL* desc);
  HRESULT (*MaterialGetHandle)(IDirect3DMaterial2* material, IDirect3DDevice2* device,
                               D3DMATERIALHANDLE* handle);
  void (*MaterialRelease)(IDirect3DMaterial2* material);
  // IDirect3DLight.
  HRESULT (*SetLight)(IDirect3DLight* light, const D3DLIGHT* desc);
  void (*LightRelease)(IDirect3DLight* light);
  // IDirect3DViewport2.
  HRESULT (*SetBackground)(IDirect3DViewport2* viewport, D3DMATERIALHANDLE material);
  HRESULT (*AddLight)(IDirect3DViewport2* viewport, IDirect3DLight* light);
  // Fills the rectangles (viewport coordinates) with the background material's diffuse colour
  // (D3DCLEAR_TARGET) and/or the far depth (D3DCLEAR_ZBUFFER).
  HRESULT (*Clear)(IDirect3DViewport2* viewport, DWORD count, const D3DRECT* rects, DWORD flags);
  // On the CPU, with the device's current world, view and projection transforms and the
  // viewport's scales and clip volume. *offscreen receives the clip intersection (non-zero when
  // every vertex lies outside one plane).
  HRESULT (*TransformVertices)(IDirect3DViewport2* viewport, DWORD count, D3DTRANSFORMDATA* data,
                               DWORD flags, DWORD* offscreen);
  // IDirect3DDevice2.
  HRESULT (*BeginScene)(IDirect3DDevice2* device);
  HRESULT (*EndScene)(IDirect3DDevice2* device);
  HRESULT (*SetTransform)(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* matrix);
  HRESULT (*GetTransform)(IDirect3DDevice2* device, DWORD state, D3DMATRIX* matrix);
  // matrix × current (the new matrix applies first).
  HRESULT (*MultiplyTransform)(IDirect3DDevice2* device, DWORD state, const D3DMATRIX* matrix);
  HRESULT (*SetRenderState)(IDirect3DDevice2* device, DWORD state, DWORD value);
  HRESULT (*GetRenderState)(IDirect3DDevice2* device, DWORD state, DWORD* value);
  HRESULT (*SetLightState)(IDirect3DDevice2* device, DWORD state, DWORD value);
  HRESULT (*SetClipStatus)(IDirect3DDevice2* device, const D3DCLIPSTATUS* status);
  HRESULT (*DrawIndexedPrimitive)(IDirect3DDevice2* device, DWORD primitive, DWORD vertex_type,
                                  const void* vertices, DWORD vertex_count, const WORD* indices,
                                  DWORD index_count, DWORD flags);
};

extern const D3DDriver* d3d_driver;
extern const D3DDriver d3d_headless;
extern const D3DDriver d3d_gl;
