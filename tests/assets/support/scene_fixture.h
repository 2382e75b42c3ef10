// Shared fixture of the scene loader's tests: each test runs in a fresh temporary directory (the
// core files are created in the current directory), on the headless platform, with every
// message captured instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"

namespace scenetest {

// One QIM image: palette of 15-bit colours (may be empty: shares the previous image's) and
// width × height palette indices, row by row.
struct SceneImage {
  std::vector<uint16_t> palette;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
// The bytes of a QIM file: a single image without header when `single`, else the count header.
std::vector<uint8_t> QimBytes(const std::vector<SceneImage>& images, bool single);
// A w × h image whose pixels are (seed + i) % 255 + 1 over a 16-colour palette from seed.
SceneImage PatternImage(int width, int height, int seed);

void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes);
void WriteText(const std::string& name, const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& name);
bool FileExists(const std::string& name);
// Rewrites a file in the engine's compressed format.
void CompressFile(const std::string& name);

uint32_t Le32(const std::vector<uint8_t>& b, size_t at);
int16_t Le16(const std::vector<uint8_t>& b, size_t at);
float Bits(int32_t value);  // the real whose bits are value

// The pixels of a texture-table surface: width, height and the rows' bytes (pitch removed).
struct SurfaceImage {
  int width = 0, height = 0, bytes_per_pixel = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const SurfaceImage&) const = default;
};
SurfaceImage TextureImage(int texture_number);

// The caller's tables as the player gives them: models and sprites zero-filled, data tables of
// 256 values each.
struct SceneTables {
  static constexpr int MODELS = 128, SPRITES = 128, TABLES = 3, VALUES = 256;
  ModelRecord models[MODELS] = {};
  SpriteRecord sprites[SPRITES] = {};
  int16_t table0[VALUES] = {};
  int32_t table1[VALUES] = {};
  float table2[VALUES] = {};
  DataTable tables[TABLES];
  SceneTables();
  // A script still open on these tables is ended while they exist.
  ~SceneTables();
  int Load(const char* script_name = "scene.qsc", int symbols = 1024);
  int LoadCore();
  int Begin(int symbols = 1024);
};

class SceneTest : public ::testing::Test {
 public:
  // Captured messages, without their trailing CR LF, and clearing them.
  static std::vector<std::string>& Messages();

 protected:
  void SetUp() override;
  void TearDown() override;
  static void ClearMessages() { Messages().clear(); }
  void SetBuildMode(bool on);
  // Brings up the engine window with the display module on the headless binding (textures
  // and materials need the device); the modules stop at the end of the test.
  void StartDisplay();
  std::string dir_, old_dir_;
  bool display_ = false;
};

}  // namespace scenetest

using scenetest::SceneTest;
