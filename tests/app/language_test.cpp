// The player in the user's language. On the headless binding: where the texts are translated
// (menus when they are built, message formats before they are formatted, texts kept apart where
// they are shown, the manual's name). On gettext with the catalogues of the build: the menus
// read back from GTK under Japanese, C, English and German locales, a catalogue dropped in for
// German, and the player itself started under those locales (its start-up error and --help).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/resources.h"
#include "app/support/player_fixture.h"
#include "engine/assets/script.h"
#include "engine/frame/messages.h"
#include "engine/platform/desktop/locale_gettext.h"
#include "engine/platform/desktop/window_gtk.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/locale_control.h"
#include "engine/platform/locale.h"
#include "engine/platform/platform.h"
#include "engine/platform/window.h"

extern char** environ;

using namespace playertest;

namespace {

// --- Where the texts are translated (headless catalogue) ------------------------------------

class Translated : public PlayerTest {};

TEST_F(Translated, MenuTextsWhenTheMenuIsBuilt) {
  HlLocaleTranslate("♪&Play\tZ / F3", "&Spielen\tZ / F3");
  HlLocaleTranslate("最大&6個", "Bis zu &6");
  ASSERT_NE(Start(""), nullptr);
  EXPECT_EQ(HlMenuText(CMD_PLAY), "&Spielen\tZ / F3");
  EXPECT_EQ(HlMenuText(CMD_BLOCKS), "Bis zu &6");
  // Texts without a translation stand as they are.
  EXPECT_EQ(HlMenuText(CMD_STOP), "♪&Stop\tX / F5");
}

TEST_F(Translated, MessageFormatsBeforeTheyAreFormatted) {
  std::vector<std::string> shown;
  static std::vector<std::string>* sink;
  sink = &shown;
  SetMessageCaption("Orvion", [](const char* text) { sink->push_back(text); });
  HlLocaleTranslate("%s open error", "%s lässt sich nicht öffnen");
  HlLocaleTranslate("numbers.qim", "wrong");  // an argument is a name, never translated
  ShowMessage("%s open error", "numbers.qim");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "numbers.qim lässt sich nicht öffnen\r\n");
}

TEST_F(Translated, TextsKeptApartWhereTheyAreShown) {
  HlLocaleTranslate(SCRIPT_MSG_OPEN, "cannot open the file");
  HlLocaleTranslate("MIDI: MIDI音源が見付かりませんでした。\nゲームは続行しますが BGM は演奏しません。\n",
                    "MIDI: no MIDI output device\n");
  HlFail("midiOutOpen", 2, -1);
  ASSERT_NE(Start(""), nullptr);
  EXPECT_NE(Shown().find("MIDI: no MIDI output device\n"), std::string::npos) << Shown();
  HlClearRecord();
  ScriptError(SCRIPT_MSG_OPEN, "missing.qsc");
  EXPECT_NE(Shown().find(":0: cannot open the file : missing.qsc"), std::string::npos) << Shown();
}

TEST_F(Translated, TextsWithANumberInTheFormOfTheCount) {
  EXPECT_STREQ(PlatTranslatePlural("%d song", "%d songs", 1), "%d song");
  EXPECT_STREQ(PlatTranslatePlural("%d song", "%d songs", 2), "%d songs");
  HlLocaleTranslate("%d songs", "%d Lieder");
  EXPECT_STREQ(PlatTranslatePlural("%d song", "%d songs", 0), "%d Lieder");
}

TEST_F(Translated, PlayStatesOfTheStatusLine) {
  HlLocaleTranslate(" STOP", " HALT");
  ASSERT_NE(Start(""), nullptr);
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()).substr(0, 9), " HALT   0") << StatusLine0();
}

TEST_F(Translated, TheManualOfTheLanguageWhereItIsInstalled) {
  ASSERT_NE(Start(""), nullptr);
  HlLocaleTranslate("orvio.txt", "orvio.en.txt");
  EXPECT_EQ(PlayerCommand(CMD_MANUAL), 0);
  HlLocaleTranslate("orvio.txt", "orvio.xx.txt");  // a language without a manual of its own
  EXPECT_EQ(PlayerCommand(CMD_MANUAL), 0);
  auto spawned = HlSpawned();
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[0], std::string("xdg-open ") + BUILD_DIR + "/orvio.en.txt");
  EXPECT_EQ(spawned[1], std::string("xdg-open ") + BUILD_DIR + "/orvio.txt");
}

TEST(EnglishManual, IsTheEnglishHalfOfTheManual) {
  std::ifstream in(std::string(BUILD_DIR) + "/orvio.en.txt");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("=====", 0), 0u);
  EXPECT_NE(text.str().find("* What Orvion does"), std::string::npos);
  EXPECT_EQ(text.str().find("■"), std::string::npos);  // neither half's heading
  EXPECT_EQ(text.str().find("ジュークボックス"), std::string::npos);
}

// --- Locales for gettext ------------------------------------------------------------------

bool LocaleInstalled(const char* name) {
  locale_t l = newlocale(LC_MESSAGES_MASK, name, (locale_t)0);
  if (l) freelocale(l);
  return l != (locale_t)0;
}

const char* const kLocaleVariables[] = {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};

// The environment's language for the time of a test: LANG and LANGUAGE as given, nothing else
// that decides it; the language service started on it. The old values come back at the end.
class LocaleScope {
 public:
  LocaleScope(const char* lang, const char* language) {
    for (const char* v : kLocaleVariables) {
      const char* old = getenv(v);
      saved_.push_back(old ? std::string(old) : std::string("\x01"));
      unsetenv(v);
    }
    setenv("LANG", lang, 1);
    if (language && *language) setenv("LANGUAGE", language, 1);
    locale_driver->Start();
  }
  ~LocaleScope() {
    for (size_t i = 0; i < saved_.size(); i++) {
      if (saved_[i] == "\x01") unsetenv(kLocaleVariables[i]);
      else setenv(kLocaleVariables[i], saved_[i].c_str(), 1);
    }
    locale_driver->Start();
  }

 private:
  std::vector<std::string> saved_;
};

// --- Menus read back from GTK -----------------------------------------------------------------

// A menu line as GTK shows it: the mnemonic label (with '_'), then a tab and the key hint when
// there is one.
struct Line {
  std::string label, keys;
};

void ReadMenu(GtkWidget* shell, std::vector<Line>* lines) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = children; l; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) continue;
    Line line;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    if (child && GTK_IS_LABEL(child)) {
      line.label = gtk_label_get_label(GTK_LABEL(child));
    } else if (child && GTK_IS_CONTAINER(child)) {
      GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
      for (GList* p = parts; p; p = p->next) {
        if (!GTK_IS_LABEL(p->data)) continue;
        GtkWidget* label = GTK_WIDGET(p->data);
        if (gtk_style_context_has_class(gtk_widget_get_style_context(label), "accelerator"))
          line.keys = gtk_label_get_text(GTK_LABEL(label));
        else line.label = gtk_label_get_label(GTK_LABEL(label));
      }
      g_list_free(parts);
    }
    lines->push_back(line);
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) ReadMenu(sub, lines);
  }
  g_list_free(children);
}

// The player's menu resource as GTK should show it untranslated: '&' becomes '_'.
std::vector<Line> SystemMenu() {
  int count = 0;
  const MenuItemDesc* items = PlatFindMenu("AppMenu", &count);
  std::vector<Line> lines;
  for (int i = 0; i < count; i++) {
    if (items[i].kind != MENU_ITEM && items[i].kind != MENU_POPUP) continue;
    std::string text = items[i].text, label;
    size_t tab = text.find('\t');
    for (char c : text.substr(0, tab)) label += c == '&' ? '_' : c;
    lines.push_back({label, tab == std::string::npos ? "" : text.substr(tab + 1)});
  }
  return lines;
}

// Japanese script (kana, kanji, full- and half-width forms) or the note sign.
bool HasJapanese(const std::string& text) {
  const unsigned char* p = (const unsigned char*)text.c_str();
  while (*p) {
    uint32_t c = *p;
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n == 2) c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
    if (n == 3) c = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    if ((c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF) || c == 0x266A) return true;
    for (int k = 0; k < n && *p; k++) p++;
  }
  return false;
}

char Mnemonic(const std::string& label) {
  size_t at = label.find('_');
  return at == std::string::npos || at + 1 >= label.size() ? 0 : (char)tolower(label[at + 1]);
}

class GettextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    PlatformUseDesktop();
    // GTK sets every category from the environment when it starts: it starts here, before a
    // test changes the environment, so that only the messages' locale follows the test.
    ASSERT_TRUE(GtkBindingInit());
    LocaleGettextSetDirectory(BUILD_DIR "/locale");
    PlayerRegisterResources();
    WindowClassDesc wc = {0, window_gtk.DefWindowProc, "AppIcon", "AppMenu", "VekMidi"};
    ASSERT_TRUE(window_driver->RegisterClass(&wc));
  }
  void TearDown() override {
    LocaleGettextSetDirectory(nullptr);
    if (locale_driver) locale_driver->Start();
  }
  // The menu of a new window as GTK shows it.
  std::vector<Line> MenuShown() {
    HWND window = window_driver->CreateWindow(0, "VekMidi", "Orvion v1.00 Quillon",
                                              WS_OVERLAPPEDWINDOW, 10, 10, 300, 200);
    std::vector<Line> lines;
    if (!window) return lines;
    ReadMenu(GtkWindowMenuBar(window), &lines);
    window_driver->DestroyWindow(window);
    return lines;
  }
};

struct MenuCase {
  const char* lang;
  const char* language;  // LANGUAGE, "" for none
  bool own_texts;        // the system's texts, else English
};

void PrintTo(const MenuCase& c, std::ostream* os) {
  *os << "LANG=" << c.lang << " LANGUAGE=" << c.language;
}

class MenusInLocale : public GettextTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenusInLocale, ReadBackFromGtk) {
  const MenuCase& c = GetParam();
  ASSERT_TRUE(LocaleInstalled(c.lang)) << c.lang << " is missing: tools/install-deps.sh makes it";
  LocaleScope scope(c.lang, c.language);
  std::vector<Line> shown = MenuShown(), system = SystemMenu();
  ASSERT_EQ(shown.size(), system.size());
  for (size_t i = 0; i < shown.size(); i++) {
    SCOPED_TRACE(system[i].label);
    if (c.own_texts) {
      EXPECT_EQ(shown[i].label, system[i].label);
    } else {
      EXPECT_FALSE(HasJapanese(shown[i].label)) << shown[i].label;
      EXPECT_EQ(Mnemonic(shown[i].label), Mnemonic(system[i].label)) << shown[i].label;
    }
    EXPECT_EQ(shown[i].keys, system[i].keys);
  }
  if (!c.own_texts) {
    EXPECT_EQ(shown[0].label, "_File");
    bool blocks = false;
    for (const Line& l : shown) blocks = blocks || l.label == "Up to _6";
    EXPECT_TRUE(blocks);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Locales, MenusInLocale,
    ::testing::Values(MenuCase{"ja_JP.UTF-8", "", true}, MenuCase{"C", "", true},
                      MenuCase{"C", "en", true},  // gettext reads no LANGUAGE under C
                      MenuCase{"en_US.UTF-8", "", false},
                      MenuCase{"de_DE.UTF-8", "", false},  // no German catalogue: English
                      MenuCase{"en_US.UTF-8", "ja", true},
                      MenuCase{"de_DE.UTF-8", "fr:ja:en", true},  // Japanese before English
                      MenuCase{"ja_JP.UTF-8", "en", false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) {
      std::string name = std::string(info.param.lang) + "_" + info.param.language;
      for (char& ch : name)
        if (!isalnum((unsigned char)ch)) ch = '_';
      return name;
    });

// --- Catalogues dropped in, and the player itself -------------------------------------------

// Runs a program with fixed arguments and the environment given (KEY=VALUE) on top of PATH and
// HOME; its standard output and error and its exit status (-1 when it did not exit in time).
int RunWith(const std::vector<std::string>& args, const std::vector<std::string>& env,
            std::string* out, std::string* err) {
  std::vector<std::string> environment = env;
  for (const char* keep : {"PATH", "HOME"})
    if (const char* v = getenv(keep)) environment.push_back(std::string(keep) + "=" + v);
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back((char*)a.c_str());
  argv.push_back(nullptr);
  for (const auto& e : environment) envp.push_back((char*)e.c_str());
  envp.push_back(nullptr);
  int o[2], e[2];
  if (pipe(o) != 0) return -1;
  if (pipe(e) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, o[1], 1);
  posix_spawn_file_actions_adddup2(&actions, e[1], 2);
  posix_spawn_file_actions_addclose(&actions, o[0]);
  posix_spawn_file_actions_addclose(&actions, e[0]);
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(o[1]);
  close(e[1]);
  if (spawned != 0) {
    close(o[0]);
    close(e[0]);
    return -1;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pollfd fds[2] = {{o[0], POLLIN, 0}, {e[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < end) {
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i ? err : out)->append(buffer, (size_t)n);
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        open--;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  if (open > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PoText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') out += "\\n\"\n\"";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

// A German catalogue with the given translations, compiled into dir/de/LC_MESSAGES, and the
// English one of the build beside it.
bool MakeCatalogues(const std::string& dir,
                    const std::vector<std::pair<std::string, std::string>>& de,
                    const std::string& more_entries = "") {
  namespace fs = std::filesystem;
  std::error_code e1, e2, e3;
  fs::create_directories(dir + "/de/LC_MESSAGES", e1);
  fs::create_directories(dir + "/en/LC_MESSAGES", e2);
  fs::copy_file(BUILD_DIR "/locale/en/LC_MESSAGES/orvion.mo", dir + "/en/LC_MESSAGES/orvion.mo",
                fs::copy_options::overwrite_existing, e3);
  if (e1 || e2 || e3) return false;
  std::string po = dir + "/de.po";
  std::ofstream f(po);
  f << "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n"
    << more_entries << "\n";
  for (const auto& [id, text] : de)
    f << "msgid " << PoText(id) << "\nmsgstr " << PoText(text) << "\n\n";
  f.close();
  std::string out, err;
  return RunWith({"/usr/bin/msgfmt", "-o", dir + "/de/LC_MESSAGES/orvion.mo", po}, {}, &out,
                 &err) == 0;
}

// A directory under /tmp for one test, removed with everything in it when the test ends.
struct ScratchDir {
  std::string path;
  explicit ScratchDir(const char* name) {
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

TEST_F(GettextTest, ACatalogueDroppedInForGerman) {
  ASSERT_TRUE(LocaleInstalled("de_DE.UTF-8"));
  ScratchDir dir("orvion-de");
  ASSERT_FALSE(dir.path.empty());
  ASSERT_TRUE(MakeCatalogues(dir.path, {{"&File", "&Datei"}},
                             "msgid \"%d song\"\nmsgid_plural \"%d songs\"\n"
                             "msgstr[0] \"%d Lied\"\nmsgstr[1] \"%d Lieder\"\n"));
  LocaleGettextSetDirectory(dir.path.c_str());
  {
    LocaleScope scope("de_DE.UTF-8", "");
    std::vector<Line> shown = MenuShown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].label, "_Datei");
    // What the German catalogue lacks comes from the English one.
    bool blocks = false;
    for (const Line& l : shown) blocks = blocks || l.label == "Up to _6";
    EXPECT_TRUE(blocks);
    // Texts with a number take the catalogue's form for the count, or the system's rule.
    EXPECT_STREQ(PlatTranslatePlural("%d song", "%d songs", 1), "%d Lied");
    EXPECT_STREQ(PlatTranslatePlural("%d song", "%d songs", 3), "%d Lieder");
    EXPECT_STREQ(PlatTranslatePlural("%d file", "%d files", 1), "%d file");
    EXPECT_STREQ(PlatTranslatePlural("%d file", "%d files", 0), "%d files");
  }
}

// The player started under a locale without a display: its start-up error, and --help.
const char kWindowError[] = "Orvion: ウィンドウ作成時にエラー発生";
const char kWindowErrorEnglish[] = "Orvion: An error occurred while creating the window";

TEST(PlayerInLocale, TheStartUpErrorInTheUsersLanguage) {
  struct Case {
    const char* lang;
    const char* expected;
    bool installed;  // false: a locale no system has; its name still says the language
  };
  const Case cases[] = {{"ja_JP.UTF-8", kWindowError, true},
                        {"C", kWindowError, true},
                        {"en_US.UTF-8", kWindowErrorEnglish, true},
                        {"de_DE.UTF-8", kWindowErrorEnglish, true},
                        {"xx_YY.UTF-8", kWindowErrorEnglish, false},
                        {"ja_XX.UTF-8", kWindowError, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ASSERT_EQ(LocaleInstalled(c.lang), c.installed);
    std::string out, err;
    RunWith({BUILD_DIR "/orvion"}, {std::string("LANG=") + c.lang, "ORVION_NO_DIALOGS=1"}, &out,
            &err);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
  }
}

TEST(PlayerInLocale, HelpInTheUsersLanguage) {
  std::string usage, err;
  ASSERT_EQ(RunWith({BUILD_DIR "/orvion", "--help"}, {"LANG=C"}, &usage, &err), 0);
  ASSERT_EQ(usage.rfind("Usage: orvion", 0), 0u);
  for (const char* lang : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(lang);
    std::string out;
    ASSERT_EQ(RunWith({BUILD_DIR "/orvion", "--help"}, {std::string("LANG=") + lang}, &out, &err),
              0);
    EXPECT_EQ(out, usage);  // the usage text is English already
  }
  // A German catalogue in an installed tree beside a copy of the program: the text is its
  // translation; the start-up error, which it lacks, English.
  ScratchDir dir("orvion-tree");
  ASSERT_FALSE(dir.path.empty());
  std::string tree = dir.path, out;
  const std::string german = "Aufruf: orvion [Schalter] [MIDI-Dateien]\n";
  // The usage's first block (the switches) is one text; the long options' lines follow it.
  const size_t head_end = usage.find("Sound:\n");
  ASSERT_NE(head_end, std::string::npos);
  const std::string head = usage.substr(0, head_end);
  ASSERT_TRUE(MakeCatalogues(tree + "/share/locale", {{head, german}}));
  std::filesystem::create_directories(tree + "/bin");
  ASSERT_TRUE(std::filesystem::copy_file(BUILD_DIR "/orvion", tree + "/bin/orvion"));
  out.clear();
  EXPECT_EQ(RunWith({tree + "/bin/orvion", "--help"}, {"LANG=de_DE.UTF-8"}, &out, &err), 0);
  EXPECT_EQ(out, german + usage.substr(head_end));
  err.clear();
  RunWith({tree + "/bin/orvion"}, {"LANG=de_DE.UTF-8", "ORVION_NO_DIALOGS=1"}, &out, &err);
  EXPECT_NE(err.find(kWindowErrorEnglish), std::string::npos) << err;
}

}  // namespace
