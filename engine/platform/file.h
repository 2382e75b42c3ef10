// File service: whole-file reading as the engine's loader does it with the Windows file calls
// (open an existing file for reading, take its size, read it, close it).
//
// The desktop binding (file_posix) uses POSIX descriptors. The headless binding reads the same
// real files but records each call and can fail any of them by name, so that the failures a
// test cannot provoke with a real file (a permission error while running as root, a size that
// cannot be taken, a read that stops short) can be injected.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatFile;  // an open file

struct FileDriver {
  const char* name;
  // Opens an existing regular file for reading; names resolve against the current directory.
  // Null when it cannot be opened (missing, not permitted, or not a regular file: a directory,
  // FIFO, device or socket is refused without blocking), with the FILE_REFUSED_* reason in
  // `refusal` when given.
  PlatFile* (*Open)(const char* name, int* refusal);
  // The file's size in bytes: 1, or 0 when it cannot be taken.
  int (*Size)(PlatFile* file, uint64_t* size);
  // Reads up to `size` bytes at the current position; returns the bytes read, fewer than asked
  // only at the end of the file or after a read error.
  size_t (*Read)(PlatFile* file, void* buffer, size_t size);
  void (*Close)(PlatFile* file);
};

// Why a file could not be opened, for the reports that name it.
enum : int {
  FILE_REFUSED_NONE = 0,
  FILE_REFUSED_MISSING,    // no such file (or a directory on its path is missing)
  FILE_REFUSED_DENIED,     // not permitted, or the file cannot be read
  FILE_REFUSED_DIRECTORY,
  FILE_REFUSED_DEVICE,     // a character or block device
  FILE_REFUSED_FIFO,
  FILE_REFUSED_SOCKET,
  FILE_REFUSED_LOOP,       // too many symbolic links (a loop)
  FILE_REFUSED_NAME,       // the name is empty or too long
};
// The reason as a few words for a message ("not found", "a FIFO", ...).
const char* FileRefusalText(int refusal);

// POSIX pieces both bindings share: a descriptor of an existing regular file opened for reading
// (-1 when it cannot be, with the reason in `refusal` when given), its size (1 or 0), and a read
// that goes on until `size` bytes, the end of the file or an error (the bytes read).
// Opening never blocks: the name is looked at through a descriptor that opens nothing, then the
// file opened non-blocking and looked at again, so a FIFO without a writer or a device is
// refused at once, and no device's own open runs.
int FileOpenRegular(const char* name, int* refusal);
int FileSizeOf(int fd, uint64_t* size);
size_t FileReadFully(int fd, void* buffer, size_t size);

extern const FileDriver* file_driver;
extern const FileDriver file_posix;
extern const FileDriver file_headless;
