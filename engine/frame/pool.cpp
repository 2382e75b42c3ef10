#include "engine/frame/pool.h"

#include <cstdlib>
#include <cstring>

#include "engine/frame/messages.h"

namespace {

// Sits immediately before the caller's bytes. 16 bytes, so the caller's bytes keep the heap's
// alignment; the guard is the last word, right in front of the caller's first byte.
struct PoolHeader {
  uint32_t slot;         // index of the table slot that refers to this block
  uint32_t reserved[2];
  uint32_t guard;        // POOL_GUARD while the block is live
};
static_assert(sizeof(PoolHeader) == 16);

struct PoolSlot {
  PoolHeader* header;
  size_t size;  // the caller's size, for PoolBlockSize
};

void* HeapAlloc(size_t bytes) { return std::malloc(bytes); }
void HeapRelease(void* memory) { std::free(memory); }
const PoolHeap process_heap = {HeapAlloc, HeapRelease};

// The pool's state: the table of live blocks, kept dense, and the heap they come from.
struct PoolState {
  PoolSlot pool_table[POOL_SLOTS];
  int pool_top;
  const PoolHeap* pool_heap;
} pool = {{}, 0, &process_heap};

PoolHeader* HeaderOf(const void* block) {
  return reinterpret_cast<PoolHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block))) - 1;
}

// The header of a live block; null when its guard word is wrong or its slot reference does not
// lead back to it (the header was overwritten).
PoolHeader* LiveHeader(const void* block) {
  PoolHeader* header = HeaderOf(block);
  if (header->guard != POOL_GUARD || header->slot >= static_cast<uint32_t>(pool.pool_top) ||
      pool.pool_table[header->slot].header != header)
    return nullptr;
  return header;
}

void* Allocate(size_t size) {
  if (pool.pool_top >= POOL_SLOTS) {
    ReportDxError("too many mallocs");
    return nullptr;
  }
  void* memory = nullptr;
  if (size <= SIZE_MAX - sizeof(PoolHeader)) memory = pool.pool_heap->alloc(size + sizeof(PoolHeader));
  if (!memory) {
    ReportDxError("not enough memory");
    return nullptr;
  }
  PoolHeader* header = static_cast<PoolHeader*>(memory);
  const int slot = pool.pool_top++;
  pool.pool_table[slot] = {header, size};
  header->slot = static_cast<uint32_t>(slot);
  header->reserved[0] = header->reserved[1] = 0;
  header->guard = POOL_GUARD;
  return header + 1;
}

}  // namespace

void* PoolAlloc(int32_t size) {
  // A negative size asks the heap for more than it can give: refused as "not enough memory".
  return Allocate(size < 0 ? SIZE_MAX : static_cast<size_t>(size));
}

void* PoolAllocZeroed(uint32_t size) {
  void* block = Allocate(size);
  if (block) std::memset(block, 0, size);
  return block;
}

void PoolFree(void* block) {
  if (!block) return;
  // A damaged slot reference would corrupt the table on release: dirty as well.
  PoolHeader* header = LiveHeader(block);
  if (!header) {
    ReportDxError("dirty memory");
    return;
  }
  // Keep the table dense: the last live slot moves into the freed one.
  const uint32_t slot = header->slot;
  const int last = --pool.pool_top;
  pool.pool_table[slot] = pool.pool_table[last];
  pool.pool_table[slot].header->slot = slot;
  pool.pool_table[last] = {nullptr, 0};
  pool.pool_heap->release(header);
}

void PoolFreeAll() {
  while (pool.pool_top > 0) {
    --pool.pool_top;
    pool.pool_heap->release(pool.pool_table[pool.pool_top].header);
    pool.pool_table[pool.pool_top] = {nullptr, 0};
  }
}

size_t PoolBlockSize(const void* block) {
  const PoolHeader* header = block ? LiveHeader(block) : nullptr;
  return header ? pool.pool_table[header->slot].size : 0;
}

int PoolLiveCount() { return pool.pool_top; }

void* PoolSlotBlock(int slot) {
  if (slot < 0 || slot >= pool.pool_top) return nullptr;
  return pool.pool_table[slot].header + 1;
}

int PoolBlockSlot(const void* block) {
  if (!block) return -1;
  return static_cast<int>(HeaderOf(block)->slot);
}

void PoolSetHeap(const PoolHeap* heap) { pool.pool_heap = heap ? heap : &process_heap; }

void PoolResetState() {
  PoolFreeAll();
  pool.pool_heap = &process_heap;
}
