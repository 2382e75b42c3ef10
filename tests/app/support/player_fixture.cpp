/*
 * Gives each test a fresh player to drive. SetUp makes a scratch directory, moves into it,
 * switches to the headless platform and clears state that outlives a test in the same process;
 * TearDown closes the window, moves back and deletes the directory. Song turns a recipe into bytes
 * and writes them there, so that a test can name the file to Start or Launch, which both keep the
 * window in window_. Frame and Frames then run the player.
 */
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
#include "tools/smf/smf_writer.h"

namespace playertest {

std::vector<uint8_t> BuildSong(const SongRecipe& recipe) {
  SmfBytes first;
  if (recipe.running_status_before_title) {
    // A program change, then two notes under running status, then the name.
    const uint8_t events[] = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E, 0x40, 0x00, 0x3C, 0x00};
    SmfPutBytes(&first, events, sizeof events);
  }
  if (recipe.title) {
    // An explicit length lets a title hold zero bytes, where strlen would stop. An empty title
    // still writes a name event, of length 0; a null one writes none.
    size_t n = recipe.title_length ? recipe.title_length : strlen(recipe.title);
    SmfPutVarLen(&first, 0);
    SmfPutMetaEvent(&first, SMF_META_TRACK_NAME, (const uint8_t*)recipe.title, n);
  }
  SmfPutVarLen(&first, 0);
  // Microseconds per quarter note: 120 beats give 500000. The tempo must be at least 4, since 0
  // divides by zero and 3 gives 20000000, past the 16777215 that the event's three bytes can hold.
  SmfPutTempoEvent(&first, 60000000u / (uint32_t)recipe.tempo_bpm);
  SmfPutVarLen(&first, 0);
  SmfPutEndEvent(&first);
  SmfBytes notes;
  // Each note starts at delta 0 and ends 96 ticks later, one quarter at division 96, so the notes
  // follow without gaps. Pitches climb from 60 to 71, then start again at 60.
  for (int i = 0; i < recipe.notes; i++) {
    const uint8_t note = (uint8_t)(60 + i % 12);
    const uint8_t on[] = {0x90, note, 100}, off[] = {0x80, note, 64};
    SmfPutEvent(&notes, 0, on, sizeof on);
    SmfPutEvent(&notes, 96, off, sizeof off);
  }
  SmfPutVarLen(&notes, 0);
  SmfPutEndEvent(&notes);
  SmfBytes file;
  SmfPutHeader(&file, 1, 2, 96, 6);
  SmfPutChunk(&file, "MTrk", first);
  SmfPutChunk(&file, "MTrk", notes);
  return file;
}

// A failed assertion returns only from this function: the test is marked as failed, but Song still
// returns the path.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  ASSERT_TRUE(SmfWriteFile(path.c_str(), bytes)) << path;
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
  // Kept before the chdir; while it is empty, TearDown has no directory to go back to.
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
  // Depth first, so a directory is already empty when remove reaches it; links are deleted, not
  // followed.
  nftw(dir_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); },
       16, FTW_DEPTH | FTW_PHYS);
}

std::string PlayerTest::Song(const std::string& name, const SongRecipe& recipe) {
  std::string path = Path(name);
  WriteFile(path, BuildSong(recipe));
  return path;
}

// Splits at spaces without any quoting, so an argument that holds a space has to go through
// Launch. PlayerCheckWords is not run here.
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
  // The pointers lead into the strings of words, which must not change or grow before the line is
  // built.
  for (std::string& w : words) argv.push_back(w.data());
  static char line[1 << 16];
  PlayerBuildCommandLine((int)argv.size(), argv.data(), line, sizeof line);
  window_ = PlayerStartUp(line);
  return window_;
}

int PlayerTest::Launch(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"orvion"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  static char line[1 << 16];
  PlayerBuildCommandLine((int)argv.size(), argv.data(), line, sizeof line);
  int early = PlayerCheckWords(line);
  // Zero or more is an exit code, returned with window_ left as it was; a negative result goes on
  // to start-up.
  if (early >= 0) return early;
  window_ = PlayerStartUp(line);
  return window_ ? -1 : 1;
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

// Bit 0 of the corner number picks the side and bit 1 the height, so corner 2 is left and bottom,
// and corners 4 to 7 repeat 0 to 3. The slot must be occupied, with room for eight vertices in its
// block.
void SetBlockScreenBox(int slot, float left, float top, float right, float bottom) {
  D3DTLVERTEX* c = (D3DTLVERTEX*)player.blocks.block_slots[slot].object->owned_block;
  for (int i = 0; i < 8; i++) {
    c[i] = D3DTLVERTEX{};
    c[i].sx = (i & 1) ? right : left;
    c[i].sy = (i & 2) ? bottom : top;
  }
}

}  // namespace playertest
