// The command line into the option word, and the words handed to the application.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/frame/engine.h"

namespace {

std::vector<std::string> words;

// The callback receives a pointer into the command line; the word runs to the next separator.
void Collect(const char* word) {
  const char* end = word;
  while (*end && !((unsigned char)*end >= 1 && (unsigned char)*end <= 32)) end++;
  words.emplace_back(word, end);
}

struct OptionCase {
  const char* line;
  uint32_t options;
  int width, height, bpp;
  std::vector<std::string> words;
};

class OptionWord : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionWord, ParsesSwitchesAndHandsOnWords) {
  const OptionCase& c = GetParam();
  words.clear();
  int width = 256, height = 128, bpp = 0;
  uint32_t options = ParseOptions(c.line, 0xA0002, &width, &height, &bpp, Collect);
  EXPECT_EQ(options, c.options) << c.line;
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  EXPECT_EQ(bpp, c.bpp);
  EXPECT_EQ(words, c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionWord,
    ::testing::Values(
        OptionCase{"", 0xA0002, 256, 128, 0, {}},
        OptionCase{"   ", 0xA0002, 256, 128, 0, {}},
        OptionCase{"-L", 0xA0000, 256, 128, 0, {}},
        OptionCase{"-l -l", 0xA0002, 256, 128, 0, {}},
        OptionCase{"-x640 -y480 -b8", 0xA0002, 640, 480, 8, {}},
        OptionCase{"-x", 0xA0002, 0, 128, 0, {}},
        OptionCase{"/F", 0xA0022, 256, 128, 0, {}},
        OptionCase{"-fe", 0xA0022, 256, 128, 0, {}},
        OptionCase{"-wp /wb20", 0xA0002, 256, 128, 0, {"-wp", "/wb20"}},
        OptionCase{"song.mid\tother.mid", 0xA0002, 256, 128, 0, {"song.mid", "other.mid"}},
        OptionCase{"\x83\x5c\x83\x93\x83\x4f.mid", 0xA0002, 256, 128, 0,
                   {"\x83\x5c\x83\x93\x83\x4f.mid"}},
        OptionCase{"-@", 0xB0002, 256, 128, 0, {}},
        OptionCase{"-`", 0xB0002, 256, 128, 0, {}},
        OptionCase{"-+", 0xE0002, 256, 128, 0, {}},
        OptionCase{"-s -z -q", 0x04002, 256, 128, 0, {}},
        OptionCase{"-k -", 0xA0002, 256, 128, 0, {"-k", "-"}},
        OptionCase{"-x-20 -y+7", 0xA0002, -20, 7, 0, {}}));

// A word starting with '/' that names an existing file is a song for the callback; any other
// stays a switch by its second character.
class SlashWord : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/orvion-options-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    FILE* f = fopen((dir_ + "/fun.mid").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("MThd", f);
    fclose(f);
  }
  void TearDown() override {
    remove((dir_ + "/fun.mid").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(SlashWord, AnExistingFileIsASongAndAnythingElseASwitch) {
  const std::string song = dir_ + "/fun.mid";
  struct {
    std::string line;
    uint32_t options;
    int width;
    std::vector<std::string> words;
  } cases[] = {
      {song, 0xA0002, 256, {song}},
      {song + " -f " + song, 0xA0022, 256, {song, song}},
      // Missing: "/tmp..." is the switch t; a directory is no file either.
      {dir_ + "/none.mid", 0xA2002, 256, {}},
      {dir_, 0xA2002, 256, {}},
      {"/xyz.mid", 0xA0002, 0, {}},  // no such file: the width switch, as documented
      {"/F", 0xA0022, 256, {}},
      {"-" + song.substr(1), 0xA2002, 256, {}},  // only a slash makes a path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    words.clear();
    int width = 256, height = 128, bpp = 0;
    EXPECT_EQ(ParseOptions(c.line.c_str(), 0xA0002, &width, &height, &bpp, Collect), c.options);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(words, c.words);
  }
}

TEST(OptionWord, NoCallbackDropsWords) {
  int w = 1, h = 2, b = 3;
  EXPECT_EQ(ParseOptions("a.mid -g", 0, &w, &h, &b, nullptr), (uint32_t)OPT_GOURAUD);
  EXPECT_EQ(w, 1);
}

TEST(OptionWord, CallbackGetsPointerIntoTheLine) {
  static const char* seen = nullptr;
  const char* line = "-d  tune.mid";
  int w = 0, h = 0, b = 0;
  ParseOptions(line, 0, &w, &h, &b, [](const char* word) { seen = word; });
  EXPECT_EQ(seen, line + 4);
}

}  // namespace
