#include "engine/platform/locale.h"

const LocaleDriver* locale_driver = nullptr;

const char* PlatTranslate(const char* text) {
  // The empty text is no message: gettext would answer it with the catalogue's header.
  if (!text || !*text || !locale_driver) return text;
  return locale_driver->Translate(text);
}

const char* PlatTranslatePlural(const char* singular, const char* plural, unsigned long count) {
  if (!singular || !*singular || !plural || !locale_driver) return count == 1 ? singular : plural;
  return locale_driver->TranslatePlural(singular, plural, count);
}
