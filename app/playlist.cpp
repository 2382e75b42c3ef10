// The playlist reader: M3U/M3U8 and PLS line lists.
#include "app/playlist.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/player.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"
#include "engine/platform/locale.h"

namespace {

bool EndsWith(const char* name, const char* suffix) {
  size_t n = strlen(name), s = strlen(suffix);
  return n >= s && strcasecmp(name + n - s, suffix) == 0;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One line of the text without its end and the blanks around it.
struct Line {
  const char* start;
  size_t length;
};

// The next line from *at (below end); false at the end of the text.
bool NextLine(const char** at, const char* end, Line* line) {
  if (*at >= end) return false;
  const char* p = *at;
  const char* stop = (const char*)memchr(p, '\n', (size_t)(end - p));
  const char* e = stop ? stop : end;
  *at = stop ? stop + 1 : end;
  while (p < e && Blank(*p)) p++;
  while (e > p && Blank(e[-1])) e--;
  line->start = p;
  line->length = (size_t)(e - p);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scheme of a URL ("file" in "file://..."): its length, or 0 when the text is no URL. A
// scheme is a letter and then letters, digits, '+', '-', '.', of at least two bytes (so that a
// one-letter drive name is not one), followed by ':'.
size_t SchemeLength(const char* s, size_t n) {
  size_t i = 0;
  if (n == 0 || !((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z')) return 0;
  while (i < n && (((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z') || (s[i] >= '0' && s[i] <= '9') ||
                   s[i] == '+' || s[i] == '-' || s[i] == '.'))
    i++;
  return i >= 2 && i < n && s[i] == ':' ? i : 0;
}

// Resolves one entry into path (SONG_NAME_MAX + 1 bytes). false when it names no local file.
bool ResolveEntry(const char* s, size_t n, const char* base_dir, char* path) {
  if (n == 0) return false;
  size_t scheme = SchemeLength(s, n);
  if (scheme) {
    if (scheme != 4 || strncasecmp(s, "file", 4) != 0) return false;
    const char* p = s + 5;
    const char* end = s + n;
    if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
      p += 2;
      const char* host_end = (const char*)memchr(p, '/', (size_t)(end - p));
      if (!host_end) return false;
      size_t host = (size_t)(host_end - p);
      if (host != 0 && !(host == 9 && strncasecmp(p, "localhost", 9) == 0)) return false;
      p = host_end;
    }
    if (p >= end || *p != '/') return false;
    // A query or a fragment does not belong to the file's name.
    for (const char* q = p; q < end; q++)
      if (*q == '?' || *q == '#') {
        end = q;
        break;
      }
    size_t out = 0;
    while (p < end) {
      char c = *p++;
      if (c == '%' && end - p >= 2 && HexValue(p[0]) >= 0 && HexValue(p[1]) >= 0) {
        c = (char)(HexValue(p[0]) * 16 + HexValue(p[1]));
        p += 2;
        if (c == 0) return false;
      }
      if (out >= SONG_NAME_MAX) return false;
      path[out++] = c;
    }
    path[out] = 0;
    return true;
  }
  if (memchr(s, 0, n)) return false;
  size_t prefix = 0;
  if (s[0] != '/' && base_dir && *base_dir) {
    prefix = strlen(base_dir);
    bool slash = base_dir[prefix - 1] == '/';
    if (prefix + (slash ? 0 : 1) > SONG_NAME_MAX) return false;
    memcpy(path, base_dir, prefix);
    if (!slash) path[prefix++] = '/';
  }
  if (prefix + n > SONG_NAME_MAX) return false;
  memcpy(path + prefix, s, n);
  path[prefix + n] = 0;
  return true;
}

struct Handover {
  const char* base_dir;
  PlaylistEntryRoutine entry;
  void* user;
  int handed, unusable;
  char path[SONG_NAME_MAX + 1];
};

void HandOver(Handover* h, const char* s, size_t n) {
  if (ResolveEntry(s, n, h->base_dir, h->path)) {
    h->entry(h->path, h->user);
    h->handed++;
  } else {
    h->unusable++;
  }
}

void ParseM3u(const char* p, const char* end, Handover* h) {
  Line line;
  while (NextLine(&p, end, &line))
    if (line.length && line.start[0] != '#') HandOver(h, line.start, line.length);
}

// A PLS entry: its number and where its value stands.
struct PlsEntry {
  long number;
  const char* value;
  size_t length;
};

// The value of a "FileN=" line and N; false for any other line.
bool PlsFileLine(const Line& line, PlsEntry* e) {
  const char* s = line.start;
  size_t n = line.length;
  if (n < 5 || strncasecmp(s, "file", 4) != 0) return false;
  size_t i = 4;
  long number = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    if (number < 100000000) number = number * 10 + (s[i] - '0');
    i++;
  }
  if (i == 4) return false;
  while (i < n && Blank(s[i])) i++;
  if (i >= n || s[i] != '=') return false;
  i++;
  while (i < n && Blank(s[i])) i++;
  *e = PlsEntry{number, s + i, n - i};
  return true;
}

void ParsePls(const char* p, const char* end, Handover* h) {
  // Two passes: count the entries, then take them and put them in their numbers' order (the
  // order of the file among equal numbers).
  const char* at = p;
  Line line;
  PlsEntry e;
  size_t count = 0;
  while (NextLine(&at, end, &line)) count += PlsFileLine(line, &e);
  if (count == 0) return;
  PlsEntry* entries = (PlsEntry*)PoolAlloc((int32_t)(count * sizeof(PlsEntry)));
  if (!entries) return;  // the pool has reported
  size_t taken = 0;
  at = p;
  while (taken < count && NextLine(&at, end, &line))
    if (PlsFileLine(line, &entries[taken])) taken++;
  std::stable_sort(entries, entries + taken,
                   [](const PlsEntry& a, const PlsEntry& b) { return a.number < b.number; });
  for (size_t i = 0; i < taken; i++) HandOver(h, entries[i].value, entries[i].length);
  PoolFree(entries);
}

}  // namespace

int PlaylistKindOf(const char* name) {
  if (EndsWith(name, ".m3u") || EndsWith(name, ".m3u8")) return PLAYLIST_M3U;
  if (EndsWith(name, ".pls")) return PLAYLIST_PLS;
  return PLAYLIST_NONE;
}

int PlaylistParse(const char* text, size_t size, int kind, const char* base_dir,
                  PlaylistEntryRoutine entry, void* user, int* unusable) {
  Handover handover;
  Handover* h = &handover;
  h->base_dir = base_dir;
  h->entry = entry;
  h->user = user;
  h->handed = h->unusable = 0;
  const char* p = text;
  const char* end = text + size;
  if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  if (kind == PLAYLIST_PLS) ParsePls(p, end, h);
  else ParseM3u(p, end, h);
  int handed = h->handed;
  if (unusable) *unusable += h->unusable;
  return handed;
}

int PlaylistRead(const char* path, PlaylistEntryRoutine entry, void* user, int* unusable) {
  int refusal = FILE_REFUSED_NONE;
  PlatFile* file = file_driver->Open(path, &refusal);
  if (!file) {
    MessageBatchAdd(path, refusal != FILE_REFUSED_NONE ? FileRefusalText(refusal)
                                                       : PlatTranslate("cannot be opened"));
    return 0;
  }
  uint64_t size = 0;
  if (!file_driver->Size(file, &size)) {
    file_driver->Close(file);
    MessageBatchAdd(path, PlatTranslate("cannot be read"));
    return 0;
  }
  if (size > (uint64_t)PLAYLIST_MAX_BYTES) {
    file_driver->Close(file);
    char reason[64];
    FormatTextf(reason, sizeof reason, PlatTranslate("is larger than %d MB: not read"),
                PLAYLIST_MAX_BYTES >> 20);
    MessageBatchAdd(path, reason);
    return 0;
  }
  char* text = (char*)PoolAlloc((int32_t)size + 1);
  if (!text) {
    file_driver->Close(file);
    return 0;  // the pool has reported
  }
  size_t got = file_driver->Read(file, text, (size_t)size);
  file_driver->Close(file);
  if (got != size) {
    PoolFree(text);
    MessageBatchAdd(path, PlatTranslate("cannot be read"));
    return 0;
  }
  // Relative entries stand against the playlist's own folder.
  char base[SONG_NAME_MAX + 1];
  snprintf(base, sizeof base, "%s", path);
  char* slash = strrchr(base, '/');
  if (slash) slash[slash == base ? 1 : 0] = 0;
  else base[0] = 0;
  PlaylistParse(text, got, PlaylistKindOf(path) == PLAYLIST_PLS ? PLAYLIST_PLS : PLAYLIST_M3U,
                base, entry, user, unusable);
  PoolFree(text);
  return 1;
}
