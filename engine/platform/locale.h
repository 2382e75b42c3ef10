// The user's language: the system's own texts (menus, messages, the usage text, the manual's
// file name) shown through message catalogues. A text is its own key: under a Japanese or a
// C/POSIX locale the texts stand exactly as written; under any other locale the catalogue of
// the user's language is used when one is installed, else the English one.
//
// The desktop binding (locale_gettext) looks texts up with gettext in the text domain "orvion";
// the headless binding gives every text back unchanged unless a test gave it a catalogue
// (engine/platform/headless/locale_control.h).
#pragma once

struct LocaleDriver {
  const char* name;
  // Reads the user's language from the environment (the messages locale, LANGUAGE) and opens
  // the catalogues. Translate starts the service on its first call; a program that changes its
  // environment afterwards starts it again. Not to be called while other threads translate.
  void (*Start)();
  // The text in the user's language, or the text itself where the catalogue has none. The
  // result lives as long as the process.
  const char* (*Translate)(const char* text);
  // The form of a text with a number for `count` in the user's language; without a catalogue
  // entry the singular for 1 and the plural otherwise (the rule of the system's own texts).
  const char* (*TranslatePlural)(const char* singular, const char* plural, unsigned long count);
};

// The text in the user's language (the text itself without a service; null stays null).
// Format strings are translated before they are formatted.
const char* PlatTranslate(const char* text);
// A text that holds a number, in the form for `count`: e.g.
// PlatTranslatePlural("%d song was not found", "%d songs were not found", n), then formatted.
const char* PlatTranslatePlural(const char* singular, const char* plural, unsigned long count);

// Marks a text that is translated where it is shown, for the catalogue's extraction
// (tools/update-po.sh); it stands for the text itself.
#define PLAT_TEXT(text) text

extern const LocaleDriver* locale_driver;
extern const LocaleDriver locale_gettext;
extern const LocaleDriver locale_headless;
