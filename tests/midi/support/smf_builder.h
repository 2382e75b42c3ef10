// Builds Standard MIDI File images (and song bundles) in memory for tests: tracks from events
// with delta times, chunks, headers with any length, and files on disk.
#pragma once
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

// Variable-length quantity, 7 bits per byte, most significant first.
inline Bytes Vlq(uint32_t value) {
  Bytes out;
  int shift = 28;
  while (shift > 0 && ((value >> shift) & 0x7F) == 0) shift -= 7;
  for (; shift > 0; shift -= 7) out.push_back(static_cast<uint8_t>(0x80 | ((value >> shift) & 0x7F)));
  out.push_back(static_cast<uint8_t>(value & 0x7F));
  return out;
}

inline void Append(Bytes* to, const Bytes& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

inline void PutBig(Bytes* to, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) to->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutLittle(Bytes* to, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A track's event data (the body of its "MTrk" chunk). Each call appends a delta time and one
// event; `Raw` appends bytes as they are (for running status or broken data).
struct Track {
  Bytes data;

  Track& Raw(std::initializer_list<uint8_t> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    Append(&data, Vlq(delta));
    return Raw(bytes);
  }
  Track& NoteOn(uint32_t delta, int channel, int note, int velocity) {
    return Event(delta, {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(note),
                         static_cast<uint8_t>(velocity)});
  }
  Track& NoteOff(uint32_t delta, int channel, int note, int velocity = 0x40) {
    return Event(delta, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(note),
                         static_cast<uint8_t>(velocity)});
  }
  Track& Program(uint32_t delta, int channel, int program) {
    return Event(delta, {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(program)});
  }
  Track& Controller(uint32_t delta, int channel, int controller, int value) {
    return Event(delta, {static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
                         static_cast<uint8_t>(value)});
  }
  Track& Meta(uint32_t delta, uint8_t type, const Bytes& body) {
    Append(&data, Vlq(delta));
    data.push_back(0xFF);
    data.push_back(type);
    Append(&data, Vlq(static_cast<uint32_t>(body.size())));
    Append(&data, body);
    return *this;
  }
  Track& Text(uint32_t delta, uint8_t type, const std::string& text) {
    return Meta(delta, type, Bytes(text.begin(), text.end()));
  }
  Track& Tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
    Bytes body;
    PutBig(&body, microseconds_per_quarter, 3);
    return Meta(delta, 0x51, body);
  }
  Track& LoopMarker(uint32_t delta) { return Meta(delta, 0x7F, {0x77, 0x00}); }
  // status F0 or F7; `body` is what follows the length (an F0 message ends with F7 itself).
  Track& Sysex(uint32_t delta, uint8_t status, const Bytes& body) {
    Append(&data, Vlq(delta));
    data.push_back(status);
    Append(&data, Vlq(static_cast<uint32_t>(body.size())));
    Append(&data, body);
    return *this;
  }
  Track& End(uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
};

// A chunk: 4-byte id, big-endian length, body.
inline Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out(id, id + 4);
  PutBig(&out, static_cast<uint32_t>(body.size()), 4);
  Append(&out, body);
  return out;
}

// "MThd" with the given header length; the first six header bytes are format, track count and
// division, any further bytes are zero. `track_count` < 0 takes the number of tracks given.
inline Bytes Header(uint16_t format, int track_count, int16_t division, uint32_t header_length = 6) {
  Bytes out = {'M', 'T', 'h', 'd'};
  PutBig(&out, header_length, 4);
  PutBig(&out, format, 2);
  PutBig(&out, static_cast<uint32_t>(track_count), 2);
  PutBig(&out, static_cast<uint16_t>(division), 2);
  if (header_length > 6) out.resize(out.size() + (header_length - 6), 0);
  return out;
}

// A complete SMF image: header and one "MTrk" per track.
inline Bytes File(uint16_t format, int16_t division, const std::vector<Track>& tracks,
                  uint32_t header_length = 6) {
  Bytes out = Header(format, static_cast<int>(tracks.size()), division, header_length);
  for (const Track& t : tracks) Append(&out, Chunk("MTrk", t.data));
  return out;
}

// A song bundle: "~B", the little-endian entry count, then size-prefixed images.
inline Bytes Bundle(const std::vector<Bytes>& images) {
  Bytes out = {0x7E, 0x42};
  PutLittle(&out, static_cast<uint32_t>(images.size()), 2);
  for (const Bytes& image : images) {
    PutLittle(&out, static_cast<uint32_t>(image.size()), 4);
    Append(&out, image);
  }
  return out;
}

// Writes bytes to a file; returns false when it cannot.
inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace smf
