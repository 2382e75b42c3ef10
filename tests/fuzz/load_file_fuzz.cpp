// The whole-file loader and the compressed-file decoder on any bytes: a file that is not
// compressed comes back as it is; a compressed one decodes or is refused; nothing is read or
// written outside the blocks (AddressSanitizer watches), and every block is returned.
#include <cstring>

#include "engine/frame/file.h"
#include "engine/frame/pool.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  FuzzBeginRun();
  int live = PoolLiveCount();
  uint8_t* block = LoadFile(FuzzScratchFile(data, size));
  if (block) {
    size_t n = LoadedSize(block);
    if (size == 0 || data[0] != 'z') {
      if (n != size || memcmp(block, data, size) != 0) __builtin_trap();
    }
    for (uint32_t i = 0; i < FILE_SLACK; i++)
      if (block[n + i] != 0) __builtin_trap();
    PoolFree(block);
  }
  if (PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
