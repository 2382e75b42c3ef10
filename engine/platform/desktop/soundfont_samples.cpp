// The silence after each sample of an SF2 SoundFont, read from its sample headers.
#include "engine/platform/desktop/soundfont_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {
constexpr int kHeaderBytes = 46;  // one record of the shdr chunk
constexpr int kHeadersPerRead = 256;
enum { SF_TYPE_OGG = 0x10, SF_TYPE_ROM = 0x8000 };

struct SfFile {
  int fd;
  uint64_t size;
};

// A chunk's body: where it starts in the file and how many bytes it has.
struct SfSpan {
  uint64_t offset = 0;
  uint64_t size = 0;
};

uint32_t Le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

// Exactly `count` bytes at `offset`, all of them inside the file.
bool ReadAt(const SfFile& f, uint64_t offset, void* out, size_t count) {
  if (offset > f.size || count > f.size - offset) return false;
  size_t got = 0;
  while (got < count) {
    const ssize_t n = pread(f.fd, (uint8_t*)out + got, count - got, (off_t)(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += (size_t)n;
  }
  return true;
}

// The chunk `id` among the chunks in [begin, end); with `list_type`, the LIST chunk of that type
// (its body after the type). False when it is missing or a chunk claims more than its parent.
bool FindChunk(const SfFile& f, uint64_t begin, uint64_t end, const char* id,
               const char* list_type, SfSpan* found) {
  for (uint64_t at = begin; at < end && end - at >= 8;) {
    uint8_t h[12];
    if (!ReadAt(f, at, h, 8)) return false;
    const uint64_t body = at + 8;
    const uint64_t size = Le32(h + 4);
    if (size > end - body) return false;
    if (memcmp(h, id, 4) == 0) {
      if (!list_type) {
        *found = SfSpan{body, size};
        return true;
      }
      if (size >= 4 && ReadAt(f, body, h + 8, 4) && memcmp(h + 8, list_type, 4) == 0) {
        *found = SfSpan{body + 4, size - 4};
        return true;
      }
    }
    at = body + size + (size & 1);
  }
  return false;
}

int SamplesEndInSilence(const SfFile& f) {
  uint8_t h[12];
  if (!ReadAt(f, 0, h, sizeof h) || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "sfbk", 4) != 0)
    return 0;
  const uint64_t end = std::min<uint64_t>(8 + (uint64_t)Le32(h + 4), f.size);
  SfSpan sdta, pdta, smpl, shdr;
  if (!FindChunk(f, 12, end, "LIST", "sdta", &sdta) ||
      !FindChunk(f, 12, end, "LIST", "pdta", &pdta) ||
      !FindChunk(f, sdta.offset, sdta.offset + sdta.size, "smpl", nullptr, &smpl) ||
      !FindChunk(f, pdta.offset, pdta.offset + pdta.size, "shdr", nullptr, &shdr))
    return 0;
  const uint64_t points = smpl.size / 2;
  // The last record only closes the list.
  const uint64_t records = shdr.size / kHeaderBytes;
  if (records < 2) return 0;
  uint8_t block[kHeadersPerRead * kHeaderBytes];
  for (uint64_t first = 0; first < records - 1; first += kHeadersPerRead) {
    const uint64_t n = std::min<uint64_t>(kHeadersPerRead, records - 1 - first);
    if (!ReadAt(f, shdr.offset + first * kHeaderBytes, block, (size_t)(n * kHeaderBytes)))
      return 0;
    for (uint64_t i = 0; i < n; i++) {
      const uint8_t* record = block + i * kHeaderBytes;
      const uint64_t sample_end = Le32(record + 24);  // the first point after the sample
      const uint16_t type = Le16(record + 44);
      if (type & SF_TYPE_ROM) continue;  // its data is not in the file
      if (type & SF_TYPE_OGG) return 0;  // compressed: the header counts bytes, not points
      if (sample_end > points || points - sample_end < SOUNDFONT_GUARD_POINTS) return 0;
      uint8_t guard[SOUNDFONT_GUARD_POINTS * 2];
      if (!ReadAt(f, smpl.offset + sample_end * 2, guard, sizeof guard)) return 0;
      // The low bytes of 24-bit samples (sm24) are left out: they stay below one step of the
      // 16-bit output.
      for (uint8_t byte : guard)
        if (byte != 0) return 0;
    }
  }
  return 1;
}
}  // namespace

int SoundFontSamplesEndInSilence(const char* path) {
  if (!path) return 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // A few bytes after each of a thousand samples or so: read ahead, they would bring most of a
  // large SoundFont in from the disk.
  posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  struct stat st;
  int result = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    result = SamplesEndInSilence(SfFile{fd, (uint64_t)st.st_size});
  close(fd);
  return result;
}
