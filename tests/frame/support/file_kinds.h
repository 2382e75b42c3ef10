// Names that are no regular file, for the tests of every reader that opens files by name: each
// is refused at once (never waited on) with its reason.
#pragma once
#include <string>
#include <vector>

namespace filekinds {

struct FileKind {
  const char* name;
  // Makes the kind of file at the path (nothing for a missing file); false when it cannot.
  bool (*make)(const std::string& path);
  const char* reason;  // the words the report gives
  // A headless file call that fails once instead (the file is then a good one), or null.
  const char* failing_call;
};

// Directory, FIFO without a writer, device (a link to /dev/zero), socket, symbolic link loop,
// missing, and (on the headless file service) a file that cannot be read.
const std::vector<FileKind>& RefusedKinds();

}  // namespace filekinds
