// The SoundFont search over a fake root: each standard place wins in turn when it and every
// later place hold a SoundFont and the earlier ones do not; with none, the message names every
// place searched and how to install one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/platform/desktop/soundfont_search.h"
#include "midi/support/test_files.h"

namespace {

void MakeFile(const std::string& path) {
  // Every parent folder first.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fputs("RIFF", f);
  fclose(f);
}

struct Fake {
  testfiles::TempDir dir;
  SoundFontPlaces places;
  Fake() {
    places.root = dir.path;
    places.compiled_default = "/opt/fluid/default.sf2";
    places.home = dir / "home";
    places.xdg_data_dirs = dir / "xdg1" + ":" + dir / "xdg2";
  }
};

// The places in search order, relative to the fake root, each with the file that makes it win.
const char* const kPlaces[] = {
    "saved/mine.sf2",
    "usr/share/sounds/sf2/default-GM.sf2",
    "usr/share/sounds/sf3/default-GM.sf3",
    "opt/fluid/default.sf2",
    "usr/share/soundfonts/default.sf2",
    "usr/share/soundfonts/b-first.sf3",  // default.sf2 missing: the first by name
    "home/.local/share/soundfonts/a.sf2",
    "xdg1/soundfonts/default.sf2",
    "xdg2/soundfonts/z.SF2",
};

TEST(SoundFontSearch, EachPlaceWinsOverTheOnesAfterIt) {
  for (size_t win = 0; win < sizeof kPlaces / sizeof kPlaces[0]; win++) {
    Fake fake;
    fake.places.saved = fake.dir / "saved/mine.sf2";
    for (size_t i = win; i < sizeof kPlaces / sizeof kPlaces[0]; i++) {
      // A folder's default.sf2 would hide its other SoundFonts: the alphabetical case has its
      // own folder's default missing.
      if (win == 5 && i == 4) continue;
      MakeFile(fake.dir / kPlaces[i]);
    }
    if (win == 5) MakeFile(fake.dir / "usr/share/soundfonts/c-second.sf2");
    std::string found;
    std::vector<std::string> searched;
    ASSERT_EQ(SoundFontSearch(fake.places, &found, &searched), 1) << kPlaces[win];
    EXPECT_EQ(found, fake.dir / kPlaces[win]);
  }
}

TEST(SoundFontSearch, NamedSoundFontIsTakenAsGivenAndAGoneSavedOneIsSkipped) {
  Fake fake;
  MakeFile(fake.dir / "usr/share/sounds/sf3/default-GM.sf3");
  std::string found;
  fake.places.named = "/nowhere/named.sf2";
  EXPECT_EQ(SoundFontSearch(fake.places, &found, nullptr), 1);
  EXPECT_EQ(found, "/nowhere/named.sf2");
  fake.places.named.clear();
  fake.places.saved = fake.dir / "gone.sf2";
  EXPECT_EQ(SoundFontSearch(fake.places, &found, nullptr), 1);
  EXPECT_EQ(found, fake.dir / "usr/share/sounds/sf3/default-GM.sf3");
}

TEST(SoundFontSearch, XdgDataHomeReplacesTheHomeDefault) {
  Fake fake;
  fake.places.xdg_data_home = fake.dir / "data";
  MakeFile(fake.dir / "home/.local/share/soundfonts/a.sf2");
  MakeFile(fake.dir / "data/soundfonts/mine.sf3");
  std::string found;
  ASSERT_EQ(SoundFontSearch(fake.places, &found, nullptr), 1);
  EXPECT_EQ(found, fake.dir / "data/soundfonts/mine.sf3");
}

TEST(SoundFontSearch, NoneFoundNamesEveryPlaceAndHowToInstallOne) {
  Fake fake;
  fake.places.saved = fake.dir / "saved/mine.sf2";
  MakeFile(fake.dir / "usr/share/soundfonts/readme.txt");  // not a SoundFont
  std::string found = "untouched";
  std::vector<std::string> searched;
  EXPECT_EQ(SoundFontSearch(fake.places, &found, &searched), 0);
  EXPECT_EQ(found, "untouched");
  const std::string message = SoundFontMissingMessage(searched);
  for (const char* place :
       {"saved/mine.sf2", "usr/share/sounds/sf2/default-GM.sf2",
        "usr/share/sounds/sf3/default-GM.sf3", "opt/fluid/default.sf2",
        "usr/share/soundfonts/default.sf2", "usr/share/soundfonts/*.sf2",
        "home/.local/share/soundfonts/default.sf2", "xdg1/soundfonts/default.sf2",
        "xdg2/soundfonts/*.sf2"})
    EXPECT_NE(message.find(fake.dir / place), std::string::npos) << place << "\n" << message;
  EXPECT_NE(message.find("sudo apt install fluid-soundfont-gm"), std::string::npos);
}

}  // namespace
