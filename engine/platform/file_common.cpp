// What both file bindings share: POSIX opening, sizing and reading of regular files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/platform/file.h"
#include "engine/platform/locale.h"

const char* FileRefusalText(int refusal) {
  switch (refusal) {
    case FILE_REFUSED_NONE: return PlatTranslate("readable");
    case FILE_REFUSED_MISSING: return PlatTranslate("not found");
    case FILE_REFUSED_DENIED: return PlatTranslate("cannot be read");
    case FILE_REFUSED_DIRECTORY: return PlatTranslate("a directory");
    case FILE_REFUSED_DEVICE: return PlatTranslate("a device");
    case FILE_REFUSED_FIFO: return PlatTranslate("a FIFO");
    case FILE_REFUSED_SOCKET: return PlatTranslate("a socket");
    case FILE_REFUSED_LOOP: return PlatTranslate("a symbolic link loop");
    case FILE_REFUSED_NAME: return PlatTranslate("not a file name");
    default: return PlatTranslate("cannot be opened");
  }
}

static int RefusalOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FILE_REFUSED_MISSING;
    case ELOOP: return FILE_REFUSED_LOOP;
    case EISDIR: return FILE_REFUSED_DIRECTORY;
    case ENXIO: return FILE_REFUSED_DEVICE;  // a device with nothing behind it
    case ENAMETOOLONG: return FILE_REFUSED_NAME;
    default: return FILE_REFUSED_DENIED;
  }
}

static int RefusalOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return FILE_REFUSED_DIRECTORY;
  if (S_ISFIFO(mode)) return FILE_REFUSED_FIFO;
  if (S_ISSOCK(mode)) return FILE_REFUSED_SOCKET;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FILE_REFUSED_DEVICE;
  return FILE_REFUSED_DENIED;
}

// Opens the name the way `flags` say, again after an interrupted call; -1 with the reason.
static int OpenName(const char* name, int flags, int* refusal) {
  int fd;
  do fd = open(name, flags | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) *refusal = RefusalOfErrno(errno);
  return fd;
}

// Whether the open descriptor is a regular file; the reason when it is not.
static bool Regular(int fd, int* refusal) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *refusal = FILE_REFUSED_DENIED;
    return false;
  }
  if (S_ISREG(info.st_mode)) return true;
  *refusal = RefusalOfMode(info.st_mode);
  return false;
}

int FileOpenRegular(const char* name, int* refusal) {
  int unused;
  if (!refusal) refusal = &unused;
  *refusal = FILE_REFUSED_NONE;
  if (!name || !*name) {
    *refusal = FILE_REFUSED_NAME;
    return -1;
  }
  // Only regular files are read whole. The name is looked at first through a descriptor that
  // opens nothing (a device's own open could have effects, a FIFO's waits for a writer); the
  // file is then opened non-blocking and looked at again, in case the name changed meanwhile.
  const int probe = OpenName(name, O_PATH, refusal);
  if (probe < 0) return -1;
  const bool regular = Regular(probe, refusal);
  close(probe);
  if (!regular) return -1;
  const int fd = OpenName(name, O_RDONLY | O_NONBLOCK | O_NOCTTY, refusal);
  if (fd < 0) return -1;
  if (!Regular(fd, refusal)) {
    close(fd);
    return -1;
  }
  // Reads of the regular file wait for their bytes as usual.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *refusal = FILE_REFUSED_DENIED;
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
