// The engine's compressed file format, shared by the loader's decoder and the zpack writer.
//
//   offset 0  "z"
//   offset 1  decoded size N, 24-bit, most significant byte first
//   offset 4  groups until N bytes are produced: a flag byte, then exactly 8 items described by
//             its bits from bit 7 down; 0 = a literal byte (stored XOR ZFILE_LITERAL_MASK),
//             1 = a back-reference of two bytes V (high byte first): distance (V >> 4) + 1,
//             length (V & 15) + 3, copied byte by byte so that a short distance repeats.
// The end test runs after whole groups only; writers pad the last group with literals.
#pragma once
#include <cstdint>

constexpr uint8_t ZFILE_TAG = 0x7A;  // "z"
constexpr uint8_t ZFILE_LITERAL_MASK = 0xA5;
constexpr uint32_t ZFILE_HEADER_SIZE = 4;
constexpr int ZFILE_GROUP_ITEMS = 8;
constexpr uint32_t ZFILE_WINDOW = 4096;  // longest distance
constexpr uint32_t ZFILE_MIN_MATCH = 3;
constexpr uint32_t ZFILE_MAX_MATCH = 18;
constexpr uint32_t ZFILE_MAX_SIZE = 0xFFFFFF;  // the 24-bit size field

// Back-reference word for a distance (1 to 4096) and length (3 to 18), and back.
constexpr uint16_t ZfileReference(uint32_t distance, uint32_t length) {
  return static_cast<uint16_t>(((distance - 1) << 4) | (length - ZFILE_MIN_MATCH));
}
constexpr uint32_t ZfileDistance(uint16_t v) { return (v >> 4) + 1u; }
constexpr uint32_t ZfileLength(uint16_t v) { return (v & 0x0Fu) + ZFILE_MIN_MATCH; }
