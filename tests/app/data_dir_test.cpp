// The order in which the player's data files are looked up: the current directory, beside the
// program (../share/orvion), the program's own directory, the XDG data directories, the
// configured prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/support/player_fixture.h"

using namespace playertest;

namespace {

class DataLookup : public PlayerTest {
 protected:
  void MakeDir(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++)
      if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
};

TEST_F(DataLookup, EachPlaceInTurnAndTheFirstThatHoldsTheFileWins) {
  // From the first place to the last, each holding the manual; removed in turn, the next wins.
  std::vector<std::string> places = {
      "",                        // the current directory
      Path("tree/share/orvion"), // beside the program in tree/bin
      Path("tree/bin"),          // the program's directory (the build tree)
      Path("home/orvion"),       // XDG_DATA_HOME
      Path("one/orvion"),        // XDG_DATA_DIRS, first
      Path("two/orvion"),        // XDG_DATA_DIRS, second
      Path("prefix"),            // the configured prefix
  };
  SetDataDirectories(Path("prefix").c_str(), Path("tree/bin").c_str(), Path("home").c_str(),
                     (Path("one") + ":relative:" + Path("two")).c_str());
  for (const std::string& p : places) {
    if (!p.empty()) MakeDir(p);
    WriteText(p.empty() ? Path("orvio.txt") : p + "/orvio.txt", "manual\n");
  }
  for (const std::string& p : places) {
    char path[4096];
    ASSERT_TRUE(FindDataFile("orvio.txt", path, sizeof path)) << p;
    std::string found = path;
    if (p.empty()) {
      EXPECT_EQ(found, "orvio.txt");
      remove(Path("orvio.txt").c_str());
    } else {
      // Beside the program the path goes through bin/..; it names the same file.
      struct stat a, b;
      ASSERT_EQ(stat(found.c_str(), &a), 0);
      ASSERT_EQ(stat((p + "/orvio.txt").c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino) << found << " for " << p;
      remove((p + "/orvio.txt").c_str());
    }
  }
  char path[4096];
  EXPECT_FALSE(FindDataFile("orvio.txt", path, sizeof path));
}

TEST_F(DataLookup, TheSceneComesFromTheFirstPlaceThatHoldsIt) {
  MakeDir(Path("tree/share/orvion"));
  MakeDir(Path("tree/bin"));
  SetDataDirectories(Path("nowhere").c_str(), Path("tree/bin").c_str(), Path("home").c_str(), "");
  char dir[4096];
  EXPECT_FALSE(FindSceneDirectory(dir, sizeof dir, 0));
  WriteText(Path("tree/share/orvion/orvio.qsc"), "");
  ASSERT_TRUE(FindSceneDirectory(dir, sizeof dir, 0));
  EXPECT_EQ(std::string(dir), Path("tree/bin") + "/../share/orvion");
}

}  // namespace
