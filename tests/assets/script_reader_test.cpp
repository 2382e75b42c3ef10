// The scene script reader: lines, tokens, numbers, symbols, labels and error reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "assets/support/scene_fixture.h"

using namespace scenetest;

using ReaderTest = SceneTest;

// Reads a script in direct mode and leaves the state open for inspection.
static void ReadOpen(SceneTables& t, const std::string& text, int symbols = 1024) {
  WriteText("scene.qsc", text);
  ASSERT_TRUE(t.Begin(symbols));
  ReadScriptFile("scene.qsc");
}

static int32_t SymbolValue(const char* name) {
  Symbol* e = FindSymbol(name);
  EXPECT_NE(e, nullptr) << name;
  return e ? e->value : INT32_MIN;
}

TEST_F(ReaderTest, BlankAndCommentLinesCountTowardsTheLineNumber) {
  SceneTables t;
  ReadOpen(t, "# a comment\n\n   \t\n   # indented comment\r\nbogus 1 2\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:5: 未定義命令 : bogus");
}

TEST_F(ReaderTest, TokensStopAtAHashThatStartsAToken) {
  SceneTables t;
  ASSERT_TRUE(t.Begin());
  char token[SCRIPT_TOKEN_SIZE];
  const char* p = "  wall 1 0 # comment";
  std::vector<std::string> seen;
  for (int i = 0; i < 5; i++) {
    p = NextToken(p, token);
    seen.push_back(token);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"wall", "1", "0", "", ""}));
  EXPECT_EQ(*p, '#');  // stays on the hash

  p = "wall # 1 0";
  p = NextToken(p, token);
  int32_t a = 9, b = 9;
  p = ReadIntOperand(p, &a);
  p = ReadIntOperand(p, &b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  // A hash inside a token belongs to it; bytes from 0x80 belong to tokens too.
  p = NextToken("a#b \x82\xa0\x82\xa2 x", token);
  EXPECT_STREQ(token, "a#b");
  NextToken(p, token);
  EXPECT_STREQ(token, "\x82\xa0\x82\xa2");
}

TEST_F(ReaderTest, HashCommentAfterTextureOperandsReadsAllThree) {
  SetBuildMode(true);
  SceneTables t;
  ReadOpen(t, "texture wall 1 0 # wall\ntexture wall # 1 0\n");
  EndScript();
  std::vector<uint8_t> med = ReadBytes("core.med");
  ASSERT_GE(med.size(), 16u);
  EXPECT_EQ(med[0], 0x81);  // key 1 read
  EXPECT_EQ(med[8], 0x80);  // both numbers empty
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ReaderTest, ParseIntTable) {
  SceneTables t;
  ASSERT_TRUE(t.Begin());
  AddSymbol("eleven", 11, 0);
  struct Case {
    const char* token;
    int32_t value;
  } cases[] = {
      {"$1F", 31},      {"$ff", 255},     {"$", 0},           {"$12G4", 18},
      {"-5", -5},       {"+7", 7},        {"3abc", 3},        {"", 0},
      {"eleven", 11},   {"4294967297", 1}, {"$100000001", 1}, {"-", 0},
      {".5", 0},        {"\x82\xa0", 0},  {"$FFFFFFFF", -1},  {"+-3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt(c.token), c.value) << c.token;
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ParseInt("nosuch"), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], ":0: unknown symbol : nosuch");
}

TEST_F(ReaderTest, ParseRealExamples) {
  SceneTables t;
  ASSERT_TRUE(t.Begin());
  float f = 2.5f;
  int32_t bits;
  memcpy(&bits, &f, 4);
  AddSymbol("real", bits, 0);
  AddSymbol("int", 0x3F800000, 0);
  EXPECT_EQ(ParseReal("1.5e2"), 150.0f);
  EXPECT_EQ(ParseReal("-.25"), -0.25f);
  EXPECT_EQ(ParseReal("$10"), 0.0f);
  EXPECT_EQ(ParseReal(""), 0.0f);
  EXPECT_EQ(ParseReal("real"), 2.5f);
  EXPECT_EQ(ParseReal("int"), 1.0f);  // the integer's bits as a real
  EXPECT_EQ(ParseReal("3.25xyz"), 3.25f);
  EXPECT_EQ(ParseReal("2e"), 2.0f);  // an exponent without digits is not read
  EXPECT_EQ(ParseReal("1E-2"), 0.01f);
  EXPECT_EQ(ParseReal("0x10"), 0.0f);  // no hexadecimal reals
  EXPECT_EQ(ParseReal("-inf"), 0.0f);
  EXPECT_EQ(ParseReal("0.1"), 0.1f);  // rounded to single precision
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ParseReal("unknown"), 0.0f);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], ":0: unknown symbol : unknown");
}

TEST_F(ReaderTest, KeywordsIgnoreCaseSymbolsDoNot) {
  SceneTables t;
  ReadOpen(t,
           ":a\nvertex 0\n:b\nVERTEX 0\n:c\nVertex 0\n"
           "iset Wood 1\niset wood 2\n");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(SymbolValue("a"), 0);
  EXPECT_EQ(SymbolValue("b"), 0);
  EXPECT_EQ(SymbolValue("c"), 0);
  EXPECT_EQ(SymbolValue("Wood"), 1);
  EXPECT_EQ(SymbolValue("wood"), 2);
}

TEST_F(ReaderTest, ASecondLabelReplacesTheFirst) {
  SceneTables t;
  ReadOpen(t, ":first\n:second\nlvertex 0\n");
  EXPECT_EQ(FindSymbol("first"), nullptr);
  EXPECT_EQ(SymbolValue("second"), 65536);
  EXPECT_EQ(script.script_state->pending_label[0], 0);
}

TEST_F(ReaderTest, LabelNamingAnExistingSymbolKeepsTheOldValue) {
  SceneTables t;
  ReadOpen(t, "iset a 5\n:a\nvertex 0\n:b\nvertex 0\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:3: シンボルの二重定義 : a");
  EXPECT_EQ(SymbolValue("a"), 5);
  EXPECT_EQ(SymbolValue("b"), 0);  // the label was used up, not left pending
}

TEST_F(ReaderTest, TheSymbolTableRefusesPastItsCapacity) {
  std::string text;
  for (int i = 0; i < 1026; i++) text += "iset s" + std::to_string(i) + " " + std::to_string(i) + "\n";
  SceneTables t;
  ReadOpen(t, text);
  ASSERT_EQ(Messages().size(), 2u);  // once per attempt
  EXPECT_EQ(Messages()[0], "scene.qsc:1025: シンボル数オーバー : ");
  EXPECT_EQ(Messages()[1], "scene.qsc:1026: シンボル数オーバー : ");
  EXPECT_EQ(script.script_state->symbol_count, 1024);
  EXPECT_EQ(SymbolValue("s0"), 0);
  EXPECT_EQ(SymbolValue("s1023"), 1023);
  EXPECT_EQ(FindSymbol("s1024"), nullptr);
  // Redefining an existing symbol still works with the table full.
  ClearMessages();
  WriteText("more.qsc", "iset s7 70\n");
  ReadScriptFile("more.qsc");
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(SymbolValue("s7"), 70);
}

TEST_F(ReaderTest, EndOfFileInsideAMultiLineStatement) {
  SceneTables t;
  ReadOpen(t, "# two lines\n:v\nvertex 3\n1 2 3 4 5 6 7 8\n");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:5: 予期せぬEOFの検出 : ");
  EXPECT_EQ(FindSymbol("v"), nullptr);  // nothing defined
}

TEST_F(ReaderTest, AFileThatCannotBeOpenedIsReportedAtLineZero) {
  SceneTables t;
  ASSERT_TRUE(t.Begin());
  ReadScriptFile("missing.qsc");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "missing.qsc:0: ファイルが開けません : missing.qsc");
}

TEST_F(ReaderTest, LongTokensLabelsNamesAndLinesAreCut) {
  std::string long_name(100, 'n');
  std::string long_line = "iset x 1 " + std::string(600, 'z') + "\n";
  SceneTables t;
  ReadOpen(t,
           "iset " + long_name + " 42\n" +  // the name is kept to 15 bytes
               long_line +                  // 511 bytes, then the rest as a line of its own
               "bogus" + std::string(90, 'k') + "\n");
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "scene.qsc:3: 未定義命令 : " + std::string(79, 'z'));
  EXPECT_EQ(Messages()[1], "scene.qsc:4: 未定義命令 : bogus" + std::string(74, 'k'));
  // Names are significant to 15 bytes, both when defined and when looked up.
  EXPECT_EQ(SymbolValue(long_name.c_str()), 42);
  EXPECT_EQ(SymbolValue(std::string(15, 'n').c_str()), 42);
  EXPECT_EQ(strlen(FindSymbol(long_name.c_str())->name), 15u);
  char token[SCRIPT_TOKEN_SIZE];
  const std::string long_token = "  " + std::string(200, 't') + " next";
  const char* after = NextToken(long_token.c_str(), token);
  EXPECT_EQ(strlen(token), 79u);
  EXPECT_STREQ(after, " next");  // the rest of a long token is skipped, not read as another
}

TEST_F(ReaderTest, IncludeRestoresTheFileAndLineOfTheIncludingFile) {
  WriteText("inner.qsc", "\n\nbad_inner\n:late\n");
  SceneTables t;
  ReadOpen(t, "include inner.qsc\n\nbad_outer\nvertex 0\n");
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "inner.qsc:3: 未定義命令 : bad_inner");
  EXPECT_EQ(Messages()[1], "scene.qsc:3: 未定義命令 : bad_outer");
  // A label at the end of the included file names the next building statement after it.
  EXPECT_EQ(SymbolValue("late"), 0);
}

TEST_F(ReaderTest, IncludeCyclesStopAtTheDepthLimit) {
  WriteText("loop.qsc", "include loop.qsc\niset passes 1\n");
  SceneTables t;
  ReadOpen(t, "include loop.qsc\nbad_after\n");
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "loop.qsc:1: インクルードが深すぎます : loop.qsc");
  EXPECT_EQ(Messages()[1], "scene.qsc:2: 未定義命令 : bad_after");
  EXPECT_EQ(script.script_state->include_depth, 0);
  EXPECT_EQ(SymbolValue("passes"), 1);
}

// Found by fuzzing: a file including itself on two lines was read 2^16 times (each level
// twice, down to the depth limit), which held start-up for many seconds; three lines, for
// hours. A file already being read is refused at once, under any name.
TEST_F(ReaderTest, AFileIncludingItselfIsRefusedAtOnce) {
  WriteText("twice.qsc", "include twice.qsc\ninclude ./twice.qsc\niset passes 1\n");
  WriteText("part.qsc", "bogus\n");
  SceneTables t;
  ReadOpen(t, "include twice.qsc\ninclude part.qsc\ninclude part.qsc\n");
  ASSERT_EQ(Messages().size(), 4u);
  EXPECT_EQ(Messages()[0], "twice.qsc:1: インクルードが深すぎます : twice.qsc");
  EXPECT_EQ(Messages()[1], "twice.qsc:2: インクルードが深すぎます : ./twice.qsc");
  // The same file included twice side by side is no cycle: it is read twice.
  EXPECT_EQ(Messages()[2], "part.qsc:1: 未定義命令 : bogus");
  EXPECT_EQ(Messages()[3], "part.qsc:1: 未定義命令 : bogus");
  EXPECT_EQ(script.script_state->include_depth, 0);
  EXPECT_EQ(SymbolValue("passes"), 1);
}

TEST_F(ReaderTest, ShiftJisTokensReachTheReportAsUtf8) {
  SceneTables t;
  ReadOpen(t, "\x83\x65\x83\x58\x83\x67 1\n");  // "テスト" in Shift-JIS
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "scene.qsc:1: 未定義命令 : テスト");
}

// A reset drops the load that was open and the chain of files it was reading, every byte of the
// record back to zero, and a new load may begin.
TEST_F(ReaderTest, ResetStateDropsTheOpenLoad) {
  WriteText("part.qsc", "iset inner 1\n");
  SceneTables t;
  ReadOpen(t, "include part.qsc\n");
  ASSERT_NE(script.script_state, nullptr);
  ScriptResetState();
  static const ScriptModuleState start = {};
  EXPECT_EQ(memcmp(&script, &start, sizeof script), 0);
  SceneTables again;
  EXPECT_TRUE(again.Begin());
}
