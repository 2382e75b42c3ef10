// The display start-up and teardown on the headless binding: every failing step with its tag
// and a complete teardown, the z-buffer depth, the 8-bit palette, OPT_NO_3D, video memory, and
// the repairs after the window was minimised or reactivated.
#include "display/support/display_fixture.h"

namespace {

// Expected text when the chosen device is not a hardware one. The first %s takes a short code such
// as "PS" or "BS", the second the reason in words.
const char SHORT_ERROR[] =
    "DirectDraw: ERROR(%s)「%s」\nWindows の画面モードをプロパティで変更してから再実行して下さい。推奨画面\n"
    "モードは 640×480dot の 16bit(ﾊｲｶﾗ-)です。";
// Expected text for the same failures on a hardware device, with added advice to turn the 3D
// accelerator off. It ends in a line break, which DisplayError removes before the comparison.
const char LONG_ERROR[] =
    "DirectDraw: ERROR(%s)「%s」\nWindows の画面モードをプロパティで変更してから再実行して下さい。推奨画面\n"
    "モードは 640×480dot の 16bit(ﾊｲｶﾗ-)です。それでも起動できない場合は、3D\n"
    "アクセラレータを OFF にしてエミュレーションモードで実行してください。\n";
const char NO_VIDEO[] = "VIDEOメモリが足りません";

// Fills the two placeholders in order: once the code has replaced the first "%s", the second
// search finds the other one. The form must hold both and the code must not contain "%s", since
// replace throws when find has no match. With "PS" the text starts "DirectDraw: ERROR(PS)".
std::string DisplayError(const char* form, const char* code, const char* text) {
  std::string s = form;
  s.replace(s.find("%s"), 2, code);
  s.replace(s.find("%s"), 2, text);
  while (!s.empty() && s.back() == '\n') s.pop_back();  // the fixture strips line ends
  return s;
}

// The set-up a failing step needs before start-up reaches it: a palette call needs an 8-bit
// desktop, a mode change needs full screen, and so on.
enum Variant { PLAIN, EIGHT_BIT, FULLSCREEN, FLIP, ZBUFFER, HAL };

class InitTest : public DisplayFixture {
 protected:
  // Returns the option bits for Start. EIGHT_BIT and HAL also change the headless desktop or
  // device list, so the call belongs after SetUp and before Start.
  uint32_t Prepare(Variant setup) {
    uint32_t options = OPT_LIGHT;
    switch (setup) {
      case EIGHT_BIT:
        HlDdSetDesktop(640, 480, 8);
        // The two depth masks are the depths the device renders to and then its z-buffer depths.
        // The first has to match the 8-bit desktop set above.
        HlDdSetDevices({HlDdDevice(1, "ramp", false, D3DCOLOR_MONO, DDBD_8, DDBD_16, true)});
        break;
      case FULLSCREEN: options |= OPT_FULLSCREEN; break;
      // A flip chain needs exclusive mode, so OPT_FLIP alone would already fail at the primary
      // surface, as FlipChainInAWindowIsRefused shows.
      case FLIP: options |= OPT_FULLSCREEN | OPT_FLIP; break;
      case ZBUFFER: options |= OPT_ZBUFFER; break;
      case HAL: HlDdSetDevices({DdHalDevice()}); break;
      case PLAIN: break;
    }
    return options;
  }
};

// One forced failure. A suffix after the dot in the call name narrows it to one object, so
// "CreateSurface.target" fails while the primary surface before it is still created.
struct TagCase {
  Variant setup;
  const char* call;
  const char* tag;
};

TEST_F(InitTest, EveryFailingStepReportsItsTagAndTearsEverythingDown) {
  const TagCase cases[] = {
      {PLAIN, "DirectDrawEnumerate", "DdEnum"},
      {PLAIN, "DirectDrawCreate.primary", "DdCre"},
      {PLAIN, "QueryInterface.IDirectDraw2", "DdQi2"},
      {PLAIN, "EnumDevices", "D3EnDev"},
      {PLAIN, "SetCooperativeLevel", "DdSCoop"},
      {FULLSCREEN, "EnumDisplayModes", "DdEdsp"},
      {FULLSCREEN, "SetDisplayMode", "DdSDM"},
      {FLIP, "GetAttachedSurface", "Gas"},
      {PLAIN, "CreateSurface.target", "DdCrBGSF"},
      {PLAIN, "GetSurfaceDesc.primary", "DdGsfs"},
      {EIGHT_BIT, "CreatePalette", "DdCpal"},
      {EIGHT_BIT, "SetPalette.primary", "DdSpf"},
      {EIGHT_BIT, "SetPalette.target", "DdSpb"},
      {PLAIN, "GetSurfaceDesc.target", "DdGsbs"},
      {PLAIN, "CreateClipper", "DdCreClip"},
      {PLAIN, "SetHWnd", "DdSetHW"},
      {PLAIN, "SetClipper", "DdStClip"},
      {ZBUFFER, "CreateSurface.zbuffer", "DdZCre"},
      {ZBUFFER, "AddAttachedSurface", "DdAtZ"},
      {PLAIN, "CreateDevice", "D3CD3dev2"},
      {PLAIN, "CreateViewport", "D3CreView"},
      {PLAIN, "AddViewport", "D3AdView"},
      {PLAIN, "CreateSurface.plain", "DdOuch!"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.tag);
    // The test framework runs SetUp once per test, not once per row, so each pass repeats it. The
    // check for exactly one message relies on every row starting with an empty list.
    SetUp();
    uint32_t options = Prepare(c.setup);
    // Armed after the set-up and before Start. The same result code must come back inside the
    // message, next to the tag.
    HlFail(c.call, DDERR_GENERIC);
    EXPECT_EQ(Start(options), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], DxFailed(c.tag, DDERR_GENERIC));
    // Whatever the earlier steps created must be gone, however far start-up came. This is also why
    // no TerminateModules follows here.
    EXPECT_EQ(HlDdLiveObjects(), 0);
    EXPECT_EQ(display.ddraw, nullptr);
    EXPECT_EQ(display.primary, nullptr);
    // The flag stays set after a failed start; WindowedStartUp checks that a successful one clears
    // it.
    EXPECT_TRUE(engine.run_state & RUN_DISPLAY_PENDING);
    DisplayResetState();
  }
}

// These failures show their own wording instead of a tag. The first two video memory rows differ
// only in the device, which decides between the short and the long form.
TEST_F(InitTest, FailuresWithTheirOwnMessages) {
  const struct {
    Variant setup;
    const char* call;
    // The result matters as well as the call: "CreateSurface.target" gives the tag DdCrBGSF for
    // DDERR_GENERIC above, but the "BS" memory message for DDERR_OUTOFVIDEOMEMORY here.
    HRESULT result;
    std::string message;
  } cases[] = {
      {PLAIN, "QueryInterface.IDirect3D2", DDERR_NOINTERFACE, "Direct3D: ERROR\n\nDirectX5以上で実行してください"},
      {PLAIN, "CreateSurface.primary", DDERR_OUTOFVIDEOMEMORY, DisplayError(SHORT_ERROR, "PS", NO_VIDEO)},
      {HAL, "CreateSurface.primary", DDERR_OUTOFVIDEOMEMORY, DisplayError(LONG_ERROR, "PS", NO_VIDEO)},
      {HAL, "CreateSurface.target", DDERR_OUTOFVIDEOMEMORY, DisplayError(LONG_ERROR, "BS", NO_VIDEO)},
      {PLAIN, "EnumTextureFormats", DDERR_GENERIC,
       DisplayError(SHORT_ERROR, "0", "Direct3Dドライバは特殊なテクスチャ形式を要求しています")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    SetUp();
    uint32_t options = Prepare(c.setup);
    HlFail(c.call, c.result);
    EXPECT_EQ(Start(options), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_EQ(HlDdLiveObjects(), 0);
    DisplayResetState();
  }
}

// A device that offers no texture formats ends start-up with the same message as a failing
// enumeration.
TEST_F(InitTest, NoTextureFormatIsTheSpecialFormatMessage) {
  HlDdSetTextureFormats({});
  EXPECT_EQ(Start(OPT_LIGHT), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], DisplayError(SHORT_ERROR, "0", "Direct3Dドライバは特殊なテクスチャ形式を要求しています"));
}

// Unlike a failure to create or add the viewport, these two are only reported: Start still returns
// a window.
TEST_F(InitTest, ViewportFailuresAreReportedAndStartUpGoesOn) {
  for (const char* call : {"SetViewport", "SetCurrentViewport"}) {
    SetUp();
    HlFail(call, DDERR_INVALIDPARAMS);
    EXPECT_NE(Start(OPT_LIGHT), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    // The fourth letter tells the calls apart: 'V' in "SetViewport", 'C' in "SetCurrentViewport".
    EXPECT_EQ(messages[0], DxFailed(call[3] == 'V' ? "D3SeView" : "D3SCView", DDERR_INVALIDPARAMS));
    // Start succeeded in this loop, so the display is live and has to be torn down before the next
    // pass.
    TerminateModules();
    DisplayResetState();
  }
}

// The failure comes before any surface exists, so just three interfaces are released, in the
// reverse of the order they were obtained.
TEST_F(InitTest, TeardownAfterCooperativeLevelReleasesOnlyTheInterfacesMadeSoFar) {
  HlFail("SetCooperativeLevel", DDERR_GENERIC);
  EXPECT_EQ(Start(OPT_LIGHT), nullptr);
  std::vector<std::string> released = Lines("Release");
  ASSERT_EQ(released.size(), 3u);
  // rfind with position 0 tests for a prefix, which leaves the object number after '#' open.
  EXPECT_EQ(released[0].rfind("Release IDirect3D2#", 0), 0u) << released[0];
  EXPECT_EQ(released[1].rfind("Release IDirectDraw2#", 0), 0u) << released[1];
  EXPECT_EQ(released[2].rfind("Release IDirectDraw#", 0), 0u) << released[2];
  // Release returns the remaining reference count, so the final 0 means the base DirectDraw object
  // itself is gone.
  EXPECT_EQ(released[2].substr(released[2].size() - 2), " 0");
  // With the record emptied, anything the second teardown released would show up.
  HlClearRecord();
  DisplayTerm();
  EXPECT_TRUE(Lines("Release").empty());
}

TEST_F(InitTest, WindowedStartUp) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(engine.run_state & RUN_DISPLAY_PENDING);
  EXPECT_EQ(engine.bits_per_pixel, 32);
  EXPECT_EQ(Lines("SetCooperativeLevel")[0], "SetCooperativeLevel 0x8 = 0x0");
  // In these records the size comes before the equals sign and the result after it. The primary is
  // asked for without a size, the target with the scene's 256x128.
  EXPECT_EQ(Lines("CreateSurface")[0], "CreateSurface primary flags=0x1 caps=0x200 0x0 = 0x0");
  EXPECT_EQ(Lines("CreateSurface")[1], "CreateSurface target flags=0x7 caps=0x2840 256x128 = 0x0");
  EXPECT_EQ(display.device_score, 0x47);
  EXPECT_EQ(DdSurfaceOf(display.primary)->clipper->window, window);
  EXPECT_EQ(DdDeviceTarget(display.device), display.back_buffer);
  EXPECT_EQ(DdDeviceCurrentViewport(display.device), display.viewport);
  const D3DVIEWPORT* v = DdViewportParams(display.viewport);
  EXPECT_EQ(v->dwWidth, 256u);
  EXPECT_EQ(v->dwHeight, 128u);
  // Consistent with both axes being measured in scene widths: x ends at 256 / 256 = 1 and y at 128
  // / 256 = 0.5.
  EXPECT_EQ(v->dvScaleX, 256.0f);
  EXPECT_EQ(v->dvMaxX, 1.0f);
  EXPECT_EQ(v->dvMaxY, 0.5f);
  EXPECT_EQ(display.texture_format_level, 0x41);
  EXPECT_EQ(display.sprite_format.dwWidth, 64u);
  EXPECT_EQ(display.sprite_format.ddpfPixelFormat.dwRGBBitCount, 32u);
  EXPECT_EQ(display.zbuffer, nullptr);
  EXPECT_EQ(display.palette, nullptr);
  TerminateModules();
  EXPECT_EQ(HlDdLiveObjects(), 0);
  EXPECT_EQ(display.primary, nullptr);
  TerminateModules();  // twice is harmless
}

// The device offers 32 and 24 bits and 24 is taken, so the choice is not simply the deepest. The
// depth is read through the back buffer, which also shows that the z-buffer was attached.
TEST_F(InitTest, ZBufferDepthFromTheDeviceInItsOrder) {
  HlDdSetDevices({HlDdDevice(1, "dev", false, D3DCOLOR_RGB, DDBD_32, DDBD_32 | DDBD_24, true)});
  ASSERT_NE(Start(OPT_LIGHT | OPT_ZBUFFER), nullptr);
  int depth = 0;
  ASSERT_TRUE(DdSurfaceInfo(display.back_buffer, nullptr, nullptr, nullptr, &depth));
  EXPECT_EQ(depth, 24);
  EXPECT_EQ(Lines("CreateSurface zbuffer")[0], "CreateSurface zbuffer flags=0x47 caps=0x20800 256x128 = 0x0");
}

// Nothing is forced to fail here. Finding no depth is reported with result 0 and does not stop
// start-up; the surface creation that follows then fails, hence two messages.
TEST_F(InitTest, NoZBufferDepthReportsZbitThenTheCreationFails) {
  HlDdSetDevices({HlDdDevice(1, "dev", false, D3DCOLOR_RGB, DDBD_32, 0, true)});
  EXPECT_EQ(Start(OPT_LIGHT | OPT_ZBUFFER), nullptr);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], DxFailed("Zbit", 0));
  EXPECT_EQ(messages[1], DxFailed("DdZCre", DDERR_INVALIDPARAMS));
}

TEST_F(InitTest, EightBitDisplayGetsTheSystemPaletteAndTheCube) {
  std::vector<PALETTEENTRY> sys(256);
  // The channels follow different formulas, so a swapped or shifted entry shows: entry 10 is (10,
  // 245, 95).
  for (int i = 0; i < 256; i++) sys[i] = {(BYTE)i, (BYTE)(255 - i), (BYTE)(i ^ 0x55), 0};
  HlDdSetSystemPalette(sys);
  HlDdSetDesktop(640, 480, 8);
  HlDdSetDevices({HlDdDevice(1, "ramp", false, D3DCOLOR_MONO, DDBD_8, DDBD_16, true)});
  ASSERT_NE(Start(OPT_LIGHT), nullptr) << (messages.empty() ? "" : messages[0]);
  ASSERT_NE(display.palette, nullptr);
  EXPECT_EQ(Lines("CreatePalette")[0], "CreatePalette 0x44 = 0x0");
  EXPECT_EQ(Lines("SetPalette primary").size(), 1u);
  EXPECT_EQ(Lines("SetPalette target").size(), 1u);
  PALETTEENTRY e[256];
  ASSERT_EQ(ddraw_driver->GetEntries(display.palette, 0, 0, 256, e), DD_OK);
  // The edges of the two system ranges, 0..9 and 246..255.
  for (int i : {0, 9, 246, 255}) {
    EXPECT_EQ(e[i].peFlags, 0x40) << i;
    EXPECT_EQ(e[i].peRed, sys[i].peRed) << i;
    EXPECT_EQ(e[i].peBlue, sys[i].peBlue) << i;
  }
  // The edges of the ranges between: the colour cube in 10..137 (4 x 8 x 4 = 128 entries) and the
  // remaining system colours in 138..245.
  for (int i : {10, 137, 138, 245}) EXPECT_EQ(e[i].peFlags, 1) << i;
  EXPECT_EQ(e[10].peRed | e[10].peGreen | e[10].peBlue, 0);
  // The last cube entry has index 127, all seven bits set: red 3 and blue 3 in steps of 64 give
  // 192, green 7 in steps of 32 gives 224.
  EXPECT_EQ(e[137].peRed, 192);
  EXPECT_EQ(e[137].peGreen, 224);
  EXPECT_EQ(e[137].peBlue, 192);
  EXPECT_EQ(e[10 + 0x25].peRed, 0x40);  // j = 0b0100101: red 1, green 1, blue 1
  EXPECT_EQ(e[10 + 0x25].peGreen, 0x20);
  EXPECT_EQ(e[10 + 0x25].peBlue, 0x40);
  EXPECT_EQ(e[200].peRed, sys[200].peRed);  // 138..245 keep the system colours
}

// OPT_ZBUFFER is passed too, to show that it has no effect without 3D.
TEST_F(InitTest, NoThreeD) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_NO_3D | OPT_ZBUFFER), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(display.d3d, nullptr);
  EXPECT_EQ(display.device, nullptr);
  EXPECT_EQ(display.viewport, nullptr);
  EXPECT_EQ(display.zbuffer, nullptr);
  EXPECT_EQ(display.texture_format_level, 0);
  EXPECT_EQ(Lines("EnumDevices").size(), 0u);
  ASSERT_NE(display.primary, nullptr);
  ASSERT_NE(display.back_buffer, nullptr);
  // Without a 3D device the back buffer is a plain surface and no longer a render target, though
  // its size is the same.
  EXPECT_EQ(Lines("CreateSurface plain")[0], "CreateSurface plain flags=0x7 caps=0x40 256x128 = 0x0");
  EXPECT_NE(DdSurfaceOf(display.primary)->clipper, nullptr);
  EXPECT_EQ(display.sprite_format.dwWidth, 64u);
}

// The user sees the video memory message although the recorded result is a different error.
TEST_F(InitTest, FlipChainInAWindowIsRefused) {
  EXPECT_EQ(Start(OPT_LIGHT | OPT_FLIP), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], DisplayError(SHORT_ERROR, "PS", NO_VIDEO));
  // Refused for want of exclusive mode.
  EXPECT_EQ(Lines("CreateSurface primary")[0], "CreateSurface primary flags=0x21 caps=0x2218 0x0 = 0x887600e1");
}

TEST_F(InitTest, FullScreenFlipChain) {
  ASSERT_NE(Start(OPT_LIGHT | OPT_FULLSCREEN | OPT_FLIP), nullptr) << (messages.empty() ? "" : messages[0]);
  EXPECT_EQ(Lines("GetAttachedSurface")[0], "GetAttachedSurface primary 0x4 = 0x0");
  // The chain's back buffer is the mode-sized frame; the scene has a back buffer of its own size.
  DDSURFACEDESC d;
  // DirectDraw requires the structure's size to be filled in before GetSurfaceDesc is called.
  InitDesc(&d, sizeof d);
  ASSERT_EQ(ddraw_driver->GetSurfaceDesc(display.frame_buffer, &d), DD_OK);
  EXPECT_EQ(d.dwWidth, 320u);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_BACKBUFFER);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_VIDEOMEMORY);
  EXPECT_EQ(Lines("CreateSurface target")[0], "CreateSurface target flags=0x7 caps=0x2840 256x128 = 0x0");
  EXPECT_EQ(DdDeviceTarget(display.device), display.back_buffer);
  EXPECT_FALSE(display.device_score & DEV_BACK_IN_VIDEO);  // the emulated device's is in system memory
  EXPECT_EQ(ddraw_driver->Flip(display.primary, nullptr, DDFLIP_WAIT), DD_OK);
  TerminateModules();
  // Leaving full screen gives the desktop its mode back exactly once.
  EXPECT_EQ(Lines("RestoreDisplayMode").size(), 1u);
  EXPECT_EQ(HlDdLiveObjects(), 0);
}

// A real shortage instead of a forced one: after the screen 1000 bytes are left, while a 256x128
// back buffer at 4 bytes a pixel takes 131072.
TEST_F(InitTest, VideoMemoryBudgetOnAHardwareDevice) {
  HlDdSetDevices({DdHalDevice()});
  HlDdSetVideoMemory(1024 * 768 * 4 + 1000);  // the screen fits, the back buffer does not
  EXPECT_EQ(Start(OPT_LIGHT), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], DisplayError(LONG_ERROR, "BS", NO_VIDEO));
}

TEST_F(InitTest, LostSurfacesAreRestoredWhenTheWindowComesBack) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  SetTextureKind(TEXTURE_KIND_SPRITE);
  // A registered sprite, so that the repair has a texture to look at besides the display's own
  // surfaces.
  IDirectDrawSurface* sprite = CreateImageSurface(nullptr, 8, 8, 8);
  ASSERT_TRUE(RegisterTexture(sprite, nullptr, 0));
  HlDdLoseSurfaces();
  EXPECT_EQ(ddraw_driver->IsLost(display.primary), DDERR_SURFACELOST);
  EngineWindowProc(window, WM_SIZE, SIZE_MINIMIZED, 0);
  // Only what the return of the window causes is counted below.
  HlClearRecord();
  EngineWindowProc(window, WM_SIZE, SIZE_RESTORED, MakeLParam(256, 128));
  EXPECT_EQ(ddraw_driver->IsLost(display.primary), DD_OK);
  EXPECT_EQ(ddraw_driver->IsLost(display.back_buffer), DD_OK);
  EXPECT_EQ(Lines("Restore primary").size(), 1u);
  EXPECT_EQ(Lines("Restore target").size(), 1u);
  // Restoring a surface brings back its memory but not its contents, so each one is also filled
  // once by a blit without a source.
  EXPECT_EQ(Lines("Blt primary<-none flags=0x1000400").size(), 1u);
  EXPECT_EQ(Lines("Blt target<-none flags=0x1000400").size(), 1u);
  EXPECT_EQ(Lines("IsLost plain").size(), 1u);  // the system-memory sprite was not lost
  EXPECT_EQ(Lines("Restore plain").size(), 0u);
}

TEST_F(InitTest, ActivationSetsThePaletteAgain) {
  HlDdSetDesktop(640, 480, 8);
  HlDdSetDevices({HlDdDevice(1, "ramp", false, D3DCOLOR_MONO, DDBD_8, DDBD_16, true)});
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  engine.run_state = 0;
  // Start-up has already set both palettes once; without this the counts below would include those
  // calls.
  HlClearRecord();
  EngineWindowProc(window, WM_ACTIVATEAPP, 1, 0);
  EXPECT_EQ(Lines("SetPalette primary").size(), 1u);
  EXPECT_EQ(Lines("SetPalette target").size(), 1u);
}

}  // namespace
