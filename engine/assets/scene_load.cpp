// The scene loader's entry and the life of the script state.
#include <cstdio>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"
#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"

// Bounds the symbol table's block (24 bytes an entry) well inside the pool's 32-bit sizes.
constexpr int SCRIPT_MAX_SYMBOLS = 1 << 20;

void FinishCoreFiles();  // core_write.cpp

// Whether the file is there: anything under the name but a missing file counts (a FIFO or a
// directory is then refused, with its reason, by the loader that opens it). Opening through the
// file service never blocks.
static bool Present(const char* name) {
  if (!file_driver) return false;
  int refusal = FILE_REFUSED_NONE;
  PlatFile* file = file_driver->Open(name, &refusal);
  if (file) {
    file_driver->Close(file);
    return true;
  }
  return refusal != FILE_REFUSED_MISSING && refusal != FILE_REFUSED_NAME;
}

static int ReadScript(const char* script_name, int symbol_capacity, ModelRecord* models,
                      int model_capacity, SpriteRecord* sprites, int sprite_capacity,
                      DataTable* data_tables, int data_table_count) {
  if (!BeginScript(symbol_capacity, models, model_capacity, sprites, sprite_capacity,
                   data_tables, data_table_count))
    return 0;
  ReadScriptFile(script_name);
  EndScript();
  return 1;
}

int LoadScene(const char* script_name, int symbol_capacity, ModelRecord* models,
              int model_capacity, SpriteRecord* sprites, int sprite_capacity,
              DataTable* data_tables, int data_table_count) {
  // "core.mei" present decides the path; its content is looked at only when it is loaded.
  const bool compiled = Present(CORE_INDEX_FILE);
  const bool build = (engine.options & OPT_BUILD_CORE) != 0;
  if (!compiled || build) {
    if (!ReadScript(script_name, symbol_capacity, models, model_capacity, sprites,
                    sprite_capacity, data_tables, data_table_count))
      return 0;
  }
  if (!compiled && !build) return 1;
  if (LoadCoreFiles(models, model_capacity, sprites, sprite_capacity, data_tables,
                    data_table_count))
    return 1;
  if (build) return 0;
  // A damaged or unreadable set has been reported once and left the tables empty: the scene
  // script beside it is read in its place, and without one the scene stays empty.
  if (script_name && Present(script_name))
    return ReadScript(script_name, symbol_capacity, models, model_capacity, sprites,
                      sprite_capacity, data_tables, data_table_count);
  return 1;
}

int BeginScript(int symbol_capacity, ModelRecord* models, int model_capacity,
                SpriteRecord* sprites, int sprite_capacity, DataTable* data_tables,
                int data_table_count) {
  if (script.script_state) return 0;  // one load at a time
  if (symbol_capacity < 0 || symbol_capacity > SCRIPT_MAX_SYMBOLS) return 0;
  // The data tables' values are entries of "core.med" too.
  if (data_table_count < 0 || data_table_count > CORE_ENTRY_LIMIT) return 0;
  ScriptState* s = (ScriptState*)PoolAllocZeroed(sizeof(ScriptState));
  if (!s) return 0;
  s->symbols = (Symbol*)PoolAlloc(symbol_capacity * (int32_t)sizeof(Symbol));
  if (!s->symbols) {
    PoolFree(s);
    return 0;
  }
  s->symbol_capacity = symbol_capacity;
  s->scale_x = s->scale_y = s->scale_z = 1.0f;
  s->models = models;
  s->model_capacity = models && model_capacity > 0 ? model_capacity : 0;
  s->sprites = sprites;
  s->sprite_capacity = sprites && sprite_capacity > 0 ? sprite_capacity : 0;
  s->data_tables = data_tables;
  s->data_table_count = data_tables ? data_table_count : 0;
  s->build = (engine.options & OPT_BUILD_CORE) != 0;
  if (s->build) {
    // A file that cannot be created is skipped silently; its sizes are still counted.
    s->material_file = fopen(CORE_MATERIAL_FILE, "wb");
    s->geometry_file = fopen(CORE_GEOMETRY_FILE, "wb");
  }
  script.script_state = s;
  return 1;
}

void EndScript() {
  ScriptState* s = script.script_state;
  if (!s) return;
  if (s->build) FinishCoreFiles();
  if (s->input) fclose(s->input);
  PoolFree(s->symbols);
  PoolFree(s);
  script.script_state = nullptr;
}
