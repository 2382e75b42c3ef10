// The reading of outside text that the scene and the window bindings share: the one UTF-8
// validator, the detector's part in the rule, the CP932 table's failures, cutting a text that
// was itself cut off, and the UTF-8 the window system is handed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/codec.h"
#include "engine/platform/headless/codec_control.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/text_codec.h"

namespace {

class TextCodec : public ::testing::Test {
 protected:
  void SetUp() override { HlReset(); }
  void TearDown() override { codec_driver = &codec_headless; }
};

struct Utf8Case {
  const char* what;
  const char* bytes;
  bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", true},
    {"ASCII", "abc", true},
    {"two bytes", "Sp\xc3\xa5r", true},
    {"three bytes", "\xe6\x9c\x88", true},
    {"four bytes", "\xf0\x9f\x8e\xb5", true},
    {"last code point U+10FFFF", "\xf4\x8f\xbf\xbf", true},
    {"U+D7FF just below the surrogates", "\xed\x9f\xbf", true},
    {"U+E000 just above the surrogates", "\xee\x80\x80", true},
    {"surrogate U+D800", "\xed\xa0\x80", false},
    {"surrogate U+DFFF", "\xed\xbf\xbf", false},
    {"surrogate inside a text", "a\xed\xb2\x80z", false},
    {"overlong slash in two bytes", "\xc0\xaf", false},
    {"overlong U+007F in two bytes", "\xc1\xbf", false},
    {"overlong slash in three bytes", "\xe0\x80\xaf", false},
    {"overlong U+07FF in three bytes", "\xe0\x9f\xbf", false},
    {"overlong slash in four bytes", "\xf0\x80\x80\xaf", false},
    {"overlong U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false},
    {"U+110000", "\xf4\x90\x80\x80", false},
    {"lead byte 0xF5", "\xf5\x80\x80\x80", false},
    {"five-byte form", "\xf8\x88\x80\x80\x80", false},
    {"truncated two bytes", "\xc3", false},
    {"truncated three bytes", "\xe6\x9c", false},
    {"truncated four bytes", "\xf0\x9f\x8e", false},
    {"truncated at the end of a text", "abc\xe6", false},
    {"continuation byte alone", "\x80", false},
    {"continuation missing", "\xe6\x9cX", false},
};

class Utf8Validator : public TextCodec, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(Utf8Validator, AcceptsOnlyStrictUtf8AndTheWindowSystemGetsNothingElse) {
  const Utf8Case& c = GetParam();
  const size_t n = strlen(c.bytes);
  EXPECT_EQ(TextIsUtf8(c.bytes, n), c.valid);
  bool high = false;
  for (size_t i = 0; i < n; i++) high |= (unsigned char)c.bytes[i] >= 0x80;
  if (high) {
    EXPECT_EQ(DetectTextEncoding(c.bytes, n) == TEXT_UTF8, c.valid);
  }
  const std::string shown = TextToUtf8(c.bytes);
  EXPECT_TRUE(TextIsUtf8(shown.data(), shown.size())) << shown;
  if (c.valid) {
    EXPECT_EQ(shown, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8Validator, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; p++)
                             if (isalnum((unsigned char)*p)) name += *p;
                           return name;
                         });

// The detector only helps: it settles a tie between the two readings of valid CP932, and its
// Shift-JIS verdict overrides a score for Latin-1.
TEST_F(TextCodec, TheDetectorSettlesTiesAndItsShiftJisVerdictWins) {
  const struct {
    const char* text;
    int verdict;
    TextEncoding expected;
  } cases[] = {
      {"Sp\xe5r", CODEC_UNSURE, TEXT_LATIN1},    // the score says Latin-1
      {"Sp\xe5r", CODEC_WESTERN, TEXT_LATIN1},
      {"Sp\xe5r", CODEC_JAPANESE, TEXT_CP932},   // overridden
      {"\xed\x90", CODEC_UNSURE, TEXT_CP932},    // a tie reads as the engine's own encoding
      {"\xed\x90", CODEC_WESTERN, TEXT_LATIN1},  // a tie settled
      {"\xed\x90", CODEC_JAPANESE, TEXT_CP932},
      {"Caf\xe9", CODEC_JAPANESE, TEXT_LATIN1},  // not CP932 at all: no verdict asked
  };
  for (const auto& c : cases) {
    HlCodecSetVerdict(c.verdict);
    EXPECT_EQ(DetectTextEncoding(c.text, strlen(c.text)), c.expected)
        << c.text << " with verdict " << c.verdict;
  }
}

TEST_F(TextCodec, CharactersAreLookedUpInTheCp932Table) {
  HlClearRecord();
  uint32_t out[4];
  ASSERT_EQ(DecodeText("a\x83T\xb1", 4, TEXT_CP932, out, 4), 3);
  EXPECT_EQ(out[1], 0x30B5u);
  EXPECT_EQ(out[2], 0xFF71u);
  EXPECT_EQ(HlRecordLines(), (std::vector<std::string>{"DecodeCp932 8354", "DecodeCp932 b1"}));
}

// Without a table (none in the binding, or no service at all) CP932 is known by its structure
// only and its characters cannot be shown; a character the table lacks makes the text Latin-1.
TEST_F(TextCodec, WithoutTheTableCp932KeepsItsStructureOnly) {
  const char* sample = "\x83T\x83\x93\x83v\x83\x8b";  // サンプル
  for (int without : {0, 1}) {
    SCOPED_TRACE(without ? "no service" : "the table missing");
    HlReset();
    if (without) {
      codec_driver = nullptr;
    } else {
      HlFail("DecodeCp932", -1);
    }
    uint32_t out[4];
    EXPECT_TRUE(TextIsCp932(sample, strlen(sample)));
    EXPECT_FALSE(TextIsCp932("\x83", 1));
    EXPECT_EQ(DetectTextEncoding(sample, strlen(sample)), TEXT_CP932);
    ASSERT_EQ(DecodeText("A\x83T", 3, TEXT_CP932, out, 4), 2);
    EXPECT_EQ(out[0], (uint32_t)'A');
    EXPECT_EQ(out[1], 0xFFFDu);
    codec_driver = &codec_headless;
  }
  HlReset();
  HlFail("DecodeCp932", 0);
  EXPECT_FALSE(TextIsCp932(sample, strlen(sample)));
  EXPECT_EQ(DetectTextEncoding(sample, strlen(sample)), TEXT_LATIN1);
}

TEST_F(TextCodec, ACutTextIsCutAgainOnlyBetweenCharactersOfItsOwnReading) {
  const std::string hiragana = "\xe3\x81\x82";  // あ in UTF-8
  const std::string sjis = "\x82\xa0";          // あ in CP932
  const struct {
    const char* what;
    std::string text;
    size_t budget, expected;
  } cases[] = {
      {"within the budget", "abc", 3, 3},
      {"ASCII", "abcdef", 4, 4},
      {"Latin-1", "Caf\xe9s", 4, 4},
      {"UTF-8", "ab" + hiragana + "c", 4, 2},
      {"CP932", "a" + sjis + sjis, 4, 3},
      {"UTF-8 cut inside its last character", hiragana + hiragana + "\xe3\x81", 5, 3},
      {"CP932 cut after a lead byte", "a" + sjis + sjis + sjis + "\x82", 6, 5},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TextCutPrefix(c.text.data(), c.text.size(), c.budget), c.expected) << c.what;
}

TEST_F(TextCodec, TheWindowSystemGetsUtf8ByTheRule) {
  EXPECT_EQ(TextToUtf8("plain"), "plain");
  EXPECT_EQ(TextToUtf8("\xe6\x9c\x88"), "\xe6\x9c\x88");
  EXPECT_EQ(TextToUtf8("\x8c\x8e\x82\xcc\x8c\xf5"), "\xe6\x9c\x88\xe3\x81\xae\xe5\x85\x89");  // 月の光
  EXPECT_EQ(TextToUtf8("Stra\xdf" "e"), "Stra\xc3\x9f" "e");
  EXPECT_EQ(TextToUtf8("\x80uro"), "\xe2\x82\xac" "uro");
  EXPECT_EQ(TextToUtf8(nullptr), "");
}

}  // namespace
