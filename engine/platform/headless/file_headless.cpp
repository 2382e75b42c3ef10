// The headless file service: real files read as the desktop binding reads them, every call
// recorded, any of them made to fail by name, open files counted.
#include <unistd.h>

#include <atomic>

#include "engine/platform/file.h"
#include "engine/platform/headless/file_control.h"
#include "engine/platform/headless/hl_control.h"

struct PlatFile {
  int fd;
};

namespace {

std::atomic<int> open_files{0};

void Reset() { open_files = 0; }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

bool Fails(const char* call, int64_t* result) { return HlShouldFail(call, result) != 0; }

PlatFile* Open(const char* name, int* refusal) {
  HlRecord("FileOpen %s", name ? name : "(null)");
  int64_t r;
  if (Fails("FileOpen", &r)) {
    if (refusal) *refusal = FILE_REFUSED_DENIED;  // as a file the process may not read
    return nullptr;
  }
  const int fd = FileOpenRegular(name, refusal);
  if (fd < 0) return nullptr;
  open_files++;
  return new PlatFile{fd};
}

int Size(PlatFile* file, uint64_t* size) {
  int64_t r;
  if (!file || Fails("FileSize", &r) || !FileSizeOf(file->fd, size)) {
    HlRecord("FileSize failed");
    return 0;
  }
  HlRecord("FileSize %llu", static_cast<unsigned long long>(*size));
  return 1;
}

size_t Read(PlatFile* file, void* buffer, size_t size) {
  // A failing read stops after the number of bytes the test gave.
  int64_t r;
  size_t limit = size;
  if (Fails("FileRead", &r)) {
    const uint64_t stop = r < 0 ? 0 : static_cast<uint64_t>(r);
    if (stop < size) limit = static_cast<size_t>(stop);
  }
  const size_t got = file ? FileReadFully(file->fd, buffer, limit) : 0;
  HlRecord("FileRead %zu %zu", size, got);
  return got;
}

void Close(PlatFile* file) {
  if (!file) return;
  HlRecord("FileClose");
  close(file->fd);
  delete file;
  open_files--;
}

}  // namespace

int HlFilesOpen() { return open_files; }

const FileDriver file_headless = {"headless", Open, Size, Read, Close};
