// Deciding and decoding the encoding of outside text (see text_encoding.h for the rules).
#include "engine/display/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#ifdef ORVION_HAVE_UCHARDET
#include <uchardet/uchardet.h>
#endif

namespace {

// CP932 through iconv: "CP932" keeps 0x5C a backslash and 0x7E a tilde, as Windows does
// ("SHIFT_JIS" would turn them into the yen sign and the overline).
iconv_t Cp932Converter() {
  // Opened on the first call and kept from then on. A failed open is kept too, so later calls also
  // return (iconv_t)-1 and callers have to test for it.
  static iconv_t converter = iconv_open("UTF-32LE", "CP932");
  // A call without input puts the converter back into its initial state, so a conversion that
  // stopped at bad bytes cannot affect the next one.
  if (converter != (iconv_t)-1) iconv(converter, nullptr, nullptr, nullptr, nullptr);
  return converter;
}

// Wider than the structure test in TextIsCp932: 0x80 and 0xFD-0xFF count as lead bytes here but
// fail there.
bool IsLeadByte(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }
bool IsHalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
// Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61. Bytes of 0x80 or more
// stay above 'z'.
bool IsAsciiLetter(uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Windows-1252 for 0x80-0x9F (0 where the code page leaves the byte unassigned).
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Returns the length of the sequence at p (1 to 4) and stores its code point, or returns 0 and
// leaves *code alone when it is malformed or cut off. Needs at least one byte. E3 81 82 gives 3,
// then 0xC1, then 0x3042.
int Utf8Sequence(const uint8_t* p, size_t remaining, uint32_t* code) {
  uint8_t b = p[0];
  int n;
  uint32_t c, min;
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and up would pass 0x10FFFF, so both
  // fall through to the failure return.
  if (b >= 0xC2 && b <= 0xDF) n = 2, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, c = b & 0x07, min = 0x10000;
  else return 0;
  if ((size_t)n > remaining) return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Rejects what the lead byte alone lets through: E0 80 80 decodes to 0, below its minimum of
  // 0x800; F4 90 80 80 decodes to 0x110000; surrogates are not characters.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

// Evidence for the two readings of a valid CP932 string.
void Score(const uint8_t* p, size_t n, int* cp932, int* latin) {
  *cp932 = 0;
  *latin = 0;
  auto high = [&](size_t i) { return i < n && p[i] >= 0x80; };
  // Latin-1 reading: a high byte between non-high bytes is a lone accented letter or sign.
  for (size_t i = 0; i < n; i++) {
    if (p[i] < 0x80) continue;
    bool alone = (i == 0 || !high(i - 1)) && !high(i + 1);
    if (!alone) continue;
    uint8_t b = p[i];
    // In "caf\xE9s" the E9 stands alone beside letters and earns Latin-1 two points, while the
    // pair E9 73 earns CP932 none. The signs 0xD7 and 0xF7 get one point like other symbols.
    bool letter_near = (i > 0 && IsAsciiLetter(p[i - 1])) || (i + 1 < n && IsAsciiLetter(p[i + 1]));
    if (b >= 0xC0 && b != 0xD7 && b != 0xF7) *latin += letter_near ? 2 : 1;
    else if (b >= 0xA0 || (b >= 0x80 && kCp1252High[b - 0x80] != 0)) *latin += 1;
  }
  // CP932 reading.
  for (size_t i = 0; i < n;) {
    uint8_t b = p[i];
    if (IsLeadByte(b) && i + 1 < n) {
      uint8_t t = p[i + 1];
      if (b == 0x82 || b == 0x83) *cp932 += 2;          // hiragana, katakana, full-width letters
      else if (b <= 0x9F) *cp932 += t >= 0x80 ? 2 : 1;  // symbols and the common kanji
      else if (b <= 0xEA) *cp932 += t >= 0x80 ? 1 : 0;  // the less common kanji
      // The trail goes with its lead byte; otherwise a trail such as 0xB1 would be scored again as
      // half-width katakana.
      i += 2;
    } else if (IsHalfKana(b)) {
      // B1 B2 scores +2 as a run. A single such byte between ASCII bytes costs a point, since it
      // reads more naturally as a Latin-1 sign.
      bool run = (i > 0 && p[i - 1] >= 0x80) || high(i + 1);
      *cp932 += run ? 1 : -1;
      i++;
    } else {
      i++;
    }
  }
}

#ifdef ORVION_HAVE_UCHARDET
// libuchardet's verdict: 1 Japanese, -1 a western single-byte code page, 0 anything else.
int DetectorVerdict(const char* text, size_t length) {
  uchardet_t detector = uchardet_new();
  if (!detector) return 0;
  int verdict = 0;
  if (uchardet_handle_data(detector, text, length) == 0) {
    // Ends the input so that the detector settles on a result before it is asked for the name.
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    if (name && (strstr(name, "SHIFT_JIS") || strstr(name, "CP932") || strstr(name, "WINDOWS-31J")))
      verdict = 1;
    else if (name && (!strcmp(name, "ISO-8859-1") || !strcmp(name, "ISO-8859-15") ||
                      !strcmp(name, "WINDOWS-1252")))
      verdict = -1;
  }
  // The name belongs to the detector, so the comparisons have to be finished before this.
  uchardet_delete(detector);
  return verdict;
}
#else
// Without the library there is no opinion: the score decides alone and a tie goes to CP932.
int DetectorVerdict(const char*, size_t) { return 0; }
#endif

}  // namespace

// Empty and pure ASCII text also pass, which is why DetectTextEncoding tests for ASCII first.
bool TextIsUtf8(const char* text, size_t length) {
  const uint8_t* p = (const uint8_t*)text;
  for (size_t i = 0; i < length;) {
    uint32_t c;
    int n = Utf8Sequence(p + i, length - i, &c);
    if (n == 0) return false;
    i += (size_t)n;
  }
  return true;
}

bool TextIsCp932(const char* text, size_t length) {
  const uint8_t* p = (const uint8_t*)text;
  // The structure first: lead bytes 0x81-0x9F and 0xE0-0xFC with a trail of 0x40-0x7E or
  // 0x80-0xFC; single bytes below 0x80 or half-width katakana.
  for (size_t i = 0; i < length; i++) {
    uint8_t b = p[i];
    if (b < 0x80 || IsHalfKana(b)) continue;
    if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) || i + 1 >= length) return false;
    // Takes the trail byte here, so the loop's own step moves on to the next character.
    uint8_t t = p[++i];
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  // Then every character must be assigned.
  iconv_t converter = Cp932Converter();
  // Without a converter the structure test alone decides.
  if (converter == (iconv_t)-1) return true;
  char* in = const_cast<char*>(text);
  size_t in_left = length;
  char buffer[256];
  while (in_left > 0) {
    char* out = buffer;
    size_t out_left = sizeof buffer;
    // E2BIG only means that the 256-byte buffer is full (64 code points). The output is discarded,
    // and the next round continues where iconv left the input pointer. Other errors mean an
    // unassigned or broken character.
    if (iconv(converter, &in, &in_left, &out, &out_left) == (size_t)-1 && errno != E2BIG)
      return false;
  }
  return true;
}

TextEncoding DetectTextEncoding(const char* text, size_t length) {
  const uint8_t* p = (const uint8_t*)text;
  bool ascii = true;
  // Stops at the first high byte. Empty text leaves the flag set and is reported as ASCII.
  for (size_t i = 0; i < length && ascii; i++) ascii = p[i] < 0x80;
  if (ascii) return TEXT_ASCII;
  if (TextIsUtf8(text, length)) return TEXT_UTF8;
  if (!TextIsCp932(text, length)) return TEXT_LATIN1;
  int verdict = DetectorVerdict(text, length);
  if (verdict > 0) return TEXT_CP932;
  int cp932, latin;
  Score(p, length, &cp932, &latin);
  if (cp932 != latin) return cp932 > latin ? TEXT_CP932 : TEXT_LATIN1;
  // A tie: the two bytes 95 5C score 1 as a kanji and 1 as a lone Windows-1252 bullet, so a
  // western verdict makes them Latin-1 and anything else CP932.
  return verdict < 0 ? TEXT_LATIN1 : TEXT_CP932;
}

const char* TextEncodingName(TextEncoding encoding) {
  switch (encoding) {
    case TEXT_ASCII: return "ASCII";
    case TEXT_UTF8: return "UTF-8";
    case TEXT_CP932: return "CP932";
    case TEXT_LATIN1: return "Latin-1";
  }
  return "?";
}

int TextCharLength(const char* text, size_t remaining, TextEncoding encoding) {
  if (remaining == 0) return 0;
  const uint8_t* p = (const uint8_t*)text;
  // A lead byte at the very end counts as one byte, so the result never exceeds what remains.
  if (encoding == TEXT_CP932) return IsLeadByte(p[0]) && remaining >= 2 ? 2 : 1;
  if (encoding == TEXT_UTF8) {
    uint32_t c;
    int n = Utf8Sequence(p, remaining, &c);
    // A malformed byte is one long, so that callers stepping by this length keep advancing.
    return n > 0 ? n : 1;
  }
  return 1;
}

int DecodeText(const char* text, size_t length, TextEncoding encoding, uint32_t* out,
               int capacity) {
  const uint8_t* p = (const uint8_t*)text;
  int count = 0;
  size_t i = 0;
  while (i < length && count < capacity) {
    uint8_t b = p[i];
    // The defaults for failure: one replacement character for one byte. The branches below change
    // them as far as they can decode.
    uint32_t code = 0xFFFD;
    size_t step = 1;
    if (b < 0x80) {
      code = b;
    } else if (encoding == TEXT_UTF8) {
      int n = Utf8Sequence(p + i, length - i, &code);
      if (n == 0) code = 0xFFFD;
      else step = (size_t)n;
    } else if (encoding == TEXT_CP932) {
      // The step is fixed before converting, so a pair that iconv rejects becomes a single U+FFFD
      // and both its bytes are consumed.
      step = (size_t)TextCharLength(text + i, length - i, TEXT_CP932);
      iconv_t converter = Cp932Converter();
      if (converter != (iconv_t)-1) {
        char* in = const_cast<char*>(text + i);
        size_t in_left = step;
        uint8_t buffer[8];
        char* o = (char*)buffer;
        size_t out_left = sizeof buffer;
        // Exactly one code point must come out: 4 of the 8 buffer bytes used. It is then assembled
        // from little-endian bytes, whatever the byte order of the machine.
        if (iconv(converter, &in, &in_left, &o, &out_left) != (size_t)-1 && in_left == 0 &&
            out_left == 4)
          code = (uint32_t)buffer[0] | (uint32_t)buffer[1] << 8 | (uint32_t)buffer[2] << 16 |
                 (uint32_t)buffer[3] << 24;
      }
    } else {
      // Bytes below 0x80 were handled above, so the index stays within 0 to 31. 0x80 gives 0x20AC;
      // 0x81 is unassigned and gives U+FFFD.
      code = b >= 0xA0 ? b : kCp1252High[b - 0x80];
      if (code == 0) code = 0xFFFD;
    }
    out[count++] = code;
    i += step;
  }
  return count;
}

size_t TextFitPrefix(const char* text, size_t length, size_t budget, TextEncoding encoding) {
  size_t i = 0;
  while (i < length) {
    size_t n = (size_t)TextCharLength(text + i, length - i, encoding);
    // With a budget of 3, the CP932 bytes 82 A0 82 A2 stop after 2, because the second pair would
    // need 4.
    if (i + n > budget) break;
    i += n;
  }
  return i;
}
