// orvion-render --info: what a song file holds, for scripts.
#pragma once
#include <cstdio>

// Loads the file (a song, a song bundle, either compressed) and prints, one "key: value" per
// line: songs, length_ms, length, format, tracks, division, tempo_changes, title (of its first
// song). 0 when the file holds no song (said on stderr).
int SongInfoPrint(const char* file, FILE* out);
