// The language service on gettext. The system's texts are their own message ids in the text
// domain "orvion". Under a C/POSIX locale, or when Japanese comes first among the user's
// languages, the texts stand as written and no catalogue is read. Otherwise gettext looks
// through the user's languages (LANGUAGE, else the messages locale) and then English: the
// service appends "en" to the LANGUAGE it hands gettext, so a German user without a German
// catalogue reads English, and one with it German. A Japanese entry further down the list ends
// it (what follows it is never reached): the texts as written come before English. A locale
// the system has not generated still names the user's language.
//
// The catalogues are found as the data files are: beside the program in an installed tree
// (<bin>/../share/locale), in the build tree (<bin>/locale), then under the configured prefix.
#include "engine/platform/desktop/locale_gettext.h"

#include <libintl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/platform/locale.h"

#ifndef ORVION_LOCALE_DIR
#define ORVION_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

const char kDomain[] = "orvion";

enum : int { LOCALE_UNSTARTED = 0, LOCALE_OWN_TEXTS = 1, LOCALE_CATALOGUE = 2 };

struct GettextState {
  std::mutex lock;  // Start, and the settings below
  std::atomic<int> mode{LOCALE_UNSTARTED};
  std::string directory_override;
  std::string language_set;   // the LANGUAGE this service set, "" when it left it alone
  std::string user_language;  // the user's own LANGUAGE before that
};

GettextState& St() {
  static GettextState state;
  return state;
}

bool IsCLocale(const char* name) {
  return !strcmp(name, "C") || !strcmp(name, "POSIX") || !strncmp(name, "C.", 2);
}

// "ja", "ja_JP", "ja_JP.UTF-8", "ja@...".
bool IsJapanese(const std::string& language) {
  return language.compare(0, 2, "ja") == 0 &&
         (language.size() == 2 || strchr("_.@", language[2]) != nullptr);
}

bool HasCatalogue(const std::string& directory) {
  std::string path = directory + "/en/LC_MESSAGES/" + kDomain + ".mo";
  return access(path.c_str(), R_OK) == 0;
}

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = 0;
  char* slash = strrchr(path, '/');
  if (!slash) return "";
  *slash = 0;
  return path;
}

std::string CatalogueDirectory() {
  if (!St().directory_override.empty()) return St().directory_override;
  std::string program = ProgramDirectory();
  if (!program.empty()) {
    if (HasCatalogue(program + "/../share/locale")) return program + "/../share/locale";
    if (HasCatalogue(program + "/locale")) return program + "/locale";
  }
  return ORVION_LOCALE_DIR;
}

// The messages locale the environment names, as setlocale reads it ("" for none).
std::string EnvironmentLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (value && *value) return value;
  }
  return "";
}

// The user's LANGUAGE back as it was, where this service had changed it.
void RestoreLanguage() {
  GettextState& s = St();
  const char* now = getenv("LANGUAGE");
  if (!s.language_set.empty() && now && s.language_set == now) {
    if (s.user_language.empty()) unsetenv("LANGUAGE");
    else setenv("LANGUAGE", s.user_language.c_str(), 1);
  }
  s.language_set.clear();
}

void StartLocked() {
  GettextState& s = St();
  RestoreLanguage();
  const char* user = getenv("LANGUAGE");
  s.user_language = user ? user : "";
  const char* set = setlocale(LC_MESSAGES, "");
  std::string messages = set ? set : EnvironmentLocale();
  if (messages.empty() || IsCLocale(messages.c_str())) {
    s.mode = LOCALE_OWN_TEXTS;
    return;
  }
  // A locale the system lacks (not generated): its name still says the language. The messages
  // go to C.UTF-8, where gettext reads LANGUAGE as under any locale but C and POSIX.
  const char* messages_locale = set ? "" : "C.UTF-8";
  if (!set && !setlocale(LC_MESSAGES, messages_locale)) {
    s.mode = LOCALE_OWN_TEXTS;
    return;
  }
  // gettext reads LANGUAGE before the locale's name, except under the C locale (seen above).
  std::string order = s.user_language.empty() ? messages : s.user_language;
  std::string kept;
  bool japanese = false;
  size_t from = 0;
  while (from <= order.size()) {
    size_t colon = order.find(':', from);
    if (colon == std::string::npos) colon = order.size();
    std::string language = order.substr(from, colon - from);
    from = colon + 1;
    if (language.empty()) continue;
    if (IsJapanese(language)) {
      japanese = true;
      break;
    }
    kept += (kept.empty() ? "" : ":") + language;
  }
  if (kept.empty()) {
    s.mode = LOCALE_OWN_TEXTS;
    return;
  }
  if (!japanese) kept += ":en";
  setenv("LANGUAGE", kept.c_str(), 1);
  s.language_set = kept;
  bindtextdomain(kDomain, CatalogueDirectory().c_str());
  // The engine's texts are UTF-8 whatever the locale's character set.
  bind_textdomain_codeset(kDomain, "UTF-8");
  // Setting the locale again makes gettext forget what it found under the old LANGUAGE.
  setlocale(LC_MESSAGES, messages_locale);
  s.mode = LOCALE_CATALOGUE;
}

void Start() {
  std::lock_guard<std::mutex> g(St().lock);
  StartLocked();
}

// Whether texts are looked up, the service started on the first call.
bool UsesCatalogue() {
  GettextState& s = St();
  if (s.mode.load() == LOCALE_UNSTARTED) {
    std::lock_guard<std::mutex> g(s.lock);
    if (s.mode.load() == LOCALE_UNSTARTED) StartLocked();
  }
  return s.mode.load() == LOCALE_CATALOGUE;
}

const char* Translate(const char* text) {
  return UsesCatalogue() ? dgettext(kDomain, text) : text;
}

const char* TranslatePlural(const char* singular, const char* plural, unsigned long count) {
  if (!UsesCatalogue()) return count == 1 ? singular : plural;
  return dngettext(kDomain, singular, plural, count);
}

}  // namespace

void LocaleGettextSetDirectory(const char* directory) {
  std::lock_guard<std::mutex> g(St().lock);
  St().directory_override = directory ? directory : "";
}

const LocaleDriver locale_gettext = {"gettext", Start, Translate, TranslatePlural};
