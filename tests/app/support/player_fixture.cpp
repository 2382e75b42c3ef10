#include "app/support/player_fixture.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/resources.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

namespace playertest {

namespace {

void Put16(std::vector<uint8_t>* v, unsigned x) {
  v->push_back((uint8_t)(x >> 8));
  v->push_back((uint8_t)x);
}
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 3; i >= 0; i--) v->push_back((uint8_t)(x >> (8 * i)));
}
void PutVar(std::vector<uint8_t>* v, uint32_t x) {
  uint8_t b[5];
  int n = 0;
  b[n++] = x & 0x7F;
  while (x >>= 7) b[n++] = (uint8_t)(0x80 | (x & 0x7F));
  while (n) v->push_back(b[--n]);
}
void Chunk(std::vector<uint8_t>* file, const std::vector<uint8_t>& body) {
  file->insert(file->end(), {'M', 'T', 'r', 'k'});
  Put32(file, (uint32_t)body.size());
  file->insert(file->end(), body.begin(), body.end());
}

}  // namespace

std::vector<uint8_t> BuildSong(const SongRecipe& recipe) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2};
  Put16(&file, 96);
  std::vector<uint8_t> first;
  if (recipe.running_status_before_title) {
    // A program change, then two notes under running status, then the name.
    first.insert(first.end(), {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40,
                               0x00, 0x3C, 0x00});
  }
  if (recipe.title) {
    size_t n = recipe.title_length ? recipe.title_length : strlen(recipe.title);
    first.insert(first.end(), {0x00, 0xFF, 0x03});
    PutVar(&first, (uint32_t)n);
    first.insert(first.end(), recipe.title, recipe.title + n);
  }
  uint32_t us = 60000000u / (uint32_t)recipe.tempo_bpm;
  first.insert(first.end(), {0x00, 0xFF, 0x51, 0x03, (uint8_t)(us >> 16), (uint8_t)(us >> 8),
                             (uint8_t)us});
  first.insert(first.end(), {0x00, 0xFF, 0x2F, 0x00});
  Chunk(&file, first);
  std::vector<uint8_t> notes;
  for (int i = 0; i < recipe.notes; i++) {
    notes.insert(notes.end(), {0x00, 0x90, (uint8_t)(60 + i % 12), 100});
    PutVar(&notes, 96);
    notes.insert(notes.end(), {0x80, (uint8_t)(60 + i % 12), 64});
  }
  notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
  Chunk(&file, notes);
  return file;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void PlayerTest::SetUp() {
  char name[] = "/tmp/orvion-player-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  dir_ = name;
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  PlatformUseHeadless();
  HlReset();
  // A test before this one in the same process may have left songs of a released pool.
  memset(songs.song_table, 0, sizeof songs.song_table);
  songs.song_count = 0;
  PlayerResetState();
  PlayerClearStash();
  PlayerRegisterResources();
  // The data files generated beside the build's player; none in the scratch directory.
  SetDataDirectories(BUILD_DIR, "");
}

void PlayerTest::TearDown() {
  if (window_) {
    window_driver->DestroyWindow(window_);
    window_ = nullptr;
  }
  SetDataDirectories(nullptr, nullptr);
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) perror("chdir");
  nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
       16, FTW_DEPTH | FTW_PHYS);
}

std::string PlayerTest::Song(const std::string& name, const SongRecipe& recipe) {
  std::string path = Path(name);
  WriteFile(path, BuildSong(recipe));
  return path;
}

HWND PlayerTest::Start(const std::string& command_line) {
  // The words become the program's arguments and reach the player as its entry passes them.
  std::vector<std::string> words = {"orvion"};
  size_t at = 0;
  while (at < command_line.size()) {
    size_t end = command_line.find(' ', at);
    if (end == std::string::npos) end = command_line.size();
    if (end > at) words.push_back(command_line.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  static char line[1 << 16];
  PlayerBuildCommandLine((int)argv.size(), argv.data(), line, sizeof line);
  window_ = PlayerStartUp(line);
  return window_;
}

void PlayerTest::Frame() {
  PlayerFrame();
  RunMainLoop(&msg_, player.settings.frame_period,
              window_driver->LoadAccelerators(nullptr, "AppAccel"));
}

void PlayerTest::Frames(int count, int ms) {
  for (int i = 0; i < count; i++) {
    PlayerFrame();
    HlAdvanceMs((uint64_t)ms);
    // Deliver what the playback posted (the MCI end, for instance) without waiting for a frame.
    MSG m;
    while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);
  }
}

std::string PlayerTest::Shown() const {
  std::string all;
  for (const HlBox& b : HlBoxes()) all += b.text + "|";
  return all;
}

std::vector<int> OccupiedSlots() {
  std::vector<int> v;
  for (int i = 0; i < BLOCK_SLOTS; i++)
    if (player.blocks.block_slots[i].object) v.push_back(i);
  return v;
}

void SetBlockScreenBox(int slot, float left, float top, float right, float bottom) {
  D3DTLVERTEX* c = (D3DTLVERTEX*)player.blocks.block_slots[slot].object->owned_block;
  for (int i = 0; i < 8; i++) {
    c[i] = D3DTLVERTEX{};
    c[i].sx = (i & 1) ? right : left;
    c[i].sy = (i & 2) ? bottom : top;
  }
}

}  // namespace playertest
