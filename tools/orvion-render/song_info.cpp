#include "tools/orvion-render/song_info.h"

#include <cstdint>

#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/song_position.h"

namespace {

// The first track name (meta event 3) of the song's first track, walked as the sequencer reads
// events; null when it has none. *length is its length in bytes.
const uint8_t* FindTitle(const MidiSong* song, uint32_t* length) {
  if (song->track_count == 0) return nullptr;
  const MidiTrack* track = &song->tracks[0];
  uint8_t* p = track->start;
  const uint8_t* end = track->start + track->length;
  uint8_t running = 0;
  while (p && p < end) {
    uint32_t delta;
    p = ReadVarLen(p, end, &delta);
    if (!p || p >= end) return nullptr;
    const uint8_t first = *p;
    if (first == 0xFF) {
      if (end - p < 2) return nullptr;
      uint32_t n;
      uint8_t* data = ReadVarLen(p + 2, end, &n);
      if (!data || n > (uint32_t)(end - data) || p[1] == 0x2F) return nullptr;
      if (p[1] == 0x03) {
        *length = n;
        return data;
      }
      p = data + n;
    } else if (first == 0xF0 || first == 0xF7) {
      uint32_t n;
      uint8_t* data = ReadVarLen(p + 1, end, &n);
      if (!data || n > (uint32_t)(end - data)) return nullptr;
      p = data + n;
    } else {
      const bool has_status = first >= 0x80;
      if (has_status) running = first;
      const long step = (has_status ? 1 : 0) + MidiShortLength(running) - 1;
      if (end - p < step) return nullptr;
      p += step;
    }
  }
  return nullptr;
}

}  // namespace

int SongInfoPrint(const char* file, FILE* out) {
  const int first = songs.song_count;
  const int added = MidiLoadFile(file);
  if (added == 0 || !songs.song_table[first]) {
    fprintf(stderr, "orvion-render: %s holds no song\n", file);
    return 0;
  }
  const MidiSong* song = songs.song_table[first];
  const int64_t ms = MidiSongLengthMs(first);
  fprintf(out, "songs: %d\n", added);
  fprintf(out, "length_ms: %lld\n", (long long)ms);
  if (ms >= 0)
    fprintf(out, "length: %lld:%02lld.%03lld\n", (long long)(ms / 60000), (long long)(ms / 1000 % 60),
            (long long)(ms % 1000));
  else
    fprintf(out, "length: unknown\n");
  fprintf(out, "format: %u\n", song->format);
  fprintf(out, "tracks: %u\n", song->track_count);
  fprintf(out, "division: %d\n", song->division);
  fprintf(out, "tempo_changes: %d\n", songs.song_info[first].tempo_changes);
  // The title's bytes as the file has them; line breaks and other control bytes as blanks, so
  // that it stays one line.
  fputs("title: ", out);
  uint32_t length = 0;
  if (const uint8_t* title = FindTitle(song, &length))
    for (uint32_t i = 0; i < length; i++) fputc(title[i] < 0x20 || title[i] == 0x7F ? ' ' : title[i], out);
  fputc('\n', out);
  MidiFreeSongs(first);
  return 1;
}
