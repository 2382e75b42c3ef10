// The memory pool: every dynamic block of the engine and the player. A thin layer over the heap
// that puts a guard word in front of each block (checked when it is returned) and keeps a dense
// table of all live blocks, so that shut-down can release everything in one call. Allocation
// and release take constant time. Main thread only; the pool has no lock.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int POOL_SLOTS = 2048;             // live blocks at most
constexpr uint32_t POOL_GUARD = 0x43617051;  // bytes 51 70 61 43, just before the caller's bytes

// size + header from the heap; null (after a report) when 2048 blocks are live or the heap
// refuses. The contents are not initialised. A negative size is refused as "not enough memory".
void* PoolAlloc(int32_t size);
// As PoolAlloc, with exactly `size` bytes set to zero.
void* PoolAllocZeroed(uint32_t size);
// Returns a block to the heap; null is ignored. A damaged guard word reports "dirty memory" and
// leaves the block live (PoolFreeAll releases it later).
void PoolFree(void* block);
// Releases every live block, last slot first, without checking guards. Called by
// TerminateModules after all modules have stopped.
void PoolFreeAll();
// Frees every block and goes back to the process heap, as at process start.
void PoolResetState();

// --- Engine-internal queries ---------------------------------------------------------------
// The size the block was allocated with (the caller's bytes), so that readers can bound their
// reads; 0 for null or a block whose guard word is damaged.
size_t PoolBlockSize(const void* block);
// Number of live blocks (the table's top).
int PoolLiveCount();
// The block in a slot below the top, else null; and the slot a live block's header names.
void* PoolSlotBlock(int slot);
int PoolBlockSlot(const void* block);

// The heap under the pool: the process heap unless a test installs its own (to count heap
// requests or to make one refuse). Null restores the process heap.
struct PoolHeap {
  void* (*alloc)(size_t bytes);  // null when refused
  void (*release)(void* memory);
};
void PoolSetHeap(const PoolHeap* heap);
