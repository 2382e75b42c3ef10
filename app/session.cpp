// One player per user session: a later start hands its files to the running player and ends.
// Also the ends of the process that do not come from the window: a signal ends the player as
// File > Exit does, and the display's end stops the sound and the recording before the process
// goes.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/command_ids.h"
#include "app/player.h"
#include "engine/frame/engine.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/session.h"
#include "engine/platform/window.h"

// Whether a command-line word is a song's name, as the engine's word parser and the player's
// option words read it: not a switch, except that a word starting with '/' is a path when it
// holds another slash or names an existing file.
static bool SongWord(const char* word) {
  if (word[0] == '-') return false;
  if (word[0] != '/' || strchr(word + 1, '/')) return true;
  struct stat st;
  return stat(word, &st) == 0;
}

int PlayerHandOff(int argc, char** argv) {
  if (!session_driver) return 0;
  bool separate = false, play = false, names_only = false;
  std::vector<const char*> files;
  for (int i = 1; i < argc; i++) {
    const char* word = argv[i];
    if (!*word) continue;
    if (!names_only && word[0] == '-') {
      if (!strcmp(word, "--")) names_only = true;
      else if (!strcmp(word, "--separate")) separate = true;
      // These answer on the terminal, whatever runs.
      else if (!strcmp(word, "--help") || !strcmp(word, "--version")) return 0;
      else if ((word[1] | 0x20) == 'w' && (word[2] | 0x20) == 'p') play = true;
      continue;
    }
    if (names_only || SongWord(word)) files.push_back(word);
  }
  SessionHandlers handlers = {PlayerSessionOpen, PlayerSessionActivate, PlayerSessionQuit,
                              PlayerDisplayLost};
  player.session.role = session_driver->Register(PLAYER_APP_ID, separate ? 1 : 0, &handlers);
  if (player.session.role != SESSION_REMOTE) return 0;
  // Should the request not leave, this start plays on its own.
  return session_driver->HandOff(files.data(), (int)files.size(), play ? 1 : 0);
}

void PlayerSessionOpen(const char* const* paths, int count, int play) {
  // The entries join the program now and are loaded from the window's queue, as a drop is: the
  // request arrives in the middle of the engine's message loop.
  int waiting = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next) waiting += e->song == SONG_NEW;
  int from = player.songs.program_count + waiting;
  int added = 0;
  for (int i = 0; i < count; i++) added += AddSong(paths[i]);
  if (!added) return;
  if (play && !player.session.opened_play) {
    player.session.opened_play = 1;
    player.session.opened_from = from;
  }
  window_driver->PostMessage(nullptr, WM_PLAYER_OPENED, 0, 0);
}

void PlayerLoadOpened() {
  LoadNewSongs();
  if (!player.session.opened_play) return;
  player.session.opened_play = 0;
  // The first handed-over file that loaded.
  SongEntry* first = nullptr;
  for (SongEntry* e = player.songs.program_head; e; e = e->next)
    if (e->song >= 0 && e->position >= player.session.opened_from &&
        (!first || e->position < first->position))
      first = e;
  if (!first) return;
  player.songs.current_entry = first;
  PlayCurrent();
  player.songs.auto_play = AUTO_NEXT;
}

void PlayerSessionActivate() {
  if (engine.window) window_driver->ShowWindow(engine.window, SW_RESTORE);
}

void PlayerSessionQuit() { window_driver->PostMessage(nullptr, WM_COMMAND, CMD_EXIT, 0); }

void PlayerDisplayLost() {
  // The window and the graphics went with the display; what Exit does beyond them still runs:
  // no note keeps sounding on any device, the drivers stop, the synthesizer closes its output
  // (the WAV file is finished as the process ends), and the exit code is Exit's.
  SilenceOutput();
  MidiStop();
  MidiTerm();
  MediaTerm();
  PlayerMediaClose();
  exit(0);
}
