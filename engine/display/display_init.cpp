// The display start-up: driver, DirectDraw interfaces, Direct3D device choice, cooperative
// level and display mode, primary surface, back buffer and full-screen frame, the 8-bit
// palette, clipper, z-buffer, Direct3D device and viewport, texture format and the sprite
// format probe.
#include <cstring>

#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/locale.h"

// Starts the display in one fixed sequence and leaves the interfaces and choices it makes in the
// shared display record, where later steps read them. The driver and device choice come first,
// because device_score decides whether surfaces are asked for in video or system memory. The
// display mode comes next, since it can shrink the engine's size before the surfaces are made. The
// z-buffer, 3D device and viewport are built on the back buffer. Failed keeps a call's result in
// last_result; a step that ends the start-up reports, runs TerminateModules and returns 0.
static const char MSG_NO_VIDEO_MEMORY[] = PLAT_TEXT("VIDEOメモリが足りません");
static const char MSG_SPECIAL_TEXTURE_FORMAT[] = PLAT_TEXT("Direct3Dドライバは特殊なテクスチャ形式を要求しています");
static const char MSG_NEEDS_DIRECTX5[] = PLAT_TEXT("Direct3D: ERROR\n\nDirectX5以上で実行してください\n");
static const char MSG_DISPLAY_ERROR_SHORT[] =
    PLAT_TEXT("DirectDraw: ERROR(%s)「%s」\nWindows の画面モードをプロパティで変更してから再実行して下さい。推奨画面\n"
    "モードは 640×480dot の 16bit(ﾊｲｶﾗ-)です。");
static const char MSG_DISPLAY_ERROR_LONG[] =
    PLAT_TEXT("DirectDraw: ERROR(%s)「%s」\nWindows の画面モードをプロパティで変更してから再実行して下さい。推奨画面\n"
    "モードは 640×480dot の 16bit(ﾊｲｶﾗ-)です。それでも起動できない場合は、3D\n"
    "アクセラレータを OFF にしてエミュレーションモードで実行してください。\n");

// A null pointer or a size below four bytes is ignored, so the size word cannot run past the
// structure. DirectX checks that word, so a descriptor goes through here before it is reused,
// which also clears what an earlier call left in it.
void InitDesc(void* structure, DWORD size) {
  if (!structure || size < sizeof(DWORD)) return;
  memset(structure, 0, size);
  memcpy(structure, &size, sizeof size);
}

// Until a device is chosen device_score is 0, which selects the short form. This shows the message
// and nothing more; ending the start-up is left to the caller.
void ShowDisplayError(const char* code, const char* text) {
  ShowMessage((display.device_score & DEV_HARDWARE) ? MSG_DISPLAY_ERROR_LONG : MSG_DISPLAY_ERROR_SHORT,
              code, PlatTranslate(text));
}

// Needs the device and the viewport, with the viewport already added to the device. Returns 0
// after reporting which of the two calls failed.
int SetupViewport(int width, int height) {
  D3DVIEWPORT v;
  InitDesc(&v, sizeof v);
  v.dwX = 0;
  v.dwY = 0;
  v.dwWidth = (DWORD)width;
  v.dwHeight = (DWORD)height;
  // 256 pixels make one unit on both axes, so the maxima are the pixel size over 256: a 640 x 480
  // target gives 2.5 and 1.875.
  v.dvScaleX = 256.0f;
  v.dvScaleY = 256.0f;
  v.dvMaxX = (float)width / 256.0f;
  v.dvMaxY = (float)height / 256.0f;
  v.dvMinZ = 0.0f;
  v.dvMaxZ = 0.0f;
  last_result = ddraw_driver->SetViewport(display.viewport, &v);
  if (last_result != DD_OK) {
    ReportDxError("D3SeView");
    return 0;
  }
  last_result = ddraw_driver->SetCurrentViewport(display.device, display.viewport);
  if (last_result != DD_OK) {
    ReportDxError("D3SCView");
    return 0;
  }
  return 1;
}

RECT FitRect(int width, int height, int mode_width, int mode_height) {
  RECT r = {0, 0, mode_width, mode_height};
  if (width <= 0 || height <= 0 || mode_width <= 0 || mode_height <= 0) return r;
  int64_t fw = mode_width, fh = mode_height;
  // Compares the two shapes by cross-multiplying, in 64 bits so that the products cannot overflow.
  // For 640 x 480 in 1920 x 1080, 691200 is below 921600, so the height stays 1080 and the width
  // becomes 640 * 1080 / 480 = 1440, leaving 240 columns on the left.
  if ((int64_t)width * mode_height >= (int64_t)height * mode_width)
    fh = (int64_t)height * mode_width / width;  // as wide as the screen
  else
    fw = (int64_t)width * mode_height / height;  // as high as the screen
  // Integer division can bring a very thin shape down to 0: 10000 x 1 on a 640-wide screen gives a
  // height of 0, raised here to 1.
  if (fw < 1) fw = 1;
  if (fh < 1) fh = 1;
  r.left = (LONG)((mode_width - fw) / 2);
  r.top = (LONG)((mode_height - fh) / 2);
  r.right = r.left + (LONG)fw;
  r.bottom = r.top + (LONG)fh;
  return r;
}

int ChooseTextureFormat() {
  last_result = ddraw_driver->EnumTextureFormats(display.device, TextureFormatCallback, nullptr);
  // Enumeration can succeed without a usable format being found, so the level is tested as well as
  // the result.
  if (last_result == DD_OK && display.texture_format_level != 0) return 1;
  ShowDisplayError("0", MSG_SPECIAL_TEXTURE_FORMAT);
  return 0;
}

namespace {

// Reports before the teardown, while last_result still belongs to the failed step. The 0 is
// DisplayInit's own failure value, so callers return it directly.
int Fail(const char* tag) {
  ReportDxError(tag);
  TerminateModules();
  return 0;
}

// For steps that have already shown their own message.
int FailQuietly() {
  TerminateModules();
  return 0;
}

// Stores the result and tells whether the call failed.
bool Failed(HRESULT r) {
  last_result = r;
  return r != DD_OK;
}

// The sizes count only when flags names them, so callers without DDSD_WIDTH and DDSD_HEIGHT pass
// 0. Further fields must be set after this call, which clears the whole descriptor.
void SurfaceDesc(DDSURFACEDESC* d, DWORD flags, DWORD caps, int width, int height) {
  InitDesc(d, sizeof *d);
  d->dwFlags = flags;
  d->ddsCaps.dwCaps = caps;
  d->dwWidth = (DWORD)width;
  d->dwHeight = (DWORD)height;
}

// The 8-bit palette: system colours at both ends (read-only), a 2-3-2 colour cube from 10.
void BuildSystemPalette() {
  int n = ddraw_driver->GetSystemPaletteSize();
  if (n != 0) ddraw_driver->GetSystemPaletteEntries(0, n < 256 ? n : 256, display.system_palette);
  for (int i = 0; i < 256; i++)
    display.system_palette[i].peFlags = (i < 10 || i >= 246) ? D3DPAL_READONLY : PC_RESERVED;
  // Fills entries 10 to 137; 138 to 245 keep the colours read above. For j = 90 the parts are 2, 6
  // and 2, so entry 100 becomes red 128, green 192, blue 128. The flags set by the previous loop
  // are kept.
  for (int j = 0; j < 128; j++) {
    PALETTEENTRY& e = display.system_palette[10 + j];
    e.peRed = (BYTE)((j >> 5) << 6);
    e.peGreen = (BYTE)(((j >> 2) & 7) << 5);
    e.peBlue = (BYTE)((j & 3) << 6);
  }
}

// Takes the first match in this order, not the deepest: a device offering 16 and 32 bits gets 16.
DWORD ZBufferDepth() {
  if (display.device_zbuffer_depths & DDBD_16) return 16;
  if (display.device_zbuffer_depths & DDBD_24) return 24;
  if (display.device_zbuffer_depths & DDBD_32) return 32;
  if (display.device_zbuffer_depths & DDBD_8) return 8;
  ReportDxError("Zbit");
  return 0;
}

}  // namespace

// Expects a zeroed display record, because a null ddraw, back_buffer or frame_buffer is read below
// as not made yet.
int DisplayInit() {
  const uint32_t opt = engine.options;
  const bool fullscreen = opt & OPT_FULLSCREEN, no3d = opt & OPT_NO_3D, flip = opt & OPT_FLIP;
  if (opt & OPT_SOFTWARE_3D) ddraw_driver->UseSoftwareRenderer(1);

  // 1-4: the driver and its DirectX 5 interface.
  if (!fullscreen) engine.bits_per_pixel = ddraw_driver->GetDesktopBitsPerPixel();
  if (!(opt & OPT_SOFTWARE_3D) && Failed(ddraw_driver->DirectDrawEnumerate(DriverEnumCallback, nullptr)))
    return Fail("DdEnum");
  // With the software renderer, or when enumeration left no driver, the null GUID asks for the
  // default one.
  if (!display.ddraw && Failed(ddraw_driver->DirectDrawCreate(nullptr, &display.ddraw, nullptr)))
    return Fail("DdCre");
  if (Failed(ddraw_driver->QueryInterface(display.ddraw, IID_IDirectDraw2, (void**)&display.ddraw2)))
    return Fail("DdQi2");

  // 5: Direct3D and the device choice.
  if (!no3d) {
    if (Failed(ddraw_driver->QueryInterface(display.ddraw2, IID_IDirect3D2, (void**)&display.d3d))) {
      ShowMessage(MSG_NEEDS_DIRECTX5);
      return FailQuietly();
    }
    if (Failed(ddraw_driver->EnumDevices(display.d3d, DeviceEnumCallback, nullptr))) return Fail("D3EnDev");
    // Enumeration succeeds even when no device was accepted; a score of 0 shows that.
    if (display.device_score == 0) return Fail("NoDevice");
  }

  // 6-7: cooperative level and display mode.
  DWORD level = fullscreen ? (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) : DDSCL_NORMAL;
  // Must precede SetDisplayMode, which needs the exclusive level.
  if (Failed(ddraw_driver->SetCooperativeLevel(display.ddraw2, engine.window, level))) return Fail("DdSCoop");
  if (fullscreen) {
    // 640 x 480 stands unless the callback puts another mode here.
    int32_t candidate[2] = {640, 480};
    if (Failed(ddraw_driver->EnumDisplayModes(display.ddraw2, 0, nullptr, candidate, ModeEnumCallback)))
      return Fail("DdEdsp");
    if (Failed(ddraw_driver->SetDisplayMode(display.ddraw2, (DWORD)candidate[0], (DWORD)candidate[1],
                                            (DWORD)engine.bits_per_pixel, 0, DDSDM_STANDARDVGAMODE)))
      return Fail("DdSDM");
    // The scene keeps the configured size (its shape), fitted into the mode when it is larger;
    // presenting scales it up to fill the mode as far as its shape allows.
    display.mode_width = candidate[0];
    display.mode_height = candidate[1];
    // A 1280 x 720 scene in a 640 x 480 mode becomes 640 x 360, and present_rect then runs from
    // row 60 to row 420. A smaller scene keeps its size.
    if (engine.width > 0 && engine.height > 0 &&
        (engine.width > display.mode_width || engine.height > display.mode_height)) {
      RECT fit = FitRect(engine.width, engine.height, display.mode_width, display.mode_height);
      engine.width = fit.right - fit.left;
      engine.height = fit.bottom - fit.top;
    }
    engine.back_rect = {0, 0, engine.width, engine.height};
    display.present_rect = FitRect(engine.width, engine.height, display.mode_width, display.mode_height);
  }
  // Read only now, as the fitting above may have changed the engine's size.
  const int w = engine.width, h = engine.height;
  const bool hardware = display.device_score & DEV_HARDWARE;

  // 8-9: the primary surface, the back buffer and, in full screen, the frame.
  DDSURFACEDESC d;
  if (flip) {
    DWORD caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (!no3d) caps |= DDSCAPS_3DDEVICE;
    if (hardware) caps |= DDSCAPS_VIDEOMEMORY;
    SurfaceDesc(&d, DDSD_CAPS | DDSD_BACKBUFFERCOUNT, caps, 0, 0);
    d.dwBackBufferCount = 1;
  } else {
    SurfaceDesc(&d, DDSD_CAPS, DDSCAPS_PRIMARYSURFACE, 0, 0);
  }
  if (Failed(ddraw_driver->CreateSurface(display.ddraw2, &d, &display.primary, nullptr))) {
    ShowDisplayError("PS", MSG_NO_VIDEO_MEMORY);
    return FailQuietly();
  }
  // In full screen the scene is drawn at its own size and fitted into a mode-sized frame when
  // presented: the flip chain's back buffer is that frame, or an off-screen surface of the mode.
  if (flip) {
    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    // In full screen the chain's surface becomes frame_buffer, so back_buffer stays null and is
    // made below at the scene's size.
    IDirectDrawSurface** chain_back = fullscreen ? &display.frame_buffer : &display.back_buffer;
    if (Failed(ddraw_driver->GetAttachedSurface(display.primary, &caps, chain_back))) return Fail("Gas");
  }
  const DWORD back_caps = no3d ? DDSCAPS_OFFSCREENPLAIN
                          : hardware ? (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY)
                                     : (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY | DDSCAPS_3DDEVICE);
  auto make = [&](IDirectDrawSurface** out, int width, int height) {
    SurfaceDesc(&d, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, back_caps, width, height);
    return !Failed(ddraw_driver->CreateSurface(display.ddraw2, &d, out, nullptr));
  };
  // The null tests skip whatever the flip chain supplied. Full screen without flipping makes both
  // surfaces here.
  if ((!display.back_buffer && !make(&display.back_buffer, w, h)) ||
      (fullscreen && !display.frame_buffer &&
       !make(&display.frame_buffer, display.mode_width, display.mode_height))) {
    // On a hardware device the failure is presented as a lack of video memory, since the surfaces
    // were requested there.
    if (!hardware) return Fail("DdCrBGSF");
    ShowDisplayError("BS", MSG_NO_VIDEO_MEMORY);
    return FailQuietly();
  }

  // 10: an 8-bit display gets the palette on every surface it shows.
  InitDesc(&d, sizeof d);
  if (Failed(ddraw_driver->GetSurfaceDesc(display.primary, &d))) return Fail("DdGsfs");
  if (d.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) {
    BuildSystemPalette();
    if (Failed(ddraw_driver->CreatePalette(display.ddraw2, DDPCAPS_8BIT | DDPCAPS_ALLOW256,
                                           display.system_palette, &display.palette, nullptr)))
      return Fail("DdCpal");
    if (Failed(ddraw_driver->SetPalette(display.primary, display.palette))) return Fail("DdSpf");
    if (Failed(ddraw_driver->SetPalette(display.back_buffer, display.palette))) return Fail("DdSpb");
    if (display.frame_buffer && Failed(ddraw_driver->SetPalette(display.frame_buffer, display.palette)))
      return Fail("DdSpb");
  }

  // 11: where the back buffer lies.
  InitDesc(&d, sizeof d);
  if (Failed(ddraw_driver->GetSurfaceDesc(display.back_buffer, &d))) return Fail("DdGsbs");
  // Asks the surface itself, because without 3D the request named no kind of memory.
  if (d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY) display.device_score |= DEV_BACK_IN_VIDEO;

  // 12: the clipper keeps presenting inside the window; the primary holds the only reference.
  IDirectDrawClipper* clipper = nullptr;
  if (Failed(ddraw_driver->CreateClipper(display.ddraw2, 0, &clipper, nullptr))) return Fail("DdCreClip");
  const char* clip_tag = nullptr;
  if (Failed(ddraw_driver->SetHWnd(clipper, 0, engine.window)))
    clip_tag = "DdSetHW";
  else if (Failed(ddraw_driver->SetClipper(display.primary, clipper)))
    clip_tag = "DdStClip";
  // Kept across the Release so that the report below carries the result of the clipper call that
  // failed.
  HRESULT failed = last_result;
  // SetClipper took its own reference, so the clipper lives on with the primary; after a failure
  // this frees it.
  ddraw_driver->Release(clipper);
  if (clip_tag) {
    last_result = failed;
    return Fail(clip_tag);
  }

  // 13: z-buffer, device, viewport, texture format.
  if (!no3d) {
    if (opt & OPT_ZBUFFER) {
      DWORD depth = ZBufferDepth();
      DWORD caps = hardware ? (DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY) : (DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY);
      // The z-buffer matches the back buffer's size and kind of memory, and is attached before
      // CreateDevice so that the device is created with it.
      SurfaceDesc(&d, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_ZBUFFERBITDEPTH, caps, w, h);
      d.dwZBufferBitDepth = depth;
      if (Failed(ddraw_driver->CreateSurface(display.ddraw2, &d, &display.zbuffer, nullptr)))
        return Fail("DdZCre");
      if (Failed(ddraw_driver->AddAttachedSurface(display.back_buffer, display.zbuffer)))
        return Fail("DdAtZ");
    }
    if (Failed(ddraw_driver->CreateDevice(display.d3d, &display.device_guid, display.back_buffer,
                                          &display.device)))
      return Fail("D3CD3dev2");
    if (Failed(ddraw_driver->CreateViewport(display.d3d, &display.viewport, nullptr)))
      return Fail("D3CreView");
    if (Failed(ddraw_driver->AddViewport(display.device, display.viewport))) return Fail("D3AdView");
    SetupViewport(w, h);  // reported inside; start-up goes on
    // A device without texture support skips the format search and still starts.
    if ((display.device_score & DEV_TEXTURES) && !ChooseTextureFormat()) return FailQuietly();
  }

  // 14: the display's own format, for sprite and text surfaces.
  IDirectDrawSurface* probe = nullptr;
  // No pixel format is requested, so the surface takes the display's own; the probe is dropped
  // once its description is copied.
  SurfaceDesc(&d, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 64, 64);
  if (Failed(ddraw_driver->CreateSurface(display.ddraw2, &d, &probe, nullptr))) return Fail("DdOuch!");
  InitDesc(&display.sprite_format, sizeof display.sprite_format);
  ddraw_driver->GetSurfaceDesc(probe, &display.sprite_format);
  ddraw_driver->Release(probe);
  if (opt & OPT_REPORT_FORMATS) {
    const DDPIXELFORMAT& f = display.sprite_format.ddpfPixelFormat;
    ShowMessage("Sprite Format flag=%x, rgb=%d (%x,%x,%x)", f.dwFlags, f.dwRGBBitCount, f.dwRBitMask,
                f.dwGBitMask, f.dwBBitMask);
  }

  // Cleared only here, so a start-up that fails leaves the flag as it was.
  engine.run_state &= ~RUN_DISPLAY_PENDING;
  return 1;
}
