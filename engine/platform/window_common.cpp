#include "engine/platform/window_common.h"

#include <cstring>

int AccelCommandFor(HACCEL table, const MSG* msg) {
  if (!table || msg->message != WM_KEYDOWN) return -1;
  for (int i = 0; i < table->count; i++) {
    const AccelDesc& a = table->entries[i];
    if ((a.flags & FVIRTKEY) && a.key == (WORD)msg->wParam) return a.cmd;
  }
  return -1;
}

HACCEL AccelTableFor(const char* name) {
  int count = 0;
  const AccelDesc* e = PlatFindAccel(name, &count);
  if (!e) return nullptr;
  static std::vector<PlatAccel*> tables;  // live for the process, as the resources are
  for (PlatAccel* t : tables)
    if (t->entries == e) return t;
  tables.push_back(new PlatAccel{e, count});
  return tables.back();
}

UINT DropQueryFile(HDROP d, UINT index, char* name, UINT size) {
  if (!d) return 0;
  if (index == 0xFFFFFFFFu) return (UINT)d->names.size();
  if (index >= d->names.size()) return 0;
  const std::string& s = d->names[index];
  if (!name || size == 0) return (UINT)s.size();
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  memcpy(name, s.data(), n);
  name[n] = 0;
  return (UINT)n;
}
