// Text conversion service: CP932 (Shift-JIS as Windows writes it) characters decoded into
// Unicode, and a character-set detector's verdict on a byte string. The rules that decide how
// the engine reads a text are the platform layer's own (text_codec.h); this service supplies the
// tables and the detector they consult.
//
// The desktop binding (codec_iconv_uchardet) decodes through iconv and asks libuchardet where it
// was built with it. The headless binding decodes through the same iconv table but has no
// detector, so detection in tests does not depend on the machine; its calls are recorded and
// can fail by name.
#pragma once
#include <cstddef>
#include <cstdint>

// Verdicts of DetectCharset.
enum : int { CODEC_WESTERN = -1, CODEC_UNSURE = 0, CODEC_JAPANESE = 1 };

struct CodecDriver {
  const char* name;
  // Decodes one CP932 character of `length` bytes (1 or 2): 1 with its code point when the bytes
  // are exactly one assigned character, 0 when they are not, -1 when no CP932 table exists.
  int (*DecodeCp932)(const char* bytes, size_t length, uint32_t* code);
  // CODEC_JAPANESE when a detector takes the bytes for Shift-JIS, CODEC_WESTERN for a western
  // single-byte code page (ISO-8859-1, ISO-8859-15, Windows-1252), CODEC_UNSURE otherwise or
  // without a detector.
  int (*DetectCharset)(const char* text, size_t length);
};

// The CP932 table both bindings use: the C library's iconv converter "CP932", which keeps 0x5C
// a backslash and 0x7E a tilde as Windows does ("SHIFT_JIS" would turn them into the yen sign
// and the overline). Same results as DecodeCp932.
int CodecIconvCp932(const char* bytes, size_t length, uint32_t* code);

extern const CodecDriver* codec_driver;
extern const CodecDriver codec_iconv_uchardet;
extern const CodecDriver codec_headless;
