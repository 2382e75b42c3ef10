// Where the player's data files are found: the scene with its images (or its compiled core
// files), the sample song and the manual. The current directory comes first, as the player has
// always looked there; then the installed data directory; then the directory of the program
// itself, so that build/orvion finds the files generated beside it. Song names given by the
// user are never looked up here: they stay relative to the current directory.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/player.h"
#include "engine/assets/scene.h"
#include "engine/display/display.h"
#include "engine/frame/engine.h"

#ifndef ORVION_DATA_DIR
#define ORVION_DATA_DIR "/usr/local/share/orvion"
#endif

void SetDataDirectories(const char* installed, const char* program) {
  player.data.overridden = installed || program;
  snprintf(player.data.installed_override, sizeof player.data.installed_override, "%s",
           installed ? installed : "");
  snprintf(player.data.program_override, sizeof player.data.program_override, "%s",
           program ? program : "");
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

// Candidate directory k (0 the current directory as ""), false past the last.
static bool Candidate(int k, char* dir, size_t size) {
  switch (k) {
    case 0: dir[0] = 0; return true;
    case 1:
      snprintf(dir, size, "%s",
               player.data.overridden ? player.data.installed_override : ORVION_DATA_DIR);
      return true;
    case 2:
      if (player.data.overridden) snprintf(dir, size, "%s", player.data.program_override);
      else ProgramDirectory(dir, size);
      return true;
    default: return false;
  }
}

static bool Readable(const char* dir, const char* name, char* path, size_t size) {
  int n = dir[0] ? snprintf(path, size, "%s/%s", dir, name) : snprintf(path, size, "%s", name);
  return n > 0 && (size_t)n < size && access(path, R_OK) == 0;
}

int FindDataFile(const char* name, char* path, int size) {
  char dir[PATH_MAX];
  for (int k = 0; Candidate(k, dir, sizeof dir); k++) {
    if (k > 0 && !dir[0]) continue;
    if (Readable(dir, name, path, (size_t)size)) return 1;
  }
  return 0;
}

int FindSceneDirectory(char* out, int size, int need_script) {
  char dir[PATH_MAX], path[PATH_MAX];
  for (int k = 0; Candidate(k, dir, sizeof dir); k++) {
    if (k > 0 && !dir[0]) continue;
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
