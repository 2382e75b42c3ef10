// Image surfaces and their registration into the texture tables: sprite keys, the device-texture
// load in its order, every failing step with its tag and nothing left behind, the video-memory
// retry, the full table, fills and the release at teardown.
#include "display/support/display_fixture.h"

namespace {

// Starts a display for each test and follows surfaces from creation into the texture tables.
// RegisterTexture takes over the surface it is given: on success the tables own it or its device
// copy, on failure it is released. Tests check this by comparing live object counts, with the
// count after startup as the baseline.
class RegisterTest : public DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
    // Each index maps to the grey of its own number, so an expected pixel can be worked out from
    // the index. Entry 0 is left out because index 0 converts to the key without a lookup.
    for (int i = 1; i < 256; i++) textures.conversion_palette[i] = {(BYTE)i, (BYTE)i, (BYTE)i, 0};
    // Drops the calls made while starting, so that Lines() finds only those of the test.
    HlClearRecord();
    baseline = HlDdLiveObjects();
  }
  // Pixels count up from 0 row by row, so the first one is the key index and a 4 × 2 image holds 0
  // to 7.
  IDirectDrawSurface* Image(int w = 4, int h = 2) {
    std::vector<uint8_t> px((size_t)w * h);
    for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)i;
    return CreateImageSurface(px.data(), w, h, w);
  }
  int baseline = 0;
};

// For sprites the given surface itself goes into the table, and the handle word holds the key
// flag, 1 or 0, where a texture would have its device handle. No texture interface is made. The
// flag also decides whether a source colour key of 0 is set.
TEST_F(RegisterTest, SpriteKeys) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  IDirectDrawSurface* keyed = Image();
  IDirectDrawSurface* plain = Image();
  ASSERT_TRUE(RegisterTexture(keyed, nullptr, 1));
  ASSERT_TRUE(RegisterTexture(plain, nullptr, 0));
  EXPECT_EQ(textures.texture_count, 2);
  EXPECT_EQ(textures.texture_surfaces[0], keyed);
  EXPECT_EQ(textures.texture_handles[0], 1u);
  EXPECT_EQ(textures.texture_handles[1], 0u);
  EXPECT_EQ(textures.texture_interfaces[0], nullptr);
  // Starts with values other than 0, so the zeros below must have come from GetColorKey.
  DDCOLORKEY k = {9, 9};
  ASSERT_EQ(ddraw_driver->GetColorKey(keyed, DDCKEY_SRCBLT, &k), DD_OK);
  EXPECT_EQ(k.dwColorSpaceLowValue, 0u);
  EXPECT_EQ(k.dwColorSpaceHighValue, 0u);
  EXPECT_EQ(ddraw_driver->GetColorKey(plain, DDCKEY_SRCBLT, &k), DDERR_NOCOLORKEY);
  EXPECT_EQ(Lines("SetColorKey").size(), 1u);
}

// The display is 32 bits deep here. Grey 1 is 0x010101, whose lowest bit is already set; grey 2
// would be 0x020202 and becomes 0x020203, and index 0 stays 0.
TEST_F(RegisterTest, SpriteSurfacesAreInTheDisplayFormatAndConverted) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  IDirectDrawSurface* s = Image(3, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Lines("CreateSurface")[0], "CreateSurface plain flags=0x7 caps=0x840 3x1 = 0x0");
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->Lock(s, nullptr, &d, 0, nullptr), DD_OK);
  const uint32_t* px = static_cast<const uint32_t*>(d.lpSurface);
  EXPECT_EQ(px[0], 0u);
  EXPECT_EQ(px[1], 0x010101u);
  EXPECT_EQ(px[2], 0x020203u);
  ddraw_driver->Unlock(s, d.lpSurface);
  ddraw_driver->Release(s);
}

// The given surface serves only as the source of the load. A second surface is created from its
// description and filled by Load; this one is kept, while the source's interface and surface are
// released last. The key is set on the source before the copy, and on the device texture both
// before the load and again after the handle is fetched.
TEST_F(RegisterTest, TextureIsLoadedIntoADeviceTextureInOrder) {
  SetTextureKind(TEXTURE_KIND_TEXTURE);
  IDirectDrawSurface* s = Image();
  ASSERT_NE(s, nullptr);
  HlClearRecord();
  ASSERT_TRUE(RegisterTexture(s, nullptr, 1));
  std::vector<std::string> calls;
  for (const std::string& l : HlRecordLines()) {
    // Cuts off the result, so only the calls and their arguments are compared.
    std::string c = l.substr(0, l.find(" = "));
    if (c.rfind("GetHandle ", 0) == 0) c = "GetHandle";  // the handle's number varies
    calls.push_back(c);
  }
  const std::vector<std::string> want = {
      "SetColorKey texture 0x8 0-0",
      "QueryInterface IDirect3DTexture2",
      "GetSurfaceDesc texture",
      "CreateSurface devtexture flags=0x1007 caps=0x4001800 4x2",
      "SetColorKey devtexture 0x8 0-0",
      "QueryInterface IDirect3DTexture2",
      "Load",
      "GetHandle",
      "SetColorKey devtexture 0x8 0-0",
  };
  // Two more calls than listed are needed, because the releases just after the list are checked by
  // index. Their object numbers vary, so only the start of each line is compared.
  ASSERT_GE(calls.size(), want.size() + 2);
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(calls[i], want[i]) << i;
  EXPECT_EQ(calls[want.size()].rfind("Release Texture2#", 0), 0u) << calls[want.size()];
  EXPECT_EQ(calls[want.size() + 1].rfind("Release Surface#", 0), 0u);
  EXPECT_EQ(textures.texture_count, 1);
  ASSERT_NE(textures.texture_surfaces[0], nullptr);
  ASSERT_NE(textures.texture_interfaces[0], nullptr);
  EXPECT_EQ(DdSurfaceOfTextureHandle(textures.texture_handles[0]), textures.texture_surfaces[0]);
  // The device texture holds the converted pixels in the chosen format (1-5-5-5).
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->Lock(textures.texture_surfaces[0], nullptr, &d, 0, nullptr), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBAlphaBitMask, 0x8000u);
  EXPECT_EQ(static_cast<const uint16_t*>(d.lpSurface)[0], 0u);
  // Grey 1 has no bits left in five-bit channels; what remains is the alpha bit 0x8000 and the
  // lowest bit, 0x8001.
  EXPECT_EQ(static_cast<const uint16_t*>(d.lpSurface)[1], 0x8001u);
  ddraw_driver->Unlock(textures.texture_surfaces[0], d.lpSurface);
  EXPECT_EQ(HlDdLiveObjects(), baseline + 2);  // the device surface and its interface
}

// Each case breaks one step of the registration. The key is asked for only where SetColorKey must
// fail, and a palette is given only where SetPalette must fail, since those steps are skipped
// otherwise. The slot of a failed registration stays empty but its number is not reused, so the
// count rises from 1 to 10 over the ten cases.
TEST_F(RegisterTest, EveryFailingStepReportsItsTagAndLeavesNothing) {
  const struct {
    const char* call;
    const char* tag;
    bool palettised;
    DWORD key;
  } cases[] = {
      {"SetColorKey.texture", "Ckey", false, 1},
      {"QueryInterface.IDirect3DTexture2.texture", "qistex", false, 0},
      {"GetSurfaceDesc.texture", "tgsd", false, 0},
      {"CreateSurface.devtexture", "ctex2", false, 0},
      {"SetColorKey.devtexture", "Ckey", false, 1},
      {"SetPalette.devtexture", "spal2", true, 0},
      {"QueryInterface.IDirect3DTexture2.devtexture", "qin", false, 0},
      {"Load", "TLoad", false, 0},
      {"GetHandle", "qimGHand", false, 0},
      {"SetPalette.texture", "spal", true, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    messages.clear();
    HlClearFailures();
    SetTextureKind(TEXTURE_KIND_TEXTURE);
    IDirectDrawPalette* pal = nullptr;
    // Saved because the palettised cases switch to an 8-bit format, which the next case's image
    // must not inherit.
    DDSURFACEDESC saved = display.texture_format;
    if (c.palettised) {
      display.texture_format.ddpfPixelFormat = DdFormatOfBpp(8);
      uint16_t colours[1] = {0x7FFF};
      pal = CreatePaletteFromImage(colours, 1);
      ASSERT_NE(pal, nullptr);
    }
    IDirectDrawSurface* s = Image();
    ASSERT_NE(s, nullptr);
    // Counted after the palette and the surface exist, so a drop of exactly one means the surface
    // went and the palette was left to its caller.
    int live = HlDdLiveObjects();
    // Armed only now, so that creating the image and its palette cannot hit the failure meant for
    // the registration.
    HlFail(c.call, DDERR_GENERIC);
    EXPECT_EQ(RegisterTexture(s, pal, c.key), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], DxFailed(c.tag, DDERR_GENERIC));
    EXPECT_EQ(textures.texture_count, ++n) << "the number stays used";
    EXPECT_EQ(textures.texture_surfaces[n - 1], nullptr);
    EXPECT_EQ(textures.texture_interfaces[n - 1], nullptr);
    EXPECT_EQ(HlDdLiveObjects(), live - 1) << "the given surface is released, nothing else stays";
    if (pal) ddraw_driver->Release(pal);
    display.texture_format = saved;
  }
}

// On an 8-bit display a sprite receives the display's palette, even though another was passed in.
// The argument only decides whether a palette is set at all: with SetPalette made to fail, a null
// palette still registers and a given one fails.
TEST_F(RegisterTest, EightBitDisplayGivesImagesItsOwnPalette) {
  TerminateModules();
  // Calls the base SetUp, because this class's own would start the display before the desktop
  // depth and device are set.
  DisplayFixture::SetUp();
  HlDdSetDesktop(640, 480, 8);
  HlDdSetDevices({HlDdDevice(1, "ramp", false, D3DCOLOR_MONO, DDBD_8, DDBD_16, true)});
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  SetTextureKind(TEXTURE_KIND_SPRITE);  // sprites are in the display's 8-bit format
  uint16_t colours[1] = {0x7FFF};
  IDirectDrawPalette* image = CreatePaletteFromImage(colours, 1);
  ASSERT_NE(image, nullptr);
  IDirectDrawSurface* s = Image();
  ASSERT_TRUE(RegisterTexture(s, image, 0));
  IDirectDrawPalette* got = nullptr;
  ASSERT_EQ(ddraw_driver->GetPalette(s, &got), DD_OK);
  EXPECT_EQ(got, display.palette);
  // GetPalette adds a reference, which has to be given back.
  ddraw_driver->Release(got);
  ddraw_driver->Release(image);
  HlFail("SetPalette.plain", DDERR_GENERIC);
  EXPECT_EQ(RegisterTexture(Image(), nullptr, 0), 1);  // no palette given: none set
  image = CreatePaletteFromImage(colours, 1);
  EXPECT_EQ(RegisterTexture(Image(), image, 0), 0);
  EXPECT_EQ(messages.back(), DxFailed("spalS", DDERR_GENERIC));
  ddraw_driver->Release(image);
}

// With a hardware device a sprite is first requested in video memory (caps 0x4040). When that
// fails for lack of video memory, the same request is repeated with system memory caps (0x840),
// and no message is shown because the second attempt succeeds.
TEST_F(RegisterTest, SpriteRequestOutOfVideoMemoryIsRetriedOnceInSystemMemory) {
  TerminateModules();
  DisplayFixture::SetUp();
  HlDdSetDevices({DdHalDevice()});
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  HlDdSetVideoMemory(1);  // everything from now on is out of video memory
  HlClearRecord();
  SetTextureKind(TEXTURE_KIND_SPRITE);
  IDirectDrawSurface* s = CreateImageSurface(nullptr, 8, 8, 8);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> creates = Lines("CreateSurface");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0], "CreateSurface plain flags=0x7 caps=0x4040 8x8 = 0x8876017c");
  EXPECT_EQ(creates[1], "CreateSurface plain flags=0x7 caps=0x840 8x8 = 0x0");
  EXPECT_TRUE(messages.empty());
  ddraw_driver->Release(s);
  // Other failures are not retried.
  HlFail("CreateSurface", DDERR_GENERIC);
  // Empties the record so that the single CreateSurface counted below belongs to this attempt
  // alone.
  HlClearRecord();
  EXPECT_EQ(CreateImageSurface(nullptr, 8, 8, 8), nullptr);
  EXPECT_EQ(Lines("CreateSurface").size(), 1u);
  EXPECT_EQ(messages.back(), DxFailed("TextureSurface", DDERR_GENERIC));
}

// Uses the same hardware device as the retry test, but the option makes system memory the first
// request, so video memory is not tried.
TEST_F(RegisterTest, SpritesInSystemMemoryByOption) {
  TerminateModules();
  DisplayFixture::SetUp();
  HlDdSetDevices({DdHalDevice()});
  ASSERT_NE(Start(OPT_LIGHT | OPT_SPRITES_SYSMEM), nullptr);
  HlClearRecord();
  SetTextureKind(TEXTURE_KIND_SPRITE);
  IDirectDrawSurface* s = CreateImageSurface(nullptr, 8, 8, 8);
  EXPECT_EQ(Lines("CreateSurface")[0], "CreateSurface plain flags=0x7 caps=0x840 8x8 = 0x0");
  ddraw_driver->Release(s);
}

// Writing the pixels takes a lock, so either call can fail after the surface already exists. Both
// paths must release it: the result is null, one message is shown and the object count is back at
// the baseline.
TEST_F(RegisterTest, LockAndUnlockFailuresReleaseTheSurface) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  for (const char* call : {"Lock", "Unlock"}) {
    messages.clear();
    // Without this the Lock failure of the first round would still apply in the second, and Unlock
    // would not be reached.
    HlClearFailures();
    HlFail(call, DDERR_SURFACEBUSY);
    EXPECT_EQ(Image(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], DxFailed(call[0] == 'L' ? "Slock" : "Sunlock", DDERR_SURFACEBUSY));
    EXPECT_EQ(HlDdLiveObjects(), baseline);
  }
}

// Slots 0 to 511 can be filled. The 513th registration returns 0, shows a message and still
// releases its surface, which the unchanged object count shows, since it was taken before that
// surface was created.
TEST_F(RegisterTest, TheTablesHoldFiveHundredAndTwelve) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  for (int i = 0; i < TEXTURE_MAX; i++) ASSERT_TRUE(RegisterTexture(CreateImageSurface(nullptr, 1, 1, 1), nullptr, 0));
  EXPECT_EQ(textures.texture_count, 512);
  int live = HlDdLiveObjects();
  EXPECT_EQ(RegisterTexture(CreateImageSurface(nullptr, 1, 1, 1), nullptr, 0), 0);
  EXPECT_EQ(textures.texture_count, 512);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Texture table full (512)");
  EXPECT_EQ(HlDdLiveObjects(), live);
}

// ReleaseTextures(n) releases the slots from n upwards and sets the count to n, so lower slots
// survive: with 2, only the third texture goes. Handle words are left as they were, so whether a
// slot is in use must be read from its surface and not from its handle.
TEST_F(RegisterTest, ReleaseTexturesEmptiesTheTables) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  ASSERT_TRUE(RegisterTexture(Image(), nullptr, 1));
  SetTextureKind(TEXTURE_KIND_TEXTURE);
  ASSERT_TRUE(RegisterTexture(Image(), nullptr, 0));
  ASSERT_TRUE(RegisterTexture(Image(), nullptr, 1));
  DWORD handle = textures.texture_handles[2];
  ReleaseTextures(2);
  EXPECT_EQ(textures.texture_count, 2);
  EXPECT_EQ(textures.texture_surfaces[2], nullptr);
  EXPECT_NE(textures.texture_surfaces[1], nullptr);
  EXPECT_EQ(textures.texture_handles[2], handle);  // the handle words stay
  ReleaseTextures(0);
  EXPECT_EQ(textures.texture_count, 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(textures.texture_surfaces[i], nullptr);
    EXPECT_EQ(textures.texture_interfaces[i], nullptr);
  }
  EXPECT_EQ(HlDdLiveObjects(), baseline);
  // A number above the table size is cut to 512 and becomes the count, although the slots are
  // empty.
  ReleaseTextures(600);
  EXPECT_EQ(textures.texture_count, 512);
}

// The value is written as a raw pixel, with no palette and no change to its lowest bit. Right and
// bottom edges are exclusive: {1, 1, 3, 2} covers pixels 1 and 2 of row 1, at byte offsets 4 and
// 8, and leaves pixels 0 and 3 as they were.
TEST_F(RegisterTest, FillSurfaceFillsTheRectangleInThePixelFormat) {
  SetTextureKind(TEXTURE_KIND_SPRITE);
  IDirectDrawSurface* s = CreateImageSurface(nullptr, 4, 4, 4);
  ASSERT_TRUE(FillSurface(s, 0x11223344, nullptr));
  RECT r = {1, 1, 3, 2};
  ASSERT_TRUE(FillSurface(s, 0xFF, &r));
  DDSURFACEDESC d;
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->Lock(s, nullptr, &d, 0, nullptr), DD_OK);
  const uint8_t* row1 = static_cast<const uint8_t*>(d.lpSurface) + d.lPitch;
  EXPECT_EQ(DdReadPixel(row1, 4), 0x11223344u);
  EXPECT_EQ(DdReadPixel(row1 + 4, 4), 0xFFu);
  EXPECT_EQ(DdReadPixel(row1 + 8, 4), 0xFFu);
  EXPECT_EQ(DdReadPixel(row1 + 12, 4), 0x11223344u);
  ddraw_driver->Unlock(s, d.lpSurface);
  // A null surface counts as success with nothing to do.
  EXPECT_EQ(FillSurface(nullptr, 0, nullptr), 1);
  ddraw_driver->Release(s);
}

}  // namespace
