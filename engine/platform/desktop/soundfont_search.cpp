// The SoundFont search over the standard places.
#include "engine/platform/desktop/soundfont_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts, while a dangling link or a
  // folder does not.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSoundFontName(const std::string& name) {
  // The shortest accepted name has one character before the extension, such as "a.sf2".
  if (name.size() < 5 || name[0] == '.') return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".sf2" || ext == ".sf3";
}

struct Search {
  std::vector<std::string>* searched;
  std::string found;

  void Note(const std::string& place) {
    // Places keep the order of their first visit, and a second visit adds nothing.
    if (std::find(searched->begin(), searched->end(), place) == searched->end())
      searched->push_back(place);
  }
  bool File(const std::string& path) {
    if (path.empty()) return false;
    Note(path);
    if (!IsFile(path)) return false;
    found = path;
    return true;
  }
  // default.sf2 in the folder, else its first SoundFont by name.
  bool Folder(const std::string& dir) {
    if (File(dir + "/default.sf2")) return true;
    Note(dir + "/*.sf2, *.sf3");
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (IsSoundFontName(e->d_name)) names.push_back(e->d_name);
      closedir(d);
    }
    // readdir gives no fixed order. Sorting by bytes makes the pick repeatable, with "Zeta.sf2"
    // ahead of "alpha.sf2".
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      // Checked with IsFile rather than File, since the pattern noted above already stands for
      // these names.
      if (IsFile(dir + "/" + n)) {
        found = dir + "/" + n;
        return true;
      }
    }
    return false;
  }
};

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // For "/a::b:/c" the parts are "/a" and "/c": the empty entry fails end > start and "b" is
  // relative. The last entry ends at size 8, so start becomes 9 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    // Relative entries are invalid in the XDG lists and are ignored.
    if (end > start && text[start] == '/') parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Env(const char* name) {
  const char* v = getenv(name);
  // A std::string must not be built from null, so an unset variable reads the same as an empty
  // one.
  return v ? v : "";
}

}  // namespace

SoundFontPlaces SoundFontPlacesFromEnvironment() {
  SoundFontPlaces p;
  p.xdg_data_home = Env("XDG_DATA_HOME");
  p.xdg_data_dirs = Env("XDG_DATA_DIRS");
  p.home = Env("HOME");
  return p;
}

int SoundFontSearch(const SoundFontPlaces& places, std::string* found,
                    std::vector<std::string>* searched) {
  std::vector<std::string> local;
  // The caller's list is appended to, not cleared, so entries already in it stay.
  Search s{searched ? searched : &local, ""};
  if (!places.named.empty()) {
    s.Note(places.named);
    *found = places.named;
    return 1;
  }
  const std::string& r = places.root;
  std::string data_home = places.xdg_data_home;
  // A relative value counts as unset. Without a home either, data_home stays empty and its folder
  // is skipped below.
  if (data_home.empty() || data_home[0] != '/')
    data_home = places.home.empty() ? "" : places.home + "/.local/share";
  std::vector<std::string> data_dirs = SplitColons(places.xdg_data_dirs);
  // Only these fallbacks take the root prefix; listed directories are used as given.
  if (data_dirs.empty()) data_dirs = {r + "/usr/local/share", r + "/usr/share"};
  // The || chain stops at the first hit, so its order is the priority and later places are not
  // noted.
  bool hit = s.File(places.saved) || s.File(r + "/usr/share/sounds/sf2/default-GM.sf2") ||
             s.File(r + "/usr/share/sounds/sf3/default-GM.sf3") ||
             (!places.compiled_default.empty() && s.File(r + places.compiled_default)) ||
             s.Folder(r + "/usr/share/soundfonts") ||
             (!data_home.empty() && s.Folder(data_home + "/soundfonts"));
  for (size_t i = 0; !hit && i < data_dirs.size(); i++) hit = s.Folder(data_dirs[i] + "/soundfonts");
  // On a miss *found keeps the caller's value.
  if (hit) *found = s.found;
  return hit ? 1 : 0;
}

std::string SoundFontMissingMessage(const std::vector<std::string>& searched) {
  std::string m = "No SoundFont was found for the built-in synthesizer, so songs play without "
                  "sound.\nSearched:\n";
  for (const std::string& place : searched) m += "  " + place + "\n";
  m += "Install a General MIDI SoundFont, e.g. \"sudo apt install fluid-soundfont-gm\", or "
       "choose one with Driver > SoundFont… or --soundfont=PATH.";
  return m;
}
