// The compiled scene's loader on any three core files, on the headless display in a private
// scratch directory that holds the image files the entries name. The input is split into the
// files: the lengths of "core.mei" and "core.med" (16 bits each, little-endian; a length past
// the input takes what is there), the two files, then "core.mea" as the rest. A load either
// succeeds, keeping the geometry block alone and models whose arrays lie inside it, or is
// refused with one report, leaving the tables empty and every block returned; no read leaves
// a file's block and no write leaves the caller's tables.
#include <algorithm>

#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "fuzz/fuzz_scene.h"

using namespace fuzzscene;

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
  FuzzBeginRun();
  size_t at = 0;
  auto take = [&](size_t n) {
    n = std::min(n, size - at);
    const uint8_t* p = data + at;
    at += n;
    return std::pair<const uint8_t*, size_t>(p, n);
  };
  size_t mei_size = size >= 2 ? (size_t)(data[0] | data[1] << 8) : 0;
  size_t med_size = size >= 4 ? (size_t)(data[2] | data[3] << 8) : 0;
  take(4);
  auto mei = take(mei_size);
  auto med = take(med_size);
  auto mea = take(size);
  if (!FuzzWriteFile(CORE_INDEX_FILE, mei.first, mei.second) ||
      !FuzzWriteFile(CORE_MATERIAL_FILE, med.first, med.second) ||
      !FuzzWriteFile(CORE_GEOMETRY_FILE, mea.first, mea.second))
    __builtin_trap();

  ResetTables();
  const int live = PoolLiveCount(), objects = HlDdLiveObjects();
  const int first_texture = textures.texture_count, first_material = materials.material_count;
  if (LoadCoreFiles(models, MODELS, sprites, SPRITES, tables, TABLES)) {
    if (PoolLiveCount() != live + 1) __builtin_trap();
    TouchModelArrays();
    if (!CountsFit()) __builtin_trap();
  } else {
    if (PoolLiveCount() != live || FuzzMessageCount() == 0 || !TablesEmpty()) __builtin_trap();
  }
  FuzzFreeBlocksFrom(live);
  ReleaseMaterials(first_material);
  ReleaseTextures(first_texture);
  if (PoolLiveCount() != live || HlDdLiveObjects() != objects) __builtin_trap();
  FuzzEndRun();
  return 0;
}
