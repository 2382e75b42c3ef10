/*
 * Builds test input for the scene loader, reads its results back and gives each test an isolated
 * place to run. Image bytes are made in memory, written to files by relative name and optionally
 * compressed in place, so they land in the temporary directory that SetUp makes current.
 * SceneTables then passes its own arrays to the loader, and TextureImage copies a loaded surface
 * out for comparison. Messages from the engine reach tests through one static list, which SetUp
 * empties. TearDown undoes the setup in reverse, ending an open script before the modules stop.
 */
#include "assets/support/scene_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/display/texture.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/platform.h"
#include "tools/zpack/zpack_encode.h"

namespace scenetest {

// Every 16-bit value goes out low byte first, so a width of 0x0102 becomes 02 01. An image with an
// empty palette writes a colour count of 0 and its pixels follow the record directly. With
// `single`, all images passed are still written, only the leading count is left out.
std::vector<uint8_t> QimBytes(const std::vector<SceneImage>& images, bool single) {
  std::vector<uint8_t> b;
  auto put16 = [&](unsigned v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  };
  if (!single) {
    put16(0);
    put16((unsigned)images.size());
  }
  for (const SceneImage& im : images) {
    put16(0x325A);
    put16((unsigned)im.palette.size());
    put16((unsigned)im.width);
    put16((unsigned)im.height);
    put16(0);
    put16(0);
    for (uint16_t c : im.palette) put16(c);
    b.insert(b.end(), im.pixels.begin(), im.pixels.end());
  }
  return b;
}

// For seed 0 the pixels run 1, 2, up to 15 and then 1 again, so index 0 does not occur for seeds
// of zero or more. The mask keeps each colour in 15 bits: seed 2, entry 15 gives 33649, stored as
// 881.
SceneImage PatternImage(int width, int height, int seed) {
  SceneImage im;
  im.width = width;
  im.height = height;
  for (int i = 0; i < 16; i++) im.palette.push_back((uint16_t)((seed * 977 + i * 2113) & 0x7FFF));
  for (int i = 0; i < width * height; i++) im.pixels.push_back((uint8_t)((seed + i) % 15 + 1));
  return im;
}

// A failed open ends only this helper, because ASSERT returns from the function it stands in; the
// calling test goes on.
void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr) << name;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void WriteText(const std::string& name, const std::string& text) {
  WriteBytes(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// A missing file and an empty one both give an empty vector; FileExists tells them apart.
std::vector<uint8_t> ReadBytes(const std::string& name) {
  std::vector<uint8_t> b;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return b;
  // Must be an int: in a char, the byte 0xFF could not be told from EOF.
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
  fclose(f);
  return b;
}

bool FileExists(const std::string& name) { return std::filesystem::exists(name); }

// The file is rewritten only after encoding has succeeded, so a failure leaves the raw bytes in
// place.
void CompressFile(const std::string& name) {
  std::vector<uint8_t> raw = ReadBytes(name), packed;
  ASSERT_TRUE(ZpackEncode(raw.data(), raw.size(), &packed));
  WriteBytes(name, packed);
}

// at() throws when fewer than four bytes remain. The bytes 78 56 34 12 give 0x12345678.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b.at(at) | ((uint32_t)b.at(at + 1) << 8) | ((uint32_t)b.at(at + 2) << 16) |
         ((uint32_t)b.at(at + 3) << 24);
}
// The result is signed: FF FF gives -1.
int16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return (int16_t)(uint16_t)(b.at(at) | (b.at(at + 1) << 8));
}
float Bits(int32_t value) {
  float f;
  memcpy(&f, &value, 4);
  return f;
}

SceneTables::SceneTables() {
  tables[0] = DataTable{table0, DATA_INT16, 0, VALUES};
  tables[1] = DataTable{table1, DATA_INT32, 0, VALUES};
  tables[2] = DataTable{table2, DATA_REAL, 0, VALUES};
}
SceneTables::~SceneTables() {
  // Ends the open script only if it works on this object's models, so destroying a second set of
  // tables does not close a script begun on another.
  if (script.script_state && script.script_state->models == models) EndScript();
}
int SceneTables::Load(const char* script_name, int symbols) {
  return LoadScene(script_name, symbols, models, MODELS, sprites, SPRITES, tables, TABLES);
}
int SceneTables::LoadCore() {
  return LoadCoreFiles(models, MODELS, sprites, SPRITES, tables, TABLES);
}
int SceneTables::Begin(int symbols) {
  return BeginScript(symbols, models, MODELS, sprites, SPRITES, tables, TABLES);
}

static void CaptureMessage(const char* text) {
  std::string s = text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  SceneTest::Messages().push_back(s);
}

// Static because the message callback is a plain function and has no fixture object to write to.
// The list therefore outlives each test.
std::vector<std::string>& SceneTest::Messages() {
  static std::vector<std::string> messages;
  return messages;
}

void SceneTest::SetUp() {
  PlatformUseHeadless();
  HlReset();
  engine.options = 0;
  SetMessageCaption("test", CaptureMessage);
  ClearMessages();
  // mkdtemp replaces the X characters in place, so this has to be a writable array.
  char templ[] = "/tmp/orvion-scene-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  dir_ = templ;
  old_dir_ = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void SceneTest::StartDisplay() {
  ASSERT_NE(EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "test", 1u << MOD_DISPLAY),
            nullptr);
  display_ = true;
  // Messages from the startup are dropped, leaving the test only those it causes itself.
  ClearMessages();
}

SurfaceImage TextureImage(int n) {
  SurfaceImage im;
  // An unused slot, a number out of range and a failed lock all return the empty 0 × 0 image.
  if (n < 0 || n >= TEXTURE_MAX || !textures.texture_surfaces[n]) return im;
  DDSURFACEDESC desc;
  memset(&desc, 0, sizeof desc);
  desc.dwSize = sizeof desc;
  if (ddraw_driver->Lock(textures.texture_surfaces[n], nullptr, &desc, 0, nullptr) != 0) return im;
  im.width = (int)desc.dwWidth;
  im.height = (int)desc.dwHeight;
  im.bytes_per_pixel = (int)desc.ddpfPixelFormat.dwRGBBitCount / 8;
  const uint8_t* row = (const uint8_t*)desc.lpSurface;
  // Rows are lPitch bytes apart, which can be more than their pixels take; only the pixel bytes
  // are copied, so images with different pitches compare equal.
  for (int y = 0; y < im.height; y++, row += desc.lPitch)
    im.pixels.insert(im.pixels.end(), row, row + im.width * im.bytes_per_pixel);
  ddraw_driver->Unlock(textures.texture_surfaces[n], nullptr);
  return im;
}

void SceneTest::TearDown() {
  if (script.script_state) EndScript();
  if (display_) TerminateModules();
  // Leaves the temporary directory before it is removed. The path is empty if SetUp stopped before
  // storing it.
  if (!old_dir_.empty()) (void)!chdir(old_dir_.c_str());
  // With an error code, remove_all reports a failure without throwing out of the teardown.
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

void SceneTest::SetBuildMode(bool on) {
  if (on) engine.options |= OPT_BUILD_CORE;
  else engine.options &= ~OPT_BUILD_CORE;
}

}  // namespace scenetest
