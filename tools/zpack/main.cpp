// zpack: writes and reads the engine's compressed file format.
//   zpack IN OUT      compress IN into OUT
//   zpack -d IN OUT   decode IN (with the engine's own decoder) into OUT
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/frame/compressed.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"
#include "tools/zpack/zpack_encode.h"

// Loads the whole input into a pool block, converts it in memory and only then opens the output,
// so an input that cannot be read or decoded leaves an existing output file untouched. The helpers
// return 1 or 0, which main turns into exit status 0 or 1.
static void PrintMessage(const char* text) { fprintf(stderr, "zpack: %s", text); }

static int WriteFile(const char* name, const uint8_t* data, size_t size) {
  FILE* file = fopen(name, "wb");
  if (!file) {
    fprintf(stderr, "zpack: cannot create %s: %s\n", name, strerror(errno));
    return 0;
  }
  const bool ok = fwrite(data, 1, size, file) == size;
  // fclose comes first in the test so that the file is closed even after a short write; it can
  // also report buffered data that failed to reach the disk.
  if (fclose(file) != 0 || !ok) {
    fprintf(stderr, "zpack: cannot write %s\n", name);
    remove(name);
    return 0;
  }
  return 1;
}

static int Compress(const char* in_name, const char* out_name) {
  uint8_t* raw = ReadWholeFile(in_name);
  if (!raw) {
    fprintf(stderr, "zpack: cannot read %s\n", in_name);
    return 0;
  }
  const size_t size = LoadedSize(raw);
  std::vector<uint8_t> packed;
  const int encoded = ZpackEncode(raw, size, &packed);
  PoolFree(raw);
  if (!encoded) {
    fprintf(stderr, "zpack: %s is larger than %u bytes\n", in_name, ZFILE_MAX_SIZE);
    return 0;
  }
  return WriteFile(out_name, packed.data(), packed.size());
}

static int Decompress(const char* in_name, const char* out_name) {
  uint8_t* raw = ReadWholeFile(in_name);
  if (!raw) {
    fprintf(stderr, "zpack: cannot read %s\n", in_name);
    return 0;
  }
  const size_t size = LoadedSize(raw);
  if (size < ZFILE_HEADER_SIZE || raw[0] != ZFILE_TAG) {
    fprintf(stderr, "zpack: %s is not a compressed file\n", in_name);
    PoolFree(raw);
    return 0;
  }
  // The size is stored high byte first: bytes 01 02 03 give 0x010203, or 66051.
  const uint32_t n = (uint32_t{raw[1]} << 16) | (uint32_t{raw[2]} << 8) | raw[3];
  // The slack takes the literals that pad the last group, which decode past n.
  uint8_t* decoded = static_cast<uint8_t*>(PoolAlloc(static_cast<int32_t>(n + FILE_SLACK)));
  int ok = 0;
  if (decoded) {
    if (DecodeCompressed(decoded, n + FILE_SLACK, raw, size)) {
      // Writes n bytes, leaving the decoded padding out of the file.
      ok = WriteFile(out_name, decoded, n);
    } else {
      fprintf(stderr, "zpack: %s is damaged\n", in_name);
    }
  }
  PoolFree(decoded);
  PoolFree(raw);
  return ok;
}

int main(int argc, char** argv) {
  SetMessageCaption("zpack", PrintMessage);
  file_driver = &file_posix;  // the engine's loader reads through the file service
  int ok = 0;
  // Excluding "-d" here makes "zpack -d IN" print the usage instead of compressing a file named
  // "-d".
  if (argc == 3 && strcmp(argv[1], "-d") != 0) {
    ok = Compress(argv[1], argv[2]);
  } else if (argc == 4 && strcmp(argv[1], "-d") == 0) {
    ok = Decompress(argv[2], argv[3]);
  } else {
    fprintf(stderr, "usage: zpack IN OUT\n       zpack -d IN OUT\n");
    return 2;
  }
  PoolFreeAll();
  return ok ? 0 : 1;
}
