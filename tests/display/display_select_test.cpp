// Driver, device, mode and texture-format choice: the callbacks on their own, and the choices
// DisplayInit ends up with on fabricated enumerations.
#include "display/support/display_fixture.h"

namespace {

// Checks which driver, device, screen mode and texture format the display settles on. The first
// tests call the enumeration callbacks directly with fabricated descriptions and read the running
// best from the global display state, or from the candidate size passed along. The later ones
// fabricate whole enumerations and failures, which must be in place before Start, then compare the
// resulting state, the log of DirectDraw calls and the collected messages. Since the callbacks
// keep the best result so far, each test begins from reset state with a 256 x 128 scene at 16
// bits.
class SelectTest : public DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    DisplayResetState();
    engine = EngineState{};
    engine.bits_per_pixel = 16;
    engine.width = 256;
    engine.height = 128;
  }
};

// The flag halves each time the depth moves up the list, from 0x4000 at 1 bit to 0x100 at 32. A
// depth outside the list, negative ones included, gives 0, which matches no device's depth mask.
TEST_F(SelectTest, DepthFlagOfBpp) {
  const struct { int bpp; DWORD flag; } cases[] = {
      {1, 0x4000}, {2, 0x2000}, {4, 0x1000}, {8, 0x800}, {16, 0x400}, {24, 0x200}, {32, 0x100},
      {15, 0}, {0, 0}, {-16, 0}, {64, 0}};
  for (const auto& c : cases) EXPECT_EQ(DepthFlagOfBpp(c.bpp), c.flag) << c.bpp;
}

// The scores of typical devices, and the bits that make them.
TEST_F(SelectTest, DeviceScores) {
  struct Case {
    const char* what;
    bool hardware;
    D3DCOLORMODEL model;
    bool textures;
    uint32_t options;
    int32_t score;
  };
  // Scores are sums of bits. Textured emulated RGB is 0x47: 0x06 for the emulated RGB device, 0x01
  // for textures and 0x40 as the texture bonus. Preferring RGB adds 0x20 (0x67), and dropping the
  // texture preference takes only the 0x40 away (0x07). By default the emulated ramp device (0x4B)
  // therefore beats emulated RGB (0x47), and hardware (0x55) beats both.
  const Case cases[] = {
      {"textured hardware RGB", true, D3DCOLOR_RGB, true, 0, 0x55},
      {"textured emulated ramp", false, D3DCOLOR_MONO, true, 0, 0x4B},
      {"textured emulated RGB", false, D3DCOLOR_RGB, true, 0, 0x47},
      {"emulated RGB preferring RGB", false, D3DCOLOR_RGB, true, OPT_PREFER_RGB, 0x67},
      {"hardware preferring RGB", true, D3DCOLOR_RGB, true, OPT_PREFER_RGB, 0x75},
      {"untextured hardware", true, D3DCOLOR_RGB, false, 0, 0x14},
      {"textured without preference", false, D3DCOLOR_RGB, true, OPT_NO_TEXTURE_PREFERENCE, 0x07},
      {"hardware under software 3D", true, D3DCOLOR_RGB, true, OPT_SOFTWARE_3D, 0},
  };
  for (const Case& c : cases) {
    // A device is taken only when it scores higher than the one held, so without the reset the
    // 0x55 of the first case would hide the 0x4B of the second.
    DisplayResetState();
    engine.options = c.options;
    DdDeviceInfo d = HlDdDevice(1, "dev", c.hardware, c.model, DDBD_16, DDBD_16, c.textures);
    DeviceEnumCallback(&d.guid, d.description, d.name, &d.hardware, &d.emulation, nullptr);
    EXPECT_EQ(display.device_score, c.score) << c.what;
  }
}

// Texturing is read from either the triangle caps or the device caps.
TEST_F(SelectTest, TextureCapabilityFromEitherDescriptionField) {
  DdDeviceInfo d = HlDdDevice(1, "dev", false, D3DCOLOR_RGB, DDBD_16, 0, false);
  d.emulation.dwFlags = D3DDD_DEVCAPS | D3DDD_DEVICERENDERBITDEPTH;
  d.emulation.dwDevCaps = D3DDEVCAPS_TEXTUREVIDEOMEMORY;
  DeviceEnumCallback(&d.guid, d.description, d.name, &d.hardware, &d.emulation, nullptr);
  EXPECT_EQ(display.device_score, DEV_EMULATED | DEV_RGB | DEV_TEXTURES | DEV_TEXTURE_BONUS);
  // The 0x47 just reached would otherwise stay, as the next description scores only 0x06.
  DisplayResetState();
  d.emulation.dwFlags = D3DDD_DEVICERENDERBITDEPTH;  // the caps are there but not valid
  // Both capability fields now hold texture bits, but neither validity flag is set in dwFlags, so
  // neither may count.
  d.emulation.dpcTriCaps.dwTextureFilterCaps = 1;
  DeviceEnumCallback(&d.guid, d.description, d.name, &d.hardware, &d.emulation, nullptr);
  EXPECT_EQ(display.device_score, DEV_EMULATED | DEV_RGB);
}

// Devices a and b both score 0x47 and differ in their z-buffer depths, so those depths show
// whether b wrongly replaced a. Device c is hardware at 0x55 and must replace the GUID, the depths
// and the score together.
TEST_F(SelectTest, EqualScoresKeepTheFirstAndHigherOnesWin) {
  DdDeviceInfo a = HlDdDevice(1, "a", false, D3DCOLOR_RGB, DDBD_16, DDBD_16, true);
  DdDeviceInfo b = HlDdDevice(2, "b", false, D3DCOLOR_RGB, DDBD_16, DDBD_32, true);
  DdDeviceInfo c = HlDdDevice(3, "c", true, D3DCOLOR_RGB, DDBD_16, DDBD_24, true);
  DeviceEnumCallback(&a.guid, a.description, a.name, &a.hardware, &a.emulation, nullptr);
  DeviceEnumCallback(&b.guid, b.description, b.name, &b.hardware, &b.emulation, nullptr);
  EXPECT_EQ(memcmp(&display.device_guid, &a.guid, sizeof(GUID)), 0);
  EXPECT_EQ(display.device_zbuffer_depths, (DWORD)DDBD_16);
  DeviceEnumCallback(&c.guid, c.description, c.name, &c.hardware, &c.emulation, nullptr);
  EXPECT_EQ(memcmp(&display.device_guid, &c.guid, sizeof(GUID)), 0);
  EXPECT_EQ(display.device_zbuffer_depths, (DWORD)DDBD_24);
  EXPECT_EQ(display.device_score, 0x55);
}

TEST_F(SelectTest, DeviceThatCannotRenderAtTheDepthIsNotScored) {
  // The device renders at 16 and 32 bits only, so the flag for 24 bits (0x200) is missing from its
  // mask.
  engine.bits_per_pixel = 24;
  DdDeviceInfo d = HlDdDevice(1, "dev", false, D3DCOLOR_RGB, DDBD_16 | DDBD_32, DDBD_16, true);
  DeviceEnumCallback(&d.guid, d.description, d.name, &d.hardware, &d.emulation, nullptr);
  EXPECT_EQ(display.device_score, 0);
  engine.bits_per_pixel = 15;
  // This mask holds every flag from 0x100 to 0x4000. The device still fails, because 15 bits has
  // the flag 0 and no mask can match that.
  d.emulation.dwDeviceRenderBitDepth = 0x7F00;
  DeviceEnumCallback(&d.guid, d.description, d.name, &d.hardware, &d.emulation, nullptr);
  EXPECT_EQ(display.device_score, 0);
}

// Returns the starting size of the mode search, 640 x 480. The storage is shared between calls and
// refilled on each, so a case must read its result before the next call.
int32_t* Candidate() {
  static int32_t c[2];
  c[0] = 640;
  c[1] = 480;
  return c;
}

// Stands in for the mode enumeration: hands the modes over in list order, and the callback narrows
// the candidate in place.
void OfferModes(int32_t* candidate, const std::vector<DdMode>& modes) {
  for (const DdMode& m : modes) {
    DDSURFACEDESC d;
    InitDesc(&d, sizeof d);
    d.dwWidth = m.width;
    d.dwHeight = m.height;
    d.ddpfPixelFormat = DdFormatOfBpp((int)m.bpp);
    ModeEnumCallback(&d, candidate);
  }
}

TEST_F(SelectTest, ModeChoice) {
  struct Case {
    const char* what;
    int width, height, bpp;
    std::vector<DdMode> modes;
    int32_t w, h;
  };
  // A mode replaces the candidate when its depth matches, it holds the scene and it exceeds the
  // candidate in neither direction. With 640 x 240 taken first, 320 x 400 is narrower but taller
  // (400 > 240) and is refused, so the order of enumeration matters. An 800 x 600 scene fits no
  // mode within 640 x 480, so the start remains.
  const Case cases[] = {
      {"smallest that holds the size", 256, 128, 16, {{320, 200, 16}, {320, 240, 16}, {640, 480, 16}}, 320, 200},
      {"order decides among incomparable", 256, 128, 16, {{640, 240, 16}, {320, 400, 16}}, 640, 240},
      {"other depths skipped", 256, 128, 16, {{320, 200, 32}, {400, 300, 16}}, 400, 300},
      {"too small skipped", 330, 128, 16, {{320, 200, 16}, {400, 300, 16}}, 400, 300},
      {"never above the start", 256, 128, 16, {{800, 600, 16}, {1024, 768, 16}}, 640, 480},
      {"wider than the start: 640 x 480", 800, 600, 16, {{800, 600, 16}, {1024, 768, 16}}, 640, 480},
      {"larger than 1024 x 768 skipped", 256, 128, 16, {{1280, 1024, 16}}, 640, 480},
  };
  for (const Case& c : cases) {
    engine.width = c.width;
    engine.height = c.height;
    engine.bits_per_pixel = c.bpp;
    int32_t* cand = Candidate();
    OfferModes(cand, c.modes);
    EXPECT_EQ(cand[0], c.w) << c.what;
    EXPECT_EQ(cand[1], c.h) << c.what;
  }
}

// Builds a texture format from its bit count and colour masks; an alpha mask of 0 means no alpha.
DDSURFACEDESC Format(int bits, DWORD r, DWORD g, DWORD b, DWORD a) {
  return DdTextureFormatDesc(DdRgbFormat(bits, r, g, b, a));
}

TEST_F(SelectTest, TextureFormatLevels) {
  DDSURFACEDESC pal8 = Format(8, 0, 0, 0, 0);
  // The palette flag is what sets this format apart: a plain 8-bit RGB format reaches only level
  // 4, a palettised one 0x20.
  pal8.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  // The level comes from the depth, and an alpha mask adds 1: 0x40 becomes 0x41 at 16 bits, and 8
  // becomes 9 at 32 bits.
  const struct { const char* what; DDSURFACEDESC f; int32_t level; } cases[] = {
      {"16-bit RGB", Format(16, 0xF800, 0x7E0, 0x1F, 0), 0x40},
      {"16-bit with alpha", Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000), 0x41},
      {"8-bit palettised", pal8, 0x20},
      {"24-bit RGB", Format(24, 0xFF0000, 0xFF00, 0xFF, 0), 0x10},
      {"32-bit ARGB", Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 9},
      {"8-bit RGB", Format(8, 0xE0, 0x1C, 0x3, 0), 4},
  };
  for (const auto& c : cases) {
    // Only a higher level replaces the stored one, so each case starts from 0; otherwise the 9
    // could not show after 0x10.
    display.texture_format_level = 0;
    DDSURFACEDESC f = c.f;
    TextureFormatCallback(&f, nullptr);
    EXPECT_EQ(display.texture_format_level, c.level) << c.what;
  }
}

TEST_F(SelectTest, BestTextureFormatWinsFirstOfEqualLevels) {
  DDSURFACEDESC formats[] = {Format(32, 0xFF0000, 0xFF00, 0xFF, 0), Format(16, 0xF800, 0x7E0, 0x1F, 0),
                             Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000), Format(16, 0xF00, 0xF0, 0xF, 0xF000)};
  for (DDSURFACEDESC& f : formats) TextureFormatCallback(&f, nullptr);
  EXPECT_EQ(display.texture_format_level, 0x41);
  // The last two formats both reach 0x41. The red mask 0x7C00 belongs to the earlier one; 0xF00
  // here would mean that an equal level had replaced it.
  EXPECT_EQ(display.texture_format.ddpfPixelFormat.dwRBitMask, 0x7C00u);
  EXPECT_TRUE(messages.empty());
}

// --- Through DisplayInit -------------------------------------------------------------------

TEST_F(SelectTest, NoSecondaryDriverUsesThePrimary) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(Lines("DirectDrawCreate").size(), 1u);
  EXPECT_EQ(Lines("DirectDrawCreate")[0], "DirectDrawCreate primary = 0x0");
  EXPECT_TRUE(DdDrawOf(display.ddraw)->driver.primary);
}

TEST_F(SelectTest, FirstSecondaryWithThreeDAndColourKeyWins) {
  DdDriverInfo no_key = HlDdSecondaryDriver(1, DDCAPS_3D);
  DdDriverInfo good = HlDdSecondaryDriver(2, DDCAPS_3D | DDCAPS_COLORKEY);
  DdDriverInfo later = HlDdSecondaryDriver(3, DDCAPS_3D | DDCAPS_COLORKEY);
  HlDdSetDrivers({DdPrimaryDriver(false), no_key, good, later});
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  // One line is for the driver without a colour key and one for the good one. The search stops
  // there, so the third secondary is not opened either.
  EXPECT_EQ(Lines("DirectDrawCreate").size(), 2u);  // the primary is never opened
  EXPECT_EQ(memcmp(&DdDrawOf(display.ddraw)->driver.guid, &good.guid, sizeof(GUID)), 0);
}

TEST_F(SelectTest, SecondaryWithoutColourKeyIsSkippedAndReleased) {
  HlDdSetDrivers({DdPrimaryDriver(false), HlDdSecondaryDriver(1, DDCAPS_3D)});
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  std::vector<std::string> creates = Lines("DirectDrawCreate");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0], "DirectDrawCreate secondary = 0x0");
  EXPECT_EQ(creates[1], "DirectDrawCreate primary = 0x0");
  // The refused driver had to be opened to ask for its capabilities, so its object must be
  // released before the primary takes its place.
  EXPECT_EQ(Lines("Release IDirectDraw#").size(), 1u);
  EXPECT_TRUE(DdDrawOf(display.ddraw)->driver.primary);
}

TEST_F(SelectTest, SecondaryThatCannotBeOpenedOrAskedIsSkipped) {
  HlDdSetDrivers({DdPrimaryDriver(false), HlDdSecondaryDriver(1, DDCAPS_3D | DDCAPS_COLORKEY),
                  HlDdSecondaryDriver(2, DDCAPS_3D | DDCAPS_COLORKEY)});
  // One failure at each step: the first secondary fails to open, the second opens but cannot
  // report its capabilities. With the fallback to the primary that makes three creations, and the
  // user sees no message.
  HlFail("DirectDrawCreate.secondary", DDERR_GENERIC, 1);
  HlFail("GetCaps", DDERR_GENERIC, 1);
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(DdDrawOf(display.ddraw)->driver.primary);
  EXPECT_EQ(Lines("DirectDrawCreate").size(), 3u);
}

TEST_F(SelectTest, SoftwareThreeDSkipsDriversAndScoresEmulation) {
  DdDeviceInfo hal = DdHalDevice();
  DdDeviceInfo emu = DdRgbEmulationDevice();
  HlDdSetDrivers({DdPrimaryDriver(true), HlDdSecondaryDriver(1, DDCAPS_3D | DDCAPS_COLORKEY)});
  HlDdSetDevices({hal, emu});
  // Under software 3D the hardware device scores 0, so the emulated one wins with 0x47 although it
  // is listed second. The secondary driver would qualify, but drivers are not enumerated at all.
  ASSERT_NE(Start(OPT_LIGHT | OPT_SOFTWARE_3D), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(Lines("DirectDrawEnumerate").size(), 0u);
  EXPECT_EQ(HlDdSoftwareRendererAsked(), 1);
  EXPECT_EQ(memcmp(&display.device_guid, &emu.guid, sizeof(GUID)), 0);
  EXPECT_EQ(display.device_score, 0x47);
}

TEST_F(SelectTest, HardwareDeviceWinsWithoutSoftwareThreeD) {
  HlDdSetDevices({DdRgbEmulationDevice(), DdHalDevice()});
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  EXPECT_EQ(memcmp(&display.device_guid, &DD_GUID_HAL, sizeof(GUID)), 0);
  // The back-buffer bit is masked out because it is not part of the score the enumeration callback
  // gives, which is 0x55 for this device.
  EXPECT_EQ(display.device_score & ~DEV_BACK_IN_VIDEO, 0x55);
  EXPECT_TRUE(display.device_score & DEV_BACK_IN_VIDEO);  // the hardware back buffer is in video memory
}

TEST_F(SelectTest, WindowedDepthComesFromTheDesktop) {
  HlDdSetDesktop(1024, 768, 24);
  DdDeviceInfo d16 = HlDdDevice(1, "16 only", false, D3DCOLOR_RGB, DDBD_16, DDBD_16, true);
  DdDeviceInfo d24 = HlDdDevice(2, "24", false, D3DCOLOR_MONO, DDBD_24, DDBD_16, true);
  HlDdSetDevices({d16, d24});
  // Asks for 16 bits, which would suit the first device, but a window takes the desktop's 24. Only
  // the second device renders at that depth.
  ASSERT_NE(Start(OPT_LIGHT, 16), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(engine.bits_per_pixel, 24);
  EXPECT_EQ(memcmp(&display.device_guid, &d24.guid, sizeof(GUID)), 0);
  DDPIXELFORMAT f;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, nullptr, nullptr, &f, nullptr));
  EXPECT_EQ(f.dwRGBBitCount, 24u);
}

TEST_F(SelectTest, FullScreenTakesTheSmallestModeInEnumerationOrder) {
  HlDdSetModes({{320, 200, 16}, {320, 240, 16}, {640, 480, 16}});
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(display.mode_width, 320);
  EXPECT_EQ(display.mode_height, 200);
  EXPECT_EQ(Lines("SetDisplayMode")[0], "SetDisplayMode 320x200x16 flags=1 = 0x0");
  EXPECT_EQ(Lines("SetCooperativeLevel")[0], "SetCooperativeLevel 0x11 = 0x0");
  // The scene keeps its size; the mode-sized frame shows it as large as its shape allows.
  EXPECT_EQ(engine.width, 256);
  EXPECT_EQ(engine.height, 128);
  EXPECT_EQ(engine.back_rect.right, 256);
  int w, h;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 256);
  EXPECT_EQ(h, 128);
  ASSERT_TRUE(DdSurfaceInfo(display.frame_buffer, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  // The 256 x 128 scene grows by 320 / 256 = 1.25 to 320 x 160. The 40 rows left of the mode's 200
  // are split evenly, giving rows 20 to 180.
  const RECT& p = display.present_rect;
  EXPECT_EQ(std::vector<LONG>({p.left, p.top, p.right, p.bottom}), std::vector<LONG>({0, 20, 320, 180}));
}

TEST_F(SelectTest, FullScreenWiderThanTheStartSetsSixFortyAndFitsTheScene) {
  // No mode can replace the 640 x 480 start for a scene of 800 x 600, so here the scene itself
  // shrinks to the mode, and the back buffer and viewport must follow.
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN, 16, 800, 600), nullptr);
  EXPECT_EQ(Lines("SetDisplayMode")[0], "SetDisplayMode 640x480x16 flags=1 = 0x0");
  EXPECT_EQ(engine.width, 640);
  EXPECT_EQ(engine.height, 480);
  int w, h;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, &w, &h, nullptr, nullptr));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  const D3DVIEWPORT* v = DdViewportParams(display.viewport);
  EXPECT_EQ(v->dwWidth, 640u);
  EXPECT_EQ(v->dwHeight, 480u);
}

TEST_F(SelectTest, FullScreenAtFifteenBitsFindsNoDevice) {
  // Needs full screen, since a window would replace the 15 bits by the desktop's depth. The depth
  // has no flag, so every device is refused and start-up fails with a message.
  EXPECT_EQ(Start(OPT_LIGHT | OPT_FULLSCREEN, 15), nullptr);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], DxFailed("NoDevice", 0));
}

TEST_F(SelectTest, ReportedFormats) {
  HlDdSetTextureFormats({Format(32, 0xFF0000, 0xFF00, 0xFF, 0), Format(16, 0xF800, 0x7E0, 0x1F, 0),
                         Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000)});
  ASSERT_NE(Start(OPT_LIGHT | OPT_REPORT_FORMATS), nullptr);
  EXPECT_EQ(display.texture_format_level, 0x41);
  // Here the messages are the report that was asked for, not errors: one for each texture format
  // in the order offered, then one for the sprite format. Levels are printed in decimal, so 64 and
  // 65 are 0x40 and 0x41.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Texture Format flag=40, rgb=32 (ff0000,ff00,ff, 0) Level:8");
  EXPECT_EQ(messages[1], "Texture Format flag=40, rgb=16 (f800,7e0,1f, 0) Level:64");
  EXPECT_EQ(messages[2], "Texture Format flag=41, rgb=16 (7c00,3e0,1f, 8000) Level:65");
  EXPECT_EQ(messages[3], "Sprite Format flag=40, rgb=32 (ff0000,ff00,ff)");
}

}  // namespace
