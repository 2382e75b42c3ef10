// Where the player's data files are found: the scene with its images (or its compiled core
// files), the sample song and the manual. In order:
//   the current directory, as the player has always looked there first;
//   beside the program: <program's directory>/../share/orvion, so that an installed tree works
//     wherever it was installed, moved or staged (DESTDIR);
//   the program's directory itself, where the build tree generates them (an installed bin/
//     holds none);
//   $XDG_DATA_HOME/orvion (default ~/.local/share/orvion), then each of $XDG_DATA_DIRS
//     (default /usr/local/share:/usr/share) with /orvion;
//   the data directory of the prefix the build was configured for.
// Song names given by the user are never looked up here: they stay relative to the current
// directory.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/player.h"
#include "engine/assets/scene.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"

#ifndef ORVION_DATA_DIR
#define ORVION_DATA_DIR "/usr/local/share/orvion"
#endif
// The data directory seen from the program's directory in an installed tree.
#ifndef ORVION_DATA_FROM_BIN
#define ORVION_DATA_FROM_BIN "../share/orvion"
#endif

void SetDataDirectories(const char* installed, const char* program, const char* xdg_home,
                        const char* xdg_dirs) {
  PlayerDataDirs& d = player.data;
  d.overridden = installed || program;
  snprintf(d.installed_override, sizeof d.installed_override, "%s", installed ? installed : "");
  snprintf(d.program_override, sizeof d.program_override, "%s", program ? program : "");
  snprintf(d.xdg_home_override, sizeof d.xdg_home_override, "%s", xdg_home ? xdg_home : "");
  snprintf(d.xdg_dirs_override, sizeof d.xdg_dirs_override, "%s", xdg_dirs ? xdg_dirs : "");
}

// The directory of the running program ("" when unknown).
static void ProgramDirectory(char* dir, size_t size) {
  dir[0] = 0;
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (!slash) return;
  *slash = 0;
  snprintf(dir, size, "%s", path);
}

// The candidate directories in order, "" for the current directory; the number of them.
enum : int { DATA_CANDIDATES = 16 };
typedef char DataCandidates[DATA_CANDIDATES][PATH_MAX];

static void Add(DataCandidates dirs, int* count, const char* a, const char* b) {
  if (*count >= DATA_CANDIDATES || !a[0]) return;
  int n = snprintf(dirs[*count], PATH_MAX, "%s%s", a, b);
  if (n > 0 && n < PATH_MAX) (*count)++;
}

static int Candidates(DataCandidates dirs) {
  const PlayerDataDirs& d = player.data;
  int count = 0;
  dirs[count++][0] = 0;
  char program[PATH_MAX];
  if (d.overridden) snprintf(program, sizeof program, "%s", d.program_override);
  else ProgramDirectory(program, sizeof program);
  if (program[0]) {
    char beside[PATH_MAX];
    if (snprintf(beside, sizeof beside, "%s/%s", program, ORVION_DATA_FROM_BIN) < PATH_MAX)
      Add(dirs, &count, beside, "");
    Add(dirs, &count, program, "");
  }
  // Tests name their own XDG directories (none by default), so that a player installed on the
  // machine never stands in for the build's data.
  const char* home = d.overridden ? d.xdg_home_override : getenv("XDG_DATA_HOME");
  if (home && home[0] == '/') {
    Add(dirs, &count, home, "/orvion");
  } else if (!d.overridden && getenv("HOME") && getenv("HOME")[0] == '/') {
    Add(dirs, &count, getenv("HOME"), "/.local/share/orvion");
  }
  const char* list = d.overridden ? d.xdg_dirs_override : getenv("XDG_DATA_DIRS");
  if (!d.overridden && (!list || !list[0])) list = "/usr/local/share:/usr/share";
  for (const char* p = list ? list : ""; *p;) {
    const char* end = strchr(p, ':');
    size_t n = end ? (size_t)(end - p) : strlen(p);
    char entry[PATH_MAX];
    // Relative entries are ignored, as the XDG base directory rules ask.
    if (n > 0 && n < sizeof entry && p[0] == '/') {
      memcpy(entry, p, n);
      entry[n] = 0;
      Add(dirs, &count, entry, "/orvion");
    }
    p += n;
    if (*p == ':') p++;
  }
  Add(dirs, &count, d.overridden ? d.installed_override : ORVION_DATA_DIR, "");
  return count;
}

static bool Readable(const char* dir, const char* name, char* path, size_t size) {
  int n = dir[0] ? snprintf(path, size, "%s/%s", dir, name) : snprintf(path, size, "%s", name);
  return n > 0 && (size_t)n < size && access(path, R_OK) == 0;
}

int FindDataFile(const char* name, char* path, int size) {
  static DataCandidates dirs;
  int count = Candidates(dirs);
  for (int k = 0; k < count; k++)
    if (Readable(dirs[k], name, path, (size_t)size)) return 1;
  return 0;
}

int FindSceneDirectory(char* out, int size, int need_script) {
  static DataCandidates dirs;
  char path[PATH_MAX];
  int count = Candidates(dirs);
  for (int k = 0; k < count; k++) {
    const char* dir = dirs[k];
    if ((!need_script && Readable(dir, CORE_INDEX_FILE, path, sizeof path)) ||
        Readable(dir, "orvio.qsc", path, sizeof path)) {
      snprintf(out, (size_t)size, "%s", dir);
      return 1;
    }
  }
  return 0;
}

int LoadPlayerScene() {
  // The scene is 3D models, their materials and textures: without a 3D device (-o) there is
  // none to make, and the player runs with its text panels alone.
  if (!display.device) return 1;
  char dir[PATH_MAX];
  int found = FindSceneDirectory(dir, sizeof dir, (engine.options & OPT_BUILD_CORE) != 0);
  // The loader reads "orvio.qsc", its images and the core files by their plain names, so the
  // scene's directory is the current directory while it loads. Nothing else runs meanwhile.
  int saved = -1;
  if (found && dir[0]) {
    saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0 || chdir(dir) != 0) {
      if (saved >= 0) close(saved);
      saved = -1;
    }
  }
  int result = LoadScene("orvio.qsc", 1024, player.scene.player_models, PLAYER_MODELS,
                         player.scene.player_sprites, PLAYER_SPRITES, player.scene.player_tables,
                         PLAYER_TABLES);
  if (saved >= 0) {
    if (fchdir(saved) != 0) perror("orvion: back to the current directory");
    close(saved);
  }
  return result;
}
