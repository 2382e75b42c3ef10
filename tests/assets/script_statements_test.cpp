// The scene script's statements in direct and build mode (without the display: the texture and
// material paths on the device are in core_display_test.cpp).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/support/scene_fixture.h"

using namespace scenetest;

using StatementTest = SceneTest;

// Feeds short scripts to the reader and checks the symbols, table records, messages and, in build
// mode, the written files. ReadOpen leaves the load open, because the symbols and
// script.script_state are inspected before EndScript. A label names the next building statement,
// whose result goes into the symbol's value and data: in direct mode data holds an address, in
// build mode an offset or a packed reference. Tests of build mode therefore call SetBuildMode
// before ReadOpen.
static void ReadOpen(SceneTables& t, const std::string& text) {
  WriteText("scene.qsc", text);
  ASSERT_TRUE(t.Begin());
  ReadScriptFile("scene.qsc");
}

static Symbol* Sym(const char* name) {
  // EXPECT, because ASSERT cannot be used in a function that returns a value; the failure prints
  // the missing name.
  Symbol* e = FindSymbol(name);
  EXPECT_NE(e, nullptr) << name;
  return e;
}

// Only for direct mode, where data is an address; in build mode the same field is an offset into
// the geometry file.
static const float* Floats(const char* name) { return (const float*)Sym(name)->data; }
static const uint32_t* Words(const char* name) { return (const uint32_t*)Sym(name)->data; }

TEST_F(StatementTest, ScaleAppliesToPositionsOfTheNextVertexStatementOnly) {
  SceneTables t;
  // The first vertex goes from 1 2 3 to 2 4 6, while its other five numbers stay as written. The
  // statement for w has no scale before it and must come out unscaled.
  ReadOpen(t,
           "scale 2 2 2\n"
           ":v\nvertex 2\n"
           "1 2 3 0.5 0.25 1 0.1 0.2\n"
           "-1 -2 -3 0 1 0 1 1\n"
           ":w\nvertex 1\n1 2 3 4 5 6 7 8\n"
           "scale 2 3\n"
           ":two\nvertex 1\n1 1 1 1 1 1 1 1\n");
  EXPECT_TRUE(Messages().empty());
  const float* v = Floats("v");
  const float expect_v[16] = {2, 4, 6, 0.5f, 0.25f, 1, 0.1f, 0.2f, -2, -4, -6, 0, 1, 0, 1, 1};
  for (int i = 0; i < 16; i++) EXPECT_EQ(v[i], expect_v[i]) << i;
  const float* w = Floats("w");
  for (int i = 0; i < 8; i++) EXPECT_EQ(w[i], (float)(i + 1)) << i;
  const float* two = Floats("two");  // a missing third factor is 0.0
  EXPECT_EQ(two[0], 2.0f);
  EXPECT_EQ(two[1], 3.0f);
  EXPECT_EQ(two[2], 0.0f);
  EXPECT_EQ(two[3], 1.0f);
  EXPECT_EQ(Sym("v")->value, 2);
  // The factor that was read as 0.0 does not linger: the vertex statement sets the scale back to
  // 1.
  EXPECT_EQ(script.script_state->scale_z, 1.0f);
}

TEST_F(StatementTest, LitAndTransformedVertexLayouts) {
  SceneTables t;
  // The lvertex statement uses up the scale, so the tlvertex one after it keeps 1 2 3. The
  // triangle indices include values too wide for 16 bits.
  ReadOpen(t,
           "scale 10 10 10\n"
           ":lv\nlvertex 1\n1 2 3 $FF8080FF $10 0.5 0.75\n"
           ":tv\ntlvertex 1\n1 2 3 0.5 -1 7 0.25 1\n"
           ":tri\ntriangle 2\n0 1 2\n65537 -1 $12345\n"
           "model - lv tri\nmodel - tv tri\n");
  EXPECT_TRUE(Messages().empty());
  const uint32_t* lv = Words("lv");
  EXPECT_EQ(Bits((int32_t)lv[0]), 10.0f);
  EXPECT_EQ(Bits((int32_t)lv[2]), 30.0f);
  EXPECT_EQ(lv[3], 0u);  // the reserved word
  EXPECT_EQ(lv[4], 0xFF8080FFu);
  EXPECT_EQ(lv[5], 0x10u);
  EXPECT_EQ(Bits((int32_t)lv[6]), 0.5f);
  EXPECT_EQ(Bits((int32_t)lv[7]), 0.75f);
  const uint32_t* tv = Words("tv");  // scale back at 1
  EXPECT_EQ(Bits((int32_t)tv[0]), 1.0f);
  EXPECT_EQ(Bits((int32_t)tv[3]), 0.5f);
  EXPECT_EQ(tv[4], 0xFFFFFFFFu);
  EXPECT_EQ(tv[5], 7u);
  // The value packs the vertex type and the count as type × 65536 + count; the model statement
  // takes it apart again into vertex_type and vertex_count.
  EXPECT_EQ(Sym("lv")->value, 65536 + 1);
  EXPECT_EQ(Sym("tv")->value, 131072 + 1);
  const uint16_t* tri = (const uint16_t*)Sym("tri")->data;
  // Indices keep their low 16 bits: 65537 becomes 1, -1 becomes 0xFFFF and 0x12345 becomes 0x2345.
  const uint16_t expect_tri[6] = {0, 1, 2, 1, 0xFFFF, 0x2345};
  for (int i = 0; i < 6; i++) EXPECT_EQ(tri[i], expect_tri[i]) << i;
  EXPECT_EQ(script.script_state->model_count, 2);
  const ModelRecord& m = t.models[0];
  EXPECT_EQ(m.material, -1);  // "-" material: no material, no texture
  EXPECT_EQ(m.texture, -1);
  EXPECT_EQ(m.vertex_type, VERTEX_LIT);
  EXPECT_EQ(m.vertex_count, 1);
  // The record points at the symbol's own storage, not at a copy.
  EXPECT_EQ(m.vertices, (void*)lv);
  EXPECT_EQ(m.triangle_count, 2);
  EXPECT_EQ(m.triangles, tri);
  EXPECT_EQ(t.models[1].vertex_type, VERTEX_TRANSFORMED);
}

TEST_F(StatementTest, ModelWithAnUndefinedVertexSymbolKeepsTheTablesVertexFields) {
  SceneTables t;
  static float old_vertices[8];
  // Filled with values the script does not produce, so that a field left alone can be told from
  // one written.
  t.models[0] = ModelRecord{7, 7, 3, 5, 9, old_vertices, nullptr};
  ReadOpen(t, ":tri\ntriangle 1\n0 1 2\n:m\nmodel -x nosuch tri\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:5: unknown symbol : nosuch");
  const ModelRecord& m = t.models[0];
  // "-x" works like a plain "-": no material, no texture and no message.
  EXPECT_EQ(m.material, -1);
  EXPECT_EQ(m.texture, -1);
  EXPECT_EQ(m.vertex_type, 3);
  EXPECT_EQ(m.vertex_count, 5);
  EXPECT_EQ(m.vertices, (void*)old_vertices);
  EXPECT_EQ(m.triangle_count, 1);
  // The model still counts despite the unknown symbol: its label gets index 0.
  EXPECT_EQ(Sym("m")->value, 0);
  // Numbers are not symbols here.
  ClearMessages();
  // Read into the load that is still open. The 5 is looked up as a name, while "-" for the
  // triangles is accepted silently.
  WriteText("more.qsc", "model - 5 -\n");
  ReadScriptFile("more.qsc");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "more.qsc:1: unknown symbol : 5");
}

TEST_F(StatementTest, DataBlockStoresValuesUpToTheDotLine) {
  SceneTables t;
  // Lies just past the three values of the first block and must survive it.
  t.table0[3] = 1234;
  // Only the first token of a line is stored, and comment lines are skipped. Any line that starts
  // with a dot ends the block, so ".5" closes table 1 instead of storing a half.
  ReadOpen(t,
           "iset k 77\n"
           "data 0\n5\n$10\nk\n.\n"
           "data 1\n-7 ignored\n# comment\n$FFFFFFFF\n.5 also ends\n"
           "data 2\n1.5\n-2e1\n. end\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(t.tables[0].element_count, 3);
  EXPECT_EQ(t.table0[0], 5);
  EXPECT_EQ(t.table0[1], 16);
  EXPECT_EQ(t.table0[2], 77);
  EXPECT_EQ(t.table0[3], 1234);
  EXPECT_EQ(t.tables[1].element_count, 2);
  EXPECT_EQ(t.table1[0], -7);
  EXPECT_EQ(t.table1[1], -1);
  EXPECT_EQ(t.tables[2].element_count, 2);
  EXPECT_EQ(t.table2[0], 1.5f);
  EXPECT_EQ(t.table2[1], -20.0f);
}

TEST_F(StatementTest, DataBlockEndingWithTheFileKeepsTheOldCount) {
  SceneTables t;
  // The count is replaced only when the dot line is reached, so an unfinished block must leave
  // this 9 in place.
  t.tables[0].element_count = 9;
  ReadOpen(t, "data 0\n1\n2\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:4: 予期せぬEOFの検出 : ");
  EXPECT_EQ(t.tables[0].element_count, 9);
}

TEST_F(StatementTest, DataBeyondTheTablesIsReportedAndSkipped) {
  SceneTables t;
  // The table is declared with room for three values; the fourth element is a guard that shows a
  // write past the end.
  int16_t small[4] = {0, 0, 0, -99};
  t.tables[0] = DataTable{small, DATA_INT16, 0, 3};
  // The surplus values 4 and 5 bring one message, at the first of them. Blocks with a bad table
  // number are skipped up to their dot; otherwise their values would be reported as unknown
  // statements.
  ReadOpen(t, "data 0\n1\n2\n3\n4\n5\n.\ndata 3\n1\n2\n.\ndata -1\n.\nvertex 0\n");
  ASSERT_EQ(Messages().size(), 3u);
  EXPECT_EQ(Messages()[0], "scene.qsc:5: データ数オーバー : 4");
  EXPECT_EQ(Messages()[1], "scene.qsc:8: テーブル番号が範囲外 : 3");
  EXPECT_EQ(Messages()[2], "scene.qsc:12: テーブル番号が範囲外 : -1");
  EXPECT_EQ(t.tables[0].element_count, 3);
  EXPECT_EQ(small[2], 3);
  EXPECT_EQ(small[3], -99);  // never written past the storage
}

TEST_F(StatementTest, IsetAndDsetRedefineSilently) {
  SceneTables t;
  ReadOpen(t, "iset a 1\niset a $20\ndset r 1.5\ndset r -2\n:a\nvertex 0\n");
  ASSERT_EQ(Messages().size(), 1u);  // only the label naming an existing symbol
  EXPECT_EQ(Messages()[0], "scene.qsc:6: シンボルの二重定義 : a");
  EXPECT_EQ(Sym("a")->value, 32);
  // A real is kept as its bits in the integer value.
  EXPECT_EQ(Bits(Sym("r")->value), -2.0f);
  EXPECT_EQ(ParseReal("r"), -2.0f);
}

TEST_F(StatementTest, SpriteStoresSixIntegersAndItsTextureReference) {
  SceneTables t;
  // The parameters are stored in 16 bits, so 65537 becomes 1. The second sprite leaves out five of
  // its six numbers, which read as 0.
  ReadOpen(t, "iset tex 3\n:s\nsprite tex@1 1 -2 3 4 5 65537\n:s2\nsprite 9 1\n");
  EXPECT_TRUE(Messages().empty());
  const int16_t expect[6] = {1, -2, 3, 4, 5, 1};
  for (int i = 0; i < 6; i++) EXPECT_EQ(t.sprites[0].params[i], expect[i]) << i;
  EXPECT_EQ(t.sprites[0].texture, 4);  // direct: value + sub
  EXPECT_EQ(t.sprites[1].texture, 9);
  EXPECT_EQ(t.sprites[1].params[1], 0);
  EXPECT_EQ(Sym("s")->value, 0);
  EXPECT_EQ(Sym("s2")->value, 1);
  EXPECT_EQ(script.script_state->sprite_count, 2);
}

TEST_F(StatementTest, CountZeroReadsNoLines) {
  SceneTables t;
  ReadOpen(t, ":z\nvertex 0\n:zt\ntriangle 0\niset after 1\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Sym("z")->value, 0);
  // Even an empty vertex list has a non-zero data field.
  EXPECT_NE(Sym("z")->data, 0u);
  EXPECT_EQ(Sym("zt")->value, 0);
  // Had a count of zero taken a line, this definition would have been swallowed.
  EXPECT_EQ(Sym("after")->value, 1);
}

TEST_F(StatementTest, CountsOutsideTheRecordsAreRefused) {
  SceneTables t;
  // A refused count reads no data lines either: trying to skip 40000 of them would add an
  // end-of-file message.
  ReadOpen(t, ":neg\nvertex -1\n:big\ntriangle 40000\niset after 1\n");
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "scene.qsc:2: 個数が範囲外 : -1");
  EXPECT_EQ(Messages()[1], "scene.qsc:4: 個数が範囲外 : 40000");
  EXPECT_EQ(FindSymbol("neg"), nullptr);
  EXPECT_EQ(FindSymbol("big"), nullptr);
}

TEST_F(StatementTest, ModelAndSpriteTablesAreFilledOnlyUpToTheirCapacity) {
  ModelRecord models[2] = {};
  SpriteRecord sprites[1] = {};
  // The closing "vertex 0" would pick up the label s1 if the refused sprite had left it pending.
  WriteText("scene.qsc",
            ":m0\nmodel - - -\n:m1\nmodel - - -\n:m2\nmodel - - -\n"
            ":s0\nsprite 1 1 2 3 4 5 6\n:s1\nsprite 1 1 2 3 4 5 6\nvertex 0\n");
  // Called directly to set small capacities: two models, one sprite and no data tables.
  ASSERT_TRUE(BeginScript(1024, models, 2, sprites, 1, nullptr, 0));
  ReadScriptFile("scene.qsc");
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "scene.qsc:6: モデル数オーバー : ");
  EXPECT_EQ(Messages()[1], "scene.qsc:10: スプライト数オーバー : ");
  EXPECT_EQ(script.script_state->model_count, 2);
  EXPECT_EQ(script.script_state->sprite_count, 1);
  EXPECT_EQ(FindSymbol("m2"), nullptr);  // the refused statement's label names nothing
  EXPECT_EQ(FindSymbol("s1"), nullptr);
  EXPECT_EQ(Sym("m1")->value, 1);
  EndScript();
}

TEST_F(StatementTest, MaterialCutShortByTheEndOfFileDefinesNothing) {
  SetBuildMode(true);
  SceneTables t;
  // A material needs four lines of colours after its first line, and the file ends after two.
  ReadOpen(t, ":m\nmaterial -1 16 1.0\n1 1 1 1\n0 0 0 0\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:5: 予期せぬEOFの検出 : ");
  EXPECT_EQ(FindSymbol("m"), nullptr);
  // No entry is left behind by the unfinished material.
  EXPECT_EQ(script.script_state->entry_count, 0);
}

// Build mode: the texture and material statements write "core.med" entries and the records
// refer to them by index and packed reference.
TEST_F(StatementTest, BuildModeTextureReferencesPackEntryAndSubImage) {
  SetBuildMode(true);
  SceneTables t;
  ReadOpen(t,
           "texture first.qim 0 0\n"
           ":wood\ntexture wood.qim 1 1\n"
           ":mat\nmaterial wood@2 16 2.5\n"
           "0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8\n0.9 1.0 1.1 1.2\n1.3 1.4 1.5 1.6\n"
           ":none\nmaterial -1 4 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n"
           ":v\nvertex 1\n1 2 3 4 5 6 7 8\n:tri\ntriangle 1\n0 0 0\n"
           "model mat v tri\nmodel none v tri\nsprite wood@3 1 2 3 4 5 6\nsprite -1 0 0 0 0 0 0\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Sym("wood")->value, 1);
  // Entries 0 and 1 are the textures. Each material takes three, one for its sixteen reals and one
  // for each of the two numbers on its first line, so the materials start at 2 and 5.
  EXPECT_EQ(Sym("mat")->value, 2);
  // A packed reference is entry + sub-image × 2048, here 4097. A reference of -1 stays -1 and is
  // not packed.
  EXPECT_EQ((int16_t)Sym("mat")->data, 1 + 2 * 2048);
  EXPECT_EQ(Sym("none")->value, 5);
  EXPECT_EQ((int16_t)Sym("none")->data, -1);
  EXPECT_EQ(Sym("v")->data, 0u);   // offsets in the geometry file
  // One vertex of eight reals fills the first 32 bytes, and the triangle's three 16-bit indices
  // end the file at 38.
  EXPECT_EQ(Sym("tri")->data, 32u);
  EXPECT_EQ(t.models[0].material, 2);
  EXPECT_EQ(t.models[0].texture, 1 + 2 * 2048);
  EXPECT_EQ(t.models[1].material, 5);
  EXPECT_EQ(t.models[1].texture, -1);
  // In build mode this pointer field carries a file offset and must not be dereferenced.
  EXPECT_EQ((uintptr_t)t.models[0].triangles, 32u);
  EXPECT_EQ(t.sprites[0].texture, 1 + 3 * 2048);
  EXPECT_EQ(t.sprites[1].texture, -1);
  EXPECT_EQ(script.script_state->entry_count, 8);
  // A texture entry is a flag byte, the name and its terminating zero, padded to a multiple of 4:
  // 11 bytes for first.qim become 12. A material adds 64 + 4 + 4 bytes, so the second one starts
  // at 24 + 72 = 96.
  const int32_t offsets[8] = {0, 12, 24, 88, 92, 96, 160, 164};
  for (int i = 0; i < 8; i++) EXPECT_EQ(script.script_state->entry_offsets[i], offsets[i]) << i;
  EndScript();

  std::vector<uint8_t> med = ReadBytes("core.med");
  ASSERT_EQ(med.size(), 168u + 0);  // the three data tables are empty
  EXPECT_EQ(med[0], 0x80);
  EXPECT_EQ(std::string((const char*)&med[1]), "first.qim");
  EXPECT_EQ(med[12], 0x83);  // 0x80 + key + 2 × sprite
  EXPECT_EQ(std::string((const char*)&med[13]), "wood.qim");
  EXPECT_EQ(Bits((int32_t)Le32(med, 24)), 0.1f);
  // Byte 60 of the entry is the last of its sixteen reals.
  EXPECT_EQ(Bits((int32_t)Le32(med, 24 + 60)), 1.6f);
  EXPECT_EQ(Le32(med, 88), 16u);
  EXPECT_EQ(Bits((int32_t)Le32(med, 92)), 2.5f);
  std::vector<uint8_t> mea = ReadBytes("core.mea");
  EXPECT_EQ(mea.size(), 38u);
  EXPECT_EQ(Bits((int32_t)Le32(mea, 28)), 8.0f);
}

TEST_F(StatementTest, BuildModeRefusesEntriesPastTheEntryTable) {
  SetBuildMode(true);
  SceneTables t;  // three data tables keep three entries free for EndScript
  std::string text;
  // Of 512 entries 509 are usable here, and these textures take 507. The material needs three and
  // is refused, but the single-entry textures after it still fit as 507 and 508.
  for (int i = 0; i < 507; i++) text += "texture t.qim 0 0\n";
  text += ":refused\nmaterial -1 16 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n1 1 1 1\n";
  text += "texture a.qim 0 0\n:last\ntexture b.qim 0 0\n:over\ntexture c.qim 0 0\n";
  ReadOpen(t, text);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "scene.qsc:513: エントリ数オーバー : ");
  EXPECT_EQ(Messages()[1], "scene.qsc:518: エントリ数オーバー : ");
  EXPECT_EQ(FindSymbol("refused"), nullptr);
  EXPECT_EQ(FindSymbol("over"), nullptr);
  EXPECT_EQ(Sym("last")->value, 508);
  EndScript();
  std::vector<uint8_t> mei = ReadBytes("core.mei");
  // The 509 entries made by statements and the three data tables added by EndScript.
  EXPECT_EQ(Le32(mei, 0), 512u);
  EXPECT_EQ(Le32(mei, 12), 3u);
  ClearMessages();
  // Fresh tables load the files just written, showing that a completely full entry table can be
  // read back.
  SceneTables loaded;
  EXPECT_TRUE(loaded.LoadCore());
  EXPECT_TRUE(Messages().empty());
}
