#include "engine/midi/midi_file.h"

#include <cstring>

#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/midi/song_position.h"

SongTable songs;

void SongTableReset() {
  songs = SongTable{};
}

namespace {

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Little32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The header fields are read from offsets 8 to 13 whatever the header length says.
constexpr uint64_t SMF_HEADER_FIELDS_END = 14;
constexpr uint64_t SMF_CHUNK_HEADER = 8;
constexpr uint32_t BUNDLE_HEADER = 4;
constexpr uint32_t BUNDLE_ENTRY_HEADER = 4;

}  // namespace

int MidiLoadImage(const uint8_t* image, uint32_t size) {
  if (songs.song_count >= MIDI_MAX_SONGS) return 0;
  // The header must be there whole: "MThd", its length word, the three fields and the H bytes
  // the length announces.
  if (!image || size < SMF_HEADER_FIELDS_END || std::memcmp(image, "MThd", 4) != 0 ||
      SMF_CHUNK_HEADER + Big32(image + 4) > size) {
    ReportDxError("MiHE");
    return 0;
  }
  const uint16_t format = Big16(image + 8);
  const uint16_t track_count = Big16(image + 10);
  const int16_t division = static_cast<int16_t>(Big16(image + 12));

  // First pass: every one of the first track_count chunks is an "MTrk" lying inside the image.
  uint64_t position = SMF_CHUNK_HEADER + Big32(image + 4);
  uint64_t data_total = 0;
  for (int i = 0; i < track_count; ++i) {
    if (position + SMF_CHUNK_HEADER > size || std::memcmp(image + position, "MTrk", 4) != 0) {
      ReportDxError("MiHt");
      return 0;
    }
    const uint32_t length = Big32(image + position + 4);
    if (position + SMF_CHUNK_HEADER + length > size) {
      ReportDxError("MiHt");
      return 0;
    }
    data_total += length;
    position += SMF_CHUNK_HEADER + length;
  }

  // One block: header record, track records, then the data of all tracks (data_total < size).
  const uint64_t block_size = sizeof(MidiSong) + uint64_t{track_count} * sizeof(MidiTrack) + data_total;
  uint8_t* block = static_cast<uint8_t*>(
      PoolAlloc(block_size <= INT32_MAX ? static_cast<int32_t>(block_size) : -1));
  if (!block) return 0;

  MidiSong* song = reinterpret_cast<MidiSong*>(block);
  MidiTrack* tracks = reinterpret_cast<MidiTrack*>(block + sizeof(MidiSong));
  std::memset(block, 0, sizeof(MidiSong) + size_t{track_count} * sizeof(MidiTrack));
  songs.song_table[songs.song_count] = song;
  song->number = static_cast<uint16_t>(songs.song_count);
  ++songs.song_count;
  song->format = format;
  song->track_count = track_count;
  song->division = division;
  song->tracks = tracks;

  if (division < 0) ReportDxError("MiTime-");

  // Second pass: copy each chunk body behind the records.
  uint8_t* data = block + sizeof(MidiSong) + size_t{track_count} * sizeof(MidiTrack);
  position = SMF_CHUNK_HEADER + Big32(image + 4);
  for (int i = 0; i < track_count; ++i) {
    const uint32_t length = Big32(image + position + 4);
    tracks[i].start = data;
    tracks[i].length = length;
    std::memcpy(data, image + position + SMF_CHUNK_HEADER, length);
    data += length;
    position += SMF_CHUNK_HEADER + length;
  }
  // Its length and what it sets, known from now on.
  SongMeasure(song, &songs.song_info[song->number]);
  return 1;
}

int MidiLoadFile(const char* name) {
  uint8_t* file = LoadFile(name);
  if (!file) return 0;
  const size_t size = LoadedSize(file);
  int added = 0;
  if (file[0] == 0x7E && file[1] == 0x42) {
    // A song bundle: little-endian entry count, then size-prefixed SMF images. An entry that
    // runs past the end of the file ends the bundle.
    const uint32_t entries = file[2] | (uint32_t{file[3]} << 8);
    uint64_t position = BUNDLE_HEADER;
    for (uint32_t i = 0; i < entries; ++i) {
      if (position + BUNDLE_ENTRY_HEADER > size) break;
      const uint32_t entry_size = Little32(file + position);
      if (position + BUNDLE_ENTRY_HEADER + entry_size > size) break;
      added += MidiLoadImage(file + position + BUNDLE_ENTRY_HEADER, entry_size);
      position += BUNDLE_ENTRY_HEADER + uint64_t{entry_size};
    }
  } else if (size <= UINT32_MAX) {
    added = MidiLoadImage(file, static_cast<uint32_t>(size));
  }
  PoolFree(file);
  return added;
}

void MidiFreeSongs(int first) {
  if (first < 0) first = 0;
  if (first > MIDI_MAX_SONGS) first = MIDI_MAX_SONGS;
  for (int i = first; i < songs.song_count && i < MIDI_MAX_SONGS; ++i) {
    PoolFree(songs.song_table[i]);
    songs.song_table[i] = nullptr;
  }
  songs.song_count = first;
}
