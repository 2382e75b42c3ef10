// The QIM reader on any file, on the headless display: once as textures without a key, once
// as colour-keyed sprites keeping the previous palette. Every image loaded is a new texture
// number; a refusal is reported (only a file of zero images loads nothing in silence); no read
// leaves the file's block; and releasing the textures returns every surface, palette and block.
#include "engine/assets/qim.h"
#include "engine/display/texture.h"
#include "engine/frame/file.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_ddraw.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDisplaySetUp();
  FuzzBeginRun();
  const int live = PoolLiveCount();
  const int objects = HlDdLiveObjects();
  const char* name = FuzzScratchFile(data, size, ".qim");
  // A multi-image file announcing no image is no failure (the file as the reader sees it,
  // decoded when it is compressed).
  bool empty = false;
  if (uint8_t* file = LoadFile(name)) {
    empty = LoadedSize(file) >= 4 && file[0] != 'Z' && file[2] == 0 && file[3] == 0;
    PoolFree(file);
  }
  for (int pass = 0; pass < 2; pass++) {
    FuzzBeginRun();
    SetTextureKind(pass ? TEXTURE_KIND_SPRITE : TEXTURE_KIND_TEXTURE);
    const int first = textures.texture_count;
    const int loaded = LoadImageFile(name, pass ? 1 | QIM_KEEP_PALETTE : 0);
    if (loaded < 0 || (loaded > 0 && loaded != textures.texture_count - first)) __builtin_trap();
    if (loaded == 0 && !empty && FuzzMessageCount() == 0) __builtin_trap();
    ReleaseTextures(first);
  }
  if (PoolLiveCount() != live || HlDdLiveObjects() != objects) __builtin_trap();
  FuzzEndRun();
  return 0;
}
