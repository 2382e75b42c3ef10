/*
 * Appends the parts of a MIDI file to byte vectors the caller owns, the larger parts being built
 * from the number and byte writers. A track is filled first, each event after its delta time, and
 * only then wrapped by SmfPutChunk, which takes the length from the finished body. No state is
 * kept here between calls: the running status lives with the caller. Only SmfWriteFile touches the
 * disk and reports failure.
 */
#include "tools/smf/smf_writer.h"

#include <cerrno>
#include <cstdio>

// Cuts off 7-bit groups from the low end, then writes them in reverse, with the top bit set on all
// but the last byte: 200 becomes 81 48. Five groups hold any 32-bit value.
void SmfPutVarLen(SmfBytes* out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  groups[n++] = value & 0x7F;
  while (value >>= 7) groups[n++] = (uint8_t)(0x80 | (value & 0x7F));
  while (n) out->push_back(groups[--n]);
}

// Takes 1 to 4 bytes; higher bits of a value that does not fit are dropped.
void SmfPutBig(SmfBytes* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; i--) out->push_back((uint8_t)(value >> (8 * i)));
}

void SmfPutLittle(SmfBytes* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) out->push_back((uint8_t)(value >> (8 * i)));
}

void SmfPutBytes(SmfBytes* out, const uint8_t* bytes, size_t length) {
  // With length 0 the pointer is not used, so SmfPutEndEvent can pass null.
  if (length) out->insert(out->end(), bytes, bytes + length);
}

void SmfPutMetaEvent(SmfBytes* track, uint8_t type, const uint8_t* body, size_t length) {
  track->push_back(SMF_META);
  track->push_back(type);
  SmfPutVarLen(track, (uint32_t)length);
  SmfPutBytes(track, body, length);
}

// Only the low 24 bits are stored.
void SmfPutTempoEvent(SmfBytes* track, uint32_t microseconds_per_quarter) {
  uint8_t body[3] = {(uint8_t)(microseconds_per_quarter >> 16), (uint8_t)(microseconds_per_quarter >> 8),
                     (uint8_t)microseconds_per_quarter};
  SmfPutMetaEvent(track, SMF_META_TEMPO, body, sizeof body);
}

void SmfPutEndEvent(SmfBytes* track) { SmfPutMetaEvent(track, SMF_META_END_OF_TRACK, nullptr, 0); }

void SmfPutSysexEvent(SmfBytes* track, uint8_t status, const uint8_t* body, size_t length) {
  track->push_back(status);
  SmfPutVarLen(track, (uint32_t)length);
  SmfPutBytes(track, body, length);
}

void SmfPutEvent(SmfBytes* track, uint32_t delta, const uint8_t* bytes, size_t length) {
  SmfPutVarLen(track, delta);
  SmfPutBytes(track, bytes, length);
}

// Start *running at 0 for each track, and write the delta time beforehand. 90 3C 64 followed by 90
// 3E 64 comes out as 90 3C 64 3E 64.
void SmfPutRunningEvent(SmfBytes* track, uint8_t* running, const uint8_t* bytes, size_t length) {
  if (!length) return;
  const uint8_t status = bytes[0];
  if (status < 0xF0 && status == *running) {
    SmfPutBytes(track, bytes + 1, length - 1);
    return;
  }
  SmfPutBytes(track, bytes, length);
  *running = status < 0xF0 ? status : 0;
}

void SmfPutChunk(SmfBytes* out, const char id[4], const SmfBytes& body) {
  SmfPutBytes(out, (const uint8_t*)id, 4);
  SmfPutBig(out, (uint32_t)body.size(), 4);
  SmfPutBytes(out, body.data(), body.size());
}

void SmfPutHeader(SmfBytes* out, uint16_t format, uint16_t track_count, uint16_t division,
                  uint32_t header_length) {
  SmfPutBytes(out, (const uint8_t*)"MThd", 4);
  SmfPutBig(out, header_length, 4);
  SmfPutBig(out, format, 2);
  SmfPutBig(out, track_count, 2);
  SmfPutBig(out, division, 2);
  // The six field bytes are written even when header_length is smaller.
  if (header_length > 6) out->resize(out->size() + (header_length - 6), 0);
}

void SmfPutBundle(SmfBytes* out, const std::vector<SmfBytes>& images) {
  out->push_back(0x7E);
  out->push_back(0x42);
  SmfPutLittle(out, (uint32_t)images.size(), 2);
  for (const SmfBytes& image : images) {
    SmfPutLittle(out, (uint32_t)image.size(), 4);
    SmfPutBytes(out, image.data(), image.size());
  }
}

int SmfWriteFile(const char* path, const SmfBytes& bytes) {
  FILE* file = fopen(path, "wb");
  if (!file) return 0;
  // An empty file is written without handing fwrite a null pointer.
  const int written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose may change errno, so the write's error is saved and put back; if only the close fails,
  // its own errno stays.
  const int saved = errno;
  const int closed = fclose(file) == 0;
  if (!written) errno = saved;
  return written && closed;
}
