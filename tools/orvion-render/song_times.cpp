// Event times of a song's first time through.
#include "tools/orvion-render/song_times.h"

#include <algorithm>

#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/midi_out.h"

namespace {

// A tempo that holds from this tick on. SongTimesBuild pools these from all tracks, because a
// tempo change in one track sets the speed of every track.
struct TempoChange {
  uint64_t tick;
  uint32_t tempo;  // µs per quarter note
};

// One track's events (its End of Track included) and tempo changes, read as the sequencer reads
// them: an event that runs past the track's data ends the track there.
void ReadTrack(const MidiTrack& track, std::vector<std::pair<uint32_t, uint64_t>>* events,
               uint64_t* end_tick, std::vector<TempoChange>* tempos) {
  uint8_t* const start = track.start;
  const uint8_t* const end = start + track.length;
  uint8_t* p = start;
  uint64_t tick = 0;
  uint8_t running = 0;
  for (;;) {
    uint32_t delta;
    p = ReadVarLen(p, end, &delta);
    if (!p) break;
    tick += delta;
    if (p >= end) break;
    const uint8_t first = *p;
    if (first == 0xFF) {
      if (end - p < 2) break;
      const uint8_t type = p[1];
      uint32_t length;
      uint8_t* data = ReadVarLen(p + 2, end, &length);
      if (!data || length > (uint32_t)(end - data)) break;
      // Recorded before the End of Track test below, so a cursor standing on End of Track still
      // finds its time. Offsets grow with p, an order SongTimesNextUs relies on for its forward
      // search.
      events->push_back({(uint32_t)(p - start), tick});
      if (type == 0x2F) break;
      if (type == 0x51 && length >= 3) {
        // Three bytes, highest first: 07 A1 20 gives 500000 µs, or 120 beats per minute. A zero
        // tempo is dropped, so the one before it goes on.
        const uint32_t t = (uint32_t)data[0] << 16 | (uint32_t)data[1] << 8 | data[2];
        if (t) tempos->push_back({tick, t});
      }
      p = data + length;
    } else if (first == 0xF0 || first == 0xF7) {
      uint32_t length;
      uint8_t* data = ReadVarLen(p + 1, end, &length);
      if (!data || length > (uint32_t)(end - data)) break;
      events->push_back({(uint32_t)(p - start), tick});
      p = data + length;
    } else {
      // A first byte below 0x80 is already data, so the last status is reused and data starts at p
      // itself. Meta and system exclusive events leave running as it was.
      const uint8_t status = first >= 0x80 ? first : running;
      const int data_bytes = MidiShortLength(status) - 1;
      uint8_t* data = first >= 0x80 ? p + 1 : p;
      if (end - data < data_bytes) break;
      events->push_back({(uint32_t)(p - start), tick});
      if (first >= 0x80) running = first;
      p = data + data_bytes;
    }
  }
  *end_tick = tick;
}

}  // namespace

// Clearing first means a failed build leaves no tracks behind, so SongTimesNextUs then answers 0.
int SongTimesBuild(const MidiSong* song, SongTimes* times) {
  times->tracks.clear();
  if (!song || song->division <= 0) return 0;
  std::vector<TempoChange> tempos;
  std::vector<std::vector<std::pair<uint32_t, uint64_t>>> events(song->track_count);
  std::vector<uint64_t> end_ticks(song->track_count);
  for (int i = 0; i < song->track_count; i++)
    ReadTrack(song->tracks[i], &events[i], &end_ticks[i], &tempos);
  // Stable, so changes on one tick stay in track order. The last of them wins, since the lookup in
  // time_us takes the last segment starting at or before a tick.
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });

  // Segments of one tempo each; time is counted in tick × µs-per-quarter units, divided by the
  // division only at the end, so nothing is rounded from one segment to the next.
  struct Segment {
    uint64_t tick;
    unsigned __int128 q;
    uint32_t tempo;
  };
  // With division 96 and tempo 250000 from tick 96, the second segment starts at q = 96 × 500000 =
  // 48000000. Tick 192 is then (48000000 + 96 × 250000) / 96 = 750000 µs.
  std::vector<Segment> segments{{0, 0, 500000}};
  for (const TempoChange& c : tempos) {
    const Segment& last = segments.back();
    segments.push_back({c.tick, last.q + (unsigned __int128)(c.tick - last.tick) * last.tempo,
                        c.tempo});
  }
  const uint64_t division = (uint64_t)song->division;
  auto time_us = [&](uint64_t tick) {
    // The first segment starts at tick 0, so upper_bound never returns begin() and stepping back
    // one is valid.
    auto s = std::upper_bound(segments.begin(), segments.end(), tick,
                              [](uint64_t t, const Segment& g) { return t < g.tick; }) - 1;
    const unsigned __int128 us = (s->q + (unsigned __int128)(tick - s->tick) * s->tempo) / division;
    return us > UINT64_MAX ? UINT64_MAX : (uint64_t)us;
  };

  times->tracks.resize(song->track_count);
  for (int i = 0; i < song->track_count; i++) {
    SongTimesTrack& t = times->tracks[i];
    for (const auto& e : events[i]) {
      t.offsets.push_back(e.first);
      t.times_us.push_back(time_us(e.second));
    }
    t.end_us = time_us(end_ticks[i]);
  }
  return 1;
}

uint64_t SongTimesNextUs(SongTimes* times, const MidiSong* song) {
  if (!song || times->tracks.size() != song->track_count) return 0;
  uint64_t next = UINT64_MAX, end = 0;
  bool playing = false;
  for (int i = 0; i < song->track_count; i++) {
    const MidiTrack& track = song->tracks[i];
    SongTimesTrack& t = times->tracks[i];
    end = std::max(end, t.end_us);
    // A null cursor marks a track that has ended; it counts only through its end time.
    if (!track.cursor) continue;
    playing = true;
    // t.at is kept between calls, so a search passes only the events played since the last one. A
    // cursor that went back below offsets[at] matches nothing and gives 0.
    const uint32_t offset = (uint32_t)(track.cursor - track.start);
    while (t.at < t.offsets.size() && t.offsets[t.at] < offset) t.at++;
    if (t.at == t.offsets.size() || t.offsets[t.at] != offset) return 0;
    next = std::min(next, t.times_us[t.at]);
  }
  return playing ? next : end;
}
