// Build mode: writing "core.med", "core.mea" and, at the end of the script, "core.mei".
#include <bit>
#include <cstdio>
#include <cstring>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"

// Vertex and triangle arrays go to "core.mea" as they lie in memory.
static_assert(std::endian::native == std::endian::little, "core files are little-endian");

const char CORE_MATERIAL_FILE[] = "core.med";
const char CORE_GEOMETRY_FILE[] = "core.mea";
const char CORE_INDEX_FILE[] = "core.mei";

void WriteMaterialData(const void* bytes, int32_t size) {
  ScriptState* s = script.script_state;
  if (s->entry_count >= CORE_ENTRY_LIMIT) {  // the statements keep within; never overrun
    ScriptError(SCRIPT_MSG_ENTRIES_FULL, "");
    return;
  }
  if (s->material_file && size > 0) fwrite(bytes, 1, (size_t)size, s->material_file);
  s->entry_offsets[s->entry_count++] = s->material_file_size;
  s->material_file_size += size;
}

void WriteGeometryData(const void* bytes, int32_t size) {
  ScriptState* s = script.script_state;
  if (s->geometry_file && size > 0) fwrite(bytes, 1, (size_t)size, s->geometry_file);
  s->geometry_file_size += size;
}

static void Put16(uint8_t*& at, int32_t v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
  at += 2;
}
static void Put32(uint8_t*& at, uint32_t v) {
  for (int i = 0; i < 4; i++) at[i] = (uint8_t)(v >> (8 * i));
  at += 4;
}
static void WriteWord(uint32_t v) {
  uint8_t b[4], *p = b;
  Put32(p, v);
  WriteGeometryData(b, 4);
}

// The number of values of a data table that its storage really holds.
static int32_t StoredCount(const DataTable& d) {
  int32_t count = d.element_count;
  int32_t capacity = d.storage ? d.capacity : 0;
  if (count > capacity) count = capacity;
  return count > 0 ? count : 0;
}

// The end of a build-mode load: the data tables' values close "core.med", then "core.mei".
void FinishCoreFiles() {
  ScriptState* s = script.script_state;
  int32_t data_offset = s->material_file_size;
  for (int i = 0; i < s->data_table_count; i++) {
    const DataTable& d = s->data_tables[i];
    WriteMaterialData(d.storage, StoredCount(d) * DataElementSize(d.element_type));
  }
  if (s->material_file) fclose(s->material_file);
  if (s->geometry_file) fclose(s->geometry_file);
  s->material_file = nullptr;
  s->geometry_file = fopen(CORE_INDEX_FILE, "wb");

  WriteWord((uint32_t)s->entry_count);
  WriteWord((uint32_t)s->model_count);
  WriteWord((uint32_t)s->sprite_count);
  WriteWord((uint32_t)s->data_table_count);
  WriteWord((uint32_t)data_offset);
  for (int i = 0; i < s->entry_count; i++) WriteWord((uint32_t)s->entry_offsets[i]);
  for (int i = 0; i < s->model_count; i++) {
    const ModelRecord& m = s->models[i];
    uint8_t b[CORE_MODEL_RECORD_SIZE], *p = b;
    Put16(p, m.material);
    Put16(p, m.texture);
    Put16(p, m.vertex_type);
    Put16(p, 0);
    Put16(p, m.vertex_count);
    Put16(p, m.triangle_count);
    Put32(p, (uint32_t)(uintptr_t)m.vertices);   // build mode: offsets in "core.mea"
    Put32(p, (uint32_t)(uintptr_t)m.triangles);
    WriteGeometryData(b, sizeof b);
  }
  for (int i = 0; i < s->sprite_count; i++) {
    const SpriteRecord& r = s->sprites[i];
    uint8_t b[CORE_SPRITE_RECORD_SIZE], *p = b;
    for (int k = 0; k < 6; k++) Put16(p, r.params[k]);
    Put16(p, r.texture);
    Put16(p, 0);
    WriteGeometryData(b, sizeof b);
  }
  for (int i = 0; i < s->data_table_count; i++) {
    const DataTable& d = s->data_tables[i];
    uint8_t b[CORE_DATA_RECORD_SIZE], *p = b;
    Put32(p, 0);  // the reader has no use for the storage address
    Put16(p, d.element_type);
    Put16(p, StoredCount(d));
    WriteGeometryData(b, sizeof b);
  }
  if (s->geometry_file) fclose(s->geometry_file);
  s->geometry_file = nullptr;
}
