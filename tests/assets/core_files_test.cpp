// The compiled core files: writing, loading, the choice of path in LoadScene, compressed files,
// and refusing missing, short or inconsistent files. Geometry and data only; textures and
// materials on the display are in core_display_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>

#include "assets/support/scene_fixture.h"

using namespace scenetest;
#include "engine/frame/engine.h"
#include "engine/frame/file.h"
#include "engine/frame/pool.h"

using CoreTest = SceneTest;

// Geometry, sprites without textures, constants and all three kinds of data table.
static const char GEOMETRY_SCENE[] =
    "iset five 5\n"
    "dset half 0.5\n"
    "scale 2 1 1\n"
    ":cube\nvertex 3\n"
    "1 2 3 0 0 1 0 0\n"
    "-1 -2 -3 0 1 0 half 1\n"
    "4 5 6 1 0 0 1 1\n"
    ":lit\nlvertex 2\n1 1 1 $FF8080FF 0 0 0\n2 2 2 $FFFFFFFF 1 1 1\n"
    ":screen\ntlvertex 1\n10 20 0.5 1 $80FFFFFF 0 0.5 0.5\n"
    ":faces\ntriangle 1\n0 1 2\n"
    ":odd\ntriangle 3\n0 1 1\n1 0 1\n1 1 0\n"
    ":m0\nmodel - cube faces\n"
    ":m1\nmodel - lit odd\n"
    ":m2\nmodel - screen -\n"
    ":m3\nmodel - - -\n"
    "sprite -1 1 2 3 4 5 6\n"
    "sprite -1 -1 -2 -3 -4 -5 -6\n"
    "data 0\nm2\nm0\nfive\n$7FFF\n.\n"
    "data 1\n-100000\n$12345678\n.\n"
    "data 2\nhalf\n1e3\n-0.125\n.\n";

// Compares two loaded scenes field by field. Texture and material numbers must match exactly,
// which holds for GEOMETRY_SCENE because its models and sprites name none, so each number is -1. A
// scene that makes textures gets new numbers at each load and needs a comparison that allows for
// the shift. A failed ASSERT here leaves this helper, not the calling test.
static void ExpectSameScene(const SceneTables& a, const SceneTables& b, int models, int sprites) {
  for (int i = 0; i < models; i++) {
    SCOPED_TRACE("model " + std::to_string(i));
    const ModelRecord &x = a.models[i], &y = b.models[i];
    EXPECT_EQ(x.material, y.material);
    EXPECT_EQ(x.texture, y.texture);
    EXPECT_EQ(x.vertex_type, y.vertex_type);
    // The counts are asserted, not just expected, because they size the memcmp calls below: with
    // unequal counts one side would be read past its data.
    ASSERT_EQ(x.vertex_count, y.vertex_count);
    ASSERT_EQ(x.triangle_count, y.triangle_count);
    // An empty model's pointer says nothing about equality: one path may leave it null while the
    // core files give it the start of the geometry. So bytes are compared only when there are
    // some, at 32 per vertex and 6 per triangle.
    if (x.vertex_count) {
      EXPECT_EQ(memcmp(x.vertices, y.vertices, x.vertex_count * 32), 0);
    }
    if (x.triangle_count) {
      EXPECT_EQ(memcmp(x.triangles, y.triangles, x.triangle_count * 6), 0);
    }
  }
  for (int i = 0; i < sprites; i++) {
    // The six int16 parameters of a sprite take 12 bytes.
    EXPECT_EQ(memcmp(a.sprites[i].params, b.sprites[i].params, 12), 0) << i;
    EXPECT_EQ(a.sprites[i].texture, b.sprites[i].texture) << i;
  }
  for (int t = 0; t < SceneTables::TABLES; t++) {
    ASSERT_EQ(a.tables[t].element_count, b.tables[t].element_count) << t;
    int size = a.tables[t].element_count * DataElementSize(a.tables[t].element_type);
    EXPECT_EQ(memcmp(a.tables[t].storage, b.tables[t].storage, size), 0) << t;
  }
}

// The direct load has to come first: once build mode has written the core files, a plain Load
// would take those instead of the script. The values checked afterwards tie the result to the
// script text, so two equally wrong loads don't pass.
TEST_F(CoreTest, BuildModeLoadsWhatDirectModeReads) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SceneTables direct, built;
  ASSERT_TRUE(direct.Load());
  EXPECT_FALSE(FileExists("core.mei"));  // direct mode writes nothing
  SetBuildMode(true);
  ASSERT_TRUE(built.Load());
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  ExpectSameScene(direct, built, 4, 2);
  EXPECT_EQ(built.tables[0].element_count, 4);
  // The first value of table 0 is the symbol m2, which stands for its model number, 2. The list
  // m2, m0, five, $7FFF is thus stored as 2, 0, 5, 0x7FFF.
  EXPECT_EQ(built.table0[0], 2);
  EXPECT_EQ(built.table0[3], 0x7FFF);
  EXPECT_EQ(built.table1[1], 0x12345678);
  EXPECT_EQ(built.table2[1], 1000.0f);
  EXPECT_EQ(built.models[0].vertex_type, VERTEX_PLAIN);
  // The script gives x as 1, and "scale 2 1 1" doubles it before it is stored, so the core file
  // holds the scaled value.
  EXPECT_EQ(((const float*)built.models[0].vertices)[0], 2.0f);
  EXPECT_EQ(built.sprites[1].params[5], -6);
  // A model with no vertex symbol gets the start of the geometry data and a count of 0.
  EXPECT_EQ(built.models[3].vertex_count, 0);
  EXPECT_EQ(built.models[3].vertices, built.models[0].vertices);
  EXPECT_EQ(built.models[3].material, -1);
  EXPECT_EQ(built.models[3].texture, -1);
  // The geometry block stays; the other two files' blocks are gone.
  EXPECT_EQ(PoolBlockSize(built.models[0].vertices), 3 * 32 + 2 * 32 + 32 + 6 + 18 + FILE_SLACK);
}

// Pins the byte layout of the index file, so that a change of format shows here even when writer
// and loader still agree with each other. The parts follow one another: a 20-byte header, 4 bytes
// per entry, 20 per model, 16 per sprite and 8 per data table.
TEST_F(CoreTest, IndexFileLayout) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables t;
  ASSERT_TRUE(t.Load());
  std::vector<uint8_t> mei = ReadBytes("core.mei"), med = ReadBytes("core.med");
  ASSERT_EQ(mei.size(), 20u + 4 * 3 + 20 * 4 + 16 * 2 + 8 * 3);
  EXPECT_EQ(Le32(mei, 0), 3u);   // E: one entry per data table
  EXPECT_EQ(Le32(mei, 4), 4u);   // M
  EXPECT_EQ(Le32(mei, 8), 2u);   // S
  EXPECT_EQ(Le32(mei, 12), 3u);  // D
  EXPECT_EQ(Le32(mei, 16), 0u);  // O
  // Each entry is an offset into core.med, the sum of the sizes before it: 0, then 4 × 2 = 8, then
  // 8 + 2 × 4 = 16. The last table adds 3 × 4 bytes, which makes the file 28 bytes long.
  EXPECT_EQ(Le32(mei, 20), 0u);
  EXPECT_EQ(Le32(mei, 24), 8u);   // 4 int16 values
  EXPECT_EQ(Le32(mei, 28), 16u);  // 2 int32 values
  EXPECT_EQ(med.size(), 8u + 8 + 12);
  // Models start at 20 + 12 = 32, after the header and three entries. This record is "model - lit
  // odd": no material, no texture, 2 vertices and 3 triangles.
  size_t m1 = 32 + 20;  // second model record
  EXPECT_EQ(Le16(mei, m1 + 0), -1);
  EXPECT_EQ(Le16(mei, m1 + 2), -1);
  EXPECT_EQ(Le16(mei, m1 + 4), 2);
  EXPECT_EQ(Le16(mei, m1 + 6), 0);
  EXPECT_EQ(Le16(mei, m1 + 8), 2);
  EXPECT_EQ(Le16(mei, m1 + 10), 3);
  EXPECT_EQ(Le32(mei, m1 + 12), 96u);         // after the three plain vertices
  // Vertices and triangles share one offset space in core.mea, in the order of the script. The
  // vertices take 192 bytes and faces takes 6 more, so odd starts at 198.
  EXPECT_EQ(Le32(mei, m1 + 16), 96u + 64 + 32 + 6);
  // Sprites follow the four models, at 32 + 80 = 112. The six parameters fill bytes 0 to 11 of the
  // record and the texture index comes after them.
  size_t s0 = 32 + 80;
  EXPECT_EQ(Le16(mei, s0 + 10), 6);
  EXPECT_EQ(Le16(mei, s0 + 12), -1);
  // The data records start at 112 + 32 = 144, and the third is 16 bytes further on. Its type is at
  // byte 4 and its element count at byte 6.
  size_t d2 = s0 + 32 + 16;
  EXPECT_EQ(Le16(mei, d2 + 4), DATA_REAL);
  EXPECT_EQ(Le16(mei, d2 + 6), 3);
}

// With the script deleted, the core files are the sole source of the scene, so equality with the
// first load shows that they are complete.
TEST_F(CoreTest, CompiledSceneLoadsWithoutTheScript) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables built;
  ASSERT_TRUE(built.Load());
  ASSERT_EQ(remove("scene.qsc"), 0);
  SetBuildMode(false);
  SceneTables loaded;
  ASSERT_TRUE(loaded.Load());
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  ExpectSameScene(built, loaded, 4, 2);
}

TEST_F(CoreTest, WithCoreFilesPresentTheScriptIsNotRead) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables built;
  ASSERT_TRUE(built.Load());
  SetBuildMode(false);
  // Reading this script would give itself away twice: the bogus line would be reported, and table
  // 0 would start with 99 instead of 2.
  WriteText("scene.qsc", "bogus line\ndata 0\n99\n.\n");
  SceneTables loaded;
  ASSERT_TRUE(loaded.Load());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(loaded.table0[0], 2);
}

TEST_F(CoreTest, BuildOptionOverwritesExistingCoreFilesAndLoadsThem) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables first;
  ASSERT_TRUE(first.Load());
  WriteText("scene.qsc", ":v\nvertex 1\n9 9 9 0 0 0 0 0\nmodel - v -\ndata 0\n42\n.\n");
  // The "-+" switch of the command line sets the option.
  int width = 256, height = 128, bpp = 0;
  // The result replaces the whole option word, including the bit left by SetBuildMode, so the
  // assertion below holds only if the switch itself sets it.
  engine.options = ParseOptions("-+", 0, &width, &height, &bpp, nullptr);
  ASSERT_TRUE(engine.options & OPT_BUILD_CORE);
  SceneTables second;
  ASSERT_TRUE(second.Load());
  EXPECT_TRUE(Messages().empty());
  // One model instead of the first scene's four shows that the index was written anew.
  EXPECT_EQ(Le32(ReadBytes("core.mei"), 4), 1u);
  EXPECT_EQ(second.tables[0].element_count, 1);
  EXPECT_EQ(second.table0[0], 42);
  EXPECT_EQ(second.tables[1].element_count, 0);
  // The new script has no scale statement, so 9 stays 9: the factor 2 of the earlier script does
  // not carry over into the next one.
  EXPECT_EQ(((const float*)second.models[0].vertices)[0], 9.0f);
}

TEST_F(CoreTest, CompressedCoreFilesLoadTheSame) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables plain;
  ASSERT_TRUE(plain.Load());
  std::vector<uint8_t> raw = ReadBytes("core.mea");
  for (const char* name : {"core.mea", "core.mei", "core.med"}) CompressFile(name);
  // Confirms that the files really are in packed form; otherwise the load below would merely
  // repeat the plain case.
  ASSERT_EQ(ReadBytes("core.mea")[0], 'z');
  SetBuildMode(false);
  SceneTables packed;
  ASSERT_TRUE(packed.Load());
  EXPECT_TRUE(Messages().empty());
  ExpectSameScene(plain, packed, 4, 2);
}

TEST_F(CoreTest, EmptyScriptCompilesToAnEmptyScene) {
  WriteText("scene.qsc", "# nothing\n");
  SetBuildMode(true);
  SceneTables t;
  ASSERT_TRUE(t.Load());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ReadBytes("core.mea").size(), 0u);
  EXPECT_EQ(ReadBytes("core.med").size(), 0u);
  // Even with no statements each of the three data tables keeps its 4-byte entry and 8-byte
  // record, so the index is 20 + 12 + 24 = 56 bytes, while the other two files are empty.
  EXPECT_EQ(ReadBytes("core.mei").size(), 20u + 12 + 24);
}

// Damaged core files: each is reported once, leaves the tables empty and the pool as it was.
struct Damage {
  const char* what;
  // Runs on freshly restored good files, so no damage builds on the one before it.
  std::function<void()> apply;
  const char* message;
};

// Overwrites four bytes in little-endian order, the byte order of the core files, and keeps the
// file's length. An offset outside the file makes at() throw, which fails the test instead of
// silently testing nothing.
static void Patch32(const char* name, size_t at, uint32_t v) {
  std::vector<uint8_t> b = ReadBytes(name);
  for (int i = 0; i < 4; i++) b.at(at + i) = (uint8_t)(v >> (8 * i));
  WriteBytes(name, b);
}
static void Patch16(const char* name, size_t at, uint16_t v) {
  std::vector<uint8_t> b = ReadBytes(name);
  b.at(at) = (uint8_t)v;
  b.at(at + 1) = (uint8_t)(v >> 8);
  WriteBytes(name, b);
}
static void Cut(const char* name, size_t size) {
  std::vector<uint8_t> b = ReadBytes(name);
  b.resize(size);
  WriteBytes(name, b);
}

// A scene with textures and materials in its records (their images are never reached: every
// damage is found before anything is made).
static const char TEXTURED_SCENE[] =
    ":tex\ntexture some_image.qim 0 0\n"
    ":mat\nmaterial tex 16 1\n1 1 1 1\n1 1 1 1\n0 0 0 0\n0 0 0 0\n"
    ":v\nvertex 1\n0 0 0 0 0 0 0 0\n:t\ntriangle 1\n0 0 0\n"
    "model mat v t\nsprite tex 0 0 0 0 0 0\ndata 0\n1\n2\n.\n";
// Entries: 0 texture (16 bytes), 1-3 material (offsets 16, 80, 84), 4-6 data tables (88 on).
// "core.mei": header 20, entries 28 (7 × 4) → models at 48, sprite at 68, data records at 84.

TEST_F(CoreTest, DamagedCoreFilesAreRefusedOnce) {
  // The expected message names the file whose contents can't satisfy the record, often not the
  // file that was patched. Bad counts are core.mei's fault, bad entries or indices core.med's, bad
  // geometry ranges core.mea's. Most values lie just past a limit: index 7 of entries 0 to 6, or
  // 257 elements for a table of 256. For geometry, core.mea holds 32 + 6 = 38 bytes: a vertex at
  // offset 20 would end at 52, and two triangles after the vertex at 44.
  const Damage damages[] = {
      {"no core.med", [] { remove("core.med"); }, "core.med open error"},
      {"no core.mea", [] { remove("core.mea"); }, "core.mea open error"},
      {"short header", [] { Cut("core.mei", 19); }, "core.mei illegal data"},
      {"short records", [] { Cut("core.mei", 84 + 23); }, "core.mei illegal data"},
      {"too many entries", [] { Patch32("core.mei", 0, 513); }, "core.mei illegal data"},
      {"negative models", [] { Patch32("core.mei", 4, 0xFFFFFFFF); }, "core.mei illegal data"},
      {"more models than the table", [] { Patch32("core.mei", 4, 129); }, "core.mei illegal data"},
      {"more tables than given", [] { Patch32("core.mei", 12, 4); }, "core.mei illegal data"},
      {"material index past entries", [] { Patch16("core.mei", 48, 7); }, "core.med illegal data"},
      {"material entry past file", [] { Patch32("core.mei", 24, 90); }, "core.med illegal data"},
      {"material entry above 64 KiB", [] { Patch32("core.mei", 24, 0x10000); }, "core.med illegal data"},
      {"texture index past entries", [] { Patch16("core.mei", 50, 9); }, "core.med illegal data"},
      {"texture is a material", [] { Patch16("core.mei", 50, 1); }, "core.med illegal data"},
      {"sprite texture past entries", [] { Patch16("core.mei", 80, 100); }, "core.med illegal data"},
      {"texture name unterminated", [] {
         // The length stays the same, so the offsets still lie within the file; what is gone is
         // the zero byte that ends the texture name.
         std::vector<uint8_t> med = ReadBytes("core.med");
         std::fill(med.begin(), med.end(), 'x');
         WriteBytes("core.med", med);
       }, "core.med illegal data"},
      {"vertices past geometry", [] { Patch32("core.mei", 60, 20); }, "core.mea illegal data"},
      {"triangles past geometry", [] { Patch16("core.mei", 58, 2); }, "core.mea illegal data"},
      {"negative vertex count", [] { Patch16("core.mei", 56, 0xFFFF); }, "core.mei illegal data"},
      {"data past core.med", [] { Patch16("core.mei", 84 + 6, 200); }, "core.med illegal data"},
      {"data beyond storage", [] { Patch16("core.mei", 84 + 6, 257); }, "core.mei illegal data"},
      {"data offset negative", [] { Patch32("core.mei", 16, 0x80000000); }, "core.mei illegal data"},
      // A record narrower than its table: 300 int16 values fit the bytes of table 1's 256 int32
      // values, but the element count would then claim 300 elements of the 256 it holds.
      {"data count past the capacity", [] {
         Patch16("core.mei", 92 + 4, DATA_INT16);
         Patch16("core.mei", 92 + 6, 300);
         std::vector<uint8_t> med = ReadBytes("core.med");
         // 300 int16 values need 600 bytes. Growing core.med by that much keeps the record within
         // the file, so the refusal must come from the element count and not from a short file.
         med.resize(med.size() + 600);
         WriteBytes("core.med", med);
       }, "core.mei illegal data"},
  };
  WriteText("scene.qsc", TEXTURED_SCENE);
  SetBuildMode(true);
  {
    SceneTables t;
    // Compiles without loading: Load would go on to read the new core files and try to make the
    // texture from some_image.qim, which this test does not provide.
    ASSERT_TRUE(t.Begin());
    ReadScriptFile("scene.qsc");
    EndScript();
  }
  ASSERT_TRUE(Messages().empty());
  std::vector<uint8_t> files[3] = {ReadBytes("core.med"), ReadBytes("core.mea"),
                                   ReadBytes("core.mei")};
  // These two checks guard the offsets written into the table above: one model, one sprite and
  // three data records end at 108, and entry 1, the material, points to byte 16.
  ASSERT_EQ(files[2].size(), 84u + 24);
  ASSERT_EQ(Le32(files[2], 24), 16u);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    WriteBytes("core.med", files[0]);
    WriteBytes("core.mea", files[1]);
    WriteBytes("core.mei", files[2]);
    d.apply();
    ClearMessages();
    SceneTables t;
    // Stale values put in beforehand, so that the zeros checked below prove the failed load
    // cleared the records rather than left them untouched.
    t.models[0].vertex_count = 5;
    t.tables[0].element_count = 7;
    // Taken after the tables are set up and just before the load, so an equal count afterwards
    // means that a refusal midway gave back each block it had read.
    int live = PoolLiveCount();
    EXPECT_FALSE(t.LoadCore());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], d.message);
    EXPECT_EQ(PoolLiveCount(), live);
    EXPECT_EQ(t.models[0].material, -1);
    EXPECT_EQ(t.models[0].texture, -1);
    EXPECT_EQ(t.models[0].vertex_count, 0);
    EXPECT_EQ(t.models[0].vertices, nullptr);
    EXPECT_EQ(t.sprites[0].texture, -1);
    EXPECT_EQ(t.tables[0].element_count, 0);
  }
}

// A damaged or unreadable set of core files is reported once; the scene script beside it is
// read in its place, and without a script the scene stays empty. Either way the scene loads.
TEST_F(CoreTest, ADamagedSetFallsBackToTheScriptBesideIt) {
  struct Case {
    const char* what;
    std::function<void()> apply;
    const char* message;
  };
  const Case cases[] = {
      {"core.mea cut short", [] { Cut("core.mea", 8); }, "core.mea illegal data"},
      {"core.mei damaged", [] { Patch32("core.mei", 0, 513); }, "core.mei illegal data"},
      {"core.mei a FIFO", [] {
         // The name must be free first, since mkfifo fails on an existing path. Opening a FIFO to
         // read normally waits for a writer, so a loader that did not look at the kind of file
         // would hang here.
         remove("core.mei");
         ASSERT_EQ(mkfifo("core.mei", 0644), 0);
       }, "core.mei open error (a FIFO)"},
      {"core.med a directory", [] {
         remove("core.med");
         ASSERT_EQ(mkdir("core.med", 0755), 0);
       }, "core.med open error (a directory)"},
  };
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SceneTables direct;
  // Loaded while no core files exist, so this reference comes from the script alone.
  ASSERT_TRUE(direct.Load());
  for (const Case& c : cases) {
    for (bool script : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (script ? " beside the script" : " alone"));
      // Clears what the previous round may have left: a FIFO in place of core.mei, on which the
      // build could block, or a directory in place of core.med. On a regular core.med the rmdir
      // fails without effect, and the build overwrites the file.
      remove("core.mei");
      rmdir("core.med");
      WriteText("scene.qsc", GEOMETRY_SCENE);
      SetBuildMode(true);
      {
        SceneTables built;
        ASSERT_TRUE(built.Load());
      }
      // Build mode has to be off before the damage is applied, or the Load below would compile the
      // script again and replace the damaged file.
      SetBuildMode(false);
      c.apply();
      if (!script) remove("scene.qsc");
      ClearMessages();
      SceneTables t;
      EXPECT_EQ(t.Load(), 1);
      ASSERT_EQ(Messages().size(), 1u) << Messages()[1];
      EXPECT_EQ(Messages()[0], c.message);
      if (script) {
        ExpectSameScene(direct, t, 4, 2);
      } else {
        // Nothing of the refused set may remain, even where the damage lies in one file and the
        // other two are intact.
        EXPECT_EQ(t.models[0].vertex_count, 0);
        EXPECT_EQ(t.tables[0].element_count, 0);
        EXPECT_EQ(t.sprites[0].texture, -1);
      }
    }
  }
}

TEST_F(CoreTest, ModelTableSmallerThanTheCompiledScene) {
  WriteText("scene.qsc", GEOMETRY_SCENE);
  SetBuildMode(true);
  SceneTables t;
  ASSERT_TRUE(t.Load());
  ClearMessages();
  ModelRecord few[3];
  SpriteRecord sprites[2];
  // The compiled scene has 4 models and the caller offers room for 3. The whole set is refused
  // rather than cut to fit, and the caller's records are left empty.
  EXPECT_FALSE(LoadCoreFiles(few, 3, sprites, 2, t.tables, 3));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "core.mei illegal data");
  EXPECT_EQ(few[2].vertex_count, 0);
}

// The player's own scene script compiles without a report and fills the tables the player
// reads (34 block models, data table 0 mapping block numbers to them).
TEST_F(CoreTest, ThePlayersSceneCompilesCleanly) {
  const std::string source = std::string(ORVION_SOURCE_DIR) + "/data/orvio.qsc";
  // The script belongs to the player's data and may be absent from a checkout; the test is then
  // skipped, not failed.
  if (!FileExists(source)) GTEST_SKIP() << "no " << source;
  WriteBytes("orvio.qsc", ReadBytes(source));
  SetBuildMode(true);
  static ModelRecord models[128];
  static SpriteRecord sprites[128];
  static int16_t storage[2][256];
  DataTable tables[2] = {{storage[0], DATA_INT16, 0, 256}, {storage[1], DATA_INT16, 0, 256}};
  ASSERT_TRUE(BeginScript(1024, models, 128, sprites, 128, tables, 2));
  ReadScriptFile("orvio.qsc");
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  // The model count is read while the script is still open, before EndScript closes it.
  EXPECT_GE(script.script_state->model_count, 34);
  EndScript();
  ASSERT_GE(tables[0].element_count, 34);
  // Each of the first 34 values is used as an index into the 128 model records, so it has to stay
  // below that size.
  for (int i = 0; i < 34; i++) EXPECT_LT(storage[0][i], 128) << i;
}
