// The playlist reader over any bytes: the first byte picks the format and whether a base folder
// is given, the rest is the playlist's text. Every entry handed over is a whole path within a
// file name's length, entries and unusable ones together are no more than the text's lines, and
// the reader never reads outside the text (AddressSanitizer watches the input's block).
#include <cstring>

#include "app/player.h"
#include "app/playlist.h"
#include "engine/frame/pool.h"
#include "fuzz/fuzz_support.h"

namespace {

void Check(const char* path, void* count) {
  size_t n = strnlen(path, SONG_NAME_MAX + 1);
  if (n == 0 || n > SONG_NAME_MAX) __builtin_trap();
  ++*(int*)count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzSetUp();
  FuzzBeginRun();
  const int live = PoolLiveCount();
  const int kind = (data[0] & 1) ? PLAYLIST_PLS : PLAYLIST_M3U;
  const char* base = (data[0] & 2) ? "/music/lists" : nullptr;
  const char* text = (const char*)data + 1;
  const size_t length = size - 1;
  int lines = 1;
  for (size_t i = 0; i < length; i++) lines += text[i] == '\n';
  int handed = 0, unusable = 0;
  int result = PlaylistParse(text, length, kind, base, Check, &handed, &unusable);
  if (result != handed || handed + unusable > lines || PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
