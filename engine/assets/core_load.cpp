// Loading the compiled scene: the three core files into the caller's tables, textures and
// materials made the first time a model or sprite refers to them.
#include <cstring>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"
#include "engine/assets/qim.h"
#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"

// Loads the three core files whole, checks them against each other and the caller's tables, and
// only then fills those tables, so a refused set makes no texture or material. The index file
// holds the counts and records, the material file the texture names, material parameters and data
// values, and the geometry file the arrays that models point into directly. Textures and materials
// are made on first use: the entry's file offset is then overwritten with CORE_MADE plus its slot,
// and later references share it. The index and material files are freed at the end, the geometry
// file is kept.
static int32_t Get16(const uint8_t* at) { return (int16_t)(uint16_t)(at[0] | (at[1] << 8)); }
// Built byte by byte, low byte first, so it works at an unaligned address; the casts come before
// the shifts to keep the top byte out of a signed int's sign bit.
static uint32_t Get32(const uint8_t* at) {
  return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) |
         ((uint32_t)at[3] << 24);
}
static float GetReal(const uint8_t* at) {
  uint32_t bits = Get32(at);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

int SetSceneMaterialParams(int slot, int texture, int ramp_size, const float* colours,
                           float power) {
  return SetMaterialParams(slot, texture, ramp_size, colours[0], colours[1], colours[2],
                           colours[3], colours[4], colours[5], colours[6], colours[7],
                           colours + 8, power);
}

// A reference packs an entry number in its low 11 bits and a number to add to the slot in the
// upper 5: 0x1003 is entry 3 plus 2, so if that entry's image took slot 7 the result is 9. Nothing
// is range checked here; LoadCoreFiles passes only references that CheckTexture has accepted.
int ResolveTexture(uint32_t* entries, const uint8_t* med, int16_t reference) {
  if (reference == -1) return -1;
  int index = (uint16_t)reference & 0x7FF;
  int sub = ((uint16_t)reference >> 11) & 0x1F;
  if (entries[index] < CORE_MADE) {
    uint32_t e = entries[index];
    // The slot is read from the count before the image loads, as the load may move the count on.
    // The entry counts as made whatever LoadImageFile returns, so the image is not tried again.
    entries[index] = CORE_MADE + (uint32_t)textures.texture_count;
    // The entry starts with a flag byte: bit 1 picks the texture kind, bit 0 is handed to the
    // loader. The name follows it.
    SetTextureKind((med[e] & 2) ? TEXTURE_KIND_SPRITE : TEXTURE_KIND_TEXTURE);
    LoadImageFile((const char*)med + e + 1, med[e] & 1);
  }
  return (int)(entries[index] & 0xFFFF) + sub;
}

// What an entry of "core.med" was referred to as, so that one entry is never taken for both.
enum : uint8_t { ENTRY_UNUSED = 0, ENTRY_TEXTURE = 1, ENTRY_MATERIAL = 2 };

// Working state of one load. It has no destructor: LoadCoreFiles frees the three buffers itself,
// and the record pointers point into mei.
struct CoreFiles {
  uint8_t *mea, *mei, *med;
  size_t mea_size, mei_size, med_size;
  int32_t entry_count, model_count, sprite_count, data_count, data_offset;
  // Offset into med until the entry is made, then CORE_MADE plus the slot in the low 16 bits.
  uint32_t entries[CORE_ENTRY_LIMIT];
  uint8_t kinds[CORE_ENTRY_LIMIT];
  const uint8_t *model_records, *sprite_records, *data_records;
};

// Checks a texture reference: entry in the table, below 64 KiB, a NUL-ended name in "core.med".
static bool CheckTexture(CoreFiles& c, int32_t reference) {
  if (reference == -1) return true;
  int index = (uint16_t)reference & 0x7FF;
  if (index >= c.entry_count || c.kinds[index] == ENTRY_MATERIAL) return false;
  uint32_t e = c.entries[index];
  // At least one byte must follow the flag byte, which also keeps the length given to memchr above
  // zero: in a 10-byte file offset 8 passes and offset 9 is refused.
  if (e >= 0x10000 || (size_t)e + 1 >= c.med_size) return false;
  if (!memchr(c.med + e + 1, 0, c.med_size - e - 1)) return false;
  c.kinds[index] = ENTRY_TEXTURE;
  return true;
}

// Unlike a texture reference, this is a plain entry number, and what it points to has a fixed size
// that must lie wholly inside med.
static bool CheckMaterial(CoreFiles& c, int32_t material) {
  if (material == -1) return true;
  if (material < 0 || material >= c.entry_count || c.kinds[material] == ENTRY_TEXTURE) return false;
  uint32_t e = c.entries[material];
  if (e >= 0x10000 || (size_t)e + CORE_MATERIAL_ENTRY_SIZE > c.med_size) return false;
  c.kinds[material] = ENTRY_MATERIAL;
  return true;
}

// Every count and offset against the loaded files and the caller's tables. Returns the name of
// the file found at fault, or null when the set is consistent.
static const char* CheckCoreFiles(CoreFiles& c, int model_capacity, int sprite_capacity,
                                  const DataTable* data_tables, int data_table_count) {
  if (c.mei_size < CORE_HEADER_SIZE) return CORE_INDEX_FILE;
  c.entry_count = (int32_t)Get32(c.mei);
  c.model_count = (int32_t)Get32(c.mei + 4);
  c.sprite_count = (int32_t)Get32(c.mei + 8);
  c.data_count = (int32_t)Get32(c.mei + 12);
  c.data_offset = (int32_t)Get32(c.mei + 16);
  if (c.entry_count < 0 || c.entry_count > CORE_ENTRY_LIMIT) return CORE_INDEX_FILE;
  if (c.model_count < 0 || c.model_count > model_capacity) return CORE_INDEX_FILE;
  if (c.sprite_count < 0 || c.sprite_count > sprite_capacity) return CORE_INDEX_FILE;
  if (c.data_count < 0 || c.data_count > data_table_count) return CORE_INDEX_FILE;
  // The sections follow one another: header, entries, models, sprites, data records. The sum is
  // 64-bit, and the counts are known not to be negative, so it cannot wrap before it is compared
  // with the file size.
  uint64_t end = CORE_HEADER_SIZE + 4ull * c.entry_count;
  c.model_records = c.mei + end;
  end += (uint64_t)CORE_MODEL_RECORD_SIZE * c.model_count;
  c.sprite_records = c.mei + end;
  end += (uint64_t)CORE_SPRITE_RECORD_SIZE * c.sprite_count;
  c.data_records = c.mei + end;
  end += (uint64_t)CORE_DATA_RECORD_SIZE * c.data_count;
  if (end > c.mei_size) return CORE_INDEX_FILE;
  for (int i = 0; i < c.entry_count; i++) c.entries[i] = Get32(c.mei + CORE_HEADER_SIZE + 4 * i);
  memset(c.kinds, ENTRY_UNUSED, sizeof c.kinds);

  for (int i = 0; i < c.model_count; i++) {
    const uint8_t* r = c.model_records + CORE_MODEL_RECORD_SIZE * i;
    if (!CheckMaterial(c, Get16(r)) || !CheckTexture(c, Get16(r + 2))) return CORE_MATERIAL_FILE;
    int32_t vertex_count = Get16(r + 8), triangle_count = Get16(r + 10);
    // Going through int32_t makes an offset with its top bit set negative, so that the next test
    // refuses it.
    int64_t vertices = (int32_t)Get32(r + 12), triangles = (int32_t)Get32(r + 16);
    if (vertex_count < 0 || triangle_count < 0 || vertices < 0 || triangles < 0)
      return CORE_INDEX_FILE;
    if ((uint64_t)vertices + (uint64_t)vertex_count * SCRIPT_VERTEX_SIZE > c.mea_size ||
        (uint64_t)triangles + (uint64_t)triangle_count * SCRIPT_TRIANGLE_SIZE > c.mea_size)
      return CORE_GEOMETRY_FILE;
  }
  for (int i = 0; i < c.sprite_count; i++) {
    if (!CheckTexture(c, Get16(c.sprite_records + CORE_SPRITE_RECORD_SIZE * i + 12)))
      return CORE_MATERIAL_FILE;
  }
  if (c.data_offset < 0) return CORE_INDEX_FILE;
  uint64_t at = (uint64_t)c.data_offset;
  for (int i = 0; i < c.data_count; i++) {
    const uint8_t* r = c.data_records + CORE_DATA_RECORD_SIZE * i;
    int32_t type = Get16(r + 4), count = Get16(r + 6);
    if (count < 0) return CORE_INDEX_FILE;
    uint64_t size = (uint64_t)count * DataElementSize(type);
    const DataTable& d = data_tables[i];
    // Both size and count have to fit. A table of ten four-byte elements has 40 bytes of room:
    // twenty two-byte values fit by size but are refused by count.
    uint64_t room = d.storage && d.capacity > 0
                        ? (uint64_t)d.capacity * DataElementSize(d.element_type) : 0;
    // The count becomes the table's element count: it must not claim more elements than the
    // storage holds either, when the record's type is narrower than the table's.
    if (size > room || count > (d.storage ? d.capacity : 0)) return CORE_INDEX_FILE;
    // The values of the tables lie back to back in record order: with data_offset 100 and sizes of
    // 20 and 8 bytes, they start at 100 and 120 and the file needs at least 128 bytes.
    at += size;
    if (at > c.med_size) return CORE_MATERIAL_FILE;
  }
  return nullptr;
}

// Tables left empty after a refused load: no material, no texture, no arrays, no values.
static void EmptyTables(ModelRecord* models, int model_capacity, SpriteRecord* sprites,
                        int sprite_capacity, DataTable* data_tables, int data_table_count) {
  // Runs over the caller's capacity, because the counts in the file may be the very thing at
  // fault.
  for (int i = 0; i < model_capacity; i++) models[i] = ModelRecord{-1, -1, 0, 0, 0, nullptr, nullptr};
  for (int i = 0; i < sprite_capacity; i++) sprites[i] = SpriteRecord{{0, 0, 0, 0, 0, 0}, -1};
  for (int i = 0; i < data_table_count; i++) data_tables[i].element_count = 0;
}

// Makes the material of an entry the first time a model uses it, with that model's texture.
static int MaterialSlot(CoreFiles& c, int32_t material, int texture) {
  if (material == -1) return -1;
  if (c.entries[material] < CORE_MADE) {
    // Taken before the entry is overwritten below, when its offset is lost.
    const uint8_t* e = c.med + c.entries[material];
    // Kept to tell a full table from a failed creation: if the count goes from 5 to 6 the entry
    // gets slot 5, and if it stays at 5 the entry gets 0xFFFF, which the return turns into -1.
    int slot = materials.material_count;
    int made = NewMaterial(texture, 16, 1.0f, 1.0f, 0.0f);
    // A failed creation still used up its slot; only a full table leaves none (-1).
    c.entries[material] = CORE_MADE + (materials.material_count == slot ? 0xFFFFu : (uint32_t)slot);
    if (made >= 0) {
      float colours[16];
      for (int i = 0; i < 16; i++) colours[i] = GetReal(e + 4 * i);
      // The parameters are sixteen floats in bytes 0 to 63, the ramp size as an integer at 64 and
      // the power at 68.
      SetSceneMaterialParams(made, texture, (int32_t)Get32(e + 64), colours, GetReal(e + 68));
    }
  }
  return (int16_t)(c.entries[material] & 0xFFFF);
}

// Returns 1 with the tables filled, or 0 with a message shown and the tables emptied. After a
// success, records beyond the file's counts keep what they held.
int LoadCoreFiles(ModelRecord* models, int model_capacity, SpriteRecord* sprites,
                  int sprite_capacity, DataTable* data_tables, int data_table_count) {
  // A missing table counts as one of capacity 0, so a file that has records for it is refused.
  if (!models) model_capacity = 0;
  if (!sprites) sprite_capacity = 0;
  if (!data_tables) data_table_count = 0;
  if (model_capacity < 0) model_capacity = 0;
  if (sprite_capacity < 0) sprite_capacity = 0;
  if (data_table_count < 0) data_table_count = 0;

  CoreFiles c;
  memset(&c, 0, sizeof c);
  const char* fault = nullptr;
  // The first file that cannot be opened is the one reported, with the reason it was refused.
  c.mea = LoadFile(CORE_GEOMETRY_FILE);
  if (!c.mea) fault = CORE_GEOMETRY_FILE;
  // Each LoadFile may change file_state, so it is copied after the first two loads and put back if
  // one of them is the failure to report.
  const FileState mea_state = file_state;
  c.mei = LoadFile(CORE_INDEX_FILE);
  if (!c.mei && !fault) fault = CORE_INDEX_FILE;
  const FileState mei_state = file_state;
  c.med = LoadFile(CORE_MATERIAL_FILE);
  if (!c.med && !fault) fault = CORE_MATERIAL_FILE;
  if (fault) {
    if (fault == CORE_GEOMETRY_FILE) file_state = mea_state;
    else if (fault == CORE_INDEX_FILE) file_state = mei_state;
    FileReportOpenError(fault);
  } else {
    c.mea_size = LoadedSize(c.mea);
    c.mei_size = LoadedSize(c.mei);
    c.med_size = LoadedSize(c.med);
    fault = CheckCoreFiles(c, model_capacity, sprite_capacity, data_tables, data_table_count);
    if (fault) ShowMessage("%s illegal data", fault);
  }
  if (fault) {
    PoolFree(c.mea);
    PoolFree(c.mei);
    PoolFree(c.med);
    EmptyTables(models, model_capacity, sprites, sprite_capacity, data_tables, data_table_count);
    return 0;
  }

  for (int i = 0; i < c.model_count; i++) {
    const uint8_t* r = c.model_records + CORE_MODEL_RECORD_SIZE * i;
    ModelRecord& m = models[i];
    m.texture = (int16_t)ResolveTexture(c.entries, c.med, (int16_t)Get16(r + 2));
    // Needs m.texture from the line before: a material made here is created with it.
    m.material = (int16_t)MaterialSlot(c, Get16(r), m.texture);
    m.vertex_type = (int16_t)Get16(r + 4);
    m.vertex_count = (int16_t)Get16(r + 8);
    m.triangle_count = (int16_t)Get16(r + 10);
    m.vertices = c.mea + Get32(r + 12);
    m.triangles = (uint16_t*)(c.mea + Get32(r + 16));
  }
  for (int i = 0; i < c.sprite_count; i++) {
    const uint8_t* r = c.sprite_records + CORE_SPRITE_RECORD_SIZE * i;
    SpriteRecord& s = sprites[i];
    for (int k = 0; k < 6; k++) s.params[k] = (int16_t)Get16(r + 2 * k);
    s.texture = (int16_t)ResolveTexture(c.entries, c.med, (int16_t)Get16(r + 12));
  }
  // Walks the values with the same running offset that CheckCoreFiles used, so each copy stays
  // inside med and the table's storage.
  uint32_t at = (uint32_t)c.data_offset;
  for (int i = 0; i < c.data_count; i++) {
    const uint8_t* r = c.data_records + CORE_DATA_RECORD_SIZE * i;
    int32_t count = Get16(r + 6);
    uint32_t size = (uint32_t)count * (uint32_t)DataElementSize(Get16(r + 4));
    // An empty record may belong to a table with null storage, which memcpy must not be given even
    // for 0 bytes.
    if (size) memcpy(data_tables[i].storage, c.med + at, size);
    data_tables[i].element_count = (int16_t)count;
    at += size;
  }
  PoolFree(c.med);
  PoolFree(c.mei);
  return 1;  // the models point into "core.mea", which stays allocated
}
