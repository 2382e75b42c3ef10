// Pieces of the window service that both bindings share: accelerator tables, dropped-file lists
// and their queries.
#pragma once
#include <string>
#include <vector>

#include "engine/platform/window.h"

struct PlatAccel {
  const AccelDesc* entries;
  int count;
};

struct PlatDrop {
  std::vector<std::string> names;
};

// The command a WM_KEYDOWN translates to through the table, or -1.
int AccelCommandFor(HACCEL table, const MSG* msg);
// An accelerator table for the named resource, made once and kept for the process.
HACCEL AccelTableFor(const char* name);
// DragQueryFileA on a drop list: the count for index 0xFFFFFFFF, else the name's length with
// the name copied (cut to size - 1 bytes and terminated).
UINT DropQueryFile(HDROP drop, UINT index, char* name, UINT size);
