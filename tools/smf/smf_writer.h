// Writing Standard MIDI Files (and song bundles) byte by byte, for the tools and the tests:
// variable-length numbers, events with their delta times, meta and system exclusive events,
// running status, chunks, the header, and the file on disk. Everything is appended to a byte
// vector; nothing is checked, so that tests can write broken files as easily as good ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

typedef std::vector<uint8_t> SmfBytes;

enum : uint8_t {
  SMF_META = 0xFF,
  SMF_META_COPYRIGHT = 0x02,
  SMF_META_TRACK_NAME = 0x03,
  SMF_META_END_OF_TRACK = 0x2F,
  SMF_META_TEMPO = 0x51,
  SMF_META_TIME_SIGNATURE = 0x58,
};

// Numbers: a variable-length quantity (7 bits a byte, most significant first), and fixed-size
// big-endian (the SMF's own) and little-endian (the song bundle's) numbers of `bytes` bytes.
void SmfPutVarLen(SmfBytes* out, uint32_t value);
void SmfPutBig(SmfBytes* out, uint32_t value, int bytes);
void SmfPutLittle(SmfBytes* out, uint32_t value, int bytes);
void SmfPutBytes(SmfBytes* out, const uint8_t* bytes, size_t length);

// Events without their delta time: FF type length body; FF 51 03 and the microseconds per
// quarter note; FF 2F 00; a system exclusive event (status F0 or F7, then the length and the
// body, which for F0 ends with F7 itself).
void SmfPutMetaEvent(SmfBytes* track, uint8_t type, const uint8_t* body, size_t length);
void SmfPutTempoEvent(SmfBytes* track, uint32_t microseconds_per_quarter);
void SmfPutEndEvent(SmfBytes* track);
void SmfPutSysexEvent(SmfBytes* track, uint8_t status, const uint8_t* body, size_t length);

// A delta time and the bytes of one event as they are.
void SmfPutEvent(SmfBytes* track, uint32_t delta, const uint8_t* bytes, size_t length);
// The bytes of one event under running status: a channel message's status byte is left out
// when it repeats the last one; `running` holds that status (0 after a meta or system event).
void SmfPutRunningEvent(SmfBytes* track, uint8_t* running, const uint8_t* bytes, size_t length);

// A chunk: the 4-byte id, the big-endian length, the body.
void SmfPutChunk(SmfBytes* out, const char id[4], const SmfBytes& body);
// "MThd" with the given header length: format, track count and division, then zeros for
// any header bytes past the sixth.
void SmfPutHeader(SmfBytes* out, uint16_t format, uint16_t track_count, uint16_t division,
                  uint32_t header_length);
// A song bundle: "~B", the 16-bit little-endian entry count, then each image after its 32-bit
// little-endian size.
void SmfPutBundle(SmfBytes* out, const std::vector<SmfBytes>& images);

// Writes the bytes as the whole file; 1 on success, 0 with errno set on failure.
int SmfWriteFile(const char* path, const SmfBytes& bytes);
