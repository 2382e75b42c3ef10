// The scene script reader: lines, tokens, numbers, the symbol table, dispatch and error reports.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <unistd.h>

#include "engine/assets/script.h"
#include "engine/frame/messages.h"
#include "engine/platform/file.h"
#include "engine/platform/locale.h"
#include "engine/platform/text_codec.h"

ScriptModuleState script;

void ScriptResetState() { memset(&script, 0, sizeof script); }

const char SCRIPT_MSG_DUPLICATE[] = PLAT_TEXT("シンボルの二重定義");
const char SCRIPT_MSG_SYMBOLS_FULL[] = PLAT_TEXT("シンボル数オーバー");
const char SCRIPT_MSG_UNKNOWN_SYMBOL[] = PLAT_TEXT("unknown symbol");
const char SCRIPT_MSG_EOF[] = PLAT_TEXT("予期せぬEOFの検出");
const char SCRIPT_MSG_OPEN[] = PLAT_TEXT("ファイルが開けません");
const char SCRIPT_MSG_UNDEFINED[] = PLAT_TEXT("未定義命令");

static inline bool IsBlank(unsigned char c) { return c >= 0x01 && c <= 0x20; }

// Copies at most size - 1 bytes and terminates.
static void CopyCut(char* out, const char* in, size_t size) {
  size_t n = strlen(in);
  if (n > size - 1) n = size - 1;
  memmove(out, in, n);
  out[n] = 0;
}

void ScriptError(const char* message, const char* detail) {
  ScriptState* s = script.script_state;
  // Names and tokens come from the script as Shift-JIS; the report is one UTF-8 text.
  std::string file = TextToUtf8(s ? s->file_name : "");
  std::string what = TextToUtf8(detail ? detail : "");
  ShowMessage("%s:%d: %s : %s", file.c_str(), s ? s->line_number : 0, PlatTranslate(message),
              what.c_str());
}

const char* NextScriptLine(bool end_is_error) {
  ScriptState* s = script.script_state;
  for (;;) {
    s->line_number++;
    if (!s->input || !fgets(s->line, SCRIPT_LINE_SIZE, s->input)) {
      s->line[0] = 0;
      if (end_is_error) ScriptError(SCRIPT_MSG_EOF, "");
      return nullptr;
    }
    const char* p = s->line;
    while (IsBlank((unsigned char)*p)) p++;
    if (*p != '#' && *p != 0) return p;
  }
}

const char* NextToken(const char* position, char* token) {
  const char* p = position;
  while (IsBlank((unsigned char)*p)) p++;
  if (*p == 0 || *p == '#') {
    token[0] = 0;
    return p;
  }
  int n = 0;
  while ((unsigned char)*p > 0x20) {
    if (n < SCRIPT_TOKEN_SIZE - 1) token[n++] = *p;  // the rest of a long token is dropped
    p++;
  }
  token[n] = 0;
  return p;
}

// Symbol names are significant to SCRIPT_NAME_SIZE - 1 bytes, both when defined and when looked
// up, so a long name stays usable.
static void SymbolName(char* out, const char* name) { CopyCut(out, name, SCRIPT_NAME_SIZE); }

Symbol* FindSymbol(const char* name) {
  ScriptState* s = script.script_state;
  char key[SCRIPT_NAME_SIZE];
  SymbolName(key, name);
  for (int i = 0; i < s->symbol_count; i++) {
    if (strcmp(s->symbols[i].name, key) == 0) return &s->symbols[i];
  }
  return nullptr;
}

Symbol* AddSymbol(const char* name, int32_t value, uintptr_t data) {
  ScriptState* s = script.script_state;
  if (s->symbol_count >= s->symbol_capacity) {
    ScriptError(SCRIPT_MSG_SYMBOLS_FULL, "");
    return nullptr;
  }
  Symbol* e = &s->symbols[s->symbol_count++];
  SymbolName(e->name, name);
  e->value = value;
  e->data = data;
  return e;
}

Symbol* DefineSymbol(const char* name, int32_t value, uintptr_t data, bool report_duplicate) {
  Symbol* e = FindSymbol(name);
  if (!e) return AddSymbol(name, value, data);
  if (report_duplicate) ScriptError(SCRIPT_MSG_DUPLICATE, name);
  return e;
}

void DefinePendingLabel(int32_t value, uintptr_t data) {
  ScriptState* s = script.script_state;
  if (s->pending_label[0] == 0) return;
  DefineSymbol(s->pending_label, value, data, true);
  s->pending_label[0] = 0;
}

static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

static int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decimal integer: optional sign, then digits up to the first other byte; wraps modulo 2^32.
static int32_t ParseDecimal(const char* p) {
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  while (IsDigit((unsigned char)*p)) v = v * 10u + (uint32_t)(*p++ - '0');
  return (int32_t)(negative ? 0u - v : v);
}

// Tokens whose first byte, read as a signed byte, is at most "9" are numbers; this takes every
// token starting with a digit, a sign, a point or other punctuation, and every byte from 0x80.
static bool StartsNumber(const char* token) { return (signed char)token[0] <= '9'; }

int32_t ParseInt(const char* token) {
  if (token[0] == 0) return 0;
  if (token[0] == '$') {
    uint32_t v = 0;
    int d;
    for (const char* p = token + 1; (d = HexDigit((unsigned char)*p)) >= 0; p++) v = v * 16u + (uint32_t)d;
    return (int32_t)v;
  }
  if (StartsNumber(token)) return ParseDecimal(token);
  Symbol* e = FindSymbol(token);
  if (!e) {
    ScriptError(SCRIPT_MSG_UNKNOWN_SYMBOL, token);
    return 0;
  }
  return e->value;
}

// The decimal real at the start of the token: [sign] digits [. digits] [e [sign] digits], read up
// to the first byte that does not fit; converted in the C locale whatever the process's locale.
static float ParseDecimalReal(const char* token) {
  const char* p = token;
  char text[SCRIPT_TOKEN_SIZE];
  int n = 0;
  if (*p == '+' || *p == '-') text[n++] = *p++;
  int digits = 0;
  while (IsDigit((unsigned char)*p)) text[n++] = *p++, digits++;
  if (*p == '.') {
    text[n++] = *p++;
    while (IsDigit((unsigned char)*p)) text[n++] = *p++, digits++;
  }
  if (digits == 0) return 0.0f;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') q++;
    if (IsDigit((unsigned char)*q)) {
      while (p < q) text[n++] = *p++;
      while (IsDigit((unsigned char)*p)) text[n++] = *p++;
    }
  }
  text[n] = 0;
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  if (!c_locale) return strtof(text, nullptr);
  return strtof_l(text, nullptr, c_locale);
}

float ParseReal(const char* token) {
  if (StartsNumber(token)) return ParseDecimalReal(token);
  Symbol* e = FindSymbol(token);
  if (!e) {
    ScriptError(SCRIPT_MSG_UNKNOWN_SYMBOL, token);
    return 0.0f;
  }
  float f;
  memcpy(&f, &e->value, sizeof f);
  return f;
}

const char* ReadIntOperand(const char* position, int32_t* value) {
  char token[SCRIPT_TOKEN_SIZE];
  const char* p = NextToken(position, token);
  *value = ParseInt(token);
  return p;
}

const char* ReadRealOperand(const char* position, float* value) {
  char token[SCRIPT_TOKEN_SIZE];
  const char* p = NextToken(position, token);
  *value = ParseReal(token);
  return p;
}

// Keywords compare without regard to the case of ASCII letters only.
static bool SameKeyword(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

void RunScriptLine(const char* position) {
  ScriptState* s = script.script_state;
  char keyword[SCRIPT_TOKEN_SIZE];
  const char* p = NextToken(position, keyword);
  if (keyword[0] == ':') {
    CopyCut(s->pending_label, keyword + 1, sizeof s->pending_label);
    return;
  }
  for (const ScriptKeyword* k = script_keywords; k->keyword; k++) {
    if (SameKeyword(keyword, k->keyword)) {
      k->run(p);
      return;
    }
  }
  ScriptError(SCRIPT_MSG_UNDEFINED, keyword);
}

void ReadScriptFile(const char* name) {
  ScriptState* s = script.script_state;
  s->line_number = 0;
  CopyCut(s->file_name, name, sizeof s->file_name);
  // Through a regular-file open that never blocks: a FIFO or device is refused like a
  // directory.
  const int fd = FileOpenRegular(name, nullptr);
  s->input = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (fd >= 0 && !s->input) close(fd);
  if (!s->input) {
    ScriptError(SCRIPT_MSG_OPEN, name);
    return;
  }
  const char* p;
  while ((p = NextScriptLine(false)) != nullptr) RunScriptLine(p);
  fclose(s->input);
  s->input = nullptr;
}
