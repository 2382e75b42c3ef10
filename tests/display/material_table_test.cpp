// The material table on the headless bindings.
#include "display/support/headless_display.h"

#include "engine/platform/d3d_core.h"

namespace {

// The tests expect the first material to land in slot 0, so they rely on SetUp leaving an empty
// material table.
class MaterialTest : public HeadlessDisplay {
 protected:
  void SetUp() override { HL_DISPLAY_START(0, false); }
};

TEST_F(MaterialTest, NewMaterialGreyLevelsAndHandle) {
  EXPECT_EQ(NewMaterial(-1, 16, 0.75f, 0.25f, 5.0f), 0);
  EXPECT_EQ(NewMaterial(-1, 1, 1.0f, 0.0f, 0.0f), 1);
  // The stored handle leads back to the D3DMATERIAL that the bindings hold, so the checks read
  // what reached the device and not the arguments.
  const D3DMATERIAL* m = D3DMaterialOfHandle(materials.material_handles[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dwSize, 80u);
  EXPECT_EQ(m->diffuse.r, 0.75f);
  // The diffuse level is copied into alpha too, while the ambient alpha stays 0 next to its 0.25
  // colour.
  EXPECT_EQ(m->diffuse.a, 0.75f);
  EXPECT_EQ(m->ambient.b, 0.25f);
  EXPECT_EQ(m->ambient.a, 0.0f);
  EXPECT_EQ(m->specular.r, 0.0f);
  EXPECT_EQ(m->emissive.g, 0.0f);
  EXPECT_EQ(m->power, 5.0f);
  EXPECT_EQ(m->dwRampSize, 16u);
  // Texture index -1 means no texture and becomes handle 0.
  EXPECT_EQ(m->hTexture, 0u);
  EXPECT_NE(materials.material_handles[0], materials.material_handles[1]);
}

TEST_F(MaterialTest, TextureHandleFromTheTextureTable) {
  // A made-up handle written straight into the table saves creating a texture; the last line
  // clears it again because the table is shared.
  textures.texture_handles[3] = 0x1234;
  NewMaterial(3, 1, 1.0f, 1.0f, 0.0f);
  EXPECT_EQ(D3DMaterialOfHandle(materials.material_handles[0])->hTexture, 0x1234u);
  textures.texture_handles[3] = 0;
}

TEST_F(MaterialTest, SetMaterialParamsReplacesEverything) {
  NewMaterial(-1, 1, 1.0f, 1.0f, 0.0f);
  // The first four values are the specular colour and the last four the emissive one, so
  // specular.b is se[2] = 0.3 and emissive.a is se[7] = 0.8.
  const float se[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  EXPECT_EQ(SetMaterialParams(0, -1, 4, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, se, 9.0f), 1);
  const D3DMATERIAL* m = D3DMaterialOfHandle(materials.material_handles[0]);
  EXPECT_EQ(m->diffuse.g, 0.2f);
  EXPECT_EQ(m->ambient.a, 0.8f);
  EXPECT_EQ(m->specular.b, 0.3f);
  EXPECT_EQ(m->emissive.a, 0.8f);
  EXPECT_EQ(m->power, 9.0f);
  EXPECT_EQ(m->dwRampSize, 4u);
  // The pointer m from before this call shows the new values, so the material is changed in place
  // and keeps its handle.
  EXPECT_EQ(SetMaterialParams(0, -1, 4, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 1.0f), 1);
  EXPECT_EQ(m->specular.b, 0.0f);  // none: black specular and emissive
  EXPECT_EQ(m->emissive.a, 0.0f);
}

TEST_F(MaterialTest, FailuresAndTheirSlots) {
  HlFail("CreateMaterial", D3DERR_GENERIC, 1);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), -1);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), 1);  // the failed creation used up slot 0
  // This failure uses up slot 2 and the next one slot 3; with slots 0 and 1 already taken, the
  // count ends at 4.
  HlFail("SetMaterial", D3DERR_GENERIC, 1);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), -1);
  HlFail("MaterialGetHandle", D3DERR_GENERIC, 1);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), -1);
  ASSERT_EQ(messages.size(), 3u);
  // rfind with position 0 tests for a prefix, which leaves the rest of the message free.
  EXPECT_EQ(messages[0].rfind("DirectX Failed(CreM)", 0), 0u);
  EXPECT_EQ(messages[1].rfind("DirectX Failed(SeM)", 0), 0u);
  EXPECT_EQ(messages[2].rfind("DirectX Failed(CreMH)", 0), 0u);
  EXPECT_EQ(SetMaterialParams(0, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0), 0);  // no material
  EXPECT_EQ(materials.material_count, 4);
}

TEST_F(MaterialTest, TableFullGivesMinusOneQuietly) {
  for (int i = 0; i < MATERIAL_SLOTS; i++) ASSERT_EQ(NewMaterial(-1, 1, 1, 1, 0), i);
  // Unlike a failed creation, a full table is reported by the return value alone.
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), -1);
  EXPECT_TRUE(messages.empty());
}

TEST_F(MaterialTest, ReleaseFromASlotAndReuse) {
  for (int i = 0; i < 3; i++) NewMaterial(-1, 1, 1, 1, 0);
  HlClearRecord();
  // The argument is the first slot to release: of slots 0 to 2, this frees 1 and 2, and the next
  // material goes into slot 1.
  ReleaseMaterials(1);
  EXPECT_EQ(HlCountRecord("MaterialRelease"), 2);
  EXPECT_EQ(materials.material_objects[1], nullptr);
  EXPECT_NE(materials.material_objects[0], nullptr);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), 1);
  ReleaseMaterials(0);
  EXPECT_EQ(materials.material_count, 0);
  EXPECT_EQ(NewMaterial(-1, 1, 1, 1, 0), 0);
  HlClearRecord();
  TerminateModules();  // the display teardown releases every material
  EXPECT_EQ(HlCountRecord("MaterialRelease"), 1);
  EXPECT_EQ(materials.material_objects[0], nullptr);
}

}  // namespace
