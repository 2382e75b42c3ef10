// The strong check of the compiled form: a scene using every statement, loaded in direct mode
// and again through build mode and the core files, gives the same models, sprites, data
// tables, texture images and material parameters. Texture numbers and material slots differ
// only as the numbering rules say: direct mode numbers in statement order and makes every
// texture and material; the core files number in order of first use by the models, then the
// sprites, and make only what is used.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/support/scene_fixture.h"
#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/platform/d3d_core.h"

using namespace scenetest;

namespace {

constexpr int MODELS = 6, SPRITES = 2;

class EquivalenceTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    StartDisplay();
    const std::string fixture = std::string(TEST_SOURCE_DIR) + "/assets/support/equivalence/";
    for (const char* name : {"scene.qsc", "objects.qsc"})
      std::filesystem::copy_file(fixture + name, name);
    WriteBytes("blocks.qim", QimBytes({PatternImage(8, 8, 1), PatternImage(16, 8, 2),
                                       PatternImage(4, 4, 3)}, false));
    WriteBytes("unused.qim", QimBytes({PatternImage(2, 2, 4)}, true));
    WriteBytes("icons.qim", QimBytes({PatternImage(16, 16, 5)}, true));
  }
};

const D3DMATERIAL& MaterialOf(int slot) {
  static D3DMATERIAL none = {};
  if (slot < 0 || slot >= MATERIAL_SLOTS || !materials.material_objects[slot]) return none;
  return materials.material_objects[slot]->desc;
}

void ExpectSameMaterial(const D3DMATERIAL& a, const D3DMATERIAL& b) {
  // Everything but the texture handle, which names a different texture number.
  EXPECT_EQ(memcmp(&a.diffuse, &b.diffuse, 4 * sizeof(D3DCOLORVALUE)), 0);
  EXPECT_EQ(a.power, b.power);
  EXPECT_EQ(a.dwRampSize, b.dwRampSize);
}

void ExpectSameTexture(int direct, int core) {
  if (direct < 0) {
    EXPECT_EQ(core, -1);
    return;
  }
  ASSERT_GE(core, 0);
  SurfaceImage a = TextureImage(direct), b = TextureImage(core);
  EXPECT_GT(a.width, 0);
  EXPECT_TRUE(a == b) << direct << " vs " << core;
  EXPECT_EQ(textures.texture_interfaces[direct] != nullptr, textures.texture_interfaces[core] != nullptr);
  if (!textures.texture_interfaces[direct]) {
    EXPECT_EQ(textures.texture_handles[direct], textures.texture_handles[core]);  // sprites: the key flags
  }
}

// Assigns numbers in order of first use: each new group (a texture file, a material) takes the
// next `size` numbers from `next`.
struct FirstUse {
  int next;
  std::map<int, int> start_of_group;
  int Number(int group, int size, int offset) {
    auto it = start_of_group.find(group);
    if (it == start_of_group.end()) {
      it = start_of_group.emplace(group, next).first;
      next += size;
    }
    return it->second + offset;
  }
};

}  // namespace

TEST_F(EquivalenceTest, DirectAndCompiledScenesAreTheSame) {
  const int direct_textures = textures.texture_count, direct_materials = materials.material_count;
  SceneTables direct;
  ASSERT_TRUE(direct.Load());
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_FALSE(FileExists("core.mei"));
  // Direct mode made every texture (3 + 1 + 1 images) and every material (4).
  const int core_textures = textures.texture_count, core_materials = materials.material_count;
  EXPECT_EQ(core_textures - direct_textures, 5);
  EXPECT_EQ(core_materials - direct_materials, 4);

  SetBuildMode(true);
  SceneTables core;
  ASSERT_TRUE(core.Load());
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  // Only what the records use: not unused.qim, not the spare material.
  EXPECT_EQ(textures.texture_count - core_textures, 4);
  EXPECT_EQ(materials.material_count - core_materials, 3);

  // The direct texture numbers of each file, as the statements gave them out.
  struct File {
    int start, size;
  } files[] = {{direct_textures, 3}, {direct_textures + 3, 1}, {direct_textures + 4, 1}};
  auto file_of = [&](int number) {
    for (int f = 0; f < 3; f++)
      if (number >= files[f].start && number < files[f].start + files[f].size) return f;
    ADD_FAILURE() << "texture " << number << " belongs to no file";
    return 0;
  };
  FirstUse texture_order{core_textures, {}}, material_order{core_materials, {}};
  auto expected_texture = [&](int direct_number) {
    if (direct_number < 0) return -1;
    int f = file_of(direct_number);
    return texture_order.Number(f, files[f].size, direct_number - files[f].start);
  };

  for (int i = 0; i < MODELS; i++) {
    SCOPED_TRACE("model " + std::to_string(i));
    const ModelRecord &d = direct.models[i], &c = core.models[i];
    EXPECT_EQ(c.vertex_type, d.vertex_type);
    ASSERT_EQ(c.vertex_count, d.vertex_count);
    ASSERT_EQ(c.triangle_count, d.triangle_count);
    if (d.vertex_count) {
      EXPECT_EQ(memcmp(c.vertices, d.vertices, d.vertex_count * 32), 0);
    }
    if (d.triangle_count) {
      EXPECT_EQ(memcmp(c.triangles, d.triangles, d.triangle_count * 6), 0);
    }
    // Models number textures first (a model's texture is made before its material).
    EXPECT_EQ(c.texture, expected_texture(d.texture));
    ExpectSameTexture(d.texture, c.texture);
    if (d.material < 0) {
      EXPECT_EQ(c.material, -1);
      continue;
    }
    EXPECT_EQ(c.material, material_order.Number(d.material, 1, 0));
    ExpectSameMaterial(MaterialOf(d.material), MaterialOf(c.material));
    EXPECT_EQ(MaterialOf(d.material).hTexture, d.texture >= 0 ? textures.texture_handles[d.texture] : 0u);
    EXPECT_EQ(MaterialOf(c.material).hTexture, c.texture >= 0 ? textures.texture_handles[c.texture] : 0u);
  }
  for (int i = 0; i < SPRITES; i++) {
    SCOPED_TRACE("sprite " + std::to_string(i));
    EXPECT_EQ(memcmp(core.sprites[i].params, direct.sprites[i].params, 12), 0);
    EXPECT_EQ(core.sprites[i].texture, expected_texture(direct.sprites[i].texture));
    ExpectSameTexture(direct.sprites[i].texture, core.sprites[i].texture);
  }
  for (int t = 0; t < SceneTables::TABLES; t++) {
    SCOPED_TRACE("table " + std::to_string(t));
    ASSERT_EQ(core.tables[t].element_count, direct.tables[t].element_count);
    EXPECT_GT(direct.tables[t].element_count, 0);
    int size = direct.tables[t].element_count * DataElementSize(direct.tables[t].element_type);
    EXPECT_EQ(memcmp(core.tables[t].storage, direct.tables[t].storage, size), 0);
  }

  // The scene holds what its text says (so that the comparison is not of two empty scenes).
  EXPECT_EQ(direct.table0[3], 32);
  EXPECT_EQ(direct.table1[0], (int32_t)0xFF8080FF);
  EXPECT_EQ(direct.table2[0], 12.5f);
  EXPECT_EQ(direct.models[0].vertex_count, 4);
  EXPECT_EQ(((const float*)direct.models[0].vertices)[0], -2.0f);    // scaled by 2
  EXPECT_EQ(((const float*)direct.models[2].vertices)[16 + 1], 0.5f);  // y scaled by 0.5
  EXPECT_EQ(direct.models[3].vertex_type, VERTEX_TRANSFORMED);
  EXPECT_EQ(direct.models[5].vertex_type, VERTEX_LIT);
  EXPECT_EQ(direct.sprites[1].params[5], -1);
  EXPECT_EQ(textures.texture_handles[direct.sprites[0].texture], 1u);  // keyed sprite image
  EXPECT_EQ(MaterialOf(direct.models[0].material).power, 12.5f);
}

TEST_F(EquivalenceTest, CompressedCoreFilesGiveTheSameScene) {
  SetBuildMode(true);
  SceneTables plain;
  ASSERT_TRUE(plain.Load());
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (const char* name : {"core.mea", "core.mei", "core.med"}) CompressFile(name);
  std::filesystem::remove("scene.qsc");
  std::filesystem::remove("objects.qsc");
  SetBuildMode(false);
  int textures_before = textures.texture_count, materials_before = materials.material_count;
  SceneTables packed;
  ASSERT_TRUE(packed.Load());
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  for (int i = 0; i < MODELS; i++) {
    SCOPED_TRACE("model " + std::to_string(i));
    const ModelRecord &a = plain.models[i], &b = packed.models[i];
    ASSERT_EQ(a.vertex_count, b.vertex_count);
    if (a.vertex_count) {
      EXPECT_EQ(memcmp(a.vertices, b.vertices, a.vertex_count * 32), 0);
    }
    // The same order of first use: the same numbers, shifted by what the first load made.
    EXPECT_EQ(b.texture < 0 ? -1 : b.texture - textures_before,
              a.texture < 0 ? -1 : a.texture - (textures_before - 4));
    EXPECT_EQ(b.material < 0 ? -1 : b.material - materials_before,
              a.material < 0 ? -1 : a.material - (materials_before - 3));
    ExpectSameTexture(a.texture, b.texture);
    if (a.material >= 0) ExpectSameMaterial(MaterialOf(a.material), MaterialOf(b.material));
  }
  for (int t = 0; t < SceneTables::TABLES; t++)
    EXPECT_EQ(packed.tables[t].element_count, plain.tables[t].element_count);
}
