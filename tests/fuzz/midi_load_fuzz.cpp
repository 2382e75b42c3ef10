// The MIDI loader on any bytes, as a plain SMF image and as a file (song bundles, compressed
// files): songs are added or refused with a report, tracks never point outside their song's
// block, and freeing returns every block.
#include "engine/frame/pool.h"
#include "engine/midi/midi_file.h"
#include "fuzz/fuzz_support.h"

static void CheckSongs() {
  for (int s = 0; s < songs.song_count; s++) {
    MidiSong* song = songs.song_table[s];
    if (!song) continue;
    const uint8_t* lo = (const uint8_t*)song;
    const uint8_t* hi = lo + PoolBlockSize(song);
    for (int t = 0; t < song->track_count; t++) {
      const MidiTrack& tr = song->tracks[t];
      if (tr.start < lo || tr.start + tr.length > hi) __builtin_trap();
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSetUp();
  FuzzBeginRun();
  int live = PoolLiveCount();
  MidiLoadImage(data, (uint32_t)size);
  CheckSongs();
  MidiLoadFile(FuzzScratchFile(data, size, ".mid"));
  CheckSongs();
  MidiFreeSongs(0);
  if (songs.song_count != 0 || PoolLiveCount() != live) __builtin_trap();
  FuzzEndRun();
  return 0;
}
