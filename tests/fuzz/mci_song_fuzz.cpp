// The MCI sequencer's song check on any bytes: a file it takes is copied clean, and the copy is
// a song it takes again unchanged, with the same tracks, end and tempo map (so the sequencer
// plays what was measured). Times through the tempo map stay in order.
#include <cstddef>
#include <cstdint>

#include "engine/platform/mci_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MciSong song;
  if (MciSongParse(data, size, &song) != 0) return 0;
  MciSong again;
  if (MciSongParse(song.smf.data(), song.smf.size(), &again) != 0) __builtin_trap();
  if (again.smf != song.smf || again.end_tick != song.end_tick || again.tracks != song.tracks ||
      again.division != song.division || again.tempo_map.size() != song.tempo_map.size())
    __builtin_trap();
  for (size_t i = 0; i < song.tempo_map.size(); i++) {
    const MciTempoPoint &a = song.tempo_map[i], &b = again.tempo_map[i];
    if (a.tick != b.tick || a.tempo != b.tempo || a.us != b.us) __builtin_trap();
    if (i > 0 && (a.tick <= song.tempo_map[i - 1].tick || a.us < song.tempo_map[i - 1].us))
      __builtin_trap();
  }
  const uint32_t end_ms = MciSongMsOfTick(&song, song.end_tick);
  if (song.end_tick > 0 && MciSongMsOfTick(&song, song.end_tick / 2) > end_ms) __builtin_trap();
  (void)MciSongTickOfMs(&song, end_ms);
  return 0;
}
