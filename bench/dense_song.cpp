// Writes the dense benchmark song as a MIDI file: dense_song OUT.mid [SECONDS]
#include <cstdio>
#include <cstdlib>

#include "dense_song.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: dense_song OUT.mid [SECONDS]\n");
    return 2;
  }
  const int seconds = argc > 2 ? atoi(argv[2]) : 60;
  if (seconds < 1 || seconds > 3600) return 2;
  return smf::WriteFile(argv[1], MakeDenseSong(seconds).image) ? 0 : 1;
}
