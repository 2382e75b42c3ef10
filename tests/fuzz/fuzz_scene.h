// What the scene harnesses share: the caller's tables as the player gives them (each its own
// object, so that AddressSanitizer sees a write past any of them), the image files a script
// names, and checks of loaded models.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"
#include "fuzz/fuzz_support.h"

namespace fuzzscene {

constexpr int MODELS = 128, SPRITES = 128, TABLES = 3, VALUES = 256;

inline ModelRecord models[MODELS];
inline SpriteRecord sprites[SPRITES];
inline int16_t table0[VALUES];
inline int32_t table1[VALUES];
inline float table2[VALUES];
inline DataTable tables[TABLES];

inline void ResetTables() {
  memset(models, 0, sizeof models);
  memset(sprites, 0, sizeof sprites);
  tables[0] = DataTable{table0, DATA_INT16, 0, VALUES};
  tables[1] = DataTable{table1, DATA_INT32, 0, VALUES};
  tables[2] = DataTable{table2, DATA_REAL, 0, VALUES};
}

// A QIM file of `count` images of w × h, the first with a 4-colour palette and the others
// sharing it; `single` writes one image without the count header.
inline std::vector<uint8_t> QimFile(int count, int w, int h, bool single) {
  std::vector<uint8_t> b;
  auto put16 = [&](unsigned v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
  };
  if (!single) {
    put16(0);
    put16((unsigned)count);
  }
  for (int i = 0; i < count; i++) {
    int colours = i == 0 ? 4 : 0;
    put16(0x325A);
    put16((unsigned)colours);
    put16((unsigned)w);
    put16((unsigned)h);
    put16(0);
    put16(0);
    for (int c = 0; c < colours; c++) put16((unsigned)(c * 0x1234) & 0x7FFF);
    for (int p = 0; p < w * h; p++) b.push_back((uint8_t)((i + p) % 4));
  }
  return b;
}

// The image files the player's scene and the seed scripts name, small, in the current
// directory.
inline void WriteImageFiles() {
  struct File {
    const char* name;
    int count;
    bool single;
  } files[] = {{"numbers.qim", 32, false}, {"extra.qim", 2, false}, {"blocks.qim", 3, false},
               {"unused.qim", 1, true},    {"icons.qim", 1, true},  {"a.qim", 1, true}};
  for (const File& f : files) {
    std::vector<uint8_t> bytes = QimFile(f.count, 2, 2, f.single);
    if (!FuzzWriteFile(f.name, bytes.data(), bytes.size())) __builtin_trap();
  }
}

// Reads every byte of the arrays the models loaded from core files point at (the reads stay in
// the geometry block, or AddressSanitizer reports them).
inline uint32_t TouchModelArrays() {
  uint32_t sum = 0;
  for (const ModelRecord& m : models) {
    if (m.vertices && m.vertex_count > 0) {
      const uint8_t* v = (const uint8_t*)m.vertices;
      for (int i = 0; i < m.vertex_count * SCRIPT_VERTEX_SIZE; i++) sum += v[i];
    }
    if (m.triangles && m.triangle_count > 0) {
      const uint8_t* t = (const uint8_t*)m.triangles;
      for (int i = 0; i < m.triangle_count * SCRIPT_TRIANGLE_SIZE; i++) sum += t[i];
    }
  }
  return sum;
}

inline bool TablesEmpty() {
  for (const ModelRecord& m : models)
    if (m.material != -1 || m.texture != -1 || m.vertices || m.triangles || m.vertex_count ||
        m.triangle_count)
      return false;
  for (const SpriteRecord& s : sprites)
    if (s.texture != -1) return false;
  for (const DataTable& d : tables)
    if (d.element_count != 0) return false;
  return true;
}

inline bool CountsFit() {
  for (const DataTable& d : tables)
    if (d.element_count < 0 || d.element_count > d.capacity) return false;
  return true;
}

}  // namespace fuzzscene
