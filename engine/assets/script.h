// The scene script: a line-oriented text language that builds the scene's textures, materials,
// vertex and triangle arrays, models, sprites, named constants and data tables. The reader cuts
// lines into tokens, keeps the symbol table and reports errors with file and line; the statements
// work in direct mode (build everything now) or build mode (write the compiled core files).
// One load at a time, main thread only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Buffer sizes of the reader. Longer tokens are cut to SCRIPT_TOKEN_SIZE - 1 bytes (so a label
// line's ":name" too, colon included), symbol names to SCRIPT_NAME_SIZE - 1 bytes: names are
// significant to 15 bytes, both when defined and when looked up. Nothing is written past a
// buffer and nothing is reported.
enum : int {
  SCRIPT_LINE_SIZE = 512,   // a line holds at most 511 bytes
  SCRIPT_TOKEN_SIZE = 80,   // tokens, labels and file names: at most 79 bytes
  SCRIPT_NAME_SIZE = 16,    // symbol names: at most 15 bytes
  SCRIPT_INCLUDE_DEPTH = 16,  // include files nest at most this deep
  CORE_ENTRY_LIMIT = 512,   // entries of "core.med"
};

// Vertex layouts, the values of Direct3D's D3DVERTEXTYPE.
enum : int16_t { VERTEX_PLAIN = 1, VERTEX_LIT = 2, VERTEX_TRANSFORMED = 3 };
constexpr int SCRIPT_VERTEX_SIZE = 32;    // every layout is eight 32-bit words
constexpr int SCRIPT_TRIANGLE_SIZE = 6;   // three unsigned 16-bit indices

// Data table element types.
enum : int16_t { DATA_INT16 = 0, DATA_INT32 = 1, DATA_REAL = 2 };

struct Symbol {
  char name[SCRIPT_NAME_SIZE];  // compared byte for byte, case-sensitive
  int32_t value;                // an integer or the bits of a real (dset)
  uintptr_t data;               // array address, file offset or texture reference
};

// One model of the caller's model table. In build mode `material` and `texture` hold the
// material file entry index and the packed texture reference, `vertices` and `triangles` the
// byte offsets of the arrays in the geometry file.
struct ModelRecord {
  int16_t material;  // material slot, -1 = none
  int16_t texture;   // texture number, -1 = none
  int16_t vertex_type;
  int16_t vertex_count;
  int16_t triangle_count;
  void* vertices;
  uint16_t* triangles;
};

struct SpriteRecord {
  int16_t params[6];  // the statement's six integers, in order
  int16_t texture;    // texture number (build mode: packed texture reference)
};

// A data table descriptor given by the caller. `capacity` is the number of elements `storage`
// holds; the script never writes past it.
struct DataTable {
  void* storage;
  int16_t element_type;   // DATA_INT16, DATA_INT32 or DATA_REAL
  int16_t element_count;  // set by the data statement
  int32_t capacity;
};

// Element size of a data table type: 2 for 16-bit entries, 4 otherwise.
inline int DataElementSize(int element_type) { return element_type == DATA_INT16 ? 2 : 4; }

struct ScriptState {
  // Reader.
  Symbol* symbols;
  int32_t symbol_count;
  int32_t symbol_capacity;
  char pending_label[SCRIPT_TOKEN_SIZE];
  char line[SCRIPT_LINE_SIZE];
  int32_t line_number;
  char file_name[SCRIPT_TOKEN_SIZE];
  FILE* input;
  int32_t include_depth;  // files open beneath the top file

  // Statements.
  bool build;  // build mode, fixed for the whole load
  ModelRecord* models;
  int32_t model_count;
  int32_t model_capacity;
  SpriteRecord* sprites;
  int32_t sprite_count;
  int32_t sprite_capacity;
  DataTable* data_tables;
  int32_t data_table_count;
  float scale_x, scale_y, scale_z;

  // Core files, build mode only.
  FILE* material_file;
  FILE* geometry_file;
  int32_t entry_count;
  int32_t material_file_size;
  int32_t geometry_file_size;
  int32_t entry_offsets[CORE_ENTRY_LIMIT];
};

// A script file as the file system knows it, to find an include cycle.
struct FileIdentity {
  dev_t device;
  ino_t inode;
};

// The scene script module's state.
struct ScriptModuleState {
  // The state of the load in progress (BeginScript to EndScript), else null.
  ScriptState* script_state;
  // The files being read, outermost first (index = include depth).
  FileIdentity include_chain[SCRIPT_INCLUDE_DEPTH + 1];
};
extern ScriptModuleState script;

// No load in progress and no file being read: the state of a fresh engine. A load that was in
// progress is dropped, not ended (its pool blocks go with the pool).
void ScriptResetState();

// --- Reader -------------------------------------------------------------------------------
// The first non-blank byte of the next statement line (blank and comment lines are skipped but
// counted), or null at the end of the file, reported when end_is_error.
const char* NextScriptLine(bool end_is_error);
// Copies the next token into token (SCRIPT_TOKEN_SIZE bytes) and returns the position after it.
// At the end of the line or at a token starting with "#" the token is empty and the position
// does not move.
const char* NextToken(const char* position, char* token);
int32_t ParseInt(const char* token);
float ParseReal(const char* token);
const char* ReadIntOperand(const char* position, int32_t* value);
const char* ReadRealOperand(const char* position, float* value);
Symbol* FindSymbol(const char* name);
Symbol* AddSymbol(const char* name, int32_t value, uintptr_t data);
Symbol* DefineSymbol(const char* name, int32_t value, uintptr_t data, bool report_duplicate);
void DefinePendingLabel(int32_t value, uintptr_t data);
void RunScriptLine(const char* position);
void ReadScriptFile(const char* name);
// "file:line: message : detail" through ShowMessage.
void ScriptError(const char* message, const char* detail);

// Messages of the reader and the statements (UTF-8).
extern const char SCRIPT_MSG_DUPLICATE[];      // a symbol defined twice
extern const char SCRIPT_MSG_SYMBOLS_FULL[];   // the symbol table is full
extern const char SCRIPT_MSG_UNKNOWN_SYMBOL[];
extern const char SCRIPT_MSG_EOF[];            // a statement needs a line past the end
extern const char SCRIPT_MSG_OPEN[];           // a script file cannot be opened
extern const char SCRIPT_MSG_UNDEFINED[];      // unknown keyword
extern const char SCRIPT_MSG_MODELS_FULL[];
extern const char SCRIPT_MSG_SPRITES_FULL[];
extern const char SCRIPT_MSG_DATA_FULL[];      // more values than the table's storage holds
extern const char SCRIPT_MSG_TABLE_INDEX[];    // no such data table
extern const char SCRIPT_MSG_ENTRIES_FULL[];   // the material file's entry table is full
extern const char SCRIPT_MSG_INCLUDE_DEPTH[];
extern const char SCRIPT_MSG_COUNT[];          // an array count out of range

// --- Statements ---------------------------------------------------------------------------
typedef void (*ScriptStatement)(const char* position);
struct ScriptKeyword {
  const char* keyword;
  ScriptStatement run;
};
// The keyword table in the order it is searched; ends with a null keyword.
extern const ScriptKeyword script_keywords[];
