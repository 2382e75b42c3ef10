// engine/assets/ is the library orvion_assets, on the display: the scene script reader and its
// statements (script.h, state record `script`), the core files (this header) and QIM images
// (qim.h); its slotless module record assets_module is in assets_module.cpp.
//
// The scene loader: reads the scene script directly, or compiles it into the three core files
// in the current directory and loads those. "core.med" holds the texture and material entries
// and the data tables' values, "core.mea" the vertex and triangle arrays, "core.mei" the index
// (counts, entry offsets, model, sprite and data table records). Little-endian, no header; any
// of them may be stored compressed. Main thread only, after the display is up.
#pragma once
#include <cstdint>

#include "engine/assets/script.h"

// The scene assets' record in the module table.
struct ModuleEntry;
extern const ModuleEntry assets_module;

// The compiled files, created and read in the current directory.
extern const char CORE_MATERIAL_FILE[];  // "core.med"
extern const char CORE_GEOMETRY_FILE[];  // "core.mea"
extern const char CORE_INDEX_FILE[];     // "core.mei"

// Record sizes in "core.mei".
enum : int {
  CORE_HEADER_SIZE = 20,
  CORE_MODEL_RECORD_SIZE = 20,
  CORE_SPRITE_RECORD_SIZE = 16,
  CORE_DATA_RECORD_SIZE = 8,
  CORE_MATERIAL_ENTRY_SIZE = 72,  // 16 reals, ramp size, power: three entries read as one
};
// Entry table values of loaded core files: below CORE_MADE a "core.med" offset, else
// CORE_MADE + the texture number or material slot made from that entry.
constexpr uint32_t CORE_MADE = 0xF0000;

// Packs a build-mode texture reference: entry index in bits 0-10, sub-image in bits 11-15;
// a texture value of -1 stays -1 (none).
inline int16_t PackTextureReference(int32_t value, int32_t sub) {
  if (value == -1) return -1;
  return (int16_t)(uint16_t)((value & 0x7FF) | ((sub & 0x1F) << 11));
}

// The one call of an application: without "core.mei" the script is read directly; with it the
// core files are loaded and the script is not read; with OPT_BUILD_CORE the script is compiled
// and the new core files loaded. The tables' capacities bound everything written into them
// (`data_tables`[i].capacity bounds each table's storage). Returns 1, or 0 when the state could
// not be made or the core files were refused (reported; the tables are then left empty).
int LoadScene(const char* script_name, int symbol_capacity, ModelRecord* models,
              int model_capacity, SpriteRecord* sprites, int sprite_capacity,
              DataTable* data_tables, int data_table_count);

// Creates the script state (and, in build mode, opens "core.med" and "core.mea"). 0 when the
// pool refuses or a count is out of range (data tables beyond the entry table).
int BeginScript(int symbol_capacity, ModelRecord* models, int model_capacity,
                SpriteRecord* sprites, int sprite_capacity, DataTable* data_tables,
                int data_table_count);
// Build mode: writes the data tables and "core.mei". Both modes: frees the state.
void EndScript();

// Reads the three core files into the caller's tables, making textures and materials on first
// use. Every count and offset is checked against the loaded files and the tables' capacities;
// a missing, short or inconsistent set is reported once and leaves the tables empty. Returns 1
// on success.
int LoadCoreFiles(ModelRecord* models, int model_capacity, SpriteRecord* sprites,
                  int sprite_capacity, DataTable* data_tables, int data_table_count);

// The texture number of a packed reference, loading the entry's image file the first time
// (entries are the loaded entry table, med the loaded "core.med"). -1 for none. The reference
// must have been checked against the entry table and the file.
int ResolveTexture(uint32_t* entries, const uint8_t* med, int16_t reference);

// SetMaterialParams with the 16 colour values as the script and "core.med" hold them: diffuse,
// ambient, specular, emissive, each red, green, blue, alpha.
int SetSceneMaterialParams(int slot, int texture, int ramp_size, const float* colours,
                           float power);

// Build mode: appends one entry to "core.med" / bytes to the geometry file. The sizes and
// offsets are counted even when the file could not be opened.
void WriteMaterialData(const void* bytes, int32_t size);
void WriteGeometryData(const void* bytes, int32_t size);
