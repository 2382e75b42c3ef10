// The headless text conversion: the shared CP932 table, recorded calls, injectable failures, and
// a detector verdict set by the test.
#include <atomic>

#include "engine/platform/codec.h"
#include "engine/platform/headless/codec_control.h"
#include "engine/platform/headless/hl_control.h"

namespace {

std::atomic<int> verdict{CODEC_UNSURE};

void Reset() { verdict = CODEC_UNSURE; }
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

int DecodeCp932(const char* bytes, size_t length, uint32_t* code) {
  const uint8_t* b = (const uint8_t*)bytes;
  if (length >= 2) HlRecord("DecodeCp932 %02x%02x", b[0], b[1]);
  else HlRecord("DecodeCp932 %02x", length ? b[0] : 0);
  int64_t r;
  if (HlShouldFail("DecodeCp932", &r)) return r < 0 ? -1 : 0;
  return CodecIconvCp932(bytes, length, code);
}

int DetectCharset(const char*, size_t length) {
  HlRecord("DetectCharset %zu", length);
  return verdict;
}

}  // namespace

void HlCodecSetVerdict(int v) { verdict = v; }

const CodecDriver codec_headless = {"headless", DecodeCp932, DetectCharset};
