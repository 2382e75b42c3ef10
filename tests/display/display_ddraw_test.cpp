// The DirectDraw operations of the headless binding, on real pixel memory: presenting into the
// window's client area, blits with stretch and colour keys, locks, loss, references, textures.
#include "display/support/display_fixture.h"

namespace {

// Calls the driver's operations directly and checks their results in the surfaces' own memory. At
// and Put go around Lock, so they neither depend on nor change the lock state under test, but x
// and y have to lie inside the surface.
class DdrawTest : public DisplayFixture {
 protected:
  // Gives no pixel format, so the surface takes that of the display, and asks for system memory,
  // which keeps it from being lost. The caller releases it. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  IDirectDrawSurface* Plain(int w, int h) {
    DDSURFACEDESC d;
    InitDesc(&d, sizeof d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = (DWORD)w;
    d.dwHeight = (DWORD)h;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(ddraw_driver->CreateSurface(display.ddraw2, &d, &s, nullptr), DD_OK);
    return s;
  }
  static uint32_t At(IDirectDrawSurface* s, int x, int y) {
    DdSurface* d = DdSurfaceOf(s);
    return DdReadPixel(d->pixels + (size_t)y * d->pitch + (size_t)x * d->bytes_per_pixel, d->bytes_per_pixel);
  }
  static void Put(IDirectDrawSurface* s, int x, int y, uint32_t v) {
    DdSurface* d = DdSurfaceOf(s);
    DdWritePixel(d->pixels + (size_t)y * d->pitch + (size_t)x * d->bytes_per_pixel, d->bytes_per_pixel, v);
  }
  // Makes each pixel tell its own position, with x above the low 16 bits and y + 1 below: (5, 33)
  // is 0x050022. Adding 1 keeps (0, 0) different from untouched memory.
  static void Pattern(IDirectDrawSurface* s, int w, int h) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) Put(s, x, y, 0x010000u * (uint32_t)x + (uint32_t)y + 1);
  }
};

// The 256 × 128 back buffer is doubled into a 512 × 256 client area at (100, 50), so back pixel
// (130, 77) must show at (360, 204) and (361, 205). Column 612 is the first one right of the area
// and stays 0.
TEST_F(DdrawTest, PresentStretchesTheBackBufferIntoTheClientArea) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  HlSetWindowOrigin(100, 50);
  HlSetClientSize(512, 256);
  Pattern(display.back_buffer, 256, 128);
  // The fill names no rectangle, yet it stops at the window's client area; the pixel at 99 is
  // untouched and the one at 100 is filled.
  FillSurface(display.primary, 0xDEAD, nullptr);  // only the client area: the clipper's
  EXPECT_EQ(At(display.primary, 99, 50), 0u);
  EXPECT_EQ(At(display.primary, 100, 50), 0xDEADu);
  RECT client = {100, 50, 612, 306}, back = {0, 0, 256, 128};
  ASSERT_EQ(ddraw_driver->Blt(display.primary, &client, display.back_buffer, &back, DDBLT_WAIT, nullptr),
            DD_OK);
  for (int y : {0, 1, 77, 127})
    for (int x : {0, 1, 130, 255}) {
      uint32_t want = At(display.back_buffer, x, y);
      EXPECT_EQ(At(display.primary, 100 + 2 * x, 50 + 2 * y), want);
      EXPECT_EQ(At(display.primary, 101 + 2 * x, 51 + 2 * y), want);
    }
  EXPECT_EQ(At(display.primary, 612, 100), 0u);
  // A window partly off the screen: only the visible part is drawn.
  HlSetWindowOrigin(-10, 700);
  client = {-10, 700, 502, 956};
  ASSERT_EQ(ddraw_driver->Blt(display.primary, &client, display.back_buffer, &back, DDBLT_WAIT, nullptr),
            DD_OK);
  // Screen column 0 is 10 pixels into the client area, and halving gives source column 5; column 1
  // is 11 pixels in and also gives 5. Row 767 is 67 rows down, which gives source row 33. Clipping
  // must therefore not shift or rescale the picture.
  EXPECT_EQ(At(display.primary, 0, 700), At(display.back_buffer, 5, 0));
  EXPECT_EQ(At(display.primary, 1, 767), At(display.back_buffer, 5, 33));
}

// The window is larger than the 320 × 200 mode and its client area starts at row 24, yet the frame
// must reach the primary pixel for pixel. The client rectangle is thus taken as the whole screen
// here, where the windowed present uses it as a position on the desktop.
TEST_F(DdrawTest, FullScreenPresentCoversTheModeFromTheClientArea) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN), nullptr);
  int w, h;
  DdSurfaceInfo(display.primary, &w, &h, nullptr, nullptr);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  HlSetWindowOrigin(0, 24);
  HlSetClientSize(1280, 1000);  // the window covers the monitor
  // The mode-sized frame the scene is fitted into is what covers the screen.
  ASSERT_NE(display.frame_buffer, nullptr);
  Pattern(display.frame_buffer, 320, 200);
  RECT client = {0, 24, 1280, 1024}, whole = {0, 0, 320, 200};
  ASSERT_EQ(ddraw_driver->Blt(display.primary, &client, display.frame_buffer, &whole, DDBLT_WAIT, nullptr),
            DD_OK);
  for (int y : {0, 99, 199})
    for (int x : {0, 160, 319}) EXPECT_EQ(At(display.primary, x, y), At(display.frame_buffer, x, y));
}

// The source is 0 5 over 6 0, and each pixel becomes a 2 × 2 block. Blocks of the key value 0
// leave the fill value 9 showing.
TEST_F(DdrawTest, BltWithSourceKeyAndStretch) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  IDirectDrawSurface* src = Plain(2, 2);
  IDirectDrawSurface* dst = Plain(4, 4);
  Put(src, 0, 0, 0);
  Put(src, 1, 0, 5);
  Put(src, 0, 1, 6);
  Put(src, 1, 1, 0);
  FillSurface(dst, 9, nullptr);
  // Asking for a keyed blit before a key is set is an error, and nothing is drawn.
  EXPECT_EQ(ddraw_driver->Blt(dst, nullptr, src, nullptr, DDBLT_KEYSRC, nullptr), DDERR_NOCOLORKEY);
  DDCOLORKEY key = {0, 0};
  ASSERT_EQ(ddraw_driver->SetColorKey(src, DDCKEY_SRCBLT, &key), DD_OK);
  ASSERT_EQ(ddraw_driver->Blt(dst, nullptr, src, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
  const uint32_t want[4][4] = {{9, 9, 5, 5}, {9, 9, 5, 5}, {6, 6, 9, 9}, {6, 6, 9, 9}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(At(dst, x, y), want[y][x]) << x << "," << y;
  ASSERT_EQ(ddraw_driver->Blt(dst, nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(At(dst, 0, 0), 0u);  // unkeyed: the key colour is copied too
  // The right edge of 5 lies beyond the width of 4. The blit is refused as a whole and not
  // clipped, since this surface has no clipper; a rectangle of zero width is refused in the same
  // way.
  RECT outside = {2, 2, 5, 4};
  EXPECT_EQ(ddraw_driver->Blt(dst, &outside, src, nullptr, 0, nullptr), DDERR_INVALIDRECT);
  RECT empty = {2, 2, 2, 4};
  EXPECT_EQ(ddraw_driver->Blt(dst, &empty, src, nullptr, 0, nullptr), DDERR_INVALIDRECT);
  DDBLTFX fx;
  InitDesc(&fx, 99);  // the wrong size
  EXPECT_EQ(ddraw_driver->Blt(dst, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
  ddraw_driver->Release(src);
  ddraw_driver->Release(dst);
}

// BltFast takes a position in place of a target rectangle, so the source keeps its size. The row
// 1, 0, 3 placed at x = 1 gives 7, 1, 7, 3, with the key pixel leaving the fill value.
TEST_F(DdrawTest, BltFastCopiesUnstretchedWithTheKey) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  IDirectDrawSurface* src = Plain(3, 1);
  IDirectDrawSurface* dst = Plain(4, 2);
  Put(src, 0, 0, 1);
  Put(src, 1, 0, 0);
  Put(src, 2, 0, 3);
  FillSurface(dst, 7, nullptr);
  DDCOLORKEY key = {0, 0};
  ddraw_driver->SetColorKey(src, DDCKEY_SRCBLT, &key);
  ASSERT_EQ(ddraw_driver->BltFast(dst, 1, 1, src, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
  EXPECT_EQ(At(dst, 0, 1), 7u);
  EXPECT_EQ(At(dst, 1, 1), 1u);
  EXPECT_EQ(At(dst, 2, 1), 7u);
  EXPECT_EQ(At(dst, 3, 1), 3u);
  // Three pixels from x = 2 would end at 5, beyond the width of 4.
  EXPECT_EQ(ddraw_driver->BltFast(dst, 2, 1, src, nullptr, 0), DDERR_INVALIDRECT);
  // The primary has a clipper attached, which BltFast cannot honour, so it is refused even though
  // the position itself fits.
  EXPECT_EQ(ddraw_driver->BltFast(display.primary, 0, 0, src, nullptr, 0), DDERR_BLTFASTCANTCLIP);
  ddraw_driver->Release(src);
  ddraw_driver->Release(dst);
}

// One surface holds one lock at a time, and a lost surface refuses access until it is restored.
// The order of the calls matters, as each result depends on the state left by the one before.
TEST_F(DdrawTest, LocksAndLoss) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  IDirectDrawSurface* s = Plain(4, 4);
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  RECT r = {1, 2, 3, 4};
  ASSERT_EQ(ddraw_driver->Lock(s, &r, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // The pointer returned is that of the rectangle's corner, not of the surface: two rows down and
  // one 4-byte pixel in.
  EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface), DdSurfaceOf(s)->pixels + 2 * d.lPitch + 4);
  EXPECT_EQ(ddraw_driver->Lock(s, nullptr, &d, 0, nullptr), DDERR_SURFACEBUSY);
  // The busy state is reported ahead of the missing fill parameters, which would be an error of
  // their own.
  EXPECT_EQ(ddraw_driver->Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(ddraw_driver->Unlock(s, d.lpSurface), DD_OK);
  // The refused second Lock did not count, so one Unlock was enough and another finds nothing
  // locked.
  EXPECT_EQ(ddraw_driver->Unlock(s, nullptr), DDERR_NOTLOCKED);
  RECT outside = {0, 0, 5, 1};
  EXPECT_EQ(ddraw_driver->Lock(s, &outside, &d, 0, nullptr), DDERR_INVALIDRECT);
  // From here the back buffer stands for surfaces that can be lost: it refuses Lock and Blt, even
  // with an intact source, until Restore.
  HlDdLoseSurfaces();
  EXPECT_EQ(ddraw_driver->IsLost(s), DD_OK);  // system memory is never lost
  EXPECT_EQ(ddraw_driver->IsLost(display.back_buffer), DDERR_SURFACELOST);
  EXPECT_EQ(ddraw_driver->Lock(display.back_buffer, nullptr, &d, 0, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(ddraw_driver->Blt(display.back_buffer, nullptr, s, nullptr, 0, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(ddraw_driver->Restore(display.back_buffer), DD_OK);
  EXPECT_EQ(ddraw_driver->IsLost(display.back_buffer), DD_OK);
  ddraw_driver->Release(s);
}

// Uses the flipping chain with a depth buffer, where several owners hold the same surface. The
// object count at the end must equal the one at the start, so neither the extra reference nor the
// refused calls may leave anything, and stopping the modules must bring it to 0.
TEST_F(DdrawTest, ReferencesAcrossAttachmentsAndInterfaces) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN | OPT_FLIP | OPT_ZBUFFER), nullptr)
      << (messages.empty() ? "" : messages[0]);
  int live = HlDdLiveObjects();
  IDirectDrawSurface* again = nullptr;
  DDSCAPS caps = {DDSCAPS_BACKBUFFER};
  ASSERT_EQ(ddraw_driver->GetAttachedSurface(display.primary, &caps, &again), DD_OK);
  EXPECT_EQ(again, display.frame_buffer);  // the scene is fitted into it; the device draws elsewhere
  // GetAttachedSurface adds a reference for its caller. Release returns the number that remain, so
  // 2 means the caller's own is gone and the other holders are untouched.
  EXPECT_EQ(ddraw_driver->Release(again), 2u);  // the chain and DisplayInit hold it
  caps.dwCaps = DDSCAPS_TEXTURE;
  EXPECT_EQ(ddraw_driver->GetAttachedSurface(display.primary, &caps, &again), DDERR_NOTFOUND);
  EXPECT_EQ(ddraw_driver->AddAttachedSurface(display.back_buffer, display.zbuffer),
            DDERR_SURFACEALREADYATTACHED);
  // The back buffer was not created as a texture, so it offers no texture interface.
  void* texture = nullptr;
  EXPECT_EQ(ddraw_driver->QueryInterface(display.back_buffer, IID_IDirect3DTexture2, &texture),
            DDERR_NOINTERFACE);
  EXPECT_EQ(HlDdLiveObjects(), live);
  TerminateModules();
  EXPECT_EQ(HlDdLiveObjects(), 0);
}

// Here b matches a, c differs only in height, and d has the same depth but other channel masks.
// Load neither stretches nor converts, so the last two are refused.
TEST_F(DdrawTest, TextureLoadNeedsTheSameSizeAndFormat) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  auto Texture = [](int w, int h, const DDPIXELFORMAT& f) {
    DDSURFACEDESC d;
    InitDesc(&d, sizeof d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = (DWORD)w;
    d.dwHeight = (DWORD)h;
    d.ddpfPixelFormat = f;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(ddraw_driver->CreateSurface(display.ddraw2, &d, &s, nullptr), DD_OK);
    IDirect3DTexture2* t = nullptr;
    EXPECT_EQ(ddraw_driver->QueryInterface(s, IID_IDirect3DTexture2, (void**)&t), DD_OK);
    // After this the returned interface holds the only reference, and releasing it frees the
    // surface as well.
    ddraw_driver->Release(s);  // the interface keeps the surface
    return t;
  };
  DDPIXELFORMAT f565 = DdRgbFormat(16, 0xF800, 0x7E0, 0x1F, 0);
  IDirect3DTexture2* a = Texture(4, 4, f565);
  IDirect3DTexture2* b = Texture(4, 4, f565);
  IDirect3DTexture2* c = Texture(4, 2, f565);
  IDirect3DTexture2* d = Texture(4, 4, DdRgbFormat(16, 0x7C00, 0x3E0, 0x1F, 0x8000));
  EXPECT_EQ(ddraw_driver->Load(a, b), DD_OK);
  EXPECT_EQ(ddraw_driver->Load(a, c), D3DERR_TEXTURE_LOAD_FAILED);
  EXPECT_EQ(ddraw_driver->Load(a, d), D3DERR_TEXTURE_LOAD_FAILED);
  D3DTEXTUREHANDLE h1 = 0, h2 = 0;
  // A handle belongs to a device, so asking without one fails. Asking twice for the same device
  // gives the same handle.
  EXPECT_EQ(ddraw_driver->GetHandle(a, nullptr, &h1), DDERR_INVALIDPARAMS);
  ASSERT_EQ(ddraw_driver->GetHandle(a, display.device, &h1), DD_OK);
  ASSERT_EQ(ddraw_driver->GetHandle(a, display.device, &h2), DD_OK);
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(h1, h2);
  // Looked up while the texture is alive. After the release the pointer is only compared with null
  // and must not be followed.
  IDirectDrawSurface* of = DdSurfaceOfTextureHandle(h1);
  for (IDirect3DTexture2* t : {a, b, c, d}) ddraw_driver->Release(t);
  EXPECT_EQ(DdSurfaceOfTextureHandle(h1), nullptr) << "the handle goes with its surface";
  EXPECT_NE(of, nullptr);
}

// The device draws into a 256 × 128 target, so a width of 257 is one pixel too many.
TEST_F(DdrawTest, ViewportMustLieInsideTheDeviceTarget) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  D3DVIEWPORT v;
  InitDesc(&v, sizeof v);
  v.dwWidth = 257;
  v.dwHeight = 128;
  v.dvScaleX = v.dvScaleY = 256;
  EXPECT_EQ(ddraw_driver->SetViewport(display.viewport, &v), DDERR_INVALIDPARAMS);
  IDirect3DViewport2* loose = nullptr;
  ASSERT_EQ(ddraw_driver->CreateViewport(display.d3d, &loose, nullptr), DD_OK);
  // Now the size would fit, so the next error can only come from the viewport not being attached
  // to a device. For the same reason it cannot be made the device's current one.
  v.dwWidth = 10;
  EXPECT_EQ(ddraw_driver->SetViewport(loose, &v), D3DERR_VIEWPORTHASNODEVICE);
  EXPECT_EQ(ddraw_driver->SetCurrentViewport(display.device, loose), DDERR_INVALIDPARAMS);
  ddraw_driver->Release(loose);
}

}  // namespace
