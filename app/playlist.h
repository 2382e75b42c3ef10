// Playlists: M3U and M3U8 (line lists with # comments and #EXTINF lines) and PLS (an INI-style
// [playlist] with File1=, File2=, ...), read by the player's own reader. Pure logic over the
// file service: the reader hands over the paths the entries name; whether they exist is the
// caller's question.
#pragma once
#include <cstddef>

enum : int { PLAYLIST_NONE = 0, PLAYLIST_M3U = 1, PLAYLIST_PLS = 2 };
// Larger files are not read: a playlist of a million songs is some 100 MB at most, and the song
// table holds far fewer songs than this many bytes would list.
enum : int { PLAYLIST_MAX_BYTES = 16 << 20 };

typedef void (*PlaylistEntryRoutine)(const char* path, void* user);

// The playlist format a file name says by its extension (.m3u, .m3u8, .pls in any case).
int PlaylistKindOf(const char* name);
// Reads playlist text of the kind: every entry is handed over, in the playlist's order (PLS by
// its entry numbers), as the path it names: an absolute path as it stands, a relative one
// against base_dir (null or "": as it stands), a file:// URL (file:///p, file://localhost/p,
// file:/p) percent-decoded. A leading byte order mark and CR line ends are taken. Entries that
// name no local file (another scheme or host, an escaped NUL, a path longer than a file name
// can be) are not handed over but counted in *unusable. Returns the entries handed over.
int PlaylistParse(const char* text, size_t size, int kind, const char* base_dir,
                  PlaylistEntryRoutine entry, void* user, int* unusable);
// Reads the playlist file through the file service and parses it against its own folder.
// 1 after the entries were handed over; 0 when the file could not be read or is too large
// (reported, naming the file).
int PlaylistRead(const char* path, PlaylistEntryRoutine entry, void* user, int* unusable);
