// The four choices of the display start-up, made from what the platform enumerates: the
// DirectDraw driver, the Direct3D device (by a score whose bits stay readable as capabilities),
// the full-screen display mode and the texture pixel format.
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

DWORD DepthFlagOfBpp(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1: return DDBD_1;
    case 2: return DDBD_2;
    case 4: return DDBD_4;
    case 8: return DDBD_8;
    case 16: return DDBD_16;
    case 24: return DDBD_24;
    case 32: return DDBD_32;
  }
  return 0;
}

// The first secondary driver with 3D and colour-key hardware is kept as ddraw and ends the
// enumeration; drivers that cannot be opened or asked are skipped silently.
BOOL DriverEnumCallback(GUID* guid, const char* description, const char* name, void* context) {
  if (!guid) return DDENUMRET_OK;
  IDirectDraw* object = nullptr;
  HRESULT r = ddraw_driver->DirectDrawCreate(guid, &object, nullptr);
  if (r < 0 || !object) return DDENUMRET_OK;
  DDCAPS hardware, emulation;
  InitDesc(&hardware, sizeof hardware);
  InitDesc(&emulation, sizeof emulation);
  r = ddraw_driver->GetCaps(object, &hardware, &emulation);
  if (r < 0) {
    ddraw_driver->Release(object);
    return DDENUMRET_OK;
  }
  if ((hardware.dwCaps & DDCAPS_3D) && (hardware.dwCaps & DDCAPS_COLORKEY)) {
    display.ddraw = object;
    return DDENUMRET_CANCEL;
  }
  ddraw_driver->Release(object);
  return DDENUMRET_OK;
}

HRESULT DeviceEnumCallback(GUID* guid, const char* description, const char* name,
                           D3DDEVICEDESC* hardware, D3DDEVICEDESC* emulation, void* context) {
  if (!guid) return D3DENUMRET_OK;
  const D3DDEVICEDESC* d;
  int32_t score;
  if (!(engine.options & OPT_SOFTWARE_3D) && hardware && hardware->dcmColorModel != 0) {
    score = DEV_HARDWARE;
    d = hardware;
  } else {
    score = DEV_EMULATED;
    d = emulation;
  }
  if (!d || !(d->dwDeviceRenderBitDepth & DepthFlagOfBpp(engine.bits_per_pixel))) return D3DENUMRET_OK;
  if (d->dcmColorModel & D3DCOLOR_MONO) {
    score += DEV_MONO;
  } else {
    score += DEV_RGB;
    if (engine.options & OPT_PREFER_RGB) score += DEV_RGB_BONUS;
  }
  bool texturing = ((d->dwFlags & D3DDD_TRICAPS) && d->dpcTriCaps.dwTextureFilterCaps != 0) ||
                   ((d->dwFlags & D3DDD_DEVCAPS) &&
                    (d->dwDevCaps & (D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY)));
  if (texturing) {
    score += DEV_TEXTURES;
    if (!(engine.options & OPT_NO_TEXTURE_PREFERENCE)) score += DEV_TEXTURE_BONUS;
  }
  if (score > display.device_score) {  // of equal scores the first enumerated stays
    display.device_guid = *guid;
    display.device_score = score;
    display.device_zbuffer_depths = d->dwDeviceZBufferBitDepth;
  }
  return D3DENUMRET_OK;
}

// The candidate moves only to qualifying modes no larger than itself in both dimensions, so the
// result is the smallest mode that holds the configured size, never above the starting one.
HRESULT ModeEnumCallback(DDSURFACEDESC* mode, void* context) {
  int32_t* candidate = static_cast<int32_t*>(context);
  if (!mode || !candidate) return DDENUMRET_OK;
  DWORD w = mode->dwWidth, h = mode->dwHeight;
  if (w > 1024 || h > 768) return DDENUMRET_OK;
  if ((int64_t)mode->ddpfPixelFormat.dwRGBBitCount != engine.bits_per_pixel) return DDENUMRET_OK;
  if ((int64_t)w < engine.width || (int64_t)h < engine.height) return DDENUMRET_OK;
  int32_t dw = (int32_t)w - engine.width, dh = (int32_t)h - engine.height;
  if (dw <= candidate[0] - engine.width && dh <= candidate[1] - engine.height) {
    candidate[0] = (int32_t)w;
    candidate[1] = (int32_t)h;
  }
  return DDENUMRET_OK;
}

HRESULT TextureFormatCallback(DDSURFACEDESC* format, void* context) {
  if (!format) return D3DENUMRET_OK;
  const DDPIXELFORMAT& f = format->ddpfPixelFormat;
  int32_t level = ((f.dwFlags & DDPF_ALPHAPIXELS) || f.dwRGBAlphaBitMask) ? 1 : 0;
  if (f.dwFlags & DDPF_PALETTEINDEXED8) {
    level += 0x20;
  } else if (f.dwFlags & DDPF_RGB) {
    switch (f.dwRGBBitCount) {
      case 16: level += 0x40; break;
      case 24: level += 0x10; break;
      case 32: level += 8; break;
      case 8: level += 4; break;
    }
  }
  if (engine.options & OPT_REPORT_FORMATS)
    ShowMessage("Texture Format flag=%x, rgb=%d (%x,%x,%x, %x) Level:%d", f.dwFlags, f.dwRGBBitCount,
                f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, f.dwRGBAlphaBitMask, level);
  if (level > display.texture_format_level) {
    display.texture_format_level = level;
    display.texture_format = *format;
  }
  return D3DENUMRET_OK;
}
