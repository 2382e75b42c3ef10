#include "engine/platform/text_codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

static std::string Convert(const char* to, const char* from, const char* text, const char* bad) {
  std::string out;
  if (!text) return out;
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return text;
  size_t in_left = strlen(text);
  char* in = const_cast<char*>(text);
  char buf[256];
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, (size_t)(o - buf));
    if (r == (size_t)-1 && errno != E2BIG) {
      // Skip one undecodable byte (or one whole UTF-8 character) and mark it.
      out += bad;
      size_t skip = 1;
      if (strcmp(from, "UTF-8") == 0)
        while (skip < in_left && ((unsigned char)in[skip] & 0xC0) == 0x80) skip++;
      in += skip;
      in_left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string Cp932ToUtf8(const char* text) { return Convert("UTF-8", "CP932", text, "\xEF\xBF\xBD"); }
std::string Utf8ToCp932(const char* text) { return Convert("CP932", "UTF-8", text, "?"); }

bool IsValidUtf8(const char* text, size_t length) {
  const unsigned char* p = (const unsigned char*)text;
  size_t i = 0;
  while (i < length) {
    unsigned c = p[i];
    size_t n;
    if (c < 0x80) n = 0;
    else if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) n = 2;
    else if (c >= 0xF0 && c <= 0xF4) n = 3;
    else return false;
    if (i + n >= length && n > 0) return false;
    for (size_t k = 1; k <= n; k++)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

std::string TextToUtf8(const char* text) {
  if (!text) return std::string();
  size_t n = strlen(text);
  if (IsValidUtf8(text, n)) return std::string(text, n);
  return Cp932ToUtf8(text);
}
