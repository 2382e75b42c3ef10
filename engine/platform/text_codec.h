// How the engine reads a text whose bytes come from outside, in one place for every consumer:
// the scene's text drawing, the wrapping of song text, the cutting of long messages, and the
// window bindings' message boxes, titles and menus.
//
// The engine's own strings are code page 932 (Shift-JIS, as Windows in Japan wrote them) or
// UTF-8; Linux file names are UTF-8; titles come in Shift-JIS, UTF-8 or Latin-1. The rule:
//   1. only bytes below 0x80: ASCII (every reading agrees);
//   2. valid UTF-8 (with some byte of 0x80 or more): UTF-8;
//   3. not a valid CP932 byte sequence: Latin-1 (as Windows-1252);
//   4. otherwise a score decides between CP932 and Latin-1: double-byte characters and runs of
//      half-width katakana count for CP932, accented letters standing alone between ASCII
//      letters count for Latin-1; the character-set detector's verdict (codec.h) settles a tie
//      (and overrides when it recognises Shift-JIS), and a remaining tie reads as CP932, the
//      engine's own encoding.
// (CP932 alone accepts nearly any byte string, so validity cannot decide by itself; a detector
// alone misreads short Japanese titles as central European, so it only helps.)
//
// UTF-8 is valid only in its strict form: no overlong forms, no surrogates (U+D800-U+DFFF), no
// code points above U+10FFFF, no sequence cut short. CP932 characters are looked up through the
// codec service; without one (codec_driver null) CP932 is checked by its structure only and its
// double-byte characters decode as U+FFFD.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum TextEncoding : int { TEXT_ASCII = 0, TEXT_UTF8 = 1, TEXT_CP932 = 2, TEXT_LATIN1 = 3 };

TextEncoding DetectTextEncoding(const char* text, size_t length);
const char* TextEncodingName(TextEncoding encoding);

// Strict UTF-8 (see above).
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
// The same in the text's own reading, for a text that may itself have been cut off inside its
// last character (a format buffer's end): that cut character does not decide the reading.
size_t TextCutPrefix(const char* text, size_t length, size_t budget);

// The NUL-terminated text as UTF-8, read by the rule above: what the window system shows.
std::string TextToUtf8(const char* text);
