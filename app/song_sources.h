// Where songs come from besides single files: folders (their MIDI files, recursively) and
// playlists (their entries). AddSong hands every name here first, so the command line, dropped
// files and the Open dialogs all take folders and playlists alike. Also the program written
// out as a playlist, and the File menu's dialogs.
#pragma once

// Folders deeper than this below the one given are not entered (and are reported).
enum : int { FOLDER_MAX_DEPTH = 64, FOLDER_MAX_FOLDERS = 8192 };
// Playlists naming playlists are followed this deep.
enum : int { PLAYLIST_MAX_NESTING = 8 };

// Appends one entry for the name, whatever it names (nothing is loaded yet). 1, or 0 when the
// pool refused.
int AddSongEntry(const char* name);
// A folder adds its songs, a playlist its entries (those not found, its nested playlists'
// included, counted and reported in one message), any other name one entry. `nesting` counts the playlists the name came through. 1, or 0 when
// the pool refused an entry (the rest is not added then).
int AddSongOrSource(const char* name, int nesting);
// Whether a file name is one a folder contributes: a MIDI file by its extension, in any case
// (*.mid, *.midi, *.kar, *.smf).
int IsSongFileName(const char* name);
// Adds the songs of a folder and the folders below it: in each folder the names in byte order
// (strcmp, not the locale's collation), a subfolder's songs where its name falls. Symbolic
// links are followed, but a folder already visited is not entered again, so a link loop ends.
// A folder that holds no song, cannot be read, or has folders that could not be entered is
// reported in one message. 1, or 0 when the pool refused an entry.
int AddFolderSongs(const char* folder);
// The one message for a playlist's entries that name no file to be found.
void ReportMissingEntries(const char* playlist, int missing);

// Writes the program's loaded songs as an M3U8 playlist (UTF-8, #EXTM3U, absolute paths) into
// path, through a temporary file renamed into place. 1, or 0 after reporting why not.
int SaveProgram(const char* path);

// The File menu's dialogs: Open (several files), Add folder, Open recent: the chosen songs,
// folders and playlists join the program as dropped files do and the files go to the recent
// list. Save program as: the program into the chosen playlist file.
void OpenSongsDialog(int kind);
void SaveProgramDialog();
