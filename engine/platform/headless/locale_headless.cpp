// The headless language service: the texts themselves, or a catalogue that the test gave.
#include <map>
#include <mutex>
#include <string>

#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/locale_control.h"
#include "engine/platform/locale.h"

namespace {

struct Catalogue {
  std::mutex lock;
  std::map<std::string, std::string> entries;  // nodes stay put, so their texts may be handed out
};

Catalogue& Cat() {
  static Catalogue catalogue;
  return catalogue;
}

void Reset() {
  std::lock_guard<std::mutex> g(Cat().lock);
  Cat().entries.clear();
}
struct Registration {
  Registration() { HlAddResetHook(Reset); }
} registration;

void Start() {}

const char* Translate(const char* text) {
  std::lock_guard<std::mutex> g(Cat().lock);
  auto it = Cat().entries.find(text);
  return it == Cat().entries.end() ? text : it->second.c_str();
}

// The catalogue's entry for the form the count chooses by the system's rule.
const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
  return Translate(count == 1 ? singular : plural);
}

}  // namespace

void HlLocaleTranslate(const char* text, const char* translation) {
  std::lock_guard<std::mutex> g(Cat().lock);
  Cat().entries[text] = translation;
}

const LocaleDriver locale_headless = {"headless", Start, Translate, TranslatePlural};
