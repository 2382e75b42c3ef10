/*
 * Supplies the table of file kinds a reader must refuse, each with a maker and the expected
 * reason. The makers create the name on the real file system and return false when a system call
 * fails; the missing kind creates nothing and succeeds.
 */
#include "frame/support/file_kinds.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace filekinds {

namespace {

// A Unix socket bound at the path; the descriptor stays open for the rest of the process.
bool MakeSocket(const std::string& path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too: with Linux's 108-byte sun_path, a path of 107 characters
  // passes and one of 108 is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (bind(fd, (const sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return false;
  }
  return true;
}

bool MakeRegular(const std::string& path) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fputs("MThd", f);
  // Buffered bytes may reach the file only at the close, so its result also tells of a failed
  // write.
  return fclose(f) == 0;
}

}  // namespace

const std::vector<FileKind>& RefusedKinds() {
  static const std::vector<FileKind> kinds = {
      {"Directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
       "a directory", nullptr},
      {"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, "a FIFO",
       nullptr},
      {"Device", [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; },
       "a device", nullptr},
      {"Socket", MakeSocket, "a socket", nullptr},
      {"SymlinkLoop", [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0; },
       "a symbolic link loop", nullptr},
      {"Missing", [](const std::string&) { return true; }, "not found", nullptr},
      {"Unreadable", MakeRegular, "cannot be read", "FileOpen"},
  };
  return kinds;
}

}  // namespace filekinds
