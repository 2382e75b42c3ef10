// engine/display/ is the library orvion_display, on the frame: the display device (this header),
// scene objects (object.h), rendering (render.h), materials (material.h), texture surfaces and
// palettes (texture.h) and text (text.h), each with one state record and its reset; the module
// record display_module (display_module.cpp) resets them all and carries the display's entry
// points for the frame.
//
// The display module (MOD_DISPLAY): driver, device, mode and texture-format selection, the
// display start-up (DisplayInit) and teardown (DisplayTerm), and the display state every other
// part of the 3D display works on. The Direct3D drawing itself (scene, states, materials,
// light) is the rendering module's (render.h, material.h) on d3d.h; this module only creates
// the device and viewport it draws with and releases the light it made.
#pragma once
#include <cstdint>

#include "engine/platform/d3d.h"
#include "engine/platform/ddraw.h"

// device_score bits: the score of the chosen device, read as its capabilities afterwards.
enum : int32_t {
  DEV_TEXTURES = 0x1,
  DEV_EMULATED = 0x2,
  DEV_RGB = 0x4,
  DEV_MONO = 0x8,
  DEV_HARDWARE = 0x10,
  DEV_RGB_BONUS = 0x20,
  DEV_TEXTURE_BONUS = 0x40,
  DEV_BACK_IN_VIDEO = 0x80,
};

// The display state: the interfaces the start-up creates and the choices it makes. Zeroed by
// DisplayResetState (ResetEngineState). Null = absent.
struct DisplayState {
  IDirectDraw* ddraw;
  IDirectDraw2* ddraw2;
  IDirect3D2* d3d;  // absent with OPT_NO_3D
  IDirectDrawSurface* primary;
  IDirectDrawSurface* back_buffer;  // the scene's render target, the engine's width x height
  // Full screen only: the mode-sized surface the scene is fitted into when presented (the flip
  // chain's back buffer with OPT_FLIP, else an off-screen surface copied whole onto the primary).
  IDirectDrawSurface* frame_buffer;
  IDirectDrawSurface* zbuffer;  // only with OPT_ZBUFFER
  IDirectDrawPalette* palette;  // only on an 8-bit display
  IDirect3DDevice2* device;
  IDirect3DViewport2* viewport;
  IDirect3DLight* light;  // made by SceneSetup, released by DisplayTerm
  GUID device_guid;
  int32_t device_score;  // 0 = no device chosen
  DWORD device_zbuffer_depths;
  DDSURFACEDESC texture_format;  // as enumerated
  int32_t texture_format_level;  // 0 = none chosen
  DDSURFACEDESC sprite_format;   // the display's own format (64 x 64 probe)
  PALETTEENTRY system_palette[256];
  // Full screen: the display mode set, and the part of frame_buffer the back buffer fills (the
  // largest that keeps the scene's shape, centred; the rest stays black).
  int mode_width, mode_height;
  RECT present_rect;
};
extern DisplayState display;

// Module table entries. DisplayInit: 1, or 0 after its message and TerminateModules.
// DisplayTerm: safe after any failure and safe twice.
int DisplayInit();
void DisplayTerm();
// Zeroes the whole display state, then the texture state through TextureResetState
// (ResetEngineState).
void DisplayResetState();
// RestoreSurfaces: the primary and the back buffer (filled with 0) and the texture surfaces
// below texture_count, each only when lost.
void DisplayRestoreLost();
// WM_ACTIVATEAPP: the palette set again on the primary and the back buffer, when one exists.
void DisplayRestorePalette();
// WM_ENTERMENULOOP in full-screen mode: shows the desktop's surface while the menu is open.
void DisplayFlipToGdi();

// The display module's record in the module table.
struct ModuleEntry;
extern const ModuleEntry display_module;

// Zeroes the descriptor and stores its size in its first 32-bit word.
void InitDesc(void* structure, DWORD size);
// The display error message: the long form when the device is hardware.
void ShowDisplayError(const char* code, const char* text);
int SetupViewport(int width, int height);
int ChooseTextureFormat();
// The largest rectangle of width x height's shape inside a mode_width x mode_height screen,
// centred (an odd spare pixel goes to the right or bottom). The whole screen for an empty size.
RECT FitRect(int width, int height, int mode_width, int mode_height);

// Selection.
DWORD DepthFlagOfBpp(int bits_per_pixel);
BOOL DriverEnumCallback(GUID* guid, const char* description, const char* name, void* context);
HRESULT DeviceEnumCallback(GUID* guid, const char* description, const char* name,
                           D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation, void* context);
// context: the mode candidate, two 32-bit signed integers (width, height).
HRESULT ModeEnumCallback(DDSURFACEDESC* mode, void* context);
HRESULT TextureFormatCallback(DDSURFACEDESC* format, void* context);
