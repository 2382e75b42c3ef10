// The scene script reader and its statements on any script, in direct mode and in build mode,
// on the headless display in a private scratch directory (build mode writes the core files
// there; the image files the seed scripts name are there too). The caller's tables are never
// written past; the script's state and symbol table go back to the pool when the load ends;
// in build mode the core files just written load, or are refused with a report and leave the
// tables empty; releasing the textures and materials returns every device object.
//
// With ORVION_FUZZ_SAVE_CORE=PATH set, each build-mode run also stores the three core files it
// wrote in PATH, as one input of the core_load harness (tools/make-corpus.sh uses this).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "fuzz/fuzz_scene.h"

using namespace fuzzscene;

namespace {

const char SCRIPT[] = "scene.qsc";

bool Live(const void* block) {
  for (int slot = 0; slot < PoolLiveCount(); slot++)
    if (PoolSlotBlock(slot) == block) return true;
  return false;
}

std::vector<uint8_t> ReadAll(const char* name) {
  std::vector<uint8_t> bytes;
  if (FILE* f = fopen(name, "rb")) {
    int c;
    while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
    fclose(f);
  }
  return bytes;
}

// The core_load harness's input: the lengths of "core.mei" and "core.med" (16 bits each,
// little-endian), the two files, then "core.mea".
void SaveCore(const char* path) {
  std::vector<uint8_t> mei = ReadAll(CORE_INDEX_FILE), med = ReadAll(CORE_MATERIAL_FILE),
                       mea = ReadAll(CORE_GEOMETRY_FILE);
  if (mei.size() > 0xFFFF || med.size() > 0xFFFF) {
    fprintf(stderr, "fuzz: core files too large for a core_load input\n");
    return;
  }
  std::vector<uint8_t> out = {(uint8_t)mei.size(), (uint8_t)(mei.size() >> 8),
                              (uint8_t)med.size(), (uint8_t)(med.size() >> 8)};
  out.insert(out.end(), mei.begin(), mei.end());
  out.insert(out.end(), med.begin(), med.end());
  out.insert(out.end(), mea.begin(), mea.end());
  if (!FuzzWriteFile(path, out.data(), out.size())) perror(path);
}

void Load(bool build) {
  FuzzBeginRun();
  ResetTables();
  if (build) engine.options |= OPT_BUILD_CORE;
  else engine.options &= ~OPT_BUILD_CORE;
  const int live = PoolLiveCount(), objects = HlDdLiveObjects();
  const int first_texture = textures.texture_count, first_material = materials.material_count;

  if (!BeginScript(1024, models, MODELS, sprites, SPRITES, tables, TABLES)) __builtin_trap();
  const void* state = script.script_state;
  const void* symbols = script.script_state->symbols;
  ReadScriptFile(SCRIPT);
  if (script.script_state != state || script.script_state->include_depth != 0) __builtin_trap();
  EndScript();
  if (script.script_state || Live(state) || Live(symbols)) __builtin_trap();
  if (!CountsFit()) __builtin_trap();

  if (build) {
    if (const char* path = getenv("ORVION_FUZZ_SAVE_CORE")) SaveCore(path);
    // The arrays of a build stay allocated as they do in the player; what the core files'
    // load adds is the geometry block alone.
    const int before = PoolLiveCount();
    ResetTables();
    const int messages = FuzzMessageCount();
    if (LoadCoreFiles(models, MODELS, sprites, SPRITES, tables, TABLES)) {
      if (PoolLiveCount() != before + 1) __builtin_trap();
      TouchModelArrays();
      if (!CountsFit()) __builtin_trap();
    } else {
      if (PoolLiveCount() != before || FuzzMessageCount() == messages || !TablesEmpty())
        __builtin_trap();
    }
  }
  FuzzFreeBlocksFrom(live);
  ReleaseMaterials(first_material);
  ReleaseTextures(first_texture);
  if (PoolLiveCount() != live || HlDdLiveObjects() != objects) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzAbsoluteArguments(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    FuzzDisplaySetUp();
    FuzzScratchDir();
    WriteImageFiles();
  }
  if (!FuzzWriteFile(SCRIPT, data, size)) __builtin_trap();
  Load(false);
  Load(true);
  FuzzEndRun();
  return 0;
}
