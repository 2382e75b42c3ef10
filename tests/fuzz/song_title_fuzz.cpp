// The title walk over the first track of any song: the song text becomes the track name, cut
// to 255 bytes and ended by a NUL inside the 256-byte buffer, or keeps the file name; the walk
// never reads outside the track (AddressSanitizer watches the song's block).
#include <cstring>

#include "app/player.h"
#include "engine/frame/pool.h"
#include "engine/midi/midi_file.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  FuzzBeginRun();
  int live = PoolLiveCount();
  if (MidiLoadImage(data, (uint32_t)size)) {
    // The buffer as the player holds it: the file name, then whatever the walk leaves.
    static char buffer[SONG_TEXT_SIZE];
    memset(buffer, 0x55, sizeof buffer);
    strcpy(buffer, "fuzz.mid");
    LoadSongTitle(buffer, 0);
    if (!memchr(buffer, 0, SONG_TEXT_SIZE)) __builtin_trap();
    if (strcmp(buffer, "fuzz.mid") != 0) {
      // A title came: it is a copy of bytes from the first track.
      const MidiTrack& track = songs.song_table[0]->tracks[0];
      size_t n = strlen(buffer);
      if (n > SONG_TEXT_SIZE - 1 || track.length < n) __builtin_trap();
      if (n && !memmem(track.start, track.length, buffer, n)) __builtin_trap();
    }
    // Numbers without a song leave the buffer alone.
    strcpy(buffer, "x");
    LoadSongTitle(buffer, -1);
    LoadSongTitle(buffer, 1);
    LoadSongTitle(buffer, MIDI_MAX_SONGS);
    if (strcmp(buffer, "x") != 0) __builtin_trap();
  }
  MidiFreeSongs(0);
  if (songs.song_count != 0 || PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
