// The playlist reader over real files: M3U, M3U8 and PLS with relative, absolute and URL
// entries, comments, CRLF and a byte order mark; and playlists joining the program with their
// missing entries counted in one message.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/player.h"
#include "app/playlist.h"
#include "app/song_sources.h"
#include "app/support/player_fixture.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_control.h"

using namespace playertest;

namespace {

// Writes playlists into a scratch directory and checks them at two levels. Read calls the reader
// directly and collects the entries it hands over, together with its count of unusable ones and
// its result. The last two tests load playlists into the player instead, where entries are looked
// up on disk, nested playlists are opened and problems end in a message box. ProgramNames then
// shows what joined the program, in order.
class Playlist : public PlayerTest {
 protected:
  // The entries of the playlist file, with the scratch directory written as "@".
  std::vector<std::string> Read(const std::string& name, const std::string& text, int* unusable,
                                int* result = nullptr) {
    WriteText(Path(name), text);
    std::vector<std::string> got;
    *unusable = 0;
    // The callback captures nothing, so it can serve as a plain function pointer; the user pointer
    // brings it the vector to fill.
    int r = PlaylistRead(
        Path(name).c_str(),
        [](const char* path, void* user) { ((std::vector<std::string>*)user)->push_back(path); },
        &got, unusable);
    if (result) *result = r;
    // The tables can then name entries without knowing the directory: its sub/b.mid becomes
    // "@/sub/b.mid", while /abs/c.mid stays whole.
    for (std::string& g : got)
      if (g.compare(0, dir_.size(), dir_) == 0) g = "@" + g.substr(dir_.size());
    return got;
  }
  std::vector<std::string> ProgramNames() {
    std::vector<std::string> names;
    for (SongEntry* e = player.songs.program_head; e; e = e->next) names.push_back(e->name);
    return names;
  }
};

struct Case {
  const char* label;
  const char* name;
  std::string text;
  std::vector<std::string> entries;  // "@" stands for the playlist's folder
  int unusable;
};

TEST_F(Playlist, EntriesOfEachFormResolve) {
  // Longer than a song name may be, so the entry counts as unusable and is not cut short.
  const std::string long_name(SONG_NAME_MAX + 10, 'x');
  // In e.m3u five entries are unusable: the http URL, the foreign host, the coded NUL, the empty
  // file URL and the long name. The ok.mid after them shows that reading goes on. In g.pls File2
  // stands before File1, yet entry 1 comes out first.
  const Case cases[] = {
      {"relative and absolute", "a.m3u", "a.mid\nsub/b.mid\n/abs/c.mid\n",
       {"@/a.mid", "@/sub/b.mid", "/abs/c.mid"}, 0},
      {"comments, EXTINF and blank lines", "b.m3u",
       "#EXTM3U\n#EXTINF:123,Artist - Title\n  a.mid  \n\n# a note\n\t\nb.mid",
       {"@/a.mid", "@/b.mid"}, 0},
      {"byte order mark and CRLF", "c.m3u8", "\xEF\xBB\xBF#EXTM3U\r\na.mid\r\n\xE6\x9B\xB2.mid\r\n",
       {"@/a.mid", "@/\xE6\x9B\xB2.mid"}, 0},
      {"file URLs", "d.m3u",
       "file:///music/my%20song.mid\nfile://localhost/music/b%2Emid\nFILE:/music/c.mid\n"
       "file:///music/%E6%9B%B2.mid\nfile:///music/100%.mid\nfile:///music/d.mid?x=1\n",
       {"/music/my song.mid", "/music/b.mid", "/music/c.mid", "/music/\xE6\x9B\xB2.mid",
        "/music/100%.mid", "/music/d.mid"},
       0},
      {"entries naming no local file", "e.m3u",
       "http://example.org/a.mid\nfile://server/share/b.mid\nfile:///bad%00.mid\nfile://\n" +
           long_name + "\nok.mid\n",
       {"@/ok.mid"}, 5},
      {"a relative name with a colon is no URL", "f.m3u", "c:song.mid\nx\n",
       {"@/c:song.mid", "@/x"}, 0},
      {"PLS in its numbers' order", "g.pls",
       "[playlist]\r\nNumberOfEntries=3\r\nFile2=b.mid\r\nTitle2=B\r\nfile1 = /abs/a.mid\r\n"
       "Length1=-1\r\nFile3=file:///x/c%20d.mid\r\nVersion=2\r\n",
       {"/abs/a.mid", "@/b.mid", "/x/c d.mid"}, 0},
      {"PLS lines that are no entries", "h.pls", "[playlist]\nFile=a.mid\nFilex=b.mid\nFile1\n",
       {}, 0},
      {"empty", "i.m3u8", "", {}, 0},
  };
  for (const Case& c : cases) {
    int unusable = -1, result = 0;
    EXPECT_EQ(Read(c.name, c.text, &unusable, &result), c.entries) << c.label;
    EXPECT_EQ(unusable, c.unusable) << c.label;
    // Unusable entries, or none at all, are no failure: the result is 1 as long as the file could
    // be read.
    EXPECT_EQ(result, 1) << c.label;
  }
  // The reader just counts unusable entries and shows no message for them.
  EXPECT_TRUE(HlBoxes().empty()) << Shown();
}

TEST_F(Playlist, KindsByExtension) {
  // Case does not matter and the last extension decides, so a.m3u.mid is no playlist; neither is
  // m3u, which has no dot.
  const struct {
    const char* name;
    int kind;
  } names[] = {{"a.m3u", PLAYLIST_M3U}, {"A.M3U8", PLAYLIST_M3U}, {"x/b.Pls", PLAYLIST_PLS},
               {"m3u", PLAYLIST_NONE},  {"a.mid", PLAYLIST_NONE}, {"a.m3u.mid", PLAYLIST_NONE}};
  for (const auto& n : names) EXPECT_EQ(PlaylistKindOf(n.name), n.kind) << n.name;
}

TEST_F(Playlist, AFileThatCannotBeReadIsReportedOnce) {
  // Taken before the failing read and compared at the end, so a pool block left behind on the
  // error path shows up.
  const int live = PoolLiveCount();
  HlFail("FileRead", 3, 1);
  int unusable = 0;
  int result = 1;
  EXPECT_TRUE(Read("short.m3u", "a.mid\nb.mid\n", &unusable, &result).empty());
  EXPECT_EQ(result, 0);
  ASSERT_EQ(HlBoxes().size(), 1u);
  EXPECT_NE(HlBoxes()[0].text.find("short.m3u: cannot be read"), std::string::npos) << Shown();
  EXPECT_EQ(PoolLiveCount(), live);
}

TEST_F(Playlist, OnTheCommandLineItsSongsJoinAndMissingOnesAreCountedInOneMessage) {
  Song("a.mid");
  Song("b.mid");
  // The folder must exist before Song writes more/c.mid into it.
  mkdir(Path("more").c_str(), 0755);
  Song("more/c.mid");
  WriteText(Path("inner.m3u"), "b.mid\ngone-too.mid\n");
  WriteText(Path("list.m3u8"),
            "#EXTM3U\na.mid\nmissing1.mid\ninner.m3u\nfile://" + dir_ + "/more\n/nowhere/x.mid\n");
  ASSERT_NE(Start(Path("list.m3u8")), nullptr);
  // The nested playlist and the folder are expanded where they stand in the list, so b.mid comes
  // before more/c.mid.
  EXPECT_EQ(ProgramNames(), (std::vector<std::string>{Path("a.mid"), Path("b.mid"),
                                                      Path("more/c.mid")}));
  EXPECT_EQ(player.songs.program_count, 3);
  // One message for the playlist, the entries of the one it names counted in.
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  // The three are missing1.mid, gone-too.mid from inner.m3u, and /nowhere/x.mid.
  EXPECT_NE(HlBoxes()[0].text.find("list.m3u8: 3 entries of the playlist were not found"),
            std::string::npos)
      << Shown();
}

TEST_F(Playlist, APlaylistNamingItselfEndsAtTheNestingLimit) {
  Song("a.mid");
  WriteText(Path("self.m3u"), "a.mid\nself.m3u\n");
  AddSong(Path("self.m3u").c_str());
  LoadNewSongs();
  // Each level adds a.mid once before it opens the playlist again, so the number of songs equals
  // the number of levels read.
  EXPECT_EQ(player.songs.program_count, PLAYLIST_MAX_NESTING);
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find("nested too deep"), std::string::npos) << Shown();
}

}  // namespace
