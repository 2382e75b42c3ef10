// The CP932 table both text conversion bindings share: one iconv converter for the process.
#include <iconv.h>

#include <mutex>

#include "engine/platform/codec.h"

namespace {
std::mutex converter_lock;
iconv_t converter = (iconv_t)-1;
bool converter_tried = false;
}  // namespace

int CodecIconvCp932(const char* bytes, size_t length, uint32_t* code) {
  std::lock_guard<std::mutex> g(converter_lock);
  if (!converter_tried) {
    converter_tried = true;
    converter = iconv_open("UTF-32LE", "CP932");
  }
  if (converter == (iconv_t)-1) return -1;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes);
  size_t in_left = length;
  uint8_t out[8];
  char* o = (char*)out;
  size_t out_left = sizeof out;
  // Exactly one character: all bytes taken, one code point out.
  if (iconv(converter, &in, &in_left, &o, &out_left) == (size_t)-1 || in_left != 0 ||
      out_left != sizeof out - 4)
    return 0;
  *code = (uint32_t)out[0] | (uint32_t)out[1] << 8 | (uint32_t)out[2] << 16 | (uint32_t)out[3] << 24;
  return 1;
}
