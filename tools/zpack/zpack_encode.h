// Writer of the engine's compressed format: greedy LZ77 over a 4096-byte window, matches of 3
// to 18 bytes, literals stored with the shared mask, the last group padded with literals.
// Shared by the zpack tool, the tests and the benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/frame/compressed.h"

// Appends the compressed form of `data` to `out`. Returns 0 (nothing appended) when `size` does
// not fit the 24-bit size field.
inline int ZpackEncode(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  if (size > ZFILE_MAX_SIZE) return 0;
  out->push_back(ZFILE_TAG);
  out->push_back(static_cast<uint8_t>(size >> 16));
  out->push_back(static_cast<uint8_t>(size >> 8));
  out->push_back(static_cast<uint8_t>(size));

  // Hash chains over 3-byte prefixes; `previous` holds the last earlier position with the same
  // hash, for positions inside the window (indexed modulo the window).
  constexpr uint32_t HASH_BITS = 14;
  constexpr uint32_t NONE = UINT32_MAX;
  std::vector<uint32_t> head(size_t{1} << HASH_BITS, NONE);
  std::vector<uint32_t> previous(ZFILE_WINDOW, NONE);
  auto hash = [&](size_t at) {
    const uint32_t v = (uint32_t{data[at]} << 16) | (uint32_t{data[at + 1]} << 8) | data[at + 2];
    return (v * 2654435761u) >> (32 - HASH_BITS);
  };
  auto insert = [&](size_t at) {
    if (at + ZFILE_MIN_MATCH > size) return;
    const uint32_t h = hash(at);
    previous[at % ZFILE_WINDOW] = head[h];
    head[h] = static_cast<uint32_t>(at);
  };

  size_t flag_at = 0;
  int items = ZFILE_GROUP_ITEMS;  // items in the open group; a full group opens a new one
  auto begin_item = [&]() {
    if (items == ZFILE_GROUP_ITEMS) {
      flag_at = out->size();
      out->push_back(0);
      items = 0;
    }
  };

  size_t pos = 0;
  while (pos < size) {
    size_t best_length = 0, best_distance = 0;
    if (pos + ZFILE_MIN_MATCH <= size) {
      const size_t limit = size - pos < ZFILE_MAX_MATCH ? size - pos : ZFILE_MAX_MATCH;
      for (uint32_t candidate = head[hash(pos)];
           candidate != NONE && pos - candidate <= ZFILE_WINDOW;
           candidate = previous[candidate % ZFILE_WINDOW]) {
        size_t length = 0;
        while (length < limit && data[candidate + length] == data[pos + length]) ++length;
        if (length > best_length) {
          best_length = length;
          best_distance = pos - candidate;
          if (length == limit) break;
        }
      }
    }
    begin_item();
    if (best_length >= ZFILE_MIN_MATCH) {
      (*out)[flag_at] |= static_cast<uint8_t>(0x80 >> items);
      const uint16_t v = ZfileReference(static_cast<uint32_t>(best_distance),
                                        static_cast<uint32_t>(best_length));
      out->push_back(static_cast<uint8_t>(v >> 8));
      out->push_back(static_cast<uint8_t>(v));
      for (size_t i = 0; i < best_length; ++i) insert(pos + i);
      pos += best_length;
    } else {
      out->push_back(data[pos] ^ ZFILE_LITERAL_MASK);
      insert(pos);
      ++pos;
    }
    ++items;
  }
  // The decoder reads whole groups (an empty file still has one): pad with literal zeros, which
  // land in the loader's slack.
  if (size == 0) begin_item();
  while (items < ZFILE_GROUP_ITEMS) {
    out->push_back(0 ^ ZFILE_LITERAL_MASK);
    ++items;
  }
  return 1;
}
