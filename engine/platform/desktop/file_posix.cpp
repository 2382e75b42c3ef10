// The real file service: POSIX descriptors.
#include <unistd.h>

#include "engine/platform/file.h"

// Wraps a descriptor in a heap object that Open creates and Close releases; with a null handle,
// Size and Read return 0 and Close does nothing.
struct PlatFile {
  int fd;
};

namespace {

PlatFile* Open(const char* name, int* refusal) {
  const int fd = FileOpenRegular(name, refusal);
  // On failure nothing is allocated, so there is nothing to close.
  return fd < 0 ? nullptr : new PlatFile{fd};
}

int Size(PlatFile* file, uint64_t* size) { return file && FileSizeOf(file->fd, size); }

size_t Read(PlatFile* file, void* buffer, size_t size) {
  return file ? FileReadFully(file->fd, buffer, size) : 0;
}

void Close(PlatFile* file) {
  if (!file) return;
  close(file->fd);
  delete file;
}

}  // namespace

const FileDriver file_posix = {"posix", Open, Size, Read, Close};
