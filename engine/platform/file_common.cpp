// What both file bindings share: POSIX opening, sizing and reading of regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/file.h"

int FileOpenRegular(const char* name) {
  if (!name) return -1;
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Only regular files are files to read whole (a directory opens for reading under POSIX).
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

int FileSizeOf(int fd, uint64_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 0) return 0;
  *size = static_cast<uint64_t>(info.st_size);
  return 1;
}

size_t FileReadFully(int fd, void* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}
