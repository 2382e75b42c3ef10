// Named resource tables (menus, accelerators, icons) registered by the application; both window
// bindings build their menus and accelerator lookups from them.
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/window.h"

namespace {
// Keeps three lists that map a name to a menu, accelerator table or icon. Registering under a
// known name replaces that entry, so names stay unique and a lookup can stop at its first match.
// Names are copied, but the tables are held by pointer and must outlive their use. Nothing here
// locks, so registration must not overlap other calls.
struct MenuRes {
  std::string name;
  const MenuItemDesc* items;
  int count;
};
struct AccelRes {
  std::string name;
  const AccelDesc* entries;
  int count;
};
struct IconRes {
  std::string name;
  const IconDesc* icon;
};
// Built on first call, so registering from another file's static initializer works too.
std::vector<MenuRes>& Menus() {
  static std::vector<MenuRes> v;
  return v;
}
std::vector<AccelRes>& Accels() {
  static std::vector<AccelRes> v;
  return v;
}
std::vector<IconRes>& Icons() {
  static std::vector<IconRes> v;
  return v;
}
}  // namespace

// The name must not be null, since it is compared with and stored as a std::string.
void PlatRegisterMenu(const char* name, const MenuItemDesc* items, int count) {
  for (auto& m : Menus())
    if (m.name == name) {
      m.items = items;
      m.count = count;
      return;
    }
  Menus().push_back({name, items, count});
}

void PlatRegisterAccel(const char* name, const AccelDesc* entries, int count) {
  for (auto& a : Accels())
    if (a.name == name) {
      a.entries = entries;
      a.count = count;
      return;
    }
  Accels().push_back({name, entries, count});
}

void PlatRegisterIcon(const char* name, const IconDesc* icon) {
  for (auto& i : Icons())
    if (i.name == name) {
      i.icon = icon;
      return;
    }
  Icons().push_back({name, icon});
}

const MenuItemDesc* PlatFindMenu(const char* name, int* count) {
  if (name)
    for (auto& m : Menus())
      if (m.name == name) {
        if (count) *count = m.count;
        return m.items;
      }
  // A miss also zeroes the count, so a caller looping over it does nothing.
  if (count) *count = 0;
  return nullptr;
}

const AccelDesc* PlatFindAccel(const char* name, int* count) {
  if (name)
    for (auto& a : Accels())
      if (a.name == name) {
        if (count) *count = a.count;
        return a.entries;
      }
  if (count) *count = 0;
  return nullptr;
}

// An icon registered as null looks the same as an unknown name.
const IconDesc* PlatFindIcon(const char* name) {
  if (name)
    for (auto& i : Icons())
      if (i.name == name) return i.icon;
  return nullptr;
}
