// The thirteen statements of the scene script, in direct mode (textures, materials and arrays
// are made at once) and build mode (their data goes into the core files).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "engine/assets/scene.h"
#include "engine/assets/script.h"
#include "engine/assets/qim.h"
#include "engine/display/texture.h"
#include "engine/display/material.h"
#include "engine/frame/pool.h"
#include "engine/platform/locale.h"

const char SCRIPT_MSG_MODELS_FULL[] = PLAT_TEXT("モデル数オーバー");
const char SCRIPT_MSG_SPRITES_FULL[] = PLAT_TEXT("スプライト数オーバー");
const char SCRIPT_MSG_DATA_FULL[] = PLAT_TEXT("データ数オーバー");
const char SCRIPT_MSG_TABLE_INDEX[] = PLAT_TEXT("テーブル番号が範囲外");
const char SCRIPT_MSG_ENTRIES_FULL[] = PLAT_TEXT("エントリ数オーバー");
const char SCRIPT_MSG_INCLUDE_DEPTH[] = PLAT_TEXT("インクルードが深すぎます");
const char SCRIPT_MSG_COUNT[] = PLAT_TEXT("個数が範囲外");

// Largest vertex or triangle count: the records hold counts as 16-bit signed numbers.
constexpr int32_t SCRIPT_MAX_COUNT = 32767;

// A statement refused for want of room: its label names nothing.
static void DropPendingLabel() { script.script_state->pending_label[0] = 0; }

// Entries the statements may use; the data tables' entries, written last, are kept free.
static bool EntriesLeft(int needed) {
  ScriptState* s = script.script_state;
  if (s->entry_count + needed <= CORE_ENTRY_LIMIT - s->data_table_count) return true;
  ScriptError(SCRIPT_MSG_ENTRIES_FULL, "");
  return false;
}

// A texture operand "name" or "name@sub": the part before the first at sign through ParseInt,
// the part after it as a plain decimal number.
static const char* ReadTextureOperand(const char* position, int32_t* value, int32_t* sub) {
  char token[SCRIPT_TOKEN_SIZE];
  const char* p = NextToken(position, token);
  *sub = 0;
  if (char* at = strchr(token, '@')) {
    *at = 0;
    const char* q = at + 1;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    uint32_t v = 0;
    while (*q >= '0' && *q <= '9') v = v * 10u + (uint32_t)(*q++ - '0');
    *sub = (int32_t)(negative ? 0u - v : v);
  }
  *value = ParseInt(token);
  return p;
}

// The texture reference a material or sprite stores.
static int16_t TextureReference(int32_t value, int32_t sub) {
  if (script.script_state->build) return PackTextureReference(value, sub);
  return (int16_t)(value + sub);
}

static void StoreWord(uint8_t* at, uint32_t word) { memcpy(at, &word, 4); }
static void StoreReal(uint8_t* at, float value) { memcpy(at, &value, 4); }

// --- texture file key sprite --------------------------------------------------------------
static void TextureStatement(const char* p) {
  ScriptState* s = script.script_state;
  char file[SCRIPT_TOKEN_SIZE];
  int32_t key, sprite;
  p = NextToken(p, file);
  p = ReadIntOperand(p, &key);
  ReadIntOperand(p, &sprite);
  if (!s->build) {
    SetTextureKind(sprite ? TEXTURE_KIND_SPRITE : TEXTURE_KIND_TEXTURE);
    DefinePendingLabel(textures.texture_count, 0);
    LoadImageFile(file, (DWORD)key);
    return;
  }
  if (!EntriesLeft(1)) {
    DropPendingLabel();
    return;
  }
  DefinePendingLabel(s->entry_count, 0);
  uint8_t entry[SCRIPT_TOKEN_SIZE + 8] = {};
  size_t length = strlen(file);
  entry[0] = (uint8_t)(0x80u + (uint32_t)key + 2u * (uint32_t)sprite);
  memcpy(entry + 1, file, length);
  int32_t size = (int32_t)((1 + length + 1 + 3) & ~(size_t)3);
  WriteMaterialData(entry, size);
}

// --- material texture ramp power, then diffuse, ambient, specular, emissive lines -----------
static void MaterialStatement(const char* p) {
  ScriptState* s = script.script_state;
  int32_t value, sub, ramp;
  float power;
  p = ReadTextureOperand(p, &value, &sub);
  p = ReadIntOperand(p, &ramp);
  ReadRealOperand(p, &power);
  float colours[16];
  for (int row = 0; row < 4; row++) {
    const char* q = NextScriptLine(true);
    if (!q) return;
    for (int i = 0; i < 4; i++) q = ReadRealOperand(q, &colours[row * 4 + i]);
  }
  if (!s->build) {
    int slot = materials.material_count;
    int t = value + sub;
    int made = NewMaterial(t, ramp, 1.0f, 1.0f, power);
    if (made >= 0) SetSceneMaterialParams(made, t, ramp, colours, power);
    // A failed creation still used up its slot; only a full table leaves no slot at all.
    if (materials.material_count == slot) slot = -1;
    DefinePendingLabel(slot, (uintptr_t)(intptr_t)t);
    return;
  }
  if (!EntriesLeft(3)) {
    DropPendingLabel();
    return;
  }
  int32_t index = s->entry_count;
  uint8_t bytes[64];
  for (int i = 0; i < 16; i++) StoreReal(bytes + 4 * i, colours[i]);
  WriteMaterialData(bytes, 64);
  StoreWord(bytes, (uint32_t)ramp);
  WriteMaterialData(bytes, 4);
  StoreReal(bytes, power);
  WriteMaterialData(bytes, 4);
  DefinePendingLabel(index, (uintptr_t)(intptr_t)PackTextureReference(value, sub));
}

// --- vertex / lvertex / tlvertex count, then count lines --------------------------------------
// Reads one vertex line in the layout of `kind` (0 plain, 1 lit, 2 transformed) into 8 words.
static void ReadVertexLine(const char* q, int kind, uint32_t* words) {
  float f;
  int32_t n;
  for (int i = 0; i < 8; i++) {
    bool integer = kind != 0 && (i == 4 || i == 5);
    if (kind == 1 && i == 3) {
      words[i] = 0;  // D3DLVERTEX's reserved word
      continue;
    }
    if (integer) {
      q = ReadIntOperand(q, &n);
      words[i] = (uint32_t)n;
    } else {
      q = ReadRealOperand(q, &f);
      memcpy(&words[i], &f, 4);
    }
  }
  const float scale[3] = {script.script_state->scale_x, script.script_state->scale_y,
                          script.script_state->scale_z};
  for (int i = 0; i < 3; i++) {
    memcpy(&f, &words[i], 4);
    f *= scale[i];
    memcpy(&words[i], &f, 4);
  }
}

static bool CountInRange(int32_t count) {
  if (count >= 0 && count <= SCRIPT_MAX_COUNT) return true;
  char text[16];
  snprintf(text, sizeof text, "%d", count);
  ScriptError(SCRIPT_MSG_COUNT, text);
  return false;
}

static void VertexArray(const char* p, int kind) {
  ScriptState* s = script.script_state;
  int32_t count;
  ReadIntOperand(p, &count);
  if (!CountInRange(count)) {
    DropPendingLabel();
    return;
  }
  uint8_t* array = (uint8_t*)PoolAlloc(count * SCRIPT_VERTEX_SIZE);
  for (int32_t v = 0; v < count; v++) {
    const char* q = NextScriptLine(true);
    if (!q) return;
    uint32_t words[8];
    ReadVertexLine(q, kind, words);
    if (array) memcpy(array + v * SCRIPT_VERTEX_SIZE, words, SCRIPT_VERTEX_SIZE);
  }
  s->scale_x = s->scale_y = s->scale_z = 1.0f;
  if (!array) {  // the pool has reported; the lines are read past
    DropPendingLabel();
    return;
  }
  uintptr_t data = (uintptr_t)array;
  if (s->build) {
    data = (uintptr_t)(uint32_t)s->geometry_file_size;
    WriteGeometryData(array, count * SCRIPT_VERTEX_SIZE);
  }
  DefinePendingLabel(count + kind * 65536, data);
}

static void VertexStatement(const char* p) { VertexArray(p, 0); }
static void LitVertexStatement(const char* p) { VertexArray(p, 1); }
static void TransformedVertexStatement(const char* p) { VertexArray(p, 2); }

// --- triangle count, then count lines of three indices ------------------------------------
static void TriangleStatement(const char* p) {
  ScriptState* s = script.script_state;
  int32_t count;
  ReadIntOperand(p, &count);
  if (!CountInRange(count)) {
    DropPendingLabel();
    return;
  }
  uint16_t* array = (uint16_t*)PoolAlloc(count * SCRIPT_TRIANGLE_SIZE);
  for (int32_t t = 0; t < count; t++) {
    const char* q = NextScriptLine(true);
    if (!q) return;
    for (int i = 0; i < 3; i++) {
      int32_t index;
      q = ReadIntOperand(q, &index);
      if (array) array[t * 3 + i] = (uint16_t)index;
    }
  }
  if (!array) {
    DropPendingLabel();
    return;
  }
  uintptr_t data = (uintptr_t)array;
  if (s->build) {
    data = (uintptr_t)(uint32_t)s->geometry_file_size;
    WriteGeometryData(array, count * SCRIPT_TRIANGLE_SIZE);
  }
  DefinePendingLabel(count, data);
}

// --- model material vertices triangles --------------------------------------------------
// A symbol operand: empty or "-..." is none without a message; an unknown name is reported.
static const char* ReadSymbolOperand(const char* position, Symbol** symbol) {
  char token[SCRIPT_TOKEN_SIZE];
  const char* p = NextToken(position, token);
  *symbol = nullptr;
  if (token[0] == 0 || token[0] == '-') return p;
  *symbol = FindSymbol(token);
  if (!*symbol) ScriptError(SCRIPT_MSG_UNKNOWN_SYMBOL, token);
  return p;
}

static void ModelStatement(const char* p) {
  ScriptState* s = script.script_state;
  Symbol *material, *vertices, *triangles;
  p = ReadSymbolOperand(p, &material);
  p = ReadSymbolOperand(p, &vertices);
  ReadSymbolOperand(p, &triangles);
  if (s->model_count >= s->model_capacity) {
    ScriptError(SCRIPT_MSG_MODELS_FULL, "");
    DropPendingLabel();
    return;
  }
  ModelRecord* m = &s->models[s->model_count];
  if (material) {
    m->material = (int16_t)(material->value & 0xFFFF);
    m->texture = (int16_t)(material->data & 0xFFFF);
  } else {
    m->material = -1;
    m->texture = -1;
  }
  if (vertices) {
    m->vertex_count = (int16_t)(vertices->value & 0xFFFF);
    m->vertex_type = (int16_t)(((vertices->value >> 16) & 3) + 1);
    m->vertices = (void*)vertices->data;
  }
  if (triangles) {
    m->triangle_count = (int16_t)(triangles->value & 0xFFFF);
    m->triangles = (uint16_t*)triangles->data;
  }
  DefinePendingLabel(s->model_count++, 0);
}

// --- sprite texture p1 ... p6 -------------------------------------------------------------
static void SpriteStatement(const char* p) {
  ScriptState* s = script.script_state;
  int32_t value, sub, params[6];
  p = ReadTextureOperand(p, &value, &sub);
  for (int i = 0; i < 6; i++) p = ReadIntOperand(p, &params[i]);
  if (s->sprite_count >= s->sprite_capacity) {
    ScriptError(SCRIPT_MSG_SPRITES_FULL, "");
    DropPendingLabel();
    return;
  }
  SpriteRecord* r = &s->sprites[s->sprite_count];
  r->texture = TextureReference(value, sub);
  for (int i = 0; i < 6; i++) r->params[i] = (int16_t)(params[i] & 0xFFFF);
  DefinePendingLabel(s->sprite_count++, 0);
}

// --- iset name int / dset name real: define or silently redefine ----------------------------
static void IsetStatement(const char* p) {
  char name[SCRIPT_TOKEN_SIZE];
  int32_t value;
  p = NextToken(p, name);
  ReadIntOperand(p, &value);
  if (Symbol* e = DefineSymbol(name, value, 0, false)) e->value = value;
}

static void DsetStatement(const char* p) {
  char name[SCRIPT_TOKEN_SIZE];
  float value;
  p = NextToken(p, name);
  ReadRealOperand(p, &value);
  int32_t bits;
  memcpy(&bits, &value, 4);
  if (Symbol* e = DefineSymbol(name, bits, 0, false)) e->value = bits;
}

// --- data table, then one value per line up to a line starting with "." ---------------------
static void DataStatement(const char* p) {
  ScriptState* s = script.script_state;
  char token[SCRIPT_TOKEN_SIZE];
  NextToken(p, token);
  int32_t table = ParseInt(token);
  DataTable* d = nullptr;
  if (table >= 0 && table < s->data_table_count) {
    d = &s->data_tables[table];
  } else {
    ScriptError(SCRIPT_MSG_TABLE_INDEX, token);
  }
  int32_t capacity = 0;
  if (d && d->storage) capacity = d->capacity < SCRIPT_MAX_COUNT ? d->capacity : SCRIPT_MAX_COUNT;
  if (capacity < 0) capacity = 0;
  int32_t count = 0;
  bool reported = false;
  for (;;) {
    const char* q = NextScriptLine(true);
    if (!q) return;  // element_count keeps its old value
    NextToken(q, token);
    if (token[0] == '.') break;
    if (!d) continue;  // no such table: the block is read past
    if (count >= capacity) {
      if (!reported) ScriptError(SCRIPT_MSG_DATA_FULL, token);
      reported = true;
      continue;
    }
    uint8_t* at = (uint8_t*)d->storage;
    if (d->element_type == DATA_INT16) {
      int16_t v = (int16_t)ParseInt(token);
      memcpy(at + 2 * count, &v, 2);
    } else if (d->element_type == DATA_INT32) {
      int32_t v = ParseInt(token);
      memcpy(at + 4 * count, &v, 4);
    } else if (d->element_type == DATA_REAL) {
      float v = ParseReal(token);
      memcpy(at + 4 * count, &v, 4);
    }
    count++;
  }
  if (d) d->element_count = (int16_t)count;
}

// --- scale x y z: factors for the next vertex statement --------------------------------------
static void ScaleStatement(const char* p) {
  ScriptState* s = script.script_state;
  p = ReadRealOperand(p, &s->scale_x);
  p = ReadRealOperand(p, &s->scale_y);
  ReadRealOperand(p, &s->scale_z);
}

// --- include file: read another file with everything but the file position shared -----------
// A file that includes one of the files being read (include_chain) would be read again at
// every level down to the depth limit, and a file that does so on two lines would be read 2^16
// times: such a cycle is refused at once, as the limit would be.
static bool IncludesItself(const char* file) {
  ScriptState* s = script.script_state;
  struct stat target, current;
  if (!s->input || stat(file, &target) != 0 || fstat(fileno(s->input), &current) != 0)
    return false;
  script.include_chain[s->include_depth] = {current.st_dev, current.st_ino};
  for (int i = 0; i <= s->include_depth; i++)
    if (script.include_chain[i].device == target.st_dev && script.include_chain[i].inode == target.st_ino)
      return true;
  return false;
}

static void IncludeStatement(const char* p) {
  ScriptState* s = script.script_state;
  char file[SCRIPT_TOKEN_SIZE];
  NextToken(p, file);
  if (s->include_depth >= SCRIPT_INCLUDE_DEPTH || IncludesItself(file)) {
    ScriptError(SCRIPT_MSG_INCLUDE_DEPTH, file);
    return;
  }
  int32_t line_number = s->line_number;
  FILE* input = s->input;
  char file_name[SCRIPT_TOKEN_SIZE];
  memcpy(file_name, s->file_name, sizeof file_name);
  s->include_depth++;
  ReadScriptFile(file);
  s->include_depth--;
  s->line_number = line_number;
  s->input = input;
  memcpy(s->file_name, file_name, sizeof file_name);
}

const ScriptKeyword script_keywords[] = {
    {"material", MaterialStatement},
    {"vertex", VertexStatement},
    {"lvertex", LitVertexStatement},
    {"tlvertex", TransformedVertexStatement},
    {"triangle", TriangleStatement},
    {"model", ModelStatement},
    {"sprite", SpriteStatement},
    {"texture", TextureStatement},
    {"iset", IsetStatement},
    {"dset", DsetStatement},
    {"data", DataStatement},
    {"scale", ScaleStatement},
    {"include", IncludeStatement},
    {nullptr, nullptr},
};
