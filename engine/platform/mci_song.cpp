// Checking, cleaning and measuring a song file for the sequencer.
#include "engine/platform/mci_song.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/platform/file.h"

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t Le32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

void PutBe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back((uint8_t)(v >> s));
}

void PutVarLen(std::vector<uint8_t>* out, uint32_t v) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = v & 0x7F;
  while (v >>= 7) bytes[n++] = (uint8_t)(0x80 | (v & 0x7F));
  while (n) out->push_back(bytes[--n]);
}

// A variable-length number of at most four bytes inside [*p, end). 0 when cut off or too long.
int ReadVarLen(const uint8_t** p, const uint8_t* end, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) {
    if (*p >= end) return 0;
    uint8_t b = *(*p)++;
    v = (v << 7) | (b & 0x7F);
    if (!(b & 0x80)) {
      *value = v;
      return 1;
    }
  }
  return 0;
}

bool IsChunkId(const uint8_t* p) {
  for (int i = 0; i < 4; i++)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

// Data bytes after a channel status.
int DataBytes(uint8_t status) {
  uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Ticks beyond this end a track: the player counts ticks in an int.
const uint64_t MAX_TICK = 0x7FFFFFFF;
// The longest delta a four-byte variable-length number holds.
const uint32_t MAX_DELTA = 0x0FFFFFFF;

// Reads one track's events into `out` (a whole MTrk chunk), collecting tempo changes. Returns
// the track's end tick. A track that breaks off (cut event, stray data byte, absurd time) ends
// at its last whole event.
uint32_t CleanTrack(const uint8_t* p, const uint8_t* end, std::vector<uint8_t>* out,
                    std::vector<MciTempoPoint>* tempos) {
  std::vector<uint8_t> body;
  uint64_t tick = 0;
  uint64_t written_tick = 0;  // tick of the last event written
  uint8_t running = 0;
  // A delta holds at most four bytes (0x0FFFFFFF ticks). Events skipped in between can leave a
  // longer time to the next written one: it is split by empty sequencer-specific meta events,
  // which no player acts on, so the time stays the same.
  auto write_delta = [&](uint64_t at) {
    while (at - written_tick > MAX_DELTA) {
      PutVarLen(&body, MAX_DELTA);
      body.insert(body.end(), {0xFF, 0x7F, 0x00});
      written_tick += MAX_DELTA;
    }
    PutVarLen(&body, (uint32_t)(at - written_tick));
    written_tick = at;
  };
  while (p < end) {
    uint32_t delta;
    if (!ReadVarLen(&p, end, &delta)) break;
    if (tick + delta > MAX_TICK) break;
    if (p >= end) break;
    uint64_t at = tick + delta;
    uint8_t b = *p;
    if (b == 0xFF) {  // meta event
      if (end - p < 2) break;
      uint8_t type = p[1];
      const uint8_t* q = p + 2;
      uint32_t len;
      if (!ReadVarLen(&q, end, &len) || len > (size_t)(end - q)) break;
      tick = at;
      p = q + len;
      if (type == 0x2F) break;  // End of Track: written below
      if (type == 0x51) {
        if (len < 3) continue;
        uint32_t tempo = (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
        if (tempo == 0) continue;  // would stop the clock
        tempos->push_back({(uint32_t)at, tempo, 0});
      }
      write_delta(at);
      body.push_back(0xFF);
      body.push_back(type);
      PutVarLen(&body, len);
      body.insert(body.end(), q, q + len);
    } else if (b == 0xF0 || b == 0xF7) {  // SysEx, or its continuation / an escape
      const uint8_t* q = p + 1;
      uint32_t len;
      if (!ReadVarLen(&q, end, &len) || len > (size_t)(end - q)) break;
      tick = at;
      p = q + len;
      running = 0;
      write_delta(at);
      body.push_back(b);
      PutVarLen(&body, len);
      body.insert(body.end(), q, q + len);
    } else if (b >= 0xF1) {  // system common or real-time: no place in a file; skipped
      static const int kLength[16] = {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      int n = kLength[b & 0x0F];
      if (end - p < 1 + n) break;
      tick = at;
      p += 1 + n;
      running = 0;
    } else {  // channel message, with its own status or the running one
      uint8_t status = running;
      const uint8_t* q = p;
      if (b & 0x80) {
        status = b;
        q++;
      }
      if (!status) break;  // a data byte with no status to run on
      int n = DataBytes(status);
      if (end - q < n) break;
      bool bad = false;
      for (int i = 0; i < n; i++)
        if (q[i] & 0x80) bad = true;
      if (bad) break;
      running = status;
      tick = at;
      write_delta(at);
      body.push_back(status);  // written with its status: no running status in the copy
      body.insert(body.end(), q, q + n);
      p = q + n;
    }
  }
  write_delta(tick);
  body.insert(body.end(), {0xFF, 0x2F, 0x00});
  out->insert(out->end(), {'M', 'T', 'r', 'k'});
  PutBe32(out, (uint32_t)body.size());
  out->insert(out->end(), body.begin(), body.end());
  return (uint32_t)tick;
}

MCIERROR ParseSmf(const uint8_t* data, size_t size, MciSong* song) {
  if (size < 14 || memcmp(data, "MThd", 4) != 0) return MCIERR_INVALID_FILE;
  uint32_t header = Be32(data + 4);
  if (header < 6 || header > size - 8) return MCIERR_INVALID_FILE;
  uint16_t format = Be16(data + 8);
  uint16_t declared = Be16(data + 10);
  uint16_t division = Be16(data + 12);
  // Time-code divisions are not played by the sequencer.
  if (format > 2 || declared == 0 || division == 0 || (division & 0x8000)) return MCIERR_INVALID_FILE;

  std::vector<uint8_t> tracks;
  std::vector<MciTempoPoint> tempos;
  int count = 0;
  uint32_t end_tick = 0;
  size_t pos = 8 + (size_t)header;
  while (count < declared && size - pos >= 8) {
    const uint8_t* chunk = data + pos;
    if (!IsChunkId(chunk)) break;  // not a chunk: the song ends before it
    uint32_t len = Be32(chunk + 4);
    size_t avail = size - pos - 8;
    bool cut = len > avail;
    if (cut) len = (uint32_t)avail;  // a last track cut short plays up to where it ends
    if (memcmp(chunk, "MTrk", 4) == 0) {
      uint32_t t = CleanTrack(chunk + 8, chunk + 8 + len, &tracks, &tempos);
      end_tick = std::max(end_tick, t);
      count++;
    }
    pos += 8 + (size_t)len;
    if (cut) break;
  }
  if (count == 0) return MCIERR_INVALID_FILE;

  song->smf.clear();
  song->smf.insert(song->smf.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6});
  uint16_t out_format = count == 1 ? 0 : 1;  // format 2's songs play together
  song->smf.push_back((uint8_t)(out_format >> 8));
  song->smf.push_back((uint8_t)out_format);
  song->smf.push_back((uint8_t)(count >> 8));
  song->smf.push_back((uint8_t)count);
  song->smf.push_back((uint8_t)(division >> 8));
  song->smf.push_back((uint8_t)division);
  song->smf.insert(song->smf.end(), tracks.begin(), tracks.end());
  song->division = division;
  song->end_tick = end_tick;
  song->tracks = count;

  // The tempo map: 120 beats per minute until the first change; at one tick the last change
  // (of the highest track) holds.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const MciTempoPoint& a, const MciTempoPoint& b) { return a.tick < b.tick; });
  song->tempo_map.clear();
  song->tempo_map.push_back({0, 500000, 0});
  for (const MciTempoPoint& t : tempos) {
    MciTempoPoint& last = song->tempo_map.back();
    if (t.tick == last.tick) {
      last.tempo = t.tempo;
      continue;
    }
    uint64_t us = last.us + (uint64_t)(t.tick - last.tick) * last.tempo / division;
    song->tempo_map.push_back({t.tick, t.tempo, us});
  }
  return 0;
}

}  // namespace

MCIERROR MciSongParse(const uint8_t* data, size_t size, MciSong* song) {
  if (!data) return MCIERR_INVALID_FILE;
  // A RIFF RMID file carries the song in its "data" chunk.
  if (size >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "RMID", 4) == 0) {
    size_t riff_end = 8 + (size_t)Le32(data + 4);
    if (riff_end > size) riff_end = size;
    size_t pos = 12;
    while (riff_end >= 8 && pos <= riff_end - 8) {
      uint32_t len = Le32(data + pos + 4);
      if (memcmp(data + pos, "data", 4) == 0) {
        size_t avail = riff_end - pos - 8;
        return ParseSmf(data + pos + 8, len < avail ? len : avail, song);
      }
      if (len > riff_end - pos - 8) break;
      pos += 8 + (size_t)len + (len & 1);
    }
    return MCIERR_INVALID_FILE;
  }
  return ParseSmf(data, size, song);
}

MCIERROR MciSongLoad(const char* path, MciSong* song) {
  if (!path || !*path) return MCIERR_FILE_NOT_FOUND;
  // A FIFO or device is refused without blocking, as the engine's own loader refuses it.
  const int fd = FileOpenRegular(path, nullptr);
  if (fd < 0) return MCIERR_FILE_NOT_FOUND;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    return MCIERR_FILE_NOT_FOUND;
  }
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return MCIERR_FILE_NOT_FOUND;
  }
  if (st.st_size > MCI_SONG_MAX_BYTES) {
    fclose(f);
    return MCIERR_INVALID_FILE;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes.resize((size_t)st.st_size);
  } catch (const std::bad_alloc&) {
    fclose(f);
    return MCIERR_OUT_OF_MEMORY;
  }
  size_t got = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  // The size read is what counts, should the file have changed since fstat.
  return MciSongParse(bytes.data(), got, song);
}

uint64_t MciSongUsOfTick(const MciSong* song, uint32_t tick) {
  const std::vector<MciTempoPoint>& map = song->tempo_map;
  if (map.empty() || song->division == 0) return 0;
  size_t i = map.size() - 1;
  while (i > 0 && map[i].tick > tick) i--;
  return map[i].us + (uint64_t)(tick - map[i].tick) * map[i].tempo / song->division;
}

uint32_t MciSongMsOfTick(const MciSong* song, uint32_t tick) {
  uint64_t ms = MciSongUsOfTick(song, tick) / 1000;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)ms;
}

uint32_t MciSongTickOfUs(const MciSong* song, uint64_t us) {
  const std::vector<MciTempoPoint>& map = song->tempo_map;
  if (map.empty() || song->division == 0) return 0;
  size_t i = map.size() - 1;
  while (i > 0 && map[i].us > us) i--;
  uint64_t tick = map[i].tick + (us - map[i].us) * song->division / map[i].tempo;
  return tick > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)tick;
}

uint32_t MciSongTickOfMs(const MciSong* song, uint32_t ms) { return MciSongTickOfUs(song, (uint64_t)ms * 1000); }
