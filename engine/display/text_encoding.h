// The encoding of a text whose bytes come from outside: song titles in MIDI files and file
// names. The engine's own strings are code page 932 (Shift-JIS, as Windows in Japan wrote
// them); Linux file names are UTF-8; titles come in Shift-JIS, UTF-8 or Latin-1. The rules:
//   1. only bytes below 0x80: ASCII (every reading agrees);
//   2. valid UTF-8 (with some byte of 0x80 or more): UTF-8;
//   3. not a valid CP932 byte sequence: Latin-1 (as Windows-1252);
//   4. otherwise a score decides between CP932 and Latin-1: double-byte characters and runs of
//      half-width katakana count for CP932, accented letters standing alone between ASCII
//      letters count for Latin-1; libuchardet's verdict settles a tie (and overrides when it
//      recognises Shift-JIS), and a remaining tie reads as CP932, the engine's own encoding.
// (CP932 alone accepts nearly any byte string, so validity cannot decide by itself; libuchardet
// alone misreads short Japanese titles as central European, so it only helps.)
#pragma once
#include <cstddef>
#include <cstdint>

enum TextEncoding : int { TEXT_ASCII = 0, TEXT_UTF8 = 1, TEXT_CP932 = 2, TEXT_LATIN1 = 3 };

TextEncoding DetectTextEncoding(const char* text, size_t length);
const char* TextEncodingName(TextEncoding encoding);

bool TextIsUtf8(const char* text, size_t length);
// Whether the bytes form valid CP932 (every lead byte with its trail, every character assigned).
bool TextIsCp932(const char* text, size_t length);

// Bytes of the character that starts at text (at least 1, at most `remaining`). CP932 follows
// the engine's lead-byte rule: a byte in 0x80-0x9F or 0xE0-0xFF takes the next byte with it.
int TextCharLength(const char* text, size_t remaining, TextEncoding encoding);

// Decodes into Unicode code points; undecodable bytes become U+FFFD. Returns the number of code
// points stored (at most capacity).
int DecodeText(const char* text, size_t length, TextEncoding encoding, uint32_t* out,
               int capacity);

// The longest prefix of at most `budget` bytes that ends on a character boundary.
size_t TextFitPrefix(const char* text, size_t length, size_t budget, TextEncoding encoding);
