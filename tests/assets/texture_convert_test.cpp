// Palettes from image colours and the conversion of indexed pixels into RGB formats.
#include "display/support/display_fixture.h"

namespace {

// Runs the row conversion on hand-set formats and palette entries. Most tests need no started
// display, since they write the global display and texture state directly; the reset in SetUp
// keeps one test's formats from reaching the next.
class ConvertTest : public DisplayFixture {
 protected:
  void SetUp() override {
    DisplayFixture::SetUp();
    DisplayResetState();
    SetTextureKind(0);
  }
  // Sets the format that conversion follows under kind 0, the kind chosen in SetUp; the sprite
  // kind reads display.sprite_format instead.
  void UseFormat(int bits, DWORD r, DWORD g, DWORD b, DWORD a) {
    display.texture_format.ddpfPixelFormat = DdRgbFormat(bits, r, g, b, a);
  }
  void SetColour(int index, BYTE r, BYTE g, BYTE b) { textures.conversion_palette[index] = {r, g, b, 0}; }
};

// Each channel keeps its top bits, and then the lowest bit of the pixel is set so that no colour
// equals the key value 0. In 5-6-5, (7,7,7) leaves only green 7 >> 2 = 1, which is 0x0020, and the
// set bit makes 0x0021. Where an alpha mask exists it is filled, so black in 1-5-5-5 is 0x8001.
// Index 0 alone becomes 0, without alpha.
TEST_F(ConvertTest, IndicesIntoRgbFormats) {
  struct Case {
    const char* what;
    int bits;
    DWORD r, g, b, a;
    BYTE red, green, blue;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"5-6-5 white", 16, 0xF800, 0x07E0, 0x001F, 0, 255, 255, 255, 0xFFFF},
      {"5-6-5 (7,7,7)", 16, 0xF800, 0x07E0, 0x001F, 0, 7, 7, 7, 0x0021},
      {"5-6-5 red", 16, 0xF800, 0x07E0, 0x001F, 0, 255, 0, 0, 0xF801},
      {"5-5-5 white", 16, 0x7C00, 0x03E0, 0x001F, 0, 255, 255, 255, 0x7FFF},
      {"5-5-5 (7,7,7)", 16, 0x7C00, 0x03E0, 0x001F, 0, 7, 7, 7, 0x0001},
      {"1-5-5-5 black is opaque", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0, 0x8001},
      {"4-4-4-4 grey", 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0x80, 0x80, 0x80, 0xF889},
      {"8-8-8-8 with alpha", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x12, 0x34, 0x56, 0xFF123457},
      {"8-8-8 in 32 bits", 32, 0xFF0000, 0xFF00, 0xFF, 0, 0x12, 0x34, 0x56, 0x00123457},
      {"8-bit 3-3-2", 8, 0xE0, 0x1C, 0x03, 0, 255, 255, 255, 0xFF},
  };
  for (const Case& c : cases) {
    UseFormat(c.bits, c.r, c.g, c.b, c.a);
    SetColour(5, c.red, c.green, c.blue);
    const uint8_t src[2] = {5, 0};
    // Two pixels take at most 8 bytes, so the filler byte just after them is inside the array at
    // each depth.
    uint8_t out[12];
    memset(out, 0xAA, sizeof out);
    ConvertPixelRow(out, src, 2);
    int bytes = c.bits / 8;
    EXPECT_EQ(DdReadPixel(out, bytes), c.pixel) << c.what;
    EXPECT_EQ(DdReadPixel(out + bytes, bytes), 0u) << c.what << ": index 0 is the key";
    EXPECT_EQ(out[2 * bytes], 0xAA) << c.what << ": nothing past the row";
  }
}

// (0x12, 0x34, 0x56) becomes 0x123457 with its lowest bit set and is stored as 57 34 12. The
// middle pixel is index 0 and gives three zero bytes.
TEST_F(ConvertTest, TwentyFourBitPixelsGoOutLowestByteFirst) {
  UseFormat(24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
  SetColour(1, 0x12, 0x34, 0x56);
  SetColour(2, 0xFF, 0x00, 0x80);
  const uint8_t src[3] = {1, 0, 2};
  uint8_t out[9];
  ConvertPixelRow(out, src, 3);
  const uint8_t want[9] = {0x57, 0x34, 0x12, 0, 0, 0, 0x81, 0x00, 0xFF};
  EXPECT_EQ(memcmp(out, want, 9), 0);
}

// Indices pass through unchanged, without the palette lookup or the lowest bit being set, so 0
// stays 0 and 200 stays 200.
TEST_F(ConvertTest, PalettisedRowsAreCopied) {
  display.texture_format.ddpfPixelFormat = DdFormatOfBpp(8);
  const uint8_t src[4] = {0, 7, 200, 255};
  uint8_t out[5] = {9, 9, 9, 9, 9};
  ConvertPixelRow(out, src, 4);
  EXPECT_EQ(memcmp(out, src, 4), 0);
  EXPECT_EQ(out[4], 9);
  // With the 4-bit flag the length is halved: 4 pixels copy the bytes 0 and 7, and the third byte
  // keeps its 9.
  display.texture_format.ddpfPixelFormat.dwFlags = DDPF_PALETTEINDEXED4;
  uint8_t half[3] = {9, 9, 9};
  ConvertPixelRow(half, src, 4);  // two bytes of packed nibbles
  EXPECT_EQ(half[1], 7);
  EXPECT_EQ(half[2], 9);
}

// The two formats differ in size to show which one is used: white takes two bytes as 0xFFFF, and
// the filler at out[2] would be overwritten if the 32-bit texture format were followed.
TEST_F(ConvertTest, SpriteKindUsesTheDisplayFormat) {
  display.sprite_format.ddpfPixelFormat = DdRgbFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  UseFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  SetTextureKind(TEXTURE_KIND_SPRITE);
  SetColour(3, 255, 255, 255);
  const uint8_t src[1] = {3};
  uint8_t out[4] = {0, 0, 0xAA, 0xAA};
  ConvertPixelRow(out, src, 1);
  EXPECT_EQ(DdReadPixel(out, 2), 0xFFFFu);
  EXPECT_EQ(out[2], 0xAA);
}

TEST_F(ConvertTest, PaletteFromSixteenImageColours) {
  for (int i = 0; i < 256; i++) textures.conversion_palette[i] = {(BYTE)i, 1, 2, 0};
  uint16_t colours[16];
  // Red sits in the low five bits, then green, then blue.
  for (int i = 0; i < 16; i++) colours[i] = (uint16_t)(i ? (i | (2 << 5) | (31 << 10)) : 0);
  UseFormat(16, 0xF800, 0x07E0, 0x001F, 0);
  EXPECT_EQ(CreatePaletteFromImage(colours, 16), nullptr);  // RGB: the colours only convert
  EXPECT_EQ(textures.conversion_palette[0].peRed, 0);
  EXPECT_EQ(textures.conversion_palette[0].peGreen, 0);
  // A five-bit value v widens to v * 8 + 7, so 3 gives 31 and 31 gives 255. The zero colour at
  // index 0 is the exception and stays 0 where the formula would give 7.
  EXPECT_EQ(textures.conversion_palette[3].peRed, 3 * 8 + 7);
  EXPECT_EQ(textures.conversion_palette[3].peGreen, 2 * 8 + 7);
  EXPECT_EQ(textures.conversion_palette[3].peBlue, 31 * 8 + 7);
  EXPECT_EQ(textures.conversion_palette[15].peFlags, 0);
  // Entries beyond the 16 given are only flagged; their old colours remain.
  for (int i : {16, 100, 255}) {
    EXPECT_EQ(textures.conversion_palette[i].peFlags, 0x80) << i;
    EXPECT_EQ(textures.conversion_palette[i].peRed, i) << i << ": the colour stays";
  }
  EXPECT_TRUE(Lines("CreatePalette").empty());
}

// A palettised texture format makes the same call return a real palette object, which the caller
// must release. Creating it takes a running display, hence Start. 0x001F has full red and no
// green, giving 255 and 7.
TEST_F(ConvertTest, PalettisedKindGetsADirectDrawPalette) {
  ASSERT_NE(Start(OPT_LIGHT), nullptr);
  display.texture_format.ddpfPixelFormat = DdFormatOfBpp(8);
  uint16_t colours[2] = {0x7FFF, 0x001F};
  IDirectDrawPalette* p = CreatePaletteFromImage(colours, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Lines("CreatePalette")[0], "CreatePalette 0x4c = 0x0");
  PALETTEENTRY e[2];
  ASSERT_EQ(ddraw_driver->GetEntries(p, 0, 0, 2, e), DD_OK);
  EXPECT_EQ(e[0].peRed, 255);
  EXPECT_EQ(e[1].peRed, 255);
  EXPECT_EQ(e[1].peGreen, 7);
  ddraw_driver->Release(p);
  // A failed creation returns null as the RGB case does, but it also reports a message, and that
  // is how the two differ.
  HlFail("CreatePalette", DDERR_OUTOFMEMORY);
  EXPECT_EQ(CreatePaletteFromImage(colours, 2), nullptr);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], DxFailed("CrePal", DDERR_OUTOFMEMORY));
}

}  // namespace
