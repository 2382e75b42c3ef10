// SceneSetup and the render states of the display switches, on the headless bindings.
#include "display/support/headless_display.h"

namespace {

class SceneSetupTest : public HeadlessDisplay {};

TEST_F(SceneSetupTest, BlackBackgroundTransformsAndFullAmbientWithoutLight) {
  HL_DISPLAY_START(0, false);
  EXPECT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0x80808080), 1);
  EXPECT_EQ(materials.material_count, 1);  // the background took slot 0
  std::vector<std::string> set = Lines("SetMaterial");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_NE(set[0].find("d=(0,0,0,0) a=(0,0,0,0) s=(0,0,0,0) e=(0,0,0,0) p=20 t=0 r=1"),
            std::string::npos)
      << set[0];
  EXPECT_EQ(HlCountRecord(("SetBackground " + std::to_string(materials.material_handles[0])).c_str()), 1);
  EXPECT_EQ(HlCountRecord("CreateLight"), 0);
  EXPECT_EQ(HlCountRecord("SetTransform 3 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -1 0"), 1);
  EXPECT_EQ(HlCountRecord("SetTransform 2 1 0 0 0 0 1 0 0 0 0 1 0 0 0 128 1"), 1);
  EXPECT_EQ(HlCountRecord("SetLightState 2 4294967295"), 1);
  EXPECT_EQ(engine.run_state & RUN_SCENE_PENDING, 0u);
}

TEST_F(SceneSetupTest, DirectionalLightAndAmbientWithLight) {
  HL_DISPLAY_START(OPT_LIGHT, false);
  const float position[3] = {10, 20, 30};
  EXPECT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, position, 0x80808080), 1);
  EXPECT_EQ(HlCountRecord("SetLight 3 c=(0.9,0.9,0.9,1) pos=(10,20,30) dir=(-10,-20,-30) att0=0.1"), 1);
  EXPECT_EQ(HlCountRecord("AddLight"), 1);
  EXPECT_EQ(HlCountRecord("SetLightState 2 2155905152"), 1);  // 0x80808080
  TerminateModules();
  HL_DISPLAY_START(OPT_LIGHT, false);
  SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0);
  EXPECT_EQ(HlCountRecord("SetLight 3 c=(0.9,0.9,0.9,1) pos=(-256,256,0) dir=(256,-256,-0) att0=0.1"), 1);
}

TEST_F(SceneSetupTest, BackgroundFailureStopsTheModules) {
  HL_DISPLAY_START(0, false);
  HlFail("SetBackground", D3DERR_GENERIC, 1);
  EXPECT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("DirectX Failed(StBGMAT)", 0), 0u) << messages[0];
  EXPECT_EQ(display.device, nullptr);
  EXPECT_NE(engine.run_state & RUN_SCENE_PENDING, 0u);
}

TEST_F(SceneSetupTest, FailedBackgroundMaterialIsReportedAsTheBackground) {
  HL_DISPLAY_START(0, false);
  HlFail("CreateMaterial", D3DERR_GENERIC, 1);
  EXPECT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("DirectX Failed(CreM)", 0), 0u);
  EXPECT_EQ(messages[1].rfind("DirectX Failed(StBGMAT)", 0), 0u);
}

TEST_F(SceneSetupTest, NoDirect3DOnlyClearsThePendingBit) {
  HL_DISPLAY_START(OPT_NO_3D, false);
  EXPECT_EQ(SceneSetup(128.0f, 1.0f, 1.0f, nullptr, 0), 1);
  EXPECT_EQ(HlCountRecord("CreateMaterial"), 0);
  EXPECT_EQ(HlCountRecord("SetRenderState"), 0);
  EXPECT_EQ(engine.run_state & RUN_SCENE_PENDING, 0u);
}

// The whole table in its order, for one option word.
std::vector<std::string> StateTable(uint32_t o) {
  auto on = [o](uint32_t bit, int a, int b) { return std::to_string((o & bit) ? a : b); };
  return {
      "SetRenderState 9 " + on(OPT_GOURAUD, 2, 1),
      "SetRenderState 4 " + on(OPT_PERSPECTIVE, 1, 0),
      "SetRenderState 30 0",
      "SetRenderState 7 " + on(OPT_ZBUFFER, 1, 0),
      "SetRenderState 14 " + on(OPT_ZBUFFER, 1, 0),
      "SetRenderState 23 4",
      "SetRenderState 17 " + on(OPT_LINEAR, 2, 1),
      "SetRenderState 18 " + on(OPT_LINEAR, 2, 1),
      "SetRenderState 21 2",
      "SetRenderState 3 1",
      "SetRenderState 27 1",
      "SetRenderState 41 1",
      "SetRenderState 8 3",
      "SetRenderState 26 " + on(OPT_DITHER, 1, 0),
      "SetRenderState 29 0",
      "SetRenderState 28 0",
      "SetRenderState 34 0",
      "SetRenderState 33 " + on(OPT_STIPPLED_ALPHA, 1, 0),
      "SetRenderState 19 2",
      "SetRenderState 20 1",
      "SetRenderState 5 0",
      "SetRenderState 6 0",
      "SetLightState 4 0",
  };
}

class RenderStatesTest : public HeadlessDisplay {};

TEST_F(RenderStatesTest, EveryStateInOrderForEachSwitch) {
  HL_DISPLAY_START(0);
  const uint32_t words[] = {0, OPT_GOURAUD, OPT_PERSPECTIVE, OPT_LINEAR, OPT_DITHER,
                            OPT_STIPPLED_ALPHA, OPT_ZBUFFER,
                            OPT_GOURAUD | OPT_PERSPECTIVE | OPT_LINEAR | OPT_DITHER};
  for (uint32_t w : words) {
    engine.options = w;
    HlClearRecord();
    ApplyRenderStates();
    std::vector<std::string> sent = HlRecordLines();
    EXPECT_EQ(sent, StateTable(w)) << std::hex << w;
    EXPECT_EQ(render.clear_flags, (w & OPT_ZBUFFER) ? 3u : 1u);
  }
  // The device keeps what was sent last.
  DWORD v = 0;
  d3d_driver->GetRenderState(display.device, D3DRENDERSTATE_SHADEMODE, &v);
  EXPECT_EQ(v, D3DSHADE_GOURAUD);
}

TEST_F(RenderStatesTest, NothingWithoutDirect3D) {
  HL_DISPLAY_START(OPT_NO_3D);
  ApplyRenderStates();
  EXPECT_EQ(HlCountRecord("SetRenderState"), 0);
}

}  // namespace
