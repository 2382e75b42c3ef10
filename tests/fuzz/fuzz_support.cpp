/*
 * Gives the fuzz harnesses one environment per process and a clean record per run. Static flags
 * and names make repeated set-up calls cheap, and the display set-up runs the general one first.
 * Scratch files and directories are removed by exit handlers.
 */
#include "app/player.h"
#include "fuzz/fuzz_support.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/platform.h"

static int message_count;

static void CountMessage(const char*) { message_count++; }

void FuzzSetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  PlatformUseHeadless();
  PlayerRegisterModules();
  HlReset();
  SetMessageCaption("Orvion", CountMessage);
  ResetEngineState(256, 128, 16, 0xA0002);
}

void FuzzBeginRun() {
  message_count = 0;
  HlClearRecord();
}

void FuzzEndRun() {
  HlClearRecord();
  HlMidiClearMessages();
}

int FuzzMessageCount() { return message_count; }

static const char* TmpRoot() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

static std::string scratch_file;
static void RemoveScratchFile() { unlink(scratch_file.c_str()); }

// Only one scratch file exists at a time: a new suffix deletes the previous file, so the single
// exit handler suffices. The returned pointer holds until the name changes. The process id keeps
// parallel workers apart.
const char* FuzzScratchFile(const uint8_t* data, size_t size, const char* suffix) {
  static bool registered = false;
  std::string name = std::string(TmpRoot()) + "/orvion-fuzz-" + std::to_string(getpid()) + suffix;
  if (name != scratch_file) {
    if (!scratch_file.empty()) RemoveScratchFile();
    scratch_file = name;
  }
  if (!registered) {
    registered = true;
    atexit(RemoveScratchFile);
  }
  FuzzWriteFile(scratch_file.c_str(), data, size);
  return scratch_file.c_str();
}

int FuzzWriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (!f) return 0;
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write.
  return fclose(f) == 0 && ok;
}

void FuzzDisplaySetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  FuzzSetUp();
  if (!EngineCreateWindow(nullptr, "", 0, 256, 128, 16, "VekMidi", "fuzz", 1u << MOD_DISPLAY)) {
    fprintf(stderr, "fuzz: the headless display did not start\n");
    abort();
  }
}

static std::string scratch_dir;

static void RemoveScratchDir() {
  if (scratch_dir.empty()) return;
  if (chdir("/") != 0) return;
  // FTW_DEPTH visits a directory's contents before the directory, which must be empty to be
  // removed; FTW_PHYS keeps the walk from following symbolic links.
  nftw(scratch_dir.c_str(),
       [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
       FTW_DEPTH | FTW_PHYS);
}

const char* FuzzScratchDir() {
  if (!scratch_dir.empty()) return scratch_dir.c_str();
  std::string templ = std::string(TmpRoot()) + "/orvion-fuzz-dir-XXXXXX";
  // mkdtemp replaces the six X characters in place, so templ then holds the real name.
  if (!mkdtemp(templ.data()) || chdir(templ.c_str()) != 0) {
    perror("fuzz: scratch directory");
    abort();
  }
  scratch_dir = templ;
  atexit(RemoveScratchDir);
  return scratch_dir.c_str();
}

void FuzzAbsoluteArguments(int* argc, char*** argv) {
  static const char* const path_flags[] = {"-artifact_prefix=", "-exact_artifact_path=",
                                           "-dict=", "-merge_control_file=", "-features_dir=",
                                           "-stop_file=", "-mutation_graph_file=",
                                           "-data_flow_trace="};
  std::string cwd;
  if (char* c = getcwd(nullptr, 0)) {
    cwd = c;
    free(c);
  }
  for (int i = 1; i < *argc; i++) {
    std::string arg = (*argv)[i];
    size_t value = std::string::npos;
    if (arg[0] != '-') {
      value = 0;
    } else {
      for (const char* flag : path_flags)
        if (arg.rfind(flag, 0) == 0) value = strlen(flag);
    }
    // Left alone are flags without a path, empty values and absolute paths. From /work,
    // "-dict=a.txt" has its value at 6 and becomes "-dict=/work/a.txt"; a plain "corpus" starts at
    // 0 and becomes "/work/corpus".
    if (value == std::string::npos || value >= arg.size() || arg[value] == '/') continue;
    arg.insert(value, cwd + "/");
    (*argv)[i] = strdup(arg.c_str());
  }
}

void FuzzFreeBlocksFrom(int first) {
  // Going down from the top, each free empties the last slot, so the blocks still to be freed keep
  // their slots.
  for (int slot = PoolLiveCount() - 1; slot >= first && slot >= 0; slot--)
    PoolFree(PoolSlotBlock(slot));
}
