#include "engine/platform/locale.h"

const LocaleDriver* locale_driver = nullptr;

const char* PlatTranslate(const char* text) {
  // The empty text is no message: gettext would answer it with the catalogue's header.
  if (!text || !*text || !locale_driver) return text;
  return locale_driver->Translate(text);
}
