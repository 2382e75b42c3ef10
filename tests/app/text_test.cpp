// Text: the encoding rules of outside text, one reading for the scene and the message boxes,
// the font table, drawing into pixels (on the headless font's fixed boxes, and on the real
// fonts where their glyphs are the point), and the frame-rate overlay.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/display/texture.h"
#include "engine/display/text.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/clock.h"
#include "engine/platform/font.h"
#include "engine/platform/headless/font_control.h"
#include "engine/platform/headless/hl_control.h"
#include "app/support/player_fixture.h"
#include "display/support/golden.h"

using namespace playertest;

namespace {

struct EncodingCase {
  const char* text;
  TextEncoding expected;
  const char* what;
};

class Encoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, IsDecidedByTheRules) {
  const EncodingCase& c = GetParam();
  EXPECT_EQ(DetectTextEncoding(c.text, strlen(c.text)), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Titles, Encoding,
    ::testing::Values(
        EncodingCase{"Morning Blocks", TEXT_ASCII, "ASCII"},
        EncodingCase{"C:\\midi\\~song", TEXT_ASCII, "backslash and tilde"},
        EncodingCase{"Sp\xc3\xa5r", TEXT_UTF8, "UTF-8 Spår"},
        EncodingCase{"\xe6\x9c\x88\xe3\x81\xae\xe5\x85\x89", TEXT_UTF8, "UTF-8 月の光"},
        EncodingCase{"Sp\xe5r", TEXT_LATIN1, "Latin-1 Spår (valid CP932 too)"},
        EncodingCase{"Sp\xe5r i sn\xf6n", TEXT_LATIN1, "Latin-1 Spår i snön"},
        EncodingCase{"Caf\xe9", TEXT_LATIN1, "Latin-1 Café (a lead byte at the end)"},
        EncodingCase{"M\xfcller", TEXT_LATIN1, "Latin-1 Müller"},
        EncodingCase{"Stra\xdf" "e", TEXT_LATIN1, "Latin-1 Straße (a lone half-width kana)"},
        EncodingCase{"\xc5ngstr\xf6m", TEXT_LATIN1, "Latin-1 Ångström"},
        EncodingCase{"\x93\x48i\x94 there", TEXT_LATIN1, "Windows-1252 quotes"},
        EncodingCase{"\x83T\x83\x93\x83v\x83\x8b\x8b\xc8", TEXT_CP932, "CP932 サンプル曲"},
        EncodingCase{"\x93\xfa\x96\x7b", TEXT_CP932, "CP932 日本"},
        EncodingCase{"\x8c\x8e\x82\xcc\x8c\xf5", TEXT_CP932, "CP932 月の光"},
        EncodingCase{"\xcc\xde\xdb\xaf\xb8", TEXT_CP932, "CP932 half-width ﾌﾞﾛｯｸ"},
        EncodingCase{"P2 \x83T\x83\x93\x83v\x83\x8b", TEXT_CP932, "CP932 after ASCII"},
        EncodingCase{"\x89\x89\x91t\x8aJ\x8en", TEXT_CP932, "CP932 演奏開始 (ASCII trail bytes)"}));

TEST(TextDecode, Cp932KeepsBackslashAndTildeAndDecodesKana) {
  uint32_t out[8];
  ASSERT_EQ(DecodeText("\\~\x83T\xb1", 5, TEXT_CP932, out, 8), 4);
  EXPECT_EQ(out[0], 0x5Cu);
  EXPECT_EQ(out[1], 0x7Eu);
  EXPECT_EQ(out[2], 0x30B5u);  // サ
  EXPECT_EQ(out[3], 0xFF71u);  // ｱ
}

TEST(TextDecode, Latin1UsesWindows1252AndUtf8IsChecked) {
  uint32_t out[8];
  ASSERT_EQ(DecodeText("\xe5\x80\x81", 3, TEXT_LATIN1, out, 8), 3);
  EXPECT_EQ(out[0], 0xE5u);
  EXPECT_EQ(out[1], 0x20ACu);
  EXPECT_EQ(out[2], 0xFFFDu);
  ASSERT_EQ(DecodeText("a\xc3\xa5\xc3", 4, TEXT_UTF8, out, 8), 3);
  EXPECT_EQ(out[1], 0xE5u);
  EXPECT_EQ(out[2], 0xFFFDu);  // cut off
  EXPECT_FALSE(TextIsUtf8("\xc0\xaf", 2));  // overlong
  EXPECT_FALSE(TextIsUtf8("\xed\xa0\x80", 3));  // surrogate
}

TEST(TextDecode, CharactersAreNotSplit) {
  EXPECT_EQ(TextFitPrefix("ab\x83T", 4, 3, TEXT_CP932), 2u);
  EXPECT_EQ(TextFitPrefix("ab\xe6\x9b\xb2", 5, 4, TEXT_UTF8), 2u);
  EXPECT_EQ(TextFitPrefix("ab\xe5", 3, 3, TEXT_LATIN1), 3u);
  EXPECT_EQ(TextCharLength("\x83", 1, TEXT_CP932), 1);  // a lead byte at the very end
}

// One reading of a title wherever it shows: drawn into the song-text panel (the glyphs the font
// is asked for) and shown in a message box (the text the box shows).
struct TitleCase {
  const char* what;
  const char* title;
  std::vector<uint32_t> codes;
  const char* shown;  // UTF-8
};

class TitleReading : public PlayerTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleReading, IsTheSameInTheSceneAndInAMessageBox) {
  const TitleCase& c = GetParam();
  SongRecipe recipe;
  recipe.title = c.title;
  ASSERT_NE(Start(Song("title.mid", recipe)), nullptr);
  PlayCurrent();
  ASSERT_STREQ(player.status.song_text, c.title);
  HlFontClearGlyphs();
  DrawSongText();
  EXPECT_EQ(HlFontGlyphs(), c.codes);
  ShowMessage("%s", c.title);
  ASSERT_FALSE(HlBoxes().empty());
  EXPECT_EQ(HlBoxes().back().shown, std::string(c.shown) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleReading,
    ::testing::Values(
        TitleCase{"Utf8", "Sp\xc3\xa5r", {'S', 'p', 0xE5, 'r'}, "Sp\xc3\xa5r"},
        TitleCase{"Cp932",
                  "\x83T\x83\x93\x83v\x83\x8b\x8b\xc8",
                  {0x30B5, 0x30F3, 0x30D7, 0x30EB, 0x66F2},
                  "\xe3\x82\xb5\xe3\x83\xb3\xe3\x83\x97\xe3\x83\xab\xe6\x9b\xb2"},
        TitleCase{"Latin1", "Caf\xe9", {'C', 'a', 'f', 0xE9}, "Caf\xc3\xa9"},
        TitleCase{"Latin1ValidAsCp932", "M\xfcller", {'M', 0xFC, 'l', 'l', 'e', 'r'},
                  "M\xc3\xbcller"},
        TitleCase{"Windows1252Quotes", "\x93Hi\x94", {0x201C, 'H', 'i', 0x201D},
                  "\xe2\x80\x9cHi\xe2\x80\x9d"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::string(info.param.what); });

// A 32-bit surface in memory.
struct Buffer {
  std::vector<uint32_t> pixels;
  int width, height;
  TextPixels target;
  Buffer(int w, int h, uint32_t fill) : pixels((size_t)(w * h), fill), width(w), height(h) {
    target = {(uint8_t*)pixels.data(), w * 4, w, h, {}, nullptr};
    target.format.dwSize = 32;
    target.format.dwFlags = DDPF_RGB;
    target.format.dwRGBBitCount = 32;
    target.format.dwRBitMask = 0xFF0000;
    target.format.dwGBitMask = 0xFF00;
    target.format.dwBBitMask = 0xFF;
  }
  uint32_t At(int x, int y) const { return pixels[(size_t)(y * width + x)]; }
};

// Fonts and drawing need no display. The headless font: cells of 4 (half width) or 8 pixels
// (full width), glyphs that are box outlines 3 or 7 pixels wide from the cell's top to the
// baseline at row 7.
class TextDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    HlReset();
    ReleaseFonts(0);
    ASSERT_EQ(CreateTextFont(8, "Arial"), 0);
  }
  void TearDown() override { ReleaseFonts(0); }
};

TEST_F(TextDraw, CellsAreFixedPitchAndDoubleForFullWidthCharacters) {
  EXPECT_EQ(HlCountRecord("CreateFont 8 Arial"), 1);
  EXPECT_STREQ(TextFontFamily(0), "Headless Fixed");
  EXPECT_EQ(TextWidth(0, "Abc", TEXT_ASCII), 12);
  EXPECT_EQ(TextWidth(0, "\x8b\xc8", TEXT_CP932), 8);      // 曲
  EXPECT_EQ(TextWidth(0, "\xb1", TEXT_CP932), 4);          // half-width ｱ
  EXPECT_EQ(TextWidth(0, "\xe5", TEXT_LATIN1), 4);         // å
  EXPECT_EQ(TextWidth(0, "\x81\x40", TEXT_CP932), 8);      // the ideographic space
}

TEST_F(TextDraw, GlyphsAreDrawnInTheTextColourOnly) {
  Buffer b(16, 10, 0);
  DrawTextPixels(&b.target, 0, 0, 0, 0x0000FFFF, -1, "A", TEXT_ASCII);
  const char* rows[] = {"###.", "#.#.", "#.#.", "#.#.", "#.#.", "#.#.", "###.", "...."};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(b.At(x, y), rows[y][x] == '#' ? 0xFFFF00u : 0u) << x << "," << y;
  EXPECT_EQ(b.At(4, 0), 0u);
}

TEST_F(TextDraw, ATransparentBackgroundLeavesThePixelsBetweenGlyphs) {
  Buffer b(16, 10, 0x123456);
  DrawTextPixels(&b.target, 2, 1, 0, 0xFFFFFFFF, -1, "A ", TEXT_ASCII);
  EXPECT_EQ(b.At(3, 2), 0x123456u);  // inside the box
  EXPECT_EQ(b.At(2, 1), 0xFFFFFFu);
  EXPECT_EQ(b.At(5, 1), 0x123456u);  // the gap after the box
  EXPECT_EQ(b.At(6, 1), 0x123456u);  // the blank's cell
  EXPECT_EQ(b.At(0, 0), 0x123456u);
}

TEST_F(TextDraw, AnOpaqueBackgroundFillsTheCellsOnly) {
  Buffer b(16, 10, 0x123456);
  DrawTextPixels(&b.target, 0, 0, 0, 0xFFFFFFFF, 0, "AB", TEXT_ASCII);
  EXPECT_EQ(b.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(b.At(1, 1), 0u);         // background black: the colour key
  EXPECT_EQ(b.At(7, 7), 0u);         // the second cell's corner
  EXPECT_EQ(b.At(8, 0), 0x123456u);  // past the text
  EXPECT_EQ(b.At(0, 8), 0x123456u);  // below the 8-pixel cell
}

TEST_F(TextDraw, SixteenBitColoursFollowTheMasks) {
  std::vector<uint16_t> pixels(8 * 8, 0);
  TextPixels t = {(uint8_t*)pixels.data(), 16, 8, 8, {}, nullptr};
  t.format.dwFlags = DDPF_RGB;
  t.format.dwRGBBitCount = 16;
  t.format.dwRBitMask = 0xF800;
  t.format.dwGBitMask = 0x07E0;
  t.format.dwBBitMask = 0x001F;
  DrawTextPixels(&t, 0, 0, 0, 0x0000FFFF, -1, "A", TEXT_ASCII);
  EXPECT_EQ(pixels[1], 0xFFE0u);  // yellow in 5-6-5
}

TEST_F(TextDraw, DrawingStaysInsideTheSurface) {
  Buffer b(6, 4, 0);
  DrawTextPixels(&b.target, -3, -3, 0, 0xFFFFFFFF, 0, "WWWWWWWW", TEXT_ASCII);
  DrawTextPixels(&b.target, 4, 2, 0, 0xFFFFFFFF, 0, "\x8b\xc8\x8b\xc8", TEXT_CP932);
  SUCCEED();  // the sanitizers watch the writes
}

TEST_F(TextDraw, TheFontIsAskedForEveryCharacterDecoded) {
  Buffer b(64, 10, 0);
  HlFontClearGlyphs();
  DrawTextPixels(&b.target, 0, 0, 0, 0xFFFFFFFF, 0, "a\x83T\xb1", TEXT_CP932);
  EXPECT_EQ(HlFontGlyphs(), (std::vector<uint32_t>{'a', 0x30B5, 0xFF71}));
}

TEST_F(TextDraw, WithoutAFaceOrAGlyphACharacterTakesHalfACellAndDrawsOnlyItsBackground) {
  // A face the service cannot find: the slot is still taken.
  HlFail("CreateFont", 0);
  ASSERT_EQ(CreateTextFont(8, "Nothing"), 1);
  EXPECT_STREQ(TextFontFamily(1), "");
  HlFail("FontGlyph", 0);  // and a glyph the face cannot render
  for (int slot : {0, 1}) {
    SCOPED_TRACE(slot);
    Buffer b(16, 10, 0x123456);
    EXPECT_EQ(TextWidth(slot, "\x8b\xc8", TEXT_CP932), 4);
    EXPECT_EQ(DrawTextPixels(&b.target, 0, 0, slot, 0xFFFFFFFF, 0, "AB", TEXT_ASCII), 8);
    for (int x = 0; x < 8; x++) EXPECT_EQ(b.At(x, 0), 0u) << x;
    EXPECT_EQ(b.At(8, 0), 0x123456u);
  }
}

// What only the real fonts show: the face fontconfig picks and FreeType's glyphs. The fonts are
// those tools/install-deps.sh installs.
class TextDrawFreeType : public TextDraw {
 protected:
  void SetUp() override {
    ReleaseFonts(0);
    font_driver = &font_freetype;
    ASSERT_EQ(CreateTextFont(8, "Arial"), 0);
  }
  void TearDown() override {
    ReleaseFonts(0);
    font_driver = &font_headless;
  }
};

TEST_F(TextDrawFreeType, TheFontIsAFixedPitchJapaneseFace) {
  EXPECT_STREQ(TextFontFamily(0), "MisakiGothic");
  EXPECT_EQ(TextWidth(0, "Abc", TEXT_ASCII), 12);  // half-width cells of 4 pixels
  EXPECT_EQ(TextWidth(0, "\x8b\xc8", TEXT_CP932), 8);  // a full-width cell
  // Characters the face lacks come from a further face, at the same height.
  EXPECT_GT(TextWidth(0, "\xe5", TEXT_LATIN1), 0);
}

TEST_F(TextDrawFreeType, GlyphsAreCrispInTheTextColour) {
  Buffer b(16, 10, 0);
  DrawTextPixels(&b.target, 0, 0, 0, 0x0000FFFF, -1, "A", TEXT_ASCII);
  // MisakiGothic's A in its 4 x 8 cell.
  const char* rows[] = {".#..", "#.#.", "#.#.", "###.", "#.#.", "#.#.", "....", "...."};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 4; x++)
      EXPECT_EQ(b.At(x, y), rows[y][x] == '#' ? 0xFFFF00u : 0u) << x << "," << y;
}

TEST_F(TextDrawFreeType, ATransparentBackgroundLeavesThePixelsBetweenStrokes) {
  Buffer b(16, 10, 0x123456);
  DrawTextPixels(&b.target, 2, 1, 0, 0xFFFFFFFF, -1, "A", TEXT_ASCII);
  EXPECT_EQ(b.At(2, 1), 0x123456u);  // between the strokes
  EXPECT_EQ(b.At(3, 1), 0xFFFFFFu);
  EXPECT_EQ(b.At(0, 0), 0x123456u);
}

TEST_F(TextDrawFreeType, DrawingStaysInsideTheSurface) {
  Buffer b(6, 4, 0);
  DrawTextPixels(&b.target, -3, -3, 0, 0xFFFFFFFF, 0, "WWWWWWWW", TEXT_ASCII);
  DrawTextPixels(&b.target, 4, 2, 0, 0xFFFFFFFF, 0, "\x8b\xc8\x8b\xc8\xe5", TEXT_CP932);
  SUCCEED();  // the sanitizers watch the writes
}

// A Latin-1 title with accented capitals: the characters MisakiGothic lacks come from the
// Latin-1 dot face, fitted into the 8-pixel cell at the same pitch. Drawn one row below the
// buffer's top, so that a glyph reaching above its cell would show in row 0.
TEST_F(TextDrawFreeType, ALatin1TitleWithAccentedCapitalsIsLegibleInTheCell) {
  const std::string title =
      "\xc4\xd6\xdc M\xfcller \xc5ngstr\xf6m Caf\xe9 Stra\xdf" "e \xe0\xe7\xf1\xf8";
  Buffer b(4 * (int)title.size(), 12, 0);
  EXPECT_EQ(DrawTextPixels(&b.target, 0, 1, 0, 0xFFFFFFFF, -1, title.c_str(), TEXT_LATIN1),
            4 * (int)title.size());  // one half-width cell each
  for (int x = 0; x < b.width; x++) EXPECT_EQ(b.At(x, 0), 0u) << "above the cell at x " << x;
  // A character's cell as text, for comparing two of them.
  auto cell = [](const char* text) {
    Buffer one(4, 12, 0);
    DrawTextPixels(&one.target, 0, 1, 0, 0xFFFFFFFF, -1, text, TEXT_LATIN1);
    std::string dots;
    for (int y = 0; y < 12; y++)
      for (int x = 0; x < 4; x++) dots += one.At(x, y) ? '#' : '.';
    return dots;
  };
  // The marks are there: each accented letter differs from its base letter and from the
  // letter it could be mistaken for.
  struct {
    const char* what;
    const char* accented;
    const char* base;
    const char* other;
  } letters[] = {{"A diaeresis", "\xc4", "A", "a"}, {"O diaeresis", "\xd6", "O", "o"},
                 {"U diaeresis", "\xdc", "U", "u"}, {"u diaeresis", "\xfc", "u", "i"},
                 {"o diaeresis", "\xf6", "o", "u"}, {"e acute", "\xe9", "e", "c"},
                 {"A ring", "\xc5", "A", "a"}};
  for (const auto& l : letters) {
    SCOPED_TRACE(l.what);
    EXPECT_NE(cell(l.accented), cell(l.base));
    EXPECT_NE(cell(l.accented), cell(l.other));
  }
  RgbFrame frame;
  frame.width = b.width;
  frame.height = b.height;
  frame.pixels = b.pixels;
  const std::string diff = CompareWithGolden("text_latin1_title", frame, 0, 0);
  EXPECT_TRUE(diff.empty()) << diff;
}

// Glyphs are rendered once and kept: a text drawn again, after the font has drawn more
// characters than it keeps, looks exactly as it did the first time (plain, fallback-face and
// full-width characters alike).
TEST_F(TextDrawFreeType, TextDrawnAgainLooksTheSameAfterManyOtherCharacters) {
  const char* text = "Ab \xc4\xe9 \x8b\xc8 \x82\xa0";
  auto draw = [&] {
    Buffer b(64, 10, 0x123456);
    DrawTextPixels(&b.target, 1, 1, 0, 0xFFFFFFFF, -1, text, TEXT_CP932);
    return b.pixels;
  };
  const std::vector<uint32_t> first = draw();
  EXPECT_EQ(draw(), first);
  // Every printable Latin-1 character and a thousand kanji: more than the font keeps.
  Buffer scratch(256, 10, 0);
  for (int c = 0x20; c < 0x100; c++) {
    const char one[2] = {(char)c, 0};
    DrawTextPixels(&scratch.target, 0, 0, 0, 0xFFFFFFFF, 0, one, TEXT_LATIN1);
  }
  for (int lead = 0x88; lead < 0x8c; lead++)
    for (int trail = 0x40; trail < 0xfc; trail++) {
      if (trail == 0x7f) continue;
      const char two[3] = {(char)lead, (char)trail, 0};
      DrawTextPixels(&scratch.target, 0, 0, 0, 0xFFFFFFFF, 0, two, TEXT_CP932);
    }
  EXPECT_EQ(draw(), first);
}

TEST(TextFonts, SixteenSlotsThenNoneAndReleaseStartsAgain) {
  ReleaseFonts(0);
  HlReset();
  for (int i = 0; i < FONT_SLOTS; i++) EXPECT_EQ(CreateTextFont(8, "Arial"), i);
  EXPECT_EQ(CreateTextFont(8, "Arial"), -1);
  ReleaseFonts(4);
  EXPECT_EQ(text_state.font_count, 4);
  EXPECT_EQ(text_state.fonts[4], nullptr);
  EXPECT_NE(text_state.fonts[3], nullptr);
  EXPECT_EQ(HlCountRecord("ReleaseFont"), 12);
  ReleaseFonts(0);
  EXPECT_EQ(CreateTextFont(8, "Arial"), 0);
  ReleaseFonts(0);
}

TEST(TextFonts, ResetRestoresEveryStartValue) {
  text_state.font_count = 3;
  text_state.fonts[2] = reinterpret_cast<TextFont*>(&text_state);
  text_state.fps_width = 64;
  text_state.fps_height = 10;
  text_state.fps_countdown = 17;
  text_state.last_fps = 3050;
  TextResetState();
  for (TextFont* font : text_state.fonts) EXPECT_EQ(font, nullptr);
  EXPECT_EQ(text_state.font_count, 0);
  EXPECT_EQ(text_state.fps_width, 0);
  EXPECT_EQ(text_state.fps_height, 0);
  EXPECT_EQ(text_state.fps_countdown, 0);
  EXPECT_EQ(text_state.last_fps, 0);
}

// The overlay on the headless display.
class FpsOverlay : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    ASSERT_NE(Start(""), nullptr);
  }
};

TEST_F(FpsOverlay, FrameRateExamples) {
  struct {
    DWORD frames, elapsed;
    int rate;
  } cases[] = {{61, 2000, 3050}, {12, 1000, 1200}, {5, 0, 0}};
  for (auto c : cases) {
    engine.fps_base_time = TimeGetTime() - c.elapsed;
    engine.frame_count = c.frames;
    EXPECT_EQ(FrameRate(), c.rate);
  }
}

TEST_F(FpsOverlay, TheSameRateTwiceDoesNotRedraw) {
  engine.fps_base_time = TimeGetTime() - 2000;
  engine.frame_count = 61;
  UpdateFpsText(0, 0);
  EXPECT_EQ(text_state.last_fps, 3050);
  int locks = HlCountRecord("Lock");
  UpdateFpsText(0, 0);
  EXPECT_EQ(HlCountRecord("Lock"), locks);
  engine.frame_count = 62;
  UpdateFpsText(0, 0);
  EXPECT_GT(HlCountRecord("Lock"), locks);
}

TEST_F(FpsOverlay, TheHookUpdatesEvery61stFrameAndBlitsEveryFrame) {
  player.settings.fps_display = 1;
  int blits = HlCountRecord("BltFast");
  engine.frame_count = 10;
  engine.fps_base_time = TimeGetTime() - 1000;
  PlayerFpsHook();
  EXPECT_EQ(text_state.fps_countdown, 60);
  EXPECT_EQ(text_state.last_fps, 1000);
  EXPECT_EQ(engine.frame_count, 0u);  // the frame clock restarted
  for (int i = 0; i < 60; i++) PlayerFpsHook();
  EXPECT_EQ(text_state.fps_countdown, 0);
  EXPECT_EQ(HlCountRecord("BltFast") - blits, 61);
  player.settings.fps_display = 0;
  PlayerFpsHook();
  EXPECT_EQ(HlCountRecord("BltFast") - blits, 61);
}

TEST_F(FpsOverlay, TheOverlayUsesTextureZero) {
  EXPECT_EQ(text_state.fps_width, 64);
  EXPECT_EQ(text_state.fps_height, 10);
  EXPECT_NE(textures.texture_surfaces[0], nullptr);
  EXPECT_EQ(textures.texture_handles[0], 1u);
}

}  // namespace
