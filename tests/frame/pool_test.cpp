/*
 * Runs the block pool on the headless platform over a heap that counts its calls, with reports
 * collected in a list. The fixture resets the counters, the list and last_result before a test
 * installs any block. The tests then hold three views of the same state against each other: the
 * pool's slot table, the heap's call counts and the report texts.
 */
#include "engine/frame/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"

namespace {

std::vector<std::string> shown;
void Capture(const char* text) { shown.push_back(text); }

// A heap that counts its calls, can refuse, and fills new memory with garbage so that tests see
// whatever the pool leaves uninitialised.
int heap_allocs = 0, heap_releases = 0;
bool heap_refuses = false;
// A refused call is not counted, so a count that stands still while heap_refuses is false shows
// that the pool never asked.
void* CountingAlloc(size_t bytes) {
  if (heap_refuses) return nullptr;
  ++heap_allocs;
  void* memory = std::malloc(bytes);
  if (memory) std::memset(memory, 0xCD, bytes);
  return memory;
}
void CountingRelease(void* memory) {
  ++heap_releases;
  std::free(memory);
}
const PoolHeap counting_heap = {CountingAlloc, CountingRelease};

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("test", Capture);
    shown.clear();
    heap_allocs = heap_releases = 0;
    heap_refuses = false;
    last_result = 0;
    PoolSetHeap(&counting_heap);
  }
  void TearDown() override {
    // The blocks came from CountingAlloc, so they have to go back while counting_heap is still
    // installed.
    PoolFreeAll();
    PoolSetHeap(nullptr);
  }

  // Every live block sits in a slot below the top and its header names that slot.
  static void ExpectDense(const std::set<void*>& live) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(PoolLiveCount(), static_cast<int>(live.size()));
    std::set<void*> in_table;
    for (int slot = 0; slot < PoolLiveCount(); ++slot) {
      void* block = PoolSlotBlock(slot);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(PoolBlockSlot(block), slot);
      in_table.insert(block);
    }
    EXPECT_EQ(in_table, live);
    EXPECT_EQ(PoolSlotBlock(PoolLiveCount()), nullptr);
  }
};

TEST_F(PoolTest, FreeNullDoesNothing) {
  PoolFree(nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(heap_releases, 0);
  EXPECT_EQ(PoolLiveCount(), 0);
}

TEST_F(PoolTest, BlockCarriesGuardWordAndSize) {
  // Two requests for no bytes must still give two distinct blocks, each with its own header and
  // its own release.
  void* a = PoolAlloc(0);
  void* b = PoolAlloc(0);
  void* c = PoolAlloc(100);
  ASSERT_TRUE(a && b && c);
  EXPECT_NE(a, b);
  const uint8_t guard[4] = {0x51, 0x70, 0x61, 0x43};
  for (void* block : {a, b, c}) {
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(block) - 4, guard, 4), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << "caller's bytes keep heap alignment";
  }
  EXPECT_EQ(PoolBlockSize(a), 0u);
  EXPECT_EQ(PoolBlockSize(c), 100u);
  EXPECT_EQ(PoolBlockSize(nullptr), 0u);
  PoolFree(a);
  PoolFree(b);
  PoolFree(c);
  EXPECT_EQ(PoolLiveCount(), 0);
  EXPECT_EQ(heap_releases, 3);
  EXPECT_TRUE(shown.empty());
}

TEST_F(PoolTest, TableStaysDenseWhateverOrderBlocksAreFreed) {
  // Named orders (first, middle, last first) and shuffled ones.
  std::vector<std::vector<int>> orders = {
      {0, 1, 2, 3, 4, 5, 6, 7}, {7, 6, 5, 4, 3, 2, 1, 0}, {3, 4, 0, 7, 1, 6, 2, 5}};
  // The fixed seed repeats the same orders on every run with one standard library; std::shuffle
  // may order differently in another.
  std::mt19937 random(12345);
  for (int i = 0; i < 5; ++i) {
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(order.begin(), order.end(), random);
    orders.push_back(order);
  }
  for (const std::vector<int>& order : orders) {
    std::vector<void*> blocks;
    std::set<void*> live;
    for (int i = 0; i < 8; ++i) {
      blocks.push_back(PoolAlloc(32 + i));
      // Size and fill both tell the blocks apart: block 7 has 39 bytes of value 7, and the last,
      // at offset 31 + 7 = 38, is checked after each free.
      std::memset(blocks.back(), i, 32 + i);
      live.insert(blocks.back());
    }
    ExpectDense(live);
    for (int index : order) {
      PoolFree(blocks[index]);
      live.erase(blocks[index]);
      ExpectDense(live);
      // Moving slots never touches the blocks themselves.
      for (int j = 0; j < 8; ++j) {
        if (!live.count(blocks[j])) continue;
        EXPECT_EQ(PoolBlockSize(blocks[j]), 32u + j);
        EXPECT_EQ(static_cast<uint8_t*>(blocks[j])[31 + j], j);
      }
    }
  }
  EXPECT_TRUE(shown.empty());
}

TEST_F(PoolTest, At2048LiveBlocksAllocationIsRefusedBeforeTheHeap) {
  // The report prints last_result in decimal and then in hexadecimal, which is why -5 comes back
  // as -5(fffffffb).
  last_result = -5;
  std::vector<void*> blocks;
  for (int i = 0; i < POOL_SLOTS; ++i) blocks.push_back(PoolAlloc(8));
  ASSERT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
  EXPECT_EQ(heap_allocs, POOL_SLOTS);

  EXPECT_EQ(PoolAlloc(8), nullptr);
  EXPECT_EQ(PoolAllocZeroed(8), nullptr);
  EXPECT_EQ(heap_allocs, POOL_SLOTS);
  EXPECT_EQ(PoolLiveCount(), POOL_SLOTS);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "DirectX Failed(too many mallocs) -5(fffffffb)\r\n");

  // A free in the middle leaves no hole: the live count drops to POOL_SLOTS - 1, and the next
  // block takes the slot of that number, not the freed one.
  PoolFree(blocks[1000]);
  void* again = PoolAlloc(8);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(PoolBlockSlot(again), POOL_SLOTS - 1);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(PoolTest, HeapRefusalReportsNotEnoughMemory) {
  void* kept = PoolAlloc(4);
  heap_refuses = true;
  EXPECT_EQ(PoolAlloc(16), nullptr);
  EXPECT_EQ(PoolAllocZeroed(16), nullptr);
  // With the heap willing again, the third refusal is owed to the size alone.
  heap_refuses = false;
  EXPECT_EQ(PoolAlloc(-1), nullptr) << "a negative size cannot be given";
  ASSERT_EQ(shown.size(), 3u);
  for (const std::string& text : shown) EXPECT_EQ(text, "DirectX Failed(not enough memory) 0(0)\r\n");
  EXPECT_EQ(PoolLiveCount(), 1);
  EXPECT_EQ(PoolSlotBlock(0), kept);
}

TEST_F(PoolTest, DamagedGuardKeepsTheBlockUntilFreeAll) {
  void* a = PoolAlloc(10);
  void* b = PoolAlloc(10);
  std::memset(static_cast<uint8_t*>(b) - 4, 0, 4);
  PoolFree(b);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "DirectX Failed(dirty memory) 0(0)\r\n");
  EXPECT_EQ(heap_releases, 0);
  ExpectDense({a, b});
  EXPECT_EQ(PoolBlockSize(b), 0u) << "a damaged block has no size to trust";

  // A header overwritten further back (its slot reference) is refused the same way, instead of
  // releasing another block's slot.
  void* c = PoolAlloc(10);
  // The guard at offset -4 stays intact here, so the refusal has to come from the slot reference.
  std::memset(static_cast<uint8_t*>(c) - 16, 0xFF, 4);
  PoolFree(c);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(PoolLiveCount(), 3);

  // Three releases are expected for a, b and c: emptying the pool gives back damaged blocks that
  // PoolFree refused.
  PoolFreeAll();
  EXPECT_EQ(heap_releases, 3);
  EXPECT_EQ(PoolLiveCount(), 0);
}

TEST_F(PoolTest, ZeroedBlocksAreZeroForAnySize) {
  // Sizes 0 to 37 cover every remainder modulo 4, 8 and 16, so clearing whole words alone would
  // leave 0xCD bytes in some tail.
  for (uint32_t size = 0; size <= 37; ++size) {
    uint8_t* block = static_cast<uint8_t*>(PoolAllocZeroed(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + size, 0), static_cast<long>(size)) << "size " << size;
    PoolFree(block);
  }
}

TEST_F(PoolTest, FreeAllEmptiesTheTableAndStartsAgainAtSlotZero) {
  PoolFreeAll();
  EXPECT_EQ(heap_releases, 0);
  // The pointers are dropped on purpose; the pool's own table is enough to find the blocks again.
  for (int i = 0; i < 3; ++i) PoolAlloc(64);
  PoolFreeAll();
  EXPECT_EQ(heap_releases, 3);
  EXPECT_EQ(PoolLiveCount(), 0);
  void* block = PoolAlloc(1);
  EXPECT_EQ(PoolBlockSlot(block), 0);
  EXPECT_TRUE(shown.empty());
}

}  // namespace
