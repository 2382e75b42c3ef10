// Textures and materials of the scene on the headless display, in direct mode and from the
// core files: sub-image numbers, texture numbering order, materials made on first use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/support/scene_fixture.h"

using namespace scenetest;
#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/platform/d3d_core.h"

class SceneDisplayTest : public SceneTest {
 protected:
  // The display has to run before a scene is read, because the tests look at real texture and
  // material slots. The image widths 8, 16, 4 and 2 all differ, so a width alone tells which image
  // landed in a slot.
  void SetUp() override {
    SceneTest::SetUp();
    StartDisplay();
    // A file of three images of distinct sizes, and a single image.
    WriteBytes("wood.qim", QimBytes({PatternImage(8, 8, 1), PatternImage(16, 8, 2),
                                     PatternImage(4, 4, 3)}, false));
    WriteBytes("single.qim", QimBytes({PatternImage(2, 2, 9)}, true));
  }
};

// Defines the labels v and t that the model lines name. It starts with a label and ends with a
// newline, so it can be joined between other script pieces.
static const char GEOMETRY[] =
    ":v\nvertex 3\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n:t\ntriangle 1\n0 1 2\n";

// In order: diffuse, ambient, specular and emissive, each as r, g, b, a. The values differ between
// the lines, so a colour stored in the wrong member shows up.
static const char MATERIAL_LINES[] = "0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8\n0 0 0 1\n0.25 0 0 0\n";

// An unknown name is recorded as a failure and comes back as null, so call this only after the
// script that defines the name has been read.
static Symbol* Sym(const char* name) {
  Symbol* e = FindSymbol(name);
  EXPECT_NE(e, nullptr) << name;
  return e;
}

// A slot out of range or empty yields an all-zero material instead of a null access. A check for
// zero therefore cannot tell an empty slot from a material without texture; a non-zero field, such
// as emissive.r, can.
static const D3DMATERIAL& MaterialOf(int slot) {
  static D3DMATERIAL none = {};
  if (slot < 0 || slot >= MATERIAL_SLOTS || !materials.material_objects[slot]) return none;
  return materials.material_objects[slot]->desc;
}

TEST_F(SceneDisplayTest, DirectModeSubImageSuffixNamesTheImagesTextureNumber) {
  // Other textures may already be loaded, so every expected number is relative to this count.
  // single.qim takes base and wood.qim base + 1 to base + 3; the suffix counts from 0, so wood@2
  // is base + 1 + 2.
  int base = textures.texture_count;
  SceneTables t;
  WriteText("scene.qsc", std::string(":one\ntexture single.qim 0 0\n:wood\ntexture wood.qim 0 0\n"
                                     ":mat\nmaterial wood@2 16 2.0\n") +
                             MATERIAL_LINES + GEOMETRY + "model mat v t\n");
  ASSERT_TRUE(t.Begin());
  ReadScriptFile("scene.qsc");
  // The streamed text is evaluated only when the check fails, so an empty message list is not
  // indexed.
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(textures.texture_count, base + 4);
  EXPECT_EQ(Sym("one")->value, base);
  EXPECT_EQ(Sym("wood")->value, base + 1);
  // A material's symbol carries two numbers: data is its texture, value its material slot.
  EXPECT_EQ((int)Sym("mat")->data, base + 3);
  EXPECT_EQ(TextureImage(base + 3).width, 4);  // the third image of the file
  EXPECT_EQ(TextureImage(base + 2).width, 16);
  const ModelRecord& m = t.models[0];
  EXPECT_EQ(m.texture, base + 3);
  EXPECT_EQ(m.material, Sym("mat")->value);
  const D3DMATERIAL& d = MaterialOf(m.material);
  EXPECT_EQ(d.hTexture, textures.texture_handles[base + 3]);
  // Needed beside the equality above, which would also hold if both handles were 0.
  EXPECT_NE(d.hTexture, 0u);
  EXPECT_EQ(d.diffuse.g, 0.2f);
  EXPECT_EQ(d.ambient.a, 0.8f);
  EXPECT_EQ(d.specular.a, 1.0f);
  EXPECT_EQ(d.emissive.r, 0.25f);
  EXPECT_EQ(d.power, 2.0f);
  EXPECT_EQ(d.dwRampSize, 16u);
}

TEST_F(SceneDisplayTest, MaterialWithoutTextureInBothModes) {
  std::string text = std::string(":mat\nmaterial -1 1 0\n") + MATERIAL_LINES + GEOMETRY +
                     "model mat v t\nmodel mat v -\n";
  WriteText("scene.qsc", text);
  SceneTables direct;
  ASSERT_TRUE(direct.Load());
  EXPECT_EQ(direct.models[0].texture, -1);
  EXPECT_EQ(direct.models[1].texture, -1);
  EXPECT_EQ(MaterialOf(direct.models[0].material).hTexture, 0u);
  SetBuildMode(true);
  // Taken after the direct load, which may have added materials of its own; the built scene's
  // numbers continue from here.
  int materials_before = materials.material_count;
  SceneTables built;
  ASSERT_TRUE(built.Load());
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(built.models[0].texture, -1);
  EXPECT_EQ(built.models[1].texture, -1);
  EXPECT_EQ(built.models[0].material, materials_before);
  // Both models name the same material, so the second reuses the slot made for the first and the
  // count below grows by one.
  EXPECT_EQ(built.models[1].material, materials_before);
  EXPECT_EQ(materials.material_count, materials_before + 1);
  EXPECT_EQ(MaterialOf(materials_before).hTexture, 0u);
  EXPECT_EQ(MaterialOf(materials_before).emissive.r, 0.25f);
}

// One texture file of three images, two materials on its second image, five models.
TEST_F(SceneDisplayTest, CoreFilesMakeTexturesAndMaterialsOnFirstUse) {
  WriteText("scene.qsc", std::string(":wood\ntexture wood.qim 0 0\n") +
                             ":a\nmaterial wood@1 16 1\n" + MATERIAL_LINES +
                             ":b\nmaterial wood@1 8 3\n1 1 1 1\n1 1 1 1\n0 0 0 0\n0 0 0 0\n" +
                             GEOMETRY +
                             "model a v t\nmodel a v t\nmodel b v t\nmodel a v t\nmodel b v t\n");
  SetBuildMode(true);
  int textures_before = textures.texture_count, materials_before = materials.material_count;
  SceneTables t;
  ASSERT_TRUE(t.Load());
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  std::vector<uint8_t> mei = ReadBytes("core.mei");
  // The 1 is the single texture file, and the 6 is two materials of three entries each.
  ASSERT_EQ(Le32(mei, 0), 1u + 6 + SceneTables::TABLES);
  std::vector<uint8_t> med = ReadBytes("core.med");
  EXPECT_EQ(med[Le32(mei, 20)], 0x80);  // the texture entry
  EXPECT_EQ(Le32(mei, 24), 12u);        // then 64, 4, 4 bytes twice
  // The first material's three entries fill bytes 12 to 83 (64 + 4 + 4 = 72), so the second starts
  // at 84. Its index word lies three words of 4 bytes after the one at 24.
  EXPECT_EQ(Le32(mei, 36), 12u + 72);   // the second material's first entry

  // Using one image loads the whole file: three textures are added although both materials name
  // only wood@1, the one numbered textures_before + 1.
  EXPECT_EQ(textures.texture_count, textures_before + 3);
  EXPECT_EQ(materials.material_count, materials_before + 2);
  // Offsets from materials_before. Model 0 makes a, model 2 makes b, and the later models find
  // theirs already made.
  const int expect_material[5] = {0, 0, 1, 0, 1};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(t.models[i].texture, textures_before + 1) << i;
    EXPECT_EQ(t.models[i].material, materials_before + expect_material[i]) << i;
  }
  // Two materials on one image share its texture handle; they differ in their own fields, such as
  // the ramp size and power checked below.
  EXPECT_EQ(MaterialOf(materials_before).hTexture, textures.texture_handles[textures_before + 1]);
  EXPECT_EQ(MaterialOf(materials_before + 1).hTexture, textures.texture_handles[textures_before + 1]);
  EXPECT_EQ(MaterialOf(materials_before + 1).dwRampSize, 8u);
  EXPECT_EQ(MaterialOf(materials_before + 1).power, 3.0f);
  EXPECT_EQ(MaterialOf(materials_before).diffuse.b, 0.3f);
  EXPECT_EQ(TextureImage(textures_before + 1).width, 16);
}

TEST_F(SceneDisplayTest, TexturesNoModelOrSpriteUsesAreNotLoaded) {
  // unused.qim does not even exist: opening it would be reported.
  WriteText("scene.qsc", std::string(":unused\ntexture unused.qim 0 0\n:one\ntexture single.qim 0 0\n"
                                     ":wood\ntexture wood.qim 0 0\n") +
                             "sprite wood@2 0 0 4 4 0 0\nsprite one 0 0 2 2 0 0\n");
  SetBuildMode(true);
  int textures_before = textures.texture_count;
  SceneTables t;
  ASSERT_TRUE(t.Load());
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(textures.texture_count, textures_before + 4);  // wood's three, then single's one, in order of use
  // The first sprite brings in wood.qim at textures_before, so wood@2 is two further on and
  // single.qim follows its three images. Numbering in script order would have put single.qim
  // first.
  EXPECT_EQ(t.sprites[0].texture, textures_before + 2);
  EXPECT_EQ(t.sprites[1].texture, textures_before + 3);
  EXPECT_EQ(TextureImage(textures_before + 3).width, 2);
}

TEST_F(SceneDisplayTest, SpriteTexturesKeepTheirKindAndColourKeyInBothModes) {
  WriteText("scene.qsc", ":keyed\ntexture single.qim 1 1\n:plain\ntexture single.qim 0 1\n"
                         "sprite keyed 0 0 2 2 0 0\nsprite plain 0 0 2 2 0 0\n");
  // The second turn adds textures on top of the first turn's, so the checks take their numbers
  // from the freshly loaded sprite table instead of fixed values.
  for (bool build : {false, true}) {
    SCOPED_TRACE(build ? "build" : "direct");
    SetBuildMode(build);
    SceneTables t;
    ASSERT_TRUE(t.Load());
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    // Both names use the same file but get separate textures, because the first number on the
    // texture line differs: 1 for keyed, 0 for plain. For this kind the handle slot holds that
    // number, not a device handle.
    EXPECT_EQ(textures.texture_handles[t.sprites[0].texture], 1u);  // sprite kind: the key flags
    EXPECT_EQ(textures.texture_handles[t.sprites[1].texture], 0u);
    EXPECT_EQ(textures.texture_interfaces[t.sprites[0].texture], nullptr);  // no device texture
    EXPECT_NE(textures.texture_surfaces[t.sprites[0].texture], nullptr);
  }
}

TEST_F(SceneDisplayTest, AMissingImageIsReportedAndTakesNoNumber) {
  WriteText("scene.qsc", ":gone\ntexture gone.qim 0 0\n:one\ntexture single.qim 0 0\n");
  int textures_before = textures.texture_count;
  SceneTables t;
  ASSERT_TRUE(t.Begin());
  ReadScriptFile("scene.qsc");
  // Must stop the test on failure, since the next line indexes the first message.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "gone.qim open error");
  EXPECT_EQ(textures.texture_count, textures_before + 1);
  // The failed load leaves the count unchanged, so gone keeps the number that single.qim then
  // takes, and both symbols end up with the same value.
  EXPECT_EQ(Sym("gone")->value, textures_before);
  EXPECT_EQ(Sym("one")->value, textures_before);
}
