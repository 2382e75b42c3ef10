// The real text conversion: CP932 characters through iconv, the character-set verdict from
// libuchardet where the build found it (none otherwise).
#include <cstring>

#include "engine/platform/codec.h"

#ifdef ORVION_HAVE_UCHARDET
#include <uchardet/uchardet.h>
#endif

namespace {

#ifdef ORVION_HAVE_UCHARDET
int DetectCharset(const char* text, size_t length) {
  uchardet_t detector = uchardet_new();
  if (!detector) return CODEC_UNSURE;
  int verdict = CODEC_UNSURE;
  if (uchardet_handle_data(detector, text, length) == 0) {
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    if (name && (strstr(name, "SHIFT_JIS") || strstr(name, "CP932") || strstr(name, "WINDOWS-31J")))
      verdict = CODEC_JAPANESE;
    else if (name && (!strcmp(name, "ISO-8859-1") || !strcmp(name, "ISO-8859-15") ||
                      !strcmp(name, "WINDOWS-1252")))
      verdict = CODEC_WESTERN;
  }
  uchardet_delete(detector);
  return verdict;
}
#else
int DetectCharset(const char*, size_t) { return CODEC_UNSURE; }
#endif

}  // namespace

const CodecDriver codec_iconv_uchardet = {"iconv+uchardet", CodecIconvCp932, DetectCharset};
