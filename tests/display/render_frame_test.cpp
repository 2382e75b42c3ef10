// RenderFrame on the headless bindings: stages, sorting, the blend cache, one-shot objects,
// scene failures and the present.
#include "display/support/headless_display.h"

#include "engine/platform/window.h"

namespace {

class RenderFrameTest : public HeadlessDisplay {
 protected:
  void SetUp() override { HL_DISPLAY_START(OPT_LIGHT); }

  // Call BuildModel before using this, since the cube arrays hold nothing until then.
  SceneObject* Model(float z, uint16_t blend_key = 0) {
    SceneObject* o = CreateObject(OBJ_MODEL | OBJ_VISIBLE);
    SetObjectModel(o, cube_v, 24, cube_i, 12, D3DVT_VERTEX);
    SetObjectPosition(o, 0, 0, z);
    o->blend_key = blend_key;
    o->material_handle = 0;  // a reused record keeps its old fields
    return o;
  }
  SceneObject* Sprite(float z, uint32_t extra = 0) {
    SceneObject* o = CreateObject(OBJ_SPRITE | OBJ_VISIBLE | extra);
    SetObjectSprite(o, 16, 16, 0, 0, 16, 16);
    o->surface = display.back_buffer;  // any surface will do for counting blits
    o->blt_flags = DDBLT_WAIT;
    SetObjectPosition(o, 0, 0, z);
    return o;
  }
  // Sprite blits into the back buffer (the present goes to the primary).
  int SpriteBlits() const {
    int n = 0;
    // A colour fill has a null source and is not counted.
    for (const SpyBlt& b : blts)
      if (b.dest == display.back_buffer && b.source) n++;
    return n;
  }
  // Counts presents made by blitting; a present through the flip chain does not show up here.
  int Presents() const {
    int n = 0;
    for (const SpyBlt& b : blts)
      if (b.dest == display.primary && b.source == display.back_buffer) n++;
    return n;
  }

  D3DVERTEX cube_v[24];
  uint16_t cube_i[36];
  void BuildModel() { BuildTestCube(14, cube_v, cube_i); }
};

// Hooks are plain functions without a context argument, so they count in globals: 0 for pre, 1 for
// scene, 2 for post. The fixture does not reset them, so a test zeroes the counters it checks.
int hook_calls[3];
void PreHook() { hook_calls[0]++; }
void SceneHook() { hook_calls[1]++; }
void PostHook() { hook_calls[2]++; }

TEST_F(RenderFrameTest, StagesZeroStillPresentsAndCounts) {
  BuildModel();
  Model(10);
  Sprite(1);
  // With no stage bit set, the visible model and sprite are ignored and just the present and the
  // frame count remain.
  SetRenderStages(0, 10.0f);
  const DWORD frames = engine.frame_count;
  EXPECT_EQ(RenderFrame(), 1);
  EXPECT_EQ(HlCountRecord("Clear"), 0);
  EXPECT_EQ(HlCountRecord("BeginScene"), 0);
  EXPECT_EQ(SpriteBlits(), 0);
  ASSERT_EQ(Presents(), 1);
  EXPECT_EQ(engine.frame_count, frames + 1);
  // The present stretches the back rectangle into the client rectangle.
  const SpyBlt& p = blts.back();
  EXPECT_EQ(p.source_rect.right, 256);
  EXPECT_EQ(p.source_rect.bottom, 128);
  // The sizes are compared, not the corners, because the client rectangle may lie anywhere on the
  // screen.
  EXPECT_EQ(p.dest_rect.right - p.dest_rect.left, engine.client_rect.right - engine.client_rect.left);
  EXPECT_EQ(p.flags, DDBLT_WAIT);
}

TEST_F(RenderFrameTest, Stages61SortModelsButRunNoScene) {
  BuildModel();
  Model(10);
  Sprite(1);
  hook_calls[2] = 0;
  SetFrameHook(STAGE_POST_HOOK, PostHook);
  // This is the usual 0x71 without bit 0x10, and without that bit no scene is begun. The clear,
  // the sprites and the post hook still run.
  SetRenderStages(0x61, 10.0f);
  EXPECT_EQ(RenderFrame(), 1);
  // The model is sorted and counted although it is never drawn.
  EXPECT_EQ(render.model_count, 1);
  EXPECT_EQ(HlCountRecord("BeginScene"), 0);
  EXPECT_EQ(HlCountRecord("DrawIndexedPrimitive"), 0);
  EXPECT_EQ(HlCountRecord("Clear 1 0,0,256,128 1"), 1);
  EXPECT_EQ(SpriteBlits(), 1);
  EXPECT_EQ(hook_calls[2], 1);
}

TEST_F(RenderFrameTest, HooksRunAtTheirStagesOnly) {
  hook_calls[0] = hook_calls[1] = hook_calls[2] = 0;
  SetFrameHook(STAGE_PRE_HOOK, PreHook);
  SetFrameHook(STAGE_SCENE_HOOK, SceneHook);
  SetFrameHook(4, PostHook);  // not a hook stage: registers nothing
  // The post stage is asked for while no hook is registered for it, so RenderFrame has to skip the
  // empty entry.
  SetRenderStages(STAGE_PRE_HOOK | STAGE_SCENE_HOOK | STAGE_POST_HOOK, 0);
  EXPECT_EQ(RenderFrame(), 1);
  EXPECT_EQ(hook_calls[0], 1);
  EXPECT_EQ(hook_calls[1], 1);
  EXPECT_EQ(hook_calls[2], 0);  // its bit is set but no hook was registered
  EXPECT_EQ(HlCountRecord("BeginScene"), 1);  // the scene hook's stage runs the scene
  SetFrameHook(STAGE_PRE_HOOK, PostHook);      // a later call replaces the hook
  RenderFrame();
  // The old pre hook stays at one call; the second frame counts in entry 2 through PostHook.
  EXPECT_EQ(hook_calls[0], 1);
  EXPECT_EQ(hook_calls[2], 1);
}

TEST_F(RenderFrameTest, SpritesSplitAtTheSplitDepth) {
  SceneObject* at = Sprite(10.0f);
  SceneObject* deeper = Sprite(10.001f);
  SceneObject* near = Sprite(-5.0f);
  SetRenderStages(0x71, 10.0f);
  // Calling the sort directly leaves the lists in place for inspection. A sprite goes to the back
  // list when its depth is greater than the split, so exactly 10.0 stays in front.
  SortObjects();
  EXPECT_EQ(render.back_sprites, deeper);
  EXPECT_EQ(deeper->next, nullptr);
  EXPECT_EQ(render.front_sprites, at);  // far to near
  EXPECT_EQ(at->next, near);
}

TEST_F(RenderFrameTest, EqualDepthsKeepSlotOrderAndFixedDepthIsTheBias) {
  BuildModel();
  SceneObject* a = Model(20);
  SceneObject* b = Model(20);
  SceneObject* fixed = Model(100);
  fixed->flags |= OBJ_FIXED_DEPTH;
  // With OBJ_FIXED_DEPTH the bias replaces the depth, so z = 100 is ignored and this model sorts
  // last at 5. For the others the bias is added: 50 + 1 = 51.
  fixed->depth_bias = 5;
  SceneObject* far = Model(50);
  far->depth_bias = 1;
  SortObjects();
  EXPECT_EQ(render.model_count, 4);
  ASSERT_EQ(render.model_list, far);
  EXPECT_EQ(far->depth, 51.0f);
  // Models a and b share depth 20 and must keep their slot order, or equal models could swap
  // places between frames.
  EXPECT_EQ(far->next, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(b->next, fixed);
  EXPECT_EQ(fixed->depth, 5.0f);
}

TEST_F(RenderFrameTest, DepthUnderTheBaseMatrix) {
  BuildModel();
  SceneObject* plain = Model(10);
  SceneObject* world = CreateObject(OBJ_MODEL | OBJ_VISIBLE | OBJ_WORLD_MATRIX);
  SetObjectModel(world, cube_v, 24, cube_i, 12, D3DVT_VERTEX);
  SetObjectPosition(world, 1, 2, 3);
  SetIdentity(&objects.base_matrix);
  RotateMatrixY(&objects.base_matrix, 1024);  // x turns into z
  // The order matters: translating first would let the rotation turn the 7 along z into -7 along
  // x.
  TranslateMatrix(&objects.base_matrix, 0, 0, 7);
  SetObjectPosition(plain, 4, 0, 10);
  SortObjects();
  // The depth comes from the transformed point: x = 4 turns into z and the base adds 7, giving 11.
  // The object's own z of 10 ends up in x.
  EXPECT_NEAR(plain->depth, 4 + 7, 1e-5f);
  EXPECT_NEAR(world->matrix._43, 1 + 7, 1e-5f);  // translation row rewritten from position
  EXPECT_NEAR(world->matrix._41, -3, 1e-5f);
  EXPECT_NEAR(world->depth, 8, 1e-5f);
  // The base matrix is shared state, so it is put back to identity for whatever runs next.
  SetIdentity(&objects.base_matrix);
}

TEST_F(RenderFrameTest, ModelsDrawFarToNearUnderTheBaseMatrix) {
  BuildModel();
  // The nearer cube is created first, so drawing it second proves the sort and not the slot order.
  // Texture 77 tells the two draws apart.
  SceneObject* nearer = Model(10);
  Model(30);
  nearer->texture_handle = 77;
  objects.base_matrix._41 = 100;  // the object's matrix applies first, then the base matrix
  SetRenderStages(STAGE_SCENE, 0);
  EXPECT_EQ(RenderFrame(), 1);
  std::vector<std::string> draws = Lines("DrawIndexedPrimitive");
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0], "DrawIndexedPrimitive 4 1 24 36 1 tex=0 mat=0");
  EXPECT_EQ(draws[1], "DrawIndexedPrimitive 4 1 24 36 1 tex=77 mat=0");
  D3DMATRIX world;
  // The device still holds the world matrix of the last model drawn: x = 100 from the base matrix
  // and z = 10 from the nearer cube.
  d3d_driver->GetTransform(display.device, D3DTRANSFORMSTATE_WORLD, &world);
  EXPECT_EQ(world._41, 100.0f);
  EXPECT_EQ(world._43, 10.0f);
  SetIdentity(&objects.base_matrix);
}

TEST_F(RenderFrameTest, BlendCacheResetsAfterAKeyedModel) {
  BuildModel();
  Model(30, 0x0605);  // SRCALPHA / INVSRCALPHA
  // Key 0 asks for no blending, but the states left by the model before would still apply, so the
  // defaults have to be sent again.
  Model(20, 0);
  Model(10, 0x0605);
  SetRenderStages(STAGE_SCENE, 0);
  RenderFrame();
  std::vector<std::string> blends;
  // Collecting starts at SetClipStatus, so blend states sent earlier do not count.
  for (const std::string& l : From("SetClipStatus"))
    if (l.rfind("SetRenderState 19 ", 0) == 0 || l.rfind("SetRenderState 20 ", 0) == 0)
      blends.push_back(l);
  const std::vector<std::string> expected = {
      "SetRenderState 19 5", "SetRenderState 20 6",  // first model
      "SetRenderState 19 2", "SetRenderState 20 1",  // key 0 after a keyed one: ONE / ZERO
      "SetRenderState 19 5", "SetRenderState 20 6",  // third
      "SetRenderState 19 2", "SetRenderState 20 1",  // defaults restored after the list
  };
  EXPECT_EQ(blends, expected);
}

TEST_F(RenderFrameTest, UnkeyedModelsSendNoBlendStates) {
  BuildModel();
  Model(30);
  Model(20);
  SetRenderStages(STAGE_SCENE, 0);
  RenderFrame();
  // With no keyed model before them, key 0 matches the defaults already in force and nothing needs
  // sending.
  EXPECT_EQ(HlCountRecord("SetRenderState 19"), 0);
  EXPECT_EQ(HlCountRecord("SetRenderState 20"), 0);
  EXPECT_EQ(HlCountRecord("SetClipStatus 3 1fff000 2048 0 2048 0"), 1);
}

TEST_F(RenderFrameTest, OneShotObjectsAreReleasedAfterDrawing) {
  BuildModel();
  SceneObject* s = Sprite(1, OBJ_ONE_SHOT);
  SceneObject* m = Model(10);
  m->flags |= OBJ_ONE_SHOT;
  SetRenderStages(0x71, 10.0f);
  RenderFrame();
  EXPECT_EQ(SpriteBlits(), 1);
  EXPECT_EQ(s->flags, 0u);
  EXPECT_EQ(m->flags, 0u);
  // Blits and driver calls are recorded separately, so both records are emptied before the second
  // frame.
  blts.clear();
  HlClearRecord();
  RenderFrame();
  EXPECT_EQ(SpriteBlits(), 0);
  EXPECT_EQ(HlCountRecord("DrawIndexedPrimitive"), 0);
  EXPECT_EQ(CreateObject(OBJ_SPRITE), s);  // front sprites come after the scene: released last
  EXPECT_EQ(CreateObject(OBJ_SPRITE), m);
}

TEST_F(RenderFrameTest, ClipStatusFailureSkipsTheModelsOnly) {
  BuildModel();
  Model(10);
  SetRenderStages(0x71, 0);
  // The failure is limited to one call. It costs the frame its models, but the scene is still
  // ended and the frame presented.
  HlFail("SetClipStatus", D3DERR_GENERIC, 1);
  EXPECT_EQ(RenderFrame(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("DirectX Failed(scs)", 0), 0u) << messages[0];
  EXPECT_EQ(HlCountRecord("DrawIndexedPrimitive"), 0);
  EXPECT_EQ(HlCountRecord("EndScene"), 1);
  EXPECT_EQ(Presents(), 1);
}

TEST_F(RenderFrameTest, ThirdSceneFailureEndsTheProgram) {
  SetRenderStages(0x71, 0);
  HlFail("BeginScene", D3DERR_GENERIC, 1);
  EXPECT_EQ(RenderFrame(), 0);
  EXPECT_EQ(Presents(), 0);
  const DWORD frames = engine.frame_count;  // (the report has reset the frame clock)
  // A good frame in between does not reset the failure count: the next failure makes it 2, and the
  // third sets RUN_QUIT.
  EXPECT_EQ(RenderFrame(), 1);
  EXPECT_EQ(engine.frame_count, frames + 1);
  EXPECT_EQ(Presents(), 1);
  HlFail("EndScene", D3DERR_GENERIC, 1);
  EXPECT_EQ(RenderFrame(), 0);
  EXPECT_EQ(render.render_failures, 2);
  EXPECT_EQ(engine.run_state & RUN_QUIT, 0u);
  EXPECT_EQ(Presents(), 1);  // a failed frame is not presented
  HlFail("BeginScene", D3DERR_GENERIC, 1);
  EXPECT_EQ(RenderFrame(), 0);
  EXPECT_EQ(render.render_failures, 3);
  EXPECT_NE(engine.run_state & RUN_QUIT, 0u);
  // Three failures give three messages, and the third is followed by a fourth, the final Render
  // report.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].rfind("DirectX Failed(RL-scene)", 0), 0u);
  EXPECT_EQ(messages[1].rfind("DirectX Failed(RL-endscene)", 0), 0u);
  EXPECT_EQ(messages[3].rfind("DirectX Failed(Render)", 0), 0u);
  MSG msg;
  bool quit = false;
  // Drains the queue, since other messages may come before WM_QUIT.
  while (window_driver->PeekMessage(&msg))
    if (msg.message == WM_QUIT) quit = true;
  EXPECT_TRUE(quit);
}

TEST_F(RenderFrameTest, ZBufferClearsDepthToo) {
  engine.options |= OPT_ZBUFFER;
  // The option is changed after start-up, so the device states have to be applied again.
  ApplyRenderStates();
  SetRenderStages(STAGE_CLEAR, 0);
  HlClearRecord();
  RenderFrame();
  // The last number is the clear flags: 1 without the depth buffer, 3 with it.
  EXPECT_EQ(HlCountRecord("Clear 1 0,0,256,128 3"), 1);
}

// Has no SetUp of its own because each test starts the display with different options.
class RenderFlipTest : public HeadlessDisplay {};

TEST_F(RenderFlipTest, FlipPresentsWithTheFlipChain) {
  HL_DISPLAY_START(OPT_LIGHT | OPT_FLIP | OPT_FULLSCREEN);
  SetRenderStages(0, 0);
  RenderFrame();
  EXPECT_EQ(HlCountRecord("Flip"), 1);
  for (const SpyBlt& b : blts) EXPECT_NE(b.dest, display.primary);
}

TEST_F(RenderFlipTest, NoDirect3DClearsByColourFill) {
  HL_DISPLAY_START(OPT_NO_3D);
  // The mask includes the scene bit, yet without Direct3D no scene may begin.
  SetRenderStages(0x7F, 0);
  EXPECT_EQ(RenderFrame(), 1);
  ASSERT_GE(blts.size(), 2u);
  EXPECT_EQ(blts[0].dest, display.back_buffer);
  EXPECT_EQ(blts[0].source, nullptr);
  EXPECT_EQ(blts[0].flags, DDBLT_COLORFILL | DDBLT_WAIT);
  EXPECT_EQ(blts[0].dest_rect.right, 256);
  EXPECT_EQ(HlCountRecord("BeginScene"), 0);
  // DirectDraw structures carry their own size, which must be filled in before the blit.
  EXPECT_EQ(render.fill_fx.dwSize, sizeof(DDBLTFX));
}

}  // namespace
