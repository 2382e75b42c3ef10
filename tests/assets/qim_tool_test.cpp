// build/qimtool writes QIM files from PNG images; the engine's reader judges its output.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assets/qim.h"
#include "engine/display/texture.h"
#include "engine/frame/engine.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"

// Runs the converter as a child process on PNG files written here, then judges the result twice:
// by a few header bytes and by the pixels the engine makes of it. Each test that converts goes
// through WritePngFile, RunTool, LoadImageFile and Pixel, and compares with Expanded where
// quantisation changes the colour. The engine's texture table is shared state, so a test notes
// textures.texture_count before a load to know the index of its first new texture.
extern char** environ;

namespace {

std::vector<std::string> shown;
void Collect(const char* text) { shown.push_back(text); }

// RGBA pixels, rows from the top.
void WritePngFile(const std::string& path, int w, int h, const std::vector<uint32_t>& rgba) {
  std::vector<uint8_t> bytes((size_t)w * h * 4);
  for (size_t i = 0; i < rgba.size(); i++) {
    // Shifting takes 0x123456FF apart as 12 34 56 FF whatever the machine's byte order;
    // PNG_FORMAT_RGBA wants the bytes in exactly that order in memory.
    bytes[i * 4] = (uint8_t)(rgba[i] >> 24);
    bytes[i * 4 + 1] = (uint8_t)(rgba[i] >> 16);
    bytes[i * 4 + 2] = (uint8_t)(rgba[i] >> 8);
    bytes[i * 4 + 3] = (uint8_t)rgba[i];
  }
  png_image png;
  // libpng's simplified interface needs a zeroed structure with the version set before the call.
  memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = (png_uint_32)w;
  png.height = (png_uint_32)h;
  png.format = PNG_FORMAT_RGBA;
  // A row stride of 0 means tightly packed rows. A failed ASSERT leaves only this helper, so the
  // calling test runs on.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, bytes.data(), 0, nullptr));
}

// Gives the tool's exit code, or -1 when it could not start or was ended by a signal, so a crash
// cannot pass for the expected codes 1 and 2.
int RunTool(const std::vector<std::string>& args) {
  const std::string tool = std::string(BUILD_DIR) + "/qimtool";
  std::vector<char*> argv = {(char*)tool.c_str()};
  for (const std::string& a : args) argv.push_back((char*)a.c_str());
  // The list must end in a null pointer. Its other entries borrow from tool and args, which
  // outlive the call.
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // Waiting here means the tool has finished with its output file before a test opens it.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pixel the reader makes of an opaque 8-bit colour after the tool's 15-bit quantisation:
// each component c5 × 8 + 7 (all 0 for the entry 0), bit 0 set as in every pixel that is not
// the key.
uint32_t Expanded(uint32_t rgb) {
  uint32_t out = 0;
  // 0x123456 has the components 2, 6 and 10 in five bits and becomes 0x173757. A zero beside a
  // non-zero component becomes 7, so 0xFF0000 gives 0xFF0707.
  if ((rgb & 0xF8F8F8) != 0)
    for (int shift = 16; shift >= 0; shift -= 8) out |= ((((rgb >> shift) & 0xFF) >> 3) * 8 + 7) << shift;
  return out | 1;
}

class QimToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and would otherwise carry messages over from the test before.
    shown.clear();
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("test", Collect);
    ASSERT_NE(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "t", 1u << MOD_DISPLAY),
              nullptr);
    SetTextureKind(0x80);  // the display's 32-bit format: colours read back exactly
    // A prefix, not just a directory: the test's name in it keeps tests from overwriting each
    // other's files.
    dir = std::string(testing::TempDir()) + "qimtool_" +
          testing::UnitTest::GetInstance()->current_test_info()->name() + "_";
  }
  void TearDown() override { TerminateModules(); }

  uint32_t Pixel(int texture, int x, int y) {
    DDSURFACEDESC d = {};
    d.dwSize = sizeof d;
    IDirectDrawSurface* s = textures.texture_surfaces[texture];
    // Real results are masked to 24 bits, so this value can never equal a pixel.
    if (!s || ddraw_driver->Lock(s, nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return 0xDEADBEEF;
    uint32_t v;
    // Rows are lPitch bytes apart, which may be more than the width times 4.
    memcpy(&v, (const uint8_t*)d.lpSurface + (size_t)y * d.lPitch + x * 4, 4);
    ddraw_driver->Unlock(s, nullptr);
    return v & 0xFFFFFF;  // colour bits
  }
  std::vector<uint8_t> FileBytes(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rb");
    // A missing file and an empty one give the same empty result.
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
  }
  std::string dir;
};

TEST_F(QimToolTest, ColoursTransparencyAndKeyColour) {
  const std::vector<uint32_t> px = {0xFF0000FF, 0x00000000, 0x123456FF, 0xFF00FFFF,
                                    0x000000FF, 0xFFFFFFFF, 0x808080FF, 0x00FF0080};
  WritePngFile(dir + "a.png", 4, 2, px);
  ASSERT_EQ(RunTool({"--key", "FF00FF", dir + "a.qim", dir + "a.png"}), 0);
  const std::vector<uint8_t> bytes = FileBytes(dir + "a.qim");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 'Z');  // one image on its own
  EXPECT_EQ(bytes[1], '2');
  const int first = textures.texture_count;
  ASSERT_EQ(LoadImageFile((dir + "a.qim").c_str(), 1), 1);
  EXPECT_EQ(Pixel(first, 0, 0), Expanded(0xFF0000));
  EXPECT_EQ(Pixel(first, 1, 0), 0u);  // transparent: the key
  EXPECT_EQ(Pixel(first, 2, 0), Expanded(0x123456));
  EXPECT_EQ(Pixel(first, 3, 0), 0u);  // the key colour
  EXPECT_EQ(Pixel(first, 0, 1), 1u);  // black is a colour: only bit 0 tells it from the key
  EXPECT_EQ(Pixel(first, 1, 1), 0xFFFFFFu);
  EXPECT_EQ(Pixel(first, 2, 1), Expanded(0x808080));
  EXPECT_EQ(Pixel(first, 3, 1), Expanded(0x00FF00));  // half opaque counts as opaque
  EXPECT_TRUE(shown.empty());
}

TEST_F(QimToolTest, SharedPaletteAcrossAMultiImageFile) {
  // Red occurs in both images, so the four pixels hold three distinct colours.
  WritePngFile(dir + "1.png", 2, 1, {0xFF0000FF, 0x00FF00FF});
  WritePngFile(dir + "2.png", 2, 1, {0x0000FFFF, 0xFF0000FF});
  ASSERT_EQ(RunTool({"--shared-palette", dir + "s.qim", dir + "1.png", dir + "2.png"}), 0);
  const std::vector<uint8_t> b = FileBytes(dir + "s.qim");
  ASSERT_GE(b.size(), 4u);
  EXPECT_EQ(b[2] | b[3] << 8, 2);  // image count
  // The images follow a 4-byte file header back to back; the size of the first gives the start of
  // the second.
  const size_t first_size = QimImageSize(b.data() + 4, b.size() - 4);
  ASSERT_GT(first_size, 0u);
  ASSERT_GE(b.size(), 4 + first_size + 4);
  EXPECT_EQ(b[4 + 2] | b[4 + 3] << 8, 4);              // key + three colours
  // The second image brings no palette of its own, so its colours below come out right only if the
  // reader keeps the first image's.
  EXPECT_EQ(b[4 + first_size + 2] | b[4 + first_size + 3] << 8, 0);  // P = 0
  const int first = textures.texture_count;
  ASSERT_EQ(LoadImageFile((dir + "s.qim").c_str(), 0), 2);
  EXPECT_EQ(Pixel(first + 1, 0, 0), Expanded(0x0000FF));
  EXPECT_EQ(Pixel(first + 1, 1, 0), Expanded(0xFF0000));
}

TEST_F(QimToolTest, ManyColoursAreReducedTo255) {
  std::vector<uint32_t> px;
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 64; x++) px.push_back((uint32_t)(x * 4) << 24 | (uint32_t)(y * 8) << 16 | 0x40FF);
  WritePngFile(dir + "g.png", 64, 32, px);
  ASSERT_EQ(RunTool({dir + "g.qim", dir + "g.png"}), 0);
  const std::vector<uint8_t> b = FileBytes(dir + "g.qim");
  ASSERT_GE(b.size(), 4u);
  // The key entry and 255 colours.
  EXPECT_EQ(b[2] | b[3] << 8, 256);
  const int first = textures.texture_count;
  ASSERT_EQ(LoadImageFile((dir + "g.qim").c_str(), 0), 1);
  int worst = 0;
  for (int y = 0; y < 32; y += 5)
    for (int x = 0; x < 64; x += 7) {
      const uint32_t got = Pixel(first, x, y);
      // Expansion to c5 × 8 + 7 alone can add 7, which the limit of 24 has to cover as well.
      const int dr = std::abs((int)(got >> 16 & 0xFF) - x * 4);
      const int dg = std::abs((int)(got >> 8 & 0xFF) - y * 8);
      worst = std::max(worst, std::max(dr, dg));
    }
  EXPECT_LE(worst, 24);  // 2048 colours in 255: each within a few 15-bit steps
}

TEST_F(QimToolTest, RefusesMissingInputAndBadArguments) {
  EXPECT_EQ(RunTool({dir + "x.qim", dir + "missing.png"}), 1);
  EXPECT_TRUE(FileBytes(dir + "x.qim").empty());
  EXPECT_EQ(RunTool({dir + "x.qim"}), 2);
  // The input is missing here too, yet the code is 2: a bad argument outranks it.
  EXPECT_EQ(RunTool({"--key", "nothex", dir + "x.qim", dir + "missing.png"}), 2);
}

}  // namespace
