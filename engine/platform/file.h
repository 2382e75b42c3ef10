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
  // Null when it cannot be opened (missing, not permitted, or not a regular file: a directory
  // cannot be opened as a file).
  PlatFile* (*Open)(const char* name);
  // The file's size in bytes: 1, or 0 when it cannot be taken.
  int (*Size)(PlatFile* file, uint64_t* size);
  // Reads up to `size` bytes at the current position; returns the bytes read, fewer than asked
  // only at the end of the file or after a read error.
  size_t (*Read)(PlatFile* file, void* buffer, size_t size);
  void (*Close)(PlatFile* file);
};

// POSIX pieces both bindings share: a descriptor of an existing regular file opened for reading
// (-1 when it cannot be), its size (1 or 0), and a read that goes on until `size` bytes, the end
// of the file or an error (the bytes read).
int FileOpenRegular(const char* name);
int FileSizeOf(int fd, uint64_t* size);
size_t FileReadFully(int fd, void* buffer, size_t size);

extern const FileDriver* file_driver;
extern const FileDriver file_posix;
extern const FileDriver file_headless;
