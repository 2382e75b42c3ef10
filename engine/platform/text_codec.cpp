// Deciding and decoding the reading of outside text (see text_codec.h for the rule).
#include "engine/platform/text_codec.h"

#include <cstring>
#include <vector>

#include "engine/platform/codec.h"

namespace {

bool IsLeadByte(uint8_t b) { return (b >= 0x80 && b <= 0x9F) || b >= 0xE0; }
bool IsHalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool IsAsciiLetter(uint8_t b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// Windows-1252 for 0x80-0x9F (0 where the code page leaves the byte unassigned).
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The strict UTF-8 sequence at p: its length with the code point, or 0 when it is not one.
int Utf8Sequence(const uint8_t* p, size_t remaining, uint32_t* code) {
  uint8_t b = p[0];
  int n;
  uint32_t c, min;
  if (b < 0x80) {
    *code = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) n = 2, c = b & 0x1F, min = 0x80;
  else if (b >= 0xE0 && b <= 0xEF) n = 3, c = b & 0x0F, min = 0x800;
  else if (b >= 0xF0 && b <= 0xF4) n = 4, c = b & 0x07, min = 0x10000;
  else return 0;
  if ((size_t)n > remaining) return 0;
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return n;
}

// One CP932 character through the codec service: 1 with the code point, 0 unassigned, -1 when
// there is no table to ask.
int Cp932Char(const char* bytes, size_t length, uint32_t* code) {
  if (!codec_driver) return -1;
  return codec_driver->DecodeCp932(bytes, length, code);
}

int DetectorVerdict(const char* text, size_t length) {
  return codec_driver ? codec_driver->DetectCharset(text, length) : CODEC_UNSURE;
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
      i += 2;
    } else if (IsHalfKana(b)) {
      bool run = (i > 0 && p[i - 1] >= 0x80) || high(i + 1);
      *cp932 += run ? 1 : -1;
      i++;
    } else {
      i++;
    }
  }
}

// The length without a character cut off at the very end: an incomplete UTF-8 sequence, or a
// CP932 lead byte (by the lead-byte rule from the start) without its second byte.
size_t WithoutCutCharacter(const uint8_t* p, size_t length) {
  size_t start = length;
  for (int back = 0; back < 4 && start > 0; back++) {
    uint8_t b = p[--start];
    if ((b & 0xC0) != 0x80) break;  // the first byte of the last sequence
  }
  uint8_t b = start < length ? p[start] : 0;
  int need = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
  if (need > 0 && length - start < (size_t)need) return start;
  size_t i = 0;
  while (i < length) {
    if (IsLeadByte(p[i]) && i + 1 == length) return i;
    i += IsLeadByte(p[i]) ? 2 : 1;
  }
  return length;
}

void PutUtf8(std::string* out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    *out += (char)c;
  } else if (c < 0x800) {
    *out += (char)(0xC0 | (c >> 6));
    *out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += (char)(0xE0 | (c >> 12));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  } else {
    *out += (char)(0xF0 | (c >> 18));
    *out += (char)(0x80 | ((c >> 12) & 0x3F));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  }
}

}  // namespace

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
    uint8_t t = p[++i];
    if (t < 0x40 || t == 0x7F || t > 0xFC) return false;
  }
  // Then every character must be assigned.
  for (size_t i = 0; i < length;) {
    size_t n = IsHalfKana(p[i]) || p[i] < 0x80 ? 1 : 2;
    if (p[i] >= 0x80) {
      uint32_t code;
      int r = Cp932Char(text + i, n, &code);
      if (r < 0) return true;  // no table: the structure has to do
      if (r == 0) return false;
    }
    i += n;
  }
  return true;
}

TextEncoding DetectTextEncoding(const char* text, size_t length) {
  const uint8_t* p = (const uint8_t*)text;
  bool ascii = true;
  for (size_t i = 0; i < length && ascii; i++) ascii = p[i] < 0x80;
  if (ascii) return TEXT_ASCII;
  if (TextIsUtf8(text, length)) return TEXT_UTF8;
  if (!TextIsCp932(text, length)) return TEXT_LATIN1;
  int verdict = DetectorVerdict(text, length);
  if (verdict > 0) return TEXT_CP932;
  int cp932, latin;
  Score(p, length, &cp932, &latin);
  if (cp932 != latin) return cp932 > latin ? TEXT_CP932 : TEXT_LATIN1;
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
  if (encoding == TEXT_CP932) return IsLeadByte(p[0]) && remaining >= 2 ? 2 : 1;
  if (encoding == TEXT_UTF8) {
    uint32_t c;
    int n = Utf8Sequence(p, remaining, &c);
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
    uint32_t code = 0xFFFD;
    size_t step = 1;
    if (b < 0x80) {
      code = b;
    } else if (encoding == TEXT_UTF8) {
      int n = Utf8Sequence(p + i, length - i, &code);
      if (n == 0) code = 0xFFFD;
      else step = (size_t)n;
    } else if (encoding == TEXT_CP932) {
      step = (size_t)TextCharLength(text + i, length - i, TEXT_CP932);
      if (Cp932Char(text + i, step, &code) != 1) code = 0xFFFD;
    } else {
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
    if (i + n > budget) break;
    i += n;
  }
  return i;
}

size_t TextCutPrefix(const char* text, size_t length, size_t budget) {
  if (length <= budget) return length;
  // A character cut off at the end would make a multi-byte text read as something else.
  size_t whole = WithoutCutCharacter((const uint8_t*)text, length);
  return TextFitPrefix(text, length, budget, DetectTextEncoding(text, whole));
}

std::string TextToUtf8(const char* text) {
  if (!text) return std::string();
  size_t n = strlen(text);
  TextEncoding encoding = DetectTextEncoding(text, n);
  if (encoding == TEXT_ASCII || encoding == TEXT_UTF8) return std::string(text, n);
  std::vector<uint32_t> codes(n);
  int count = DecodeText(text, n, encoding, codes.data(), (int)n);
  std::string out;
  out.reserve((size_t)count * 3);
  for (int i = 0; i < count; i++) PutUtf8(&out, codes[i]);
  return out;
}
