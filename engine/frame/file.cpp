#include "engine/frame/file.h"

#include <cstring>

#include "engine/frame/compressed.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"

FileState file_state;

void FileResetState() { file_state = FileState{}; }

const char* FileLastRefusal() {
  return file_state.last_refusal == FILE_REFUSED_NONE ? nullptr
                                                      : FileRefusalText(file_state.last_refusal);
}

void FileReportOpenError(const char* name) {
  const int refusal = file_state.last_refusal;
  if (refusal == FILE_REFUSED_NONE || refusal == FILE_REFUSED_MISSING)
    ShowMessage("%s open error", name);
  else
    ShowMessage("%s open error (%s)", name, FileRefusalText(refusal));
}

uint8_t* ReadWholeFile(const char* name) {
  file_state.last_refusal = FILE_REFUSED_NAME;
  if (!name || !file_driver) return nullptr;
  int refusal = FILE_REFUSED_NONE;
  PlatFile* file = file_driver->Open(name, &refusal);
  if (!file) {
    file_state.last_refusal = refusal == FILE_REFUSED_NONE ? FILE_REFUSED_DENIED : refusal;
    return nullptr;
  }
  file_state.last_refusal = FILE_REFUSED_NONE;
  uint64_t size = 0;
  if (!file_driver->Size(file, &size)) {
    file_state.last_refusal = FILE_REFUSED_DENIED;
    file_driver->Close(file);
    return nullptr;
  }
  // A file too large for a pool block is refused by the pool itself (negative size).
  const int32_t request =
      size <= static_cast<uint64_t>(INT32_MAX - FILE_SLACK) ? static_cast<int32_t>(size + FILE_SLACK) : -1;
  uint8_t* block = static_cast<uint8_t*>(PoolAlloc(request));
  if (!block) {
    file_driver->Close(file);
    return nullptr;
  }
  // One read of the whole size; a short read leaves zeros behind the bytes that came.
  size_t got = file_driver->Read(file, block, static_cast<size_t>(size));
  if (got > size) got = static_cast<size_t>(size);
  file_driver->Close(file);
  std::memset(block + got, 0, static_cast<size_t>(size) - got + FILE_SLACK);
  return block;
}

size_t LoadedSize(const void* block) {
  const size_t size = PoolBlockSize(block);
  return size >= FILE_SLACK ? size - FILE_SLACK : 0;
}

int DecodeCompressed(uint8_t* output, size_t output_size, const uint8_t* input, size_t input_size) {
  if (!output || !input || input_size < ZFILE_HEADER_SIZE || input[0] != ZFILE_TAG) return 0;
  const size_t n = (size_t{input[1]} << 16) | (size_t{input[2]} << 8) | input[3];
  if (output_size < n) return 0;
  size_t in = ZFILE_HEADER_SIZE;
  size_t out = 0;
  // Input that runs out is fine only once all n bytes are there (a last group cut short).
  do {
    if (in >= input_size) {
      if (out < n) return 0;
      break;
    }
    const uint8_t flags = input[in++];
    for (int bit = 7; bit >= 0; --bit) {
      if (((flags >> bit) & 1) == 0) {
        if (in >= input_size) {
          if (out < n) return 0;
          break;
        }
        if (out >= output_size) return 0;
        output[out++] = input[in++] ^ ZFILE_LITERAL_MASK;
      } else {
        if (input_size - in < 2) {
          if (out < n) return 0;
          break;
        }
        const uint16_t v = static_cast<uint16_t>((input[in] << 8) | input[in + 1]);
        in += 2;
        const size_t distance = ZfileDistance(v);
        const size_t length = ZfileLength(v);
        if (distance > out || length > output_size - out) return 0;
        uint8_t* to = output + out;
        const uint8_t* from = to - distance;
        if (distance >= length) {
          std::memcpy(to, from, length);
        } else {
          // Overlapping: byte by byte, so the last `distance` bytes repeat.
          for (size_t i = 0; i < length; ++i) to[i] = from[i];
        }
        out += length;
      }
    }
  } while (out < n);
  // The padding items of the last group land in the slack; the slack reads as zeros.
  std::memset(output + n, 0, output_size - n);
  return 1;
}

uint8_t* LoadFile(const char* name) {
  uint8_t* raw = ReadWholeFile(name);
  if (!raw || raw[0] != ZFILE_TAG) return raw;  // an empty file's first byte is zeroed slack
  const size_t raw_size = LoadedSize(raw);
  uint8_t* decoded = nullptr;
  if (raw_size >= ZFILE_HEADER_SIZE) {
    const uint32_t n = (uint32_t{raw[1]} << 16) | (uint32_t{raw[2]} << 8) | raw[3];
    decoded = static_cast<uint8_t*>(PoolAlloc(static_cast<int32_t>(n + FILE_SLACK)));
    if (decoded && !DecodeCompressed(decoded, n + FILE_SLACK, raw, raw_size)) {
      PoolFree(decoded);
      decoded = nullptr;
    }
  }
  PoolFree(raw);
  return decoded;
}
