// Whole-file loading: every data file is read whole into one pool block, followed by
// FILE_SLACK zero bytes that belong to no data. Files stored in the engine's compressed format
// (first byte "z", see compressed.h) come back decoded, so no reader needs to know.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t FILE_SLACK = 64;

// The frame's file state: why the last ReadWholeFile came back empty-handed.
struct FileState {
  int last_refusal;  // FILE_REFUSED_* of engine/platform/file.h; FILE_REFUSED_NONE after a read
};
extern FileState file_state;
void FileResetState();
// The reason the last ReadWholeFile or LoadFile failed to open its file, as words for a report
// ("not found", "a FIFO", ...); null when it opened its file (a failure was then the pool's, or
// a malformed compressed file's).
const char* FileLastRefusal();
// "<name> open error" for a file LoadFile could not open; when it was there but refused (a
// directory, FIFO, device, socket, symbolic link loop, not permitted) the reason follows in
// parentheses: "<name> open error (a FIFO)". Call it right after the failed load.
void FileReportOpenError(const char* name);

// The raw file bytes plus the zeroed slack, or null when the file cannot be opened or sized or
// the pool refuses (the pool has reported then). No message of its own. Reads through the file
// service (engine/platform/file.h): one open, one size query, one read.
uint8_t* ReadWholeFile(const char* name);
// The file's data, decoded when the first byte is "z", plus the zeroed slack; or null when the
// file cannot be read, the pool refuses, or a compressed file is malformed. The caller owns the
// block and returns it with PoolFree.
uint8_t* LoadFile(const char* name);
// Decodes a compressed file (`input_size` bytes from its "z") into `output`, which holds
// `output_size` bytes (decoded size + FILE_SLACK for LoadFile). Returns 1, or 0 for a malformed
// stream: header cut short, input ending before the decoded size is produced, a back-reference
// before the first output byte, or an item that would write past `output_size`. Never reads or
// writes outside the two buffers. After success the bytes past the decoded size are zero.
int DecodeCompressed(uint8_t* output, size_t output_size, const uint8_t* input, size_t input_size);

// Engine-internal: the number of data bytes in a block from ReadWholeFile or LoadFile (the
// block's size less the slack); 0 for null.
size_t LoadedSize(const void* block);
