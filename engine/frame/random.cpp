#include "engine/frame/random.h"

#include <atomic>

// Drawn from the UI thread only; atomic so that an accidental draw elsewhere is still defined.
static std::atomic<uint32_t> random_state{1};

void RandomSeed(uint32_t seed) { random_state = seed; }

int RandomNext() {
  uint32_t s = random_state.load(std::memory_order_relaxed) * 214013u + 2531011u;
  random_state.store(s, std::memory_order_relaxed);
  return (int)((s >> 16) & 0x7FFF);
}
