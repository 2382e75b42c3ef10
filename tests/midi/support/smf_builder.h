// Builds Standard MIDI File images (and song bundles) in memory for tests: tracks from events
// with delta times, chunks, headers with any length, and files on disk. A chainable face on
// the tools' SMF writer (tools/smf), so that tests and tools write files alike.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/smf/smf_writer.h"

namespace smf {

using Bytes = SmfBytes;

// Variable-length quantity, 7 bits per byte, most significant first.
inline Bytes Vlq(uint32_t value) {
  Bytes out;
  SmfPutVarLen(&out, value);
  return out;
}

inline void Append(Bytes* to, const Bytes& bytes) { SmfPutBytes(to, bytes.data(), bytes.size()); }

inline void PutBig(Bytes* to, uint32_t value, int bytes) { SmfPutBig(to, value, bytes); }
inline void PutLittle(Bytes* to, uint32_t value, int bytes) { SmfPutLittle(to, value, bytes); }

// A track's event data (the body of its "MTrk" chunk). Each call appends a delta time and one
// event; `Raw` appends bytes as they are (for running status or broken data).
struct Track {
  Bytes data;

  Track& Raw(std::initializer_list<uint8_t> bytes) {
    data.insert(data.end(), bytes);
    return *this;
  }
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
    SmfPutEvent(&data, delta, bytes.begin(), bytes.size());
    return *this;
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
    SmfPutVarLen(&data, delta);
    SmfPutMetaEvent(&data, type, body.data(), body.size());
    return *this;
  }
  Track& Text(uint32_t delta, uint8_t type, const std::string& text) {
    return Meta(delta, type, Bytes(text.begin(), text.end()));
  }
  Track& Tempo(uint32_t delta, uint32_t microseconds_per_quarter) {
    SmfPutVarLen(&data, delta);
    SmfPutTempoEvent(&data, microseconds_per_quarter);
    return *this;
  }
  Track& LoopMarker(uint32_t delta) { return Meta(delta, 0x7F, {0x77, 0x00}); }
  // status F0 or F7; `body` is what follows the length (an F0 message ends with F7 itself).
  Track& Sysex(uint32_t delta, uint8_t status, const Bytes& body) {
    SmfPutVarLen(&data, delta);
    SmfPutSysexEvent(&data, status, body.data(), body.size());
    return *this;
  }
  Track& End(uint32_t delta = 0) {
    SmfPutVarLen(&data, delta);
    SmfPutEndEvent(&data);
    return *this;
  }
};

// A chunk: 4-byte id, big-endian length, body.
inline Bytes Chunk(const char* id, const Bytes& body) {
  Bytes out;
  SmfPutChunk(&out, id, body);
  return out;
}

// "MThd" with the given header length; the first six header bytes are format, track count and
// division, any further bytes are zero. `track_count` < 0 takes the number of tracks given.
inline Bytes Header(uint16_t format, int track_count, int16_t division, uint32_t header_length = 6) {
  Bytes out;
  SmfPutHeader(&out, format, static_cast<uint16_t>(track_count), static_cast<uint16_t>(division),
               header_length);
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
  Bytes out;
  SmfPutBundle(&out, images);
  return out;
}

// Writes bytes to a file; returns false when it cannot.
inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  return SmfWriteFile(path.c_str(), bytes) != 0;
}

}  // namespace smf
