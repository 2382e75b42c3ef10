// Folders and playlists as sources of songs, and the program written as a playlist.
#include "app/song_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/player.h"
#include "app/playlist.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/dialog.h"
#include "engine/platform/locale.h"

namespace {

// A report about a folder or a playlist, "<name>: <reason>", gathered with the other reports of
// the batch (a command line, a drop, an open) when one is open.
void ReportSource(const char* name, const char* format, ...) {
  char reason[MSG_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  FormatText(reason, sizeof reason, PlatTranslate(format), args);
  va_end(args);
  MessageBatchAdd(name, reason);
}


bool IsFolder(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// --- Folders --------------------------------------------------------------------------------

struct FolderId {
  dev_t device;
  ino_t inode;
};

struct FolderWalk {
  FolderId visited[FOLDER_MAX_FOLDERS];
  int visited_count;
  int songs;
  int not_entered;  // folders below that could not be read, too deep, or past the limit
  bool refused;     // the pool refused an entry
  char path[SONG_NAME_MAX + 1];
};

// Marks the folder visited; false when it was already (a link back) or there is no room.
bool Visit(FolderWalk* walk, const struct stat& st, bool* loop) {
  *loop = false;
  for (int i = 0; i < walk->visited_count; i++)
    if (walk->visited[i].device == st.st_dev && walk->visited[i].inode == st.st_ino) {
      *loop = true;
      return false;
    }
  if (walk->visited_count >= FOLDER_MAX_FOLDERS) return false;
  walk->visited[walk->visited_count++] = FolderId{st.st_dev, st.st_ino};
  return true;
}

int CompareNames(const void* a, const void* b) {
  return strcmp(*(const char* const*)a, *(const char* const*)b);
}

// The names in the folder at walk->path, sorted, as one pool block of pointers followed by the
// names; null when the folder cannot be read (errno set) or the pool refused (walk->refused).
char** ReadNames(FolderWalk* walk, int* count) {
  DIR* dir = opendir(walk->path);
  if (!dir) return nullptr;
  // Two reads of the folder would race with changes to it: gather into a growing heap buffer
  // first, then move into one pool block.
  size_t bytes = 0, capacity = 4096, names = 0;
  char* buffer = (char*)malloc(capacity);
  if (!buffer) {
    closedir(dir);
    errno = ENOMEM;
    return nullptr;
  }
  while (struct dirent* d = readdir(dir)) {
    if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
    size_t n = strlen(d->d_name) + 1;
    if (bytes + n > capacity) {
      char* bigger = (char*)realloc(buffer, capacity * 2 + n);
      if (!bigger) {
        walk->not_entered++;  // the rest of this folder's names
        break;
      }
      buffer = bigger;
      capacity = capacity * 2 + n;
    }
    memcpy(buffer + bytes, d->d_name, n);
    bytes += n;
    names++;
  }
  closedir(dir);
  size_t table = (names + 1) * sizeof(char*);
  if (table + bytes > (size_t)INT32_MAX) names = 0, bytes = 0, table = sizeof(char*);
  char** list = (char**)PoolAlloc((int32_t)(table + bytes));
  if (!list) {
    free(buffer);
    walk->refused = true;
    return nullptr;
  }
  char* text = (char*)list + table;
  memcpy(text, buffer, bytes);
  free(buffer);
  for (size_t i = 0, at = 0; i < names; i++) {
    list[i] = text + at;
    at += strlen(text + at) + 1;
  }
  list[names] = nullptr;
  qsort(list, names, sizeof(char*), CompareNames);
  *count = (int)names;
  return list;
}

// Whether the linked folder at path is the folder holding the link (path's first `length`
// bytes) or one above it: following it would walk the same tree again.
bool LinksAbove(const char* path, size_t length) {
  char target[PATH_MAX], here[PATH_MAX], holder[SONG_NAME_MAX + 1];
  memcpy(holder, path, length);
  holder[length] = 0;
  if (!realpath(path, target) || !realpath(holder[0] ? holder : "/", here)) return false;
  size_t n = strlen(target);
  if (n == 1) return true;  // the root is above everything
  return strncmp(here, target, n) == 0 && (here[n] == 0 || here[n] == '/');
}

// Walks the folder at walk->path (already visited). Subfolders that cannot be entered are
// counted; 0 only when the folder itself cannot be read.
int WalkFolder(FolderWalk* walk, int depth) {
  int count = 0;
  char** names = ReadNames(walk, &count);
  if (!names) return 0;
  size_t length = strlen(walk->path);
  for (int i = 0; i < count && !walk->refused; i++) {
    size_t n = strlen(names[i]);
    bool slash = length > 0 && walk->path[length - 1] == '/';
    if (length + (slash ? 0 : 1) + n > SONG_NAME_MAX) {
      walk->not_entered++;  // a name longer than a path can be
      continue;
    }
    size_t at = length;
    if (!slash) walk->path[at++] = '/';
    memcpy(walk->path + at, names[i], n + 1);
    struct stat st;
    bool linked = lstat(walk->path, &st) == 0 && S_ISLNK(st.st_mode);
    if (stat(walk->path, &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        bool loop;
        if (linked && LinksAbove(walk->path, length)) {
          // A loop: not followed.
        } else if (depth + 1 > FOLDER_MAX_DEPTH) {
          walk->not_entered++;
        } else if (Visit(walk, st, &loop)) {
          if (!WalkFolder(walk, depth + 1)) walk->not_entered++;
        } else if (!loop) {
          walk->not_entered++;
        }
      } else if (S_ISREG(st.st_mode) && IsSongFileName(names[i])) {
        if (AddSongEntry(walk->path)) walk->songs++;
        else walk->refused = true;
      }
    }
    walk->path[length] = 0;
  }
  PoolFree(names);
  return 1;
}

// --- Playlists ------------------------------------------------------------------------------

struct PlaylistAdd {
  int nesting;
  int* missing;  // of the playlist first given: nested playlists count into it
  bool refused;
};

int AddPlaylistSongs(const char* playlist, int nesting, int* missing);

void AddPlaylistEntry(const char* path, void* user) {
  PlaylistAdd* add = (PlaylistAdd*)user;
  if (add->refused) return;
  struct stat st;
  if (stat(path, &st) != 0) {
    ++*add->missing;
    return;
  }
  int added = S_ISREG(st.st_mode) && PlaylistKindOf(path) != PLAYLIST_NONE
                  ? AddPlaylistSongs(path, add->nesting + 1, add->missing)
                  : AddSongOrSource(path, add->nesting + 1);
  if (!added) add->refused = true;
}

// Adds the playlist's entries, counting those not found into *missing. 1, or 0 when the pool
// refused an entry.
int AddPlaylistSongs(const char* playlist, int nesting, int* missing) {
  if (nesting >= PLAYLIST_MAX_NESTING) {
    ReportSource(playlist, "is nested too deep: not read");
    return 1;
  }
  PlaylistAdd add = {nesting, missing, false};
  int unusable = 0;
  if (!PlaylistRead(playlist, AddPlaylistEntry, &add, &unusable)) return 1;  // reported
  *missing += unusable;
  return add.refused ? 0 : 1;
}

// --- Saving the program ---------------------------------------------------------------------

// The entry's name as an absolute path; false when it does not fit.
bool AbsoluteName(const char* name, char* out, size_t size) {
  if (name[0] == '/') return snprintf(out, size, "%s", name) < (int)size;
  char resolved[PATH_MAX];
  if (realpath(name, resolved)) return snprintf(out, size, "%s", resolved) < (int)size;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  return snprintf(out, size, "%s/%s", cwd, name) < (int)size;
}

void ChosenForProgram(const char* path, void*) {
  bool folder = IsFolder(path);
  AddSong(path);
  if (!folder && dialog_driver) dialog_driver->AddRecent(path);
}

void ChosenSaveName(const char* path, void* user) {
  snprintf((char*)user, SONG_NAME_MAX + 1, "%s", path);
}

}  // namespace

int IsSongFileName(const char* name) {
  for (const char* const* p = dialog_song_patterns; *p; p++)
    if (fnmatch(*p, name, FNM_CASEFOLD) == 0) return 1;
  return 0;
}

int AddFolderSongs(const char* folder) {
  FolderWalk* walk = (FolderWalk*)malloc(sizeof(FolderWalk));
  if (!walk) {
    ReportSource(folder, "not enough memory to read the folder");
    return 1;
  }
  walk->visited_count = walk->songs = walk->not_entered = 0;
  walk->refused = false;
  snprintf(walk->path, sizeof walk->path, "%s", folder);
  struct stat st;
  bool loop;
  int error = 0;
  if (stat(folder, &st) != 0) error = errno;
  else if (Visit(walk, st, &loop) && !WalkFolder(walk, 0)) error = walk->refused ? 0 : errno;
  if (error) ReportSource(folder, "cannot be read: %s", strerror(error));
  else if (walk->songs == 0 && !walk->refused) ReportSource(folder, "holds no MIDI files");
  if (walk->not_entered)
    ReportSource(folder, "%d folders or names in it could not be read; their songs are not added",
                 walk->not_entered);
  int result = walk->refused ? 0 : 1;
  free(walk);
  return result;
}

void ReportMissingEntries(const char* playlist, int missing) {
  if (missing == 1) ReportSource(playlist, "1 entry of the playlist was not found and is skipped");
  else if (missing > 1)
    ReportSource(playlist, "%d entries of the playlist were not found and are skipped", missing);
}

int AddSongOrSource(const char* name, int nesting) {
  struct stat st;
  // A name that does not exist becomes an entry as always: the loader drops it.
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return AddFolderSongs(name);
    if (S_ISREG(st.st_mode) && PlaylistKindOf(name) != PLAYLIST_NONE) {
      int missing = 0;
      int added = AddPlaylistSongs(name, nesting, &missing);
      ReportMissingEntries(name, missing);
      return added;
    }
  }
  return AddSongEntry(name);
}

int SaveProgram(const char* path) {
  // The new file is written beside the old one and takes its place only when whole. It is
  // created with the mode any new file gets (the user's umask applies).
  char temp[SONG_NAME_MAX + 48];
  int fd = -1;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  for (int attempt = 0; attempt < 16 && fd < 0; attempt++) {
    if (snprintf(temp, sizeof temp, "%s.%d-%ld-%d.tmp", path, (int)getpid(), (long)now.tv_nsec,
                 attempt) >= (int)sizeof temp) {
      ShowMessage("The playlist name %s is too long", path);
      return 0;
    }
    fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    ShowMessage("The playlist %s cannot be written: %s", path, strerror(errno));
    return 0;
  }
  FILE* out = fdopen(fd, "wb");
  if (!out) {
    int error = errno;
    close(fd);
    unlink(temp);
    ShowMessage("The playlist %s cannot be written: %s", path, strerror(error));
    return 0;
  }
  bool ok = fputs("#EXTM3U\n", out) >= 0;
  int unwritable = 0;
  char line[SONG_NAME_MAX + 2];
  for (SongEntry* e = player.songs.program_head; e && ok; e = e->next) {
    if (e->song < 0) continue;
    // A name with a line break cannot stand on a line of its own.
    if (strpbrk(e->name, "\r\n") || !AbsoluteName(e->name, line, sizeof line - 1)) {
      unwritable++;
      continue;
    }
    ok = fputs(line, out) >= 0 && fputc('\n', out) != EOF;
  }
  int error = ok ? 0 : errno;
  if (fflush(out) != 0 && !error) error = errno ? errno : EIO;
  if (ok && !error && fsync(fileno(out)) != 0) error = errno;
  if (fclose(out) != 0 && !error) error = errno ? errno : EIO;
  if (!ok && !error) error = EIO;
  if (!error && rename(temp, path) != 0) error = errno;
  if (error) {
    unlink(temp);
    ShowMessage("The playlist %s cannot be written: %s", path, strerror(error));
    return 0;
  }
  if (unwritable)
    ShowMessage("%d songs could not be written to %s: their names hold line breaks or are too long",
                unwritable, path);
  return 1;
}

void OpenSongsDialog(int kind) {
  if (!dialog_driver) return;
  const char* title = PlatTranslate(kind == DIALOG_OPEN_FOLDER   ? "Add folder"
                                    : kind == DIALOG_OPEN_RECENT ? "Open recent"
                                                                 : "Open");
  // Every report of the files chosen comes in one message.
  MessageBatchBegin();
  if (dialog_driver->ChooseFiles(engine.window, kind, DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS,
                                 title, nullptr, ChosenForProgram, nullptr))
    LoadNewSongs();
  MessageBatchEnd();
}

void SaveProgramDialog() {
  if (!dialog_driver) return;
  char name[SONG_NAME_MAX + 1] = {};
  if (!dialog_driver->ChooseFiles(engine.window, DIALOG_SAVE_FILE, DIALOG_FILTER_PLAYLISTS,
                                  PlatTranslate("Save program as"), "program.m3u8", ChosenSaveName, name) ||
      !name[0])
    return;
  // A name without an extension gets the playlist's own, so that it is known as one again; the
  // chooser confirmed only the name as typed, so a file of the longer name is asked about.
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  if (!strchr(base, '.') && strlen(name) + 5 <= SONG_NAME_MAX) {
    strcat(name, ".m3u8");
    if (access(name, F_OK) == 0 &&
        MessageBoxf(MB_YESNO | MB_ICONWARNING, "%s already exists. Replace it?", name) != IDYES)
      return;
  }
  if (SaveProgram(name) && dialog_driver) dialog_driver->AddRecent(name);
}
