// What the display bindings enumerate: the primary driver, the two Direct3D devices, the
// texture formats, the classic full-screen sizes and the system colours of an 8-bit screen.
#include <cstring>

#include "engine/platform/ddraw_core.h"

// Identifiers of our own for the two devices.
const GUID DD_GUID_RGB_EMULATION = {0x4F525645, 0x5247, 0x4245, {0x45, 0x4D, 0x55, 0x4C, 0x41, 0x54, 0x45, 0x31}};
// Shares data1 with the emulation's identifier and differs from data2 on, so telling the two
// devices apart takes a comparison of the whole GUID.
const GUID DD_GUID_HAL = {0x4F525645, 0x4841, 0x4C44, {0x45, 0x56, 0x49, 0x43, 0x45, 0x30, 0x30, 0x31}};

// The gpu flag changes only the hardware capabilities; the emulation side claims 3D either way, so
// a machine without a GPU still has a 3D path.
DdDriverInfo DdPrimaryDriver(bool gpu) {
  DdDriverInfo d;
  memset(&d, 0, sizeof d);
  d.primary = true;
  strcpy(d.description, "Primary Display Driver");
  strcpy(d.name, "display");
  DWORD blits = DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_BLTCOLORFILL | DDCAPS_COLORKEY;
  // Without a GPU this is 0x4400240; with one, DDCAPS_3D makes it 0x4400241.
  d.hw_caps = blits | (gpu ? (DWORD)DDCAPS_3D : 0u);
  d.hel_caps = blits | DDCAPS_3D;
  return d;
}

// Builds the description for whichever side of a device exists. The hardware flag alters two
// fields only: which memory textures live in and whether 8-bit targets are accepted.
static D3DDEVICEDESC FullDesc(bool hardware) {
  D3DDEVICEDESC d;
  memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  d.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_TRANSFORMCAPS | D3DDD_LIGHTINGCAPS |
              D3DDD_BCLIPPING | D3DDD_LINECAPS | D3DDD_TRICAPS | D3DDD_DEVICERENDERBITDEPTH |
              D3DDD_DEVICEZBUFFERBITDEPTH | D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT;
  d.dcmColorModel = D3DCOLOR_RGB;
  d.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_EXECUTESYSTEMMEMORY |
                D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                D3DDEVCAPS_CANRENDERAFTERFLIP |
                (hardware ? (DWORD)D3DDEVCAPS_TEXTUREVIDEOMEMORY : (DWORD)D3DDEVCAPS_TEXTURESYSTEMMEMORY);
  d.bClipping = 1;
  D3DPRIMCAPS p;
  memset(&p, 0, sizeof p);
  p.dwSize = sizeof p;
  p.dwZCmpCaps = 0xFF;
  p.dwSrcBlendCaps = 0x1FFF;
  p.dwDestBlendCaps = 0x1FFF;
  p.dwShadeCaps = D3DPSHADECAPS_COLORFLATRGB | D3DPSHADECAPS_COLORGOURAUDRGB;
  p.dwTextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_TRANSPARENCY;
  p.dwTextureFilterCaps = D3DPTFILTERCAPS_NEAREST | D3DPTFILTERCAPS_LINEAR;
  p.dwTextureBlendCaps = 0xFF;
  p.dwTextureAddressCaps = 0x7;
  p.dwStippleWidth = p.dwStippleHeight = 4;
  d.dpcLineCaps = p;
  d.dpcTriCaps = p;
  // The emulation also renders into 8-bit palettised surfaces (their colours are taken through
  // the palette); hardware renders at 16 bits and above only.
  d.dwDeviceRenderBitDepth = DDBD_16 | DDBD_24 | DDBD_32 | (hardware ? 0u : (DWORD)DDBD_8);
  d.dwDeviceZBufferBitDepth = DDBD_16 | DDBD_24 | DDBD_32;
  d.dwMaxBufferSize = 0;
  // Draw calls index vertices with 16-bit WORDs, so the highest index at this limit, 65534, still
  // fits.
  d.dwMaxVertexCount = 65535;
  d.dwMinTextureWidth = d.dwMinTextureHeight = 1;
  d.dwMaxTextureWidth = d.dwMaxTextureHeight = 2048;
  return d;
}

// The zero dcmColorModel marks this side of a device as nonexistent, while dwSize stays valid for
// callers that check it.
static D3DDEVICEDESC EmptyDesc() {
  D3DDEVICEDESC d;
  memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  return d;
}

// Only the emulation side is filled, so a caller finds out that this is no hardware device from
// hardware.dcmColorModel being 0.
DdDeviceInfo DdRgbEmulationDevice() {
  DdDeviceInfo i;
  memset(&i, 0, sizeof i);
  i.guid = DD_GUID_RGB_EMULATION;
  strcpy(i.description, "Microsoft Direct3D RGB Software Emulation");
  strcpy(i.name, "RGB Emulation");
  i.hardware = EmptyDesc();
  i.emulation = FullDesc(false);
  return i;
}

// The mirror image of the emulation record. It does not test for a GPU, so the caller decides
// whether to offer this device.
DdDeviceInfo DdHalDevice() {
  DdDeviceInfo i;
  memset(&i, 0, sizeof i);
  i.guid = DD_GUID_HAL;
  strcpy(i.description, "Microsoft Direct3D Hardware acceleration through Direct3D HAL");
  strcpy(i.name, "Direct3D HAL");
  i.hardware = FullDesc(true);
  i.emulation = EmptyDesc();
  return i;
}

// The flags declare only caps and pixel format valid, so width and height stay zero and mean
// nothing here. dwSize is set again on the copy, whatever the caller's format held.
DDSURFACEDESC DdTextureFormatDesc(const DDPIXELFORMAT& f) {
  DDSURFACEDESC d;
  memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  d.ddpfPixelFormat = f;
  d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  return d;
}

void DdStandardTextureFormats(DDSURFACEDESC out[DD_TEXTURE_FORMAT_COUNT]) {
  // A palettised format has no channel masks, and its flags are replaced outright so that the
  // palette bit is present.
  DDPIXELFORMAT pal = DdRgbFormat(8, 0, 0, 0, 0);
  pal.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  // The order is the one EnumTextureFormats documents, and callbacks that take the first match
  // depend on it. In the second entry 0x7C00, 0x03E0 and 0x001F are five bits each, leaving 0x8000
  // as the single alpha bit.
  const DDPIXELFORMAT f[DD_TEXTURE_FORMAT_COUNT] = {
      DdRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0),
      DdRgbFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000),
      DdRgbFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000),
      pal,
      DdRgbFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0),
      DdRgbFormat(32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000),
  };
  for (int i = 0; i < DD_TEXTURE_FORMAT_COUNT; i++) out[i] = DdTextureFormatDesc(f[i]);
}

// A limit of 0 means unlimited, and a size equal to the limit is kept. Limits of 800 by 600 pass
// seven sizes at four depths, 28 modes. The result is the number written, so a list cut short at
// max looks like a complete one; 32 entries hold everything.
int DdStandardModes(DWORD max_width, DWORD max_height, DdMode* out, int max) {
  static const DWORD sizes[][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384},
                                   {640, 400}, {640, 480}, {800, 600}, {1024, 768}};
  static const DWORD depths[] = {8, 16, 24, 32};
  int n = 0;
  for (const auto& s : sizes) {
    if ((max_width && s[0] > max_width) || (max_height && s[1] > max_height)) continue;
    for (DWORD bpp : depths)
      if (n < max) out[n++] = {s[0], s[1], bpp};
  }
  return n;
}

// Entries 10 to 245 stay black with zero flags; the caller must supply room for all 256.
void DdStaticSystemPalette(PALETTEENTRY out[256]) {
  // The twenty colours an 8-bit Windows screen reserves, ten at each end.
  static const BYTE low[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128},   {0, 128, 128}, {192, 192, 192},
                                  {192, 220, 192}, {166, 202, 240}};
  static const BYTE high[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                   {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                   {0, 255, 255},   {255, 255, 255}};
  // An array parameter is really a pointer, so the size is spelled out; sizeof out would clear
  // only a few bytes.
  memset(out, 0, sizeof(PALETTEENTRY) * 256);
  for (int i = 0; i < 10; i++) {
    out[i] = {low[i][0], low[i][1], low[i][2], 0};
    // The upper ten fill 246 to 255; red, at i = 3, lands at 249.
    out[246 + i] = {high[i][0], high[i][1], high[i][2], 0};
  }
}
