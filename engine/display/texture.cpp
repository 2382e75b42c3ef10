// The texture tables and what fills them: image surfaces of the current kind, registration
// (sprite surfaces kept as they are, textures loaded into device textures with their handle),
// colour fills and the release at display teardown.
#include <cstring>

#include "engine/display/texture.h"
#include "engine/display/texture_kind.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"

// Makes DirectDraw surfaces of the current kind, files them in tables indexed by texture number
// and releases them again. SetTextureKind steers both creation and registration, so the kind must
// not change between CreateImageSurface and RegisterTexture for one image. Pixels pass through the
// conversion palette while the surface is filled, so an image's palette has to be built first.
// Registration then keeps a sprite surface itself, or loads a texture into a device surface and
// drops the source.
TextureState textures;

const DDSURFACEDESC& TextureKindDesc() {
  return textures.sprite_kind ? display.sprite_format : display.texture_format;
}
bool TextureKindIsSprite() { return textures.sprite_kind; }
bool TextureKindPalettized() {
  return (TextureKindDesc().ddpfPixelFormat.dwFlags & (DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4)) != 0;
}

// Only bit 0x80 matters: any value without it, 0 included, selects textures.
void SetTextureKind(DWORD flags) { textures.sprite_kind = (flags & TEXTURE_KIND_SPRITE) != 0; }

// Clears the pointers without releasing what they refer to, so ReleaseTextures(0) has to come
// first while surfaces are still held.
void TextureResetState() { memset(&textures, 0, sizeof textures); }

IDirectDrawSurface* CreateImageSurface(const uint8_t* pixels, int width, int height, int stride) {
  // A copy, so that the size and capabilities set below do not alter the shared format in display.
  DDSURFACEDESC d = TextureKindDesc();
  d.dwSize = sizeof d;
  d.dwWidth = (DWORD)width;
  d.dwHeight = (DWORD)height;
  if (!textures.sprite_kind) {
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // Only the source for LoadDeviceTexture, which loads it into a separate device texture; hence
    // system memory.
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  } else {
    // No pixel format is requested, so DirectDraw gives the sprite surface the format of the
    // display mode.
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    bool video = (display.device_score & (DEV_HARDWARE | DEV_BACK_IN_VIDEO)) &&
                 !(engine.options & OPT_SPRITES_SYSMEM);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (video ? DDSCAPS_VIDEOMEMORY : DDSCAPS_SYSTEMMEMORY);
  }
  IDirectDrawSurface* s = nullptr;
  last_result = ddraw_driver->CreateSurface(display.ddraw2, &d, &s, nullptr);
  if (last_result == DDERR_OUTOFVIDEOMEMORY && (d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY)) {
    // One retry in system memory; it no longer asks for video memory.
    d.ddsCaps.dwCaps = (d.ddsCaps.dwCaps & ~(DWORD)DDSCAPS_VIDEOMEMORY) | DDSCAPS_SYSTEMMEMORY;
    last_result = ddraw_driver->CreateSurface(display.ddraw2, &d, &s, nullptr);
  }
  if (last_result != DD_OK || !s) {
    ReportDxError("TextureSurface");
    return nullptr;
  }
  // Without pixels the contents stay undefined until the caller draws or fills.
  if (!pixels) return s;
  DDSURFACEDESC lock;
  InitDesc(&lock, sizeof lock);
  last_result = ddraw_driver->Lock(s, nullptr, &lock, 0, nullptr);
  if (last_result != DD_OK) {
    ReportDxError("Slock");
    ddraw_driver->Release(s);
    return nullptr;
  }
  uint8_t* row = static_cast<uint8_t*>(lock.lpSurface);
  // The two row lengths are independent: the surface advances by its own pitch, which may be wider
  // than the pixels, and the source by stride.
  for (int y = 0; y < height; y++, row += lock.lPitch, pixels += stride) ConvertPixelRow(row, pixels, width);
  last_result = ddraw_driver->Unlock(s, lock.lpSurface);
  if (last_result != DD_OK) {
    ReportDxError("Sunlock");
    // A surface that could not be unlocked is given up as well, so the caller gets either a
    // finished surface or null.
    ddraw_driver->Release(s);
    return nullptr;
  }
  return s;
}

namespace {

// Stores the result; true when the call failed.
bool Failed(HRESULT r) {
  last_result = r;
  return r != DD_OK;
}

HRESULT SetKey(IDirectDrawSurface* s) {
  // The key is the single value 0. ConvertPixelRow writes 0 for index 0 and sets the lowest bit of
  // other pixels in RGB formats, so only index 0 is transparent there.
  DDCOLORKEY key = {0, 0};
  return ddraw_driver->SetColorKey(s, DDCKEY_SRCBLT, &key);
}

// Loads the system-memory texture into a new device texture in slot n; the tag of the failed
// step, or null.
const char* LoadDeviceTexture(int n, IDirectDrawSurface* surface, IDirectDrawPalette* pal, DWORD key,
                              bool palettized, IDirect3DTexture2** system_texture,
                              IDirectDrawSurface** device_surface) {
  if (key && Failed(SetKey(surface))) return "Ckey";
  if (Failed(ddraw_driver->QueryInterface(surface, IID_IDirect3DTexture2, (void**)system_texture))) return "qistex";
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  if (Failed(ddraw_driver->GetSurfaceDesc(surface, &d))) return "tgsd";
  // The pixel format just read from the source is kept, so that both surfaces match for Load.
  d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  // With ALLOCONLOAD the texture gets its memory only when Load runs.
  d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_ALLOCONLOAD;
  if (!(display.device_score & DEV_HARDWARE)) d.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
  if (Failed(ddraw_driver->CreateSurface(display.ddraw2, &d, device_surface, nullptr))) return "ctex2";
  if (key && Failed(SetKey(*device_surface))) return "Ckey";
  if (pal && palettized && Failed(ddraw_driver->SetPalette(*device_surface, pal))) return "spal2";
  // Entered before the remaining steps, which may still fail; RegisterTexture clears the entry
  // again in that case.
  textures.texture_surfaces[n] = *device_surface;
  if (Failed(ddraw_driver->QueryInterface(*device_surface, IID_IDirect3DTexture2,
                                          (void**)&textures.texture_interfaces[n])))
    return "qin";
  if (Failed(ddraw_driver->Load(textures.texture_interfaces[n], *system_texture))) return "TLoad";
  if (Failed(ddraw_driver->GetHandle(textures.texture_interfaces[n], display.device,
                                     &textures.texture_handles[n])))
    return "qimGHand";
  if (key && Failed(SetKey(*device_surface))) return "Ckey";
  return nullptr;
}

}  // namespace

int RegisterTexture(IDirectDrawSurface* surface, IDirectDrawPalette* pal, DWORD key) {
  if (textures.texture_count < 0) textures.texture_count = 0;
  if (textures.texture_count >= TEXTURE_MAX) {
    // The tables are full: the surface is not numbered and goes at once.
    ShowMessage("Texture table full (%d)", TEXTURE_MAX);
    if (surface) ddraw_driver->Release(surface);
    return 0;
  }
  const int n = textures.texture_count++;  // the number stays used even when registration fails
  // A null surface still uses up a number, so later textures keep their places: with a count of 5,
  // slot 5 stays empty and the next surface gets 6.
  if (!surface) {
    textures.texture_surfaces[n] = nullptr;
    return 0;
  }
  const bool palettized = TextureKindPalettized();
  const char* tag = nullptr;
  IDirect3DTexture2* system_texture = nullptr;
  IDirectDrawSurface* device_surface = nullptr;
  if (pal && palettized) {
    // In an 8-bit display mode the surface takes the display's palette instead of the image's own.
    if (engine.bits_per_pixel == 8) {
      if (Failed(ddraw_driver->SetPalette(surface, display.palette))) tag = "spalS";
    } else if (Failed(ddraw_driver->SetPalette(surface, pal))) {
      tag = "spal";
    }
  }
  if (!tag && textures.sprite_kind) {
    if (key && Failed(SetKey(surface))) {
      tag = "Ckey";
    } else {
      textures.texture_surfaces[n] = surface;
      textures.texture_handles[n] = key;
      return 1;
    }
  }
  if (!tag) {
    tag = LoadDeviceTexture(n, surface, pal, key, palettized, &system_texture, &device_surface);
    if (!tag) {
      // Load has copied the pixels, so the source surface and its interface are no longer needed;
      // the device texture stays in the tables.
      ddraw_driver->Release(system_texture);
      ddraw_driver->Release(surface);
      return 1;
    }
  }
  ReportDxError(tag);
  if (system_texture) ddraw_driver->Release(system_texture);
  ddraw_driver->Release(surface);
  // QueryInterface added a reference of its own, so the interface is released separately from the
  // device surface.
  if (textures.texture_interfaces[n]) {
    ddraw_driver->Release(textures.texture_interfaces[n]);
    textures.texture_interfaces[n] = nullptr;
  }
  if (device_surface) ddraw_driver->Release(device_surface);
  // LoadDeviceTexture may already have filled this entry; left in place, ReleaseTextures would
  // release the surface a second time.
  textures.texture_surfaces[n] = nullptr;
  return 0;
}

int FillSurface(IDirectDrawSurface* surface, DWORD colour, RECT* rect) {
  // A null surface counts as done: nothing is drawn and the result is 1, as after a fill.
  if (!surface) return 1;
  DDBLTFX fx;
  InitDesc(&fx, sizeof fx);
  fx.dwFillColor = colour;
  ddraw_driver->Blt(surface, rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  return 1;
}

void ReleaseTextures(int first) {
  // A negative number releases everything; 512 or more releases nothing and leaves the count at
  // 512.
  if (first < 0) first = 0;
  if (first > TEXTURE_MAX) first = TEXTURE_MAX;
  textures.texture_count = first;
  // Runs to the end of the tables, not just to the old count. Released entries become null, so a
  // repeated call skips them, and sprite entries have no interface to release.
  for (int n = first; n < TEXTURE_MAX; n++) {
    if (textures.texture_interfaces[n]) {
      ddraw_driver->Release(textures.texture_interfaces[n]);
      textures.texture_interfaces[n] = nullptr;
    }
    if (textures.texture_surfaces[n]) {
      ddraw_driver->Release(textures.texture_surfaces[n]);
      textures.texture_surfaces[n] = nullptr;
    }
  }
}
