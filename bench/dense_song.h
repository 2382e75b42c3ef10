// A dense benchmark song: one track (format 0, division 480, 120 beats per minute) in which all
// 16 channels play short notes, 8 per second each, with a controller every beat: about 260
// messages a second. Each event's tick is kept so that a benchmark knows when each message was
// due.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "midi/support/smf_builder.h"

struct DenseSong {
  smf::Bytes image;
  std::vector<uint32_t> ticks;  // tick of each channel message, in file order
  int division = 480;
  uint32_t ticks_per_second = 960;
};

inline DenseSong MakeDenseSong(int seconds) {
  struct Event {
    uint32_t tick;
    uint8_t bytes[3];
    int order;
  };
  std::vector<Event> events;
  const uint32_t end = (uint32_t)seconds * 960u;
  int order = 0;
  for (int ch = 0; ch < 16; ch++) {
    events.push_back({0, {(uint8_t)(0xC0 | ch), (uint8_t)(ch * 5), 0}, order++});
    // Notes every 120 ticks (1/8 s), each channel offset by a few ticks, 60 ticks long.
    for (uint32_t t = (uint32_t)ch * 7; t + 60 < end; t += 120) {
      const uint8_t note = (uint8_t)(36 + (t / 120 + (uint32_t)ch * 3) % 48);
      events.push_back({t, {(uint8_t)(0x90 | ch), note, 90}, order++});
      events.push_back({t + 60, {(uint8_t)(0x80 | ch), note, 64}, order++});
    }
    for (uint32_t t = 480; t < end; t += 480)
      events.push_back({t, {(uint8_t)(0xB0 | ch), 11, (uint8_t)(80 + (t / 480) % 40)}, order++});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  DenseSong song;
  smf::Track track;
  uint32_t last = 0;
  for (const Event& e : events) {
    const int length = (e.bytes[0] & 0xF0) == 0xC0 ? 2 : 3;
    smf::Append(&track.data, smf::Vlq(e.tick - last));
    track.data.insert(track.data.end(), e.bytes, e.bytes + length);
    song.ticks.push_back(e.tick);
    last = e.tick;
  }
  track.End(0);
  song.image = smf::File(0, (int16_t)song.division, {track});
  return song;
}
