// The QIM reader on the headless display: single and multi-image files, shared palettes,
// palette expansion, empty images, and files whose header lies about their size.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/assets/qim.h"
#include "engine/display/display_links.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "engine/platform/platform.h"
#include "frame/support/file_kinds.h"

namespace {

std::vector<std::string> shown;
void Collect(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  shown.push_back(s);
}

// A QIM image: palette entries and W × H pixel indices.
struct QimImage {
  std::vector<uint16_t> palette;
  int width, height;
  std::vector<uint8_t> pixels;
  int claimed_colours = -1;  // written in place of the real count when >= 0
};

void Put16(std::vector<uint8_t>* out, unsigned v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}

std::vector<uint8_t> ImageBytes(const QimImage& im) {
  std::vector<uint8_t> b = {'Z', '2'};
  Put16(&b, im.claimed_colours >= 0 ? (unsigned)im.claimed_colours : (unsigned)im.palette.size());
  Put16(&b, (unsigned)im.width);
  Put16(&b, (unsigned)im.height);
  for (int i = 0; i < 4; i++) b.push_back(0);
  for (uint16_t c : im.palette) Put16(&b, c);
  b.insert(b.end(), im.pixels.begin(), im.pixels.end());
  return b;
}

std::vector<uint8_t> MultiBytes(const std::vector<QimImage>& images, int claimed_count = -1) {
  std::vector<uint8_t> b;
  Put16(&b, 0);
  Put16(&b, claimed_count >= 0 ? (unsigned)claimed_count : (unsigned)images.size());
  for (const QimImage& im : images) {
    std::vector<uint8_t> one = ImageBytes(im);
    b.insert(b.end(), one.begin(), one.end());
  }
  return b;
}

constexpr uint16_t RED = 0x001F, GREEN = 0x03E0, WHITE = 0x7FFF, DIM = 0x0421;  // (1, 1, 1)

class QimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shown.clear();
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("test", Collect);
    ASSERT_NE(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 1u << MOD_DISPLAY),
              nullptr);
    SetTextureKind(0x80);  // sprite surfaces: the display's own 32-bit format, easy to read
    path = std::string(testing::TempDir()) + "qim_test_" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".qim";
  }
  void TearDown() override {
    TerminateModules();
    remove(path.c_str());
  }
  void Write(const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // Pixel (x, y) of a texture's surface, in its own format.
  uint32_t Pixel(int texture, int x, int y) {
    IDirectDrawSurface* s = textures.texture_surfaces[texture];
    if (!s) return 0xDEADBEEF;
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    if (ddraw_driver->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
    const uint8_t* row = (const uint8_t*)d.lpSurface + (size_t)y * d.lPitch;
    uint32_t v = 0;
    const int bytes = (int)d.ddpfPixelFormat.dwRGBBitCount / 8;
    for (int i = 0; i < bytes; i++) v |= (uint32_t)row[x * bytes + i] << (8 * i);
    ddraw_driver->Unlock(s, nullptr);
    return v & 0xFFFFFF;  // colour bits only
  }
  std::string path;
};

TEST_F(QimTest, SingleImageWithExpandedPalette) {
  QimImage im = {{0, WHITE, DIM, RED}, 4, 1, {0, 1, 2, 3}};
  std::vector<uint8_t> bytes = ImageBytes(im);
  bytes.insert(bytes.end(), {'j', 'u', 'n', 'k'});  // a "Z2" file is one image, whatever follows
  Write(bytes);
  const int first = textures.texture_count;
  EXPECT_EQ(LoadImageFile(path.c_str(), 1), 1);
  EXPECT_EQ(textures.texture_count, first + 1);
  EXPECT_EQ(Pixel(first, 0, 0), 0u);  // index 0 is the colour key, pixel value 0
  EXPECT_EQ(Pixel(first, 1, 0), 0xFFFFFFu);
  EXPECT_EQ(Pixel(first, 2, 0), 0x0F0F0Fu);  // 5-bit 1 becomes 1 × 8 + 7
  EXPECT_EQ(Pixel(first, 3, 0), 0xFF0707u | 1);
  EXPECT_EQ(textures.texture_handles[first], 1u);  // sprite kind keeps the key flags
  EXPECT_TRUE(shown.empty());
}

TEST_F(QimTest, MultiImageSecondUsesTheFirstPalette) {
  std::vector<QimImage> images = {
      {{0, RED, GREEN}, 2, 1, {1, 2}},
      {{}, 2, 2, {2, 1, 1, 2}},
      {{0, WHITE}, 1, 1, {1}},
  };
  Write(MultiBytes(images));
  const int first = textures.texture_count;
  EXPECT_EQ(LoadImageFile(path.c_str(), 0), 3);
  EXPECT_EQ(textures.texture_count, first + 3);
  EXPECT_EQ(Pixel(first + 1, 0, 0), 0x07FF07u);  // green from the first image's palette
  EXPECT_EQ(Pixel(first + 1, 1, 0), 0xFF0707u);
  EXPECT_EQ(Pixel(first + 2, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(textures.texture_handles[first], 0u);  // flags 0: no colour key
}

TEST_F(QimTest, KeepPaletteFlagIgnoresEveryImagesOwnPalette) {
  // The conversion palette persists across files for RGB formats.
  Write(ImageBytes({{0, RED}, 1, 1, {1}}));
  ASSERT_EQ(LoadImageFile(path.c_str(), 0), 1);
  std::vector<QimImage> images = {{{0, GREEN}, 1, 1, {1}}, {{0, WHITE}, 1, 1, {1}}};
  Write(MultiBytes(images));
  const int first = textures.texture_count;
  EXPECT_EQ(LoadImageFile(path.c_str(), QIM_KEEP_PALETTE | 1), 2);
  EXPECT_EQ(Pixel(first, 0, 0), 0xFF0707u);
  EXPECT_EQ(Pixel(first + 1, 0, 0), 0xFF0707u);
}

TEST_F(QimTest, EmptyImageMakesAnEmptySurface) {
  // No pixel wide or high: a header and a palette only. The image becomes a surface of that
  // size, as a sprite and as a device texture, with no row copied and nothing reported.
  const struct {
    int width, height;
  } sizes[] = {{0, 0}, {3, 0}, {0, 2}};
  for (DWORD kind : {0x80u, 0u})
    for (const auto& size : sizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (kind ? " sprite" : " texture"));
      shown.clear();
      SetTextureKind(kind);
      Write(ImageBytes({{0, RED}, size.width, size.height, {}}));
      const int first = textures.texture_count;
      EXPECT_EQ(LoadImageFile(path.c_str(), 1), 1);
      EXPECT_TRUE(shown.empty()) << shown[0];
      EXPECT_EQ(textures.texture_count, first + 1);
      IDirectDrawSurface* s = textures.texture_surfaces[first];
      ASSERT_NE(s, nullptr);
      int w = -1, h = -1;
      ASSERT_TRUE(DdSurfaceInfo(s, &w, &h, nullptr, nullptr));
      EXPECT_EQ(w, size.width);
      EXPECT_EQ(h, size.height);
      if (!kind) {
        EXPECT_NE(textures.texture_handles[first], 0u);  // loaded into the device
      }
    }
}

TEST_F(QimTest, MissingFileReportsItsName) {
  const int first = textures.texture_count;
  EXPECT_EQ(LoadImageFile("no_such_image.qim", 0), 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "no_such_image.qim open error");
  EXPECT_EQ(textures.texture_count, first);
}

// An image name that is no regular file is refused at once, never waited on, and the report
// gives the reason beside the name (a missing file keeps the plain report).
TEST_F(QimTest, NamesThatAreNoRegularFileAreRefusedWithTheirReason) {
  const std::string dir = std::string(testing::TempDir()) + "qim_kinds_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  for (const filekinds::FileKind& kind : filekinds::RefusedKinds()) {
    SCOPED_TRACE(kind.name);
    const std::string name = dir + "/" + kind.name + ".qim";
    ASSERT_TRUE(kind.make(name));
    if (kind.failing_call) HlFail(kind.failing_call, 0, 1);
    shown.clear();
    const int first = textures.texture_count;
    EXPECT_EQ(LoadImageFile(name.c_str(), 0), 0);
    ASSERT_EQ(shown.size(), 1u);
    const std::string reason =
        std::string(kind.reason) == "not found" ? "" : std::string(" (") + kind.reason + ")";
    EXPECT_EQ(shown[0], name + " open error" + reason);
    EXPECT_EQ(textures.texture_count, first);
    if (remove(name.c_str()) != 0) rmdir(name.c_str());
  }
  EXPECT_EQ(rmdir(dir.c_str()), 0);
}

struct LyingCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int registered;  // images registered before the refusal
};

TEST_F(QimTest, LyingHeadersAreIllegal) {
  QimImage good = {{0, RED}, 2, 2, {1, 1, 1, 1}};
  QimImage too_many_colours = good;
  too_many_colours.palette.assign(300, RED);
  QimImage claims_more = good;
  claims_more.claimed_colours = 40;  // palette and pixels would run past the file
  std::vector<uint8_t> cut = ImageBytes(good);
  cut.pop_back();  // one pixel short
  std::vector<uint8_t> bad_magic = MultiBytes({good, good});
  bad_magic[4 + ImageBytes(good).size() + 1] = 'X';
  const LyingCase cases[] = {
      {"300 colours", ImageBytes(too_many_colours), 0},
      {"palette past the end", ImageBytes(claims_more), 0},
      {"pixels past the end", cut, 0},
      {"count larger than the file", MultiBytes({good, good}, 3), 2},
      {"second image without magic", bad_magic, 1},
      {"header cut short", {0, 0, 1}, 0},
      {"single image cut short", {'Z', '2', 1, 0}, 0},
      {"empty file", {}, 0},
  };
  for (const LyingCase& c : cases) {
    shown.clear();
    Write(c.bytes);
    const int first = textures.texture_count;
    EXPECT_EQ(LoadImageFile(path.c_str(), 0), 0) << c.what;
    EXPECT_EQ(textures.texture_count, first + c.registered) << c.what;
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0], "QIM illegal header") << c.what;
  }
}

TEST_F(QimTest, PaletteFailureFailsTheLoad) {
  // Only a palettised texture format makes palette objects: restart with the 8-bit one alone.
  TerminateModules();
  std::vector<DDSURFACEDESC> eight;
  for (const DDSURFACEDESC& f : HlDdStandardTextureFormats())
    if (f.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) eight.push_back(f);
  ASSERT_EQ(eight.size(), 1u);
  HlReset();
  HlDdSetTextureFormats(eight);
  ASSERT_NE(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 1u << MOD_DISPLAY),
            nullptr);
  SetTextureKind(0);
  shown.clear();
  Write(MultiBytes({{{0, RED}, 1, 1, {1}}, {{0, GREEN}, 1, 1, {1}}}));
  const int first = textures.texture_count;
  HlFail("CreatePalette", DDERR_GENERIC, 1);
  EXPECT_EQ(LoadImageFile(path.c_str(), 0), 0);
  EXPECT_EQ(textures.texture_count, first);  // stopped before the first image's surface
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("DirectX Failed(CrePal)", 0), 0u) << shown[0];
  shown.clear();
  EXPECT_EQ(LoadImageFile(path.c_str(), 0), 2);  // with palettes that can be made
  EXPECT_TRUE(shown.empty());
}

TEST_F(QimTest, ImageSizeIsBoundedByTheBytesAvailable) {
  std::vector<uint8_t> b = ImageBytes({{0, RED, GREEN}, 3, 2, {1, 2, 1, 2, 1, 2}});
  EXPECT_EQ(QimImageSize(b.data(), b.size()), 12u + 6 + 6);
  EXPECT_EQ(QimImageSize(b.data(), b.size() - 1), 0u);
  EXPECT_EQ(QimImageSize(b.data(), 11), 0u);
}

}  // namespace
