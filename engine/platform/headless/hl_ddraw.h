// Control panel of the headless display binding, for tests: the fabricated desktop, drivers,
// Direct3D devices, display modes and texture formats, the video-memory budget, and surface
// loss. Surfaces are real pixel memory, so tests can Lock them and read what was drawn.
//
// Every call is recorded (HlRecord), e.g. "CreateSurface primary 640x480 caps=0x4a18 = 0x0",
// "Release IDirect3D2#3 0" (the references left), "Blt target<-plain fill=0 = 0x0".
// Any call can be made to fail (HlFail); each asks, from the most specific name to the least:
//   "<Call>.<Interface>" for QueryInterface (IDirectDraw2, IDirect3D2, IDirect3DTexture2 ...),
//   "<Call>.<role>" for surface calls, role = primary, backbuffer, zbuffer, devtexture
//       (ALLOCONLOAD), texture, target (a 3D device surface) or plain (CreateSurface: the role
//       the requested caps give; Blt and BltFast: the destination's),
//   "<Call>", e.g. "DirectDrawCreate", "SetCooperativeLevel", "CreateDevice", "Load".
// A failed call returns the given result and does nothing else.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/platform/ddraw_core.h"

// Back to the defaults: desktop 1024 x 768 at 32 bits, no system palette, the primary display
// driver without 3D hardware, the "RGB Emulation" device only, the standard texture formats and
// modes, no video-memory limit.
void HlDdReset();

void HlDdSetDesktop(DWORD width, DWORD height, int bits_per_pixel);
// The system palette that an 8-bit desktop reports (empty: none).
void HlDdSetSystemPalette(const std::vector<PALETTEENTRY>& entries);
void HlDdSetDrivers(const std::vector<DdDriverInfo>& drivers);
void HlDdSetDevices(const std::vector<DdDeviceInfo>& devices);
void HlDdSetModes(const std::vector<DdMode>& modes);
void HlDdSetTextureFormats(const std::vector<DDSURFACEDESC>& formats);
// Bytes of video memory surfaces may take (0: unlimited).
void HlDdSetVideoMemory(uint64_t bytes);
// Loses every video-memory surface, as when the window is minimised.
void HlDdLoseSurfaces();
// Whether UseSoftwareRenderer(1) was asked for.
int HlDdSoftwareRendererAsked();

// Builders for fabricated enumerations.
DdDriverInfo HlDdSecondaryDriver(uint8_t tag, DWORD hw_caps, const char* name = "secondary");
// A device with the same description in its hardware (hardware = 1) or emulation half.
DdDeviceInfo HlDdDevice(uint8_t tag, const char* name, bool hardware, D3DCOLORMODEL model,
                        DWORD render_depths, DWORD zbuffer_depths, bool textures);
std::vector<DDSURFACEDESC> HlDdStandardTextureFormats();

// Objects not yet released (all kinds).
int HlDdLiveObjects();
