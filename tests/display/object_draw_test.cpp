// The default draw routines: sprite blits with their clipping, models through the device.
#include "display/support/headless_display.h"

namespace {

class ObjectDrawTest : public HeadlessDisplay {
 protected:
  void SetUp() override { HL_DISPLAY_START(0); }

  // Makes a sprite whose position is its top left corner on the screen and whose source has the
  // size it is drawn at, so one clipped pixel moves the source edge by one.
  SceneObject* Sprite(int width, int height) {
    SceneObject* o = CreateObject(OBJ_SPRITE | OBJ_VISIBLE | OBJ_SCREEN_COORDS);
    SetObjectSprite(o, width, height, 0, 0, width, height);
    // The back buffer stands in as the source surface, since the tests look at the recorded
    // rectangles and not at pixels.
    o->surface = display.back_buffer;
    o->blt_flags = DDBLT_WAIT;
    return o;
  }
};

// When drawn is false the two rectangles are left empty and are not compared.
struct ClipCase {
  int x, y;
  bool drawn;
  RECT dest, source;
};

TEST_F(ObjectDrawTest, SpriteClipsToTheBackBuffer) {
  // The back buffer is 256 x 128. At x = -10 ten columns are lost: the right edge is -10 + 256 =
  // 246 and the source starts at 10. At y = 118 there is room for 128 - 118 = 10 rows.
  const ClipCase cases[] = {
      {-10, 40, true, {0, 40, 246, 60}, {10, 0, 256, 20}},
      {256, 40, false, {}, {}},
      {-257, 40, false, {}, {}},
      {0, 118, true, {0, 118, 256, 128}, {0, 0, 256, 10}},
      {20, -5, true, {20, 0, 256, 15}, {0, 5, 236, 20}},
      {0, 128, false, {}, {}},
      {0, -21, false, {}, {}},
  };
  for (const ClipCase& c : cases) {
    blts.clear();
    SceneObject* o = Sprite(256, 20);
    SetObjectPosition(o, (float)c.x, (float)c.y, 0);
    DrawSprite(o);
    // The stored edges are the unclipped ones, set even when nothing is drawn: x = 20 gives 276,
    // beyond the buffer.
    EXPECT_EQ(o->screen_right, c.x + 256);
    EXPECT_EQ(o->screen_bottom, c.y + 20);
    ASSERT_EQ(blts.size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
    if (!c.drawn) continue;
    const SpyBlt& b = blts[0];
    EXPECT_EQ(b.dest, display.back_buffer);
    EXPECT_EQ(b.dest_rect.left, c.dest.left) << c.x << "," << c.y;
    EXPECT_EQ(b.dest_rect.top, c.dest.top);
    EXPECT_EQ(b.dest_rect.right, c.dest.right);
    EXPECT_EQ(b.dest_rect.bottom, c.dest.bottom);
    EXPECT_EQ(b.source_rect.left, c.source.left) << c.x << "," << c.y;
    EXPECT_EQ(b.source_rect.top, c.source.top);
    EXPECT_EQ(b.source_rect.right, c.source.right);
    EXPECT_EQ(b.source_rect.bottom, c.source.bottom);
    ReleaseObject(o);
  }
}

TEST_F(ObjectDrawTest, ScaledSpriteMovesTheSourceEdgeInProportion) {
  SceneObject* o = Sprite(64, 32);
  SetObjectSprite(o, 64, 32, 0, 0, 32, 16);  // drawn at twice its source size
  SetObjectPosition(o, -10, 0, 0);
  DrawSprite(o);
  ASSERT_EQ(blts.size(), 1u);
  EXPECT_EQ(blts[0].dest_rect.left, 0);
  // Ten of 64 drawn columns are cut, and 10 x 32 / 64 = 5 source columns go with them.
  EXPECT_EQ(blts[0].source_rect.left, 5);
}

TEST_F(ObjectDrawTest, SpriteTextureAndItsKey) {
  SceneObject* s = CreateObject(OBJ_SPRITE);
  textures.texture_surfaces[4] = display.back_buffer;
  // For a sprite the handle entry decides the blit flags: nonzero adds bit 0x8000, zero leaves it
  // out.
  textures.texture_handles[4] = 1;
  SetObjectTexture(s, 4, 99);
  EXPECT_EQ(s->surface, display.back_buffer);
  EXPECT_EQ(s->blt_flags, 0x1008000u);
  textures.texture_handles[4] = 0;
  SetObjectTexture(s, 4, 0);
  EXPECT_EQ(s->blt_flags, 0x1000000u);
  // The entry points at the back buffer, which is not a texture, so it must not stay in the shared
  // table.
  textures.texture_surfaces[4] = nullptr;
}

TEST_F(ObjectDrawTest, ModelTextureMinusOneSetsTheMaterialOnly) {
  SceneObject* m = CreateObject(OBJ_MODEL);
  materials.material_handles[2] = 42;
  textures.texture_handles[1] = 9;
  SetObjectTexture(m, 1, 2);
  EXPECT_EQ(m->texture_handle, 9u);
  EXPECT_EQ(m->material_handle, 42u);
  // The new value shows that the second call reads the material table again, although it leaves
  // the texture handle at 9.
  materials.material_handles[2] = 43;
  SetObjectTexture(m, -1, 2);
  EXPECT_EQ(m->texture_handle, 9u);
  EXPECT_EQ(m->material_handle, 43u);
  textures.texture_handles[1] = 0;
}

TEST_F(ObjectDrawTest, DrawModelSendsItsStatesAndWorld) {
  D3DVERTEX v[24];
  uint16_t idx[36];
  BuildTestCube(14, v, idx);
  SceneObject* m = CreateObject(OBJ_MODEL | OBJ_WORLD_MATRIX);
  SetObjectModel(m, v, 24, idx, 12, D3DVT_VERTEX);
  m->matrix._42 = 3;
  m->texture_handle = 5;
  m->material_handle = 6;
  // The low byte, 2, goes to render state 19 and the high byte, 3, to state 20.
  m->blend_key = 0x0302;
  // A cache that differs from the key makes DrawModel send both blend states; afterwards it holds
  // the key.
  objects.blend_cache = 0;
  d3d_driver->BeginScene(display.device);
  HlClearRecord();
  EXPECT_EQ(DrawModel(m), D3D_OK);
  const std::vector<std::string> expected = {
      "SetRenderState 1 5",
      "SetLightState 1 6",
      "SetRenderState 19 2",
      "SetRenderState 20 3",
      "SetTransform 1 1 0 0 0 0 1 0 0 0 0 1 0 0 3 0 1",
      "DrawIndexedPrimitive 4 1 24 36 1 tex=5 mat=6",
  };
  // Comparing the whole list checks the order of the calls and that there are no others. The 3
  // from _42 is the fourteenth matrix value.
  EXPECT_EQ(HlRecordLines(), expected);
  EXPECT_EQ(objects.blend_cache, 0x0302);
  d3d_driver->EndScene(display.device);
  // Outside a scene the device refuses, and DrawModel passes its result on.
  EXPECT_EQ(DrawModel(m), D3DERR_SCENE_NOT_IN_SCENE);
}

}  // namespace
