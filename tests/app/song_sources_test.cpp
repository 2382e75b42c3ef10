// Folders as sources of songs (recursion in name order, symbolic link loops), the File menu's
// Open, Add folder and Open recent dialogs on the scripted headless chooser, Ctrl+O, and Save
// program as read back through the playlist reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/player.h"
#include "app/playlist.h"
#include "app/song_sources.h"
#include "app/support/player_fixture.h"
#include "engine/platform/dialog.h"
#include "engine/platform/headless/dialog_control.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/window.h"
#include "engine/platform/window_common.h"

using namespace playertest;

namespace {

// Feeds songs to the player from the command line, from drops and from the scripted file chooser,
// and compares the names that end up in the program list. The files, folders and links are really
// made in the test's directory, which is also the working directory, so relative names resolve
// there. A chooser answer has to be scripted before the command that asks for it; without one the
// dialog counts as cancelled. Drops need Deliver before they show. Saving is checked both by the
// text written and by loading the file again.
class SongSources : public PlayerTest {
 protected:
  std::vector<std::string> ProgramNames() {
    std::vector<std::string> names;
    // Taken from the list itself, in its order, so tests compare program_count separately.
    for (SongEntry* e = player.songs.program_head; e; e = e->next) names.push_back(e->name);
    return names;
  }
  // Makes a single level, so a tree is built from the top down.
  void Folder(const std::string& name) { ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name; }
  void Link(const std::string& target, const std::string& name) {
    // The target is stored as given; a relative one counts from the folder that holds the link,
    // not from the working directory.
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
  }
  void Deliver() {
    MSG m;
    while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);
  }
  // A tree: songs in byte order across folders, a file that is no song, an empty folder, and
  // two links back up the tree.
  void MakeTree() {
    Folder("tree");
    Song("tree/b.mid");
    Song("tree/a.MID");
    Song("tree/Z.kar");
    WriteText(Path("tree/notes.txt"), "not a song\n");
    Folder("tree/sub");
    Song("tree/sub/c.midi");
    Folder("tree/sub/deeper");
    Song("tree/sub/deeper/d.mid");
    Folder("tree/sub2");
    // From inside tree/sub, ".." is tree, and the link after it names tree directly. Followed
    // without a check, either would lead round without end.
    Link("..", "tree/sub/up");
    Link(Path("tree"), "tree/loop");
  }
  // Byte order puts capitals first: Z (0x5a) comes before a (0x61). notes.txt and the empty sub2
  // add nothing.
  const std::vector<std::string> tree_songs = {"tree/Z.kar", "tree/a.MID", "tree/b.mid",
                                               "tree/sub/c.midi", "tree/sub/deeper/d.mid"};
  std::vector<std::string> Paths(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back(Path(n));
    return paths;
  }
};

TEST_F(SongSources, AFolderGivesItsSongsRecursivelyInByteOrderAndEndsLinkLoops) {
  MakeTree();
  ASSERT_NE(Start(Path("tree")), nullptr);
  EXPECT_EQ(ProgramNames(), Paths(tree_songs));
  EXPECT_EQ(player.songs.program_count, 5);
  // Neither the text file, the empty subfolder nor the links bring up a message, as the folder as
  // a whole gave songs.
  EXPECT_TRUE(HlBoxes().empty()) << Shown();
}

TEST_F(SongSources, SongNamesAreKnownByTheirExtensionInAnyCase) {
  for (const char* yes : {"a.mid", "b.MIDI", "c.Kar", "e.smf"})
    EXPECT_TRUE(IsSongFileName(yes)) << yes;
  // Only the last extension counts, so a.mid.txt is no song, and "mid" without a dot has none.
  // None of these files exists: the name alone decides.
  for (const char* no : {"a.txt", "mid", "a.mid.txt", "a.m3u", "a.bin", "a.rmi"})
    EXPECT_FALSE(IsSongFileName(no)) << no;
}

TEST_F(SongSources, AFolderWithoutSongsIsReportedNotSkipped) {
  Song("one.mid");
  Folder("empty");
  // A folder that holds files, but no songs, is reported just like one with nothing in it.
  WriteText(Path("empty/readme.txt"), "nothing\n");
  ASSERT_NE(Start(Path("one.mid")), nullptr);
  HlDropFiles({Path("empty")});
  Deliver();
  EXPECT_EQ(player.songs.program_count, 1);
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find("empty: holds no MIDI files"), std::string::npos) << Shown();
}

TEST_F(SongSources, ADroppedFolderJoinsTheProgram) {
  MakeTree();
  ASSERT_NE(Start(""), nullptr);
  HlDropFiles({Path("tree/sub")});
  Deliver();
  // The link up leads out of the dropped folder to tree, which this walk has not visited, and
  // still none of tree's own songs may join.
  EXPECT_EQ(ProgramNames(), Paths({"tree/sub/c.midi", "tree/sub/deeper/d.mid"}));
  EXPECT_EQ(player.songs.program_count, 2);
}

TEST_F(SongSources, OpenAddsTheChosenSongsFoldersAndPlaylistsAndRemembersTheFiles) {
  MakeTree();
  Song("x.mid");
  WriteText(Path("list.m3u"), "x.mid\n");
  ASSERT_NE(Start(""), nullptr);
  // One answer with all three kinds: a song, a folder and a playlist that names the same song
  // again.
  HlDialogScript({Path("x.mid"), Path("tree/sub"), Path("list.m3u")});
  HlClearRecord();
  EXPECT_EQ(PlayerCommand(CMD_OPEN), 0);
  EXPECT_EQ(HlCountRecord("DialogChoose kind=0 filters=3 "), 1);
  // x.mid stands at both ends, once chosen and once from the playlist: repeated songs are kept.
  // The folder's songs take the folder's place in the order.
  EXPECT_EQ(ProgramNames(), Paths({"x.mid", "tree/sub/c.midi", "tree/sub/deeper/d.mid", "x.mid"}));
  EXPECT_EQ(player.songs.program_count, 4);
  // The playlist is remembered as itself, not by its songs, and the folder is left out.
  EXPECT_EQ(HlRecentFiles(), Paths({"x.mid", "list.m3u"}));
  EXPECT_TRUE(HlBoxes().empty()) << Shown();
}

TEST_F(SongSources, EachDialogCommandAsksForItsKindAndACancelAddsNothing) {
  ASSERT_NE(Start(""), nullptr);
  const struct {
    UINT command;
    int kind;
    int filters;
  } commands[] = {{CMD_OPEN, DIALOG_OPEN_FILES, DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS},
                  {CMD_ADD_FOLDER, DIALOG_OPEN_FOLDER, DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS},
                  {CMD_OPEN_RECENT, DIALOG_OPEN_RECENT, DIALOG_FILTER_SONGS | DIALOG_FILTER_PLAYLISTS},
                  {CMD_SAVE_PROGRAM, DIALOG_SAVE_FILE, DIALOG_FILTER_PLAYLISTS}};
  for (const auto& c : commands) {
    // Cleared in each round, so the count below belongs to one command.
    HlClearRecord();
    EXPECT_EQ(PlayerCommand(c.command), 0) << c.command;  // nothing scripted: cancelled
    // The space at the end closes the number, so filters=3 cannot match a longer one.
    std::string asked = "DialogChoose kind=" + std::to_string(c.kind) +
                        " filters=" + std::to_string(c.filters) + " ";
    EXPECT_EQ(HlCountRecord(asked.c_str()), 1) << c.command;
  }
  EXPECT_EQ(player.songs.program_count, 0);
  EXPECT_TRUE(HlRecentFiles().empty());
  EXPECT_TRUE(HlBoxes().empty()) << Shown();
}

TEST_F(SongSources, AddFolderTakesTheChosenFolder) {
  MakeTree();
  ASSERT_NE(Start(""), nullptr);
  HlDialogScript({Path("tree")});
  PlayerCommand(CMD_ADD_FOLDER);
  EXPECT_EQ(ProgramNames(), Paths(tree_songs));
  EXPECT_TRUE(HlRecentFiles().empty());  // folders are not recent files
}

TEST_F(SongSources, CtrlOOpensTheDialogAndOAloneDoesNot) {
  Song("x.mid");
  ASSERT_NE(Start(""), nullptr);
  HACCEL table = window_driver->LoadAccelerators(nullptr, "AppAccel");
  HlClearRecord();
  // The modifiers travel in the message's lParam; 0 is the key alone.
  MSG plain = {window_, WM_KEYDOWN, 'O', 0, 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window_, table, &plain), 0);
  // The modifiers must match exactly: Ctrl+Shift+O is not Ctrl+O.
  MSG shifted = {window_, WM_KEYDOWN, 'O', (LPARAM)(WIN_KEY_CONTROL | WIN_KEY_SHIFT), 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window_, table, &shifted), 0);
  EXPECT_EQ(HlCountRecord("DialogChoose"), 0);
  HlDialogScript({Path("x.mid")});
  MSG ctrl = {window_, WM_KEYDOWN, 'O', (LPARAM)WIN_KEY_CONTROL, 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window_, table, &ctrl), 1);
  EXPECT_EQ(HlCountRecord("DialogChoose kind=0 "), 1);
  // No Deliver is needed: the command runs inside TranslateAccelerator, and the song is in the
  // program when it returns.
  EXPECT_EQ(player.songs.program_count, 1);
  // The function keys answer with or without modifiers, as before.
  MSG f3 = {window_, WM_KEYDOWN, VK_F3, (LPARAM)WIN_KEY_CONTROL, 0, {0, 0}};
  EXPECT_EQ(window_driver->TranslateAccelerator(window_, table, &f3), 1);
}

std::string ReadAll(const std::string& path) {
  // Read as binary, so line ends are compared byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SongSources, SaveProgramAsWritesAbsolutePathsThatReadBackAsTheSameProgram) {
  MakeTree();
  Song("rel.mid");
  // One source given by its full path and one relative to the working directory, to tell apart how
  // each is saved.
  ASSERT_NE(Start(Path("tree/sub") + " rel.mid"), nullptr);
  ASSERT_EQ(player.songs.program_count, 3);
  HlDialogScript({Path("saved")});
  PlayerCommand(CMD_SAVE_PROGRAM);
  // The name without an extension got the playlist's own; the chooser proposed a name.
  EXPECT_EQ(HlCountRecord("DialogChoose kind=2 filters=2 title=Save program as suggested=program.m3u8"), 1);
  const std::string text = ReadAll(Path("saved.m3u8"));
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  // The full paths are written as they stand; only rel.mid gets the working directory put in
  // front.
  EXPECT_EQ(text, "#EXTM3U\n" + Path("tree/sub/c.midi") + "\n" + Path("tree/sub/deeper/d.mid") +
                      "\n" + here + "/rel.mid\n");
  EXPECT_EQ(HlRecentFiles(), std::vector<std::string>{Path("saved.m3u8")});
  // A new file's mode: the user's umask applies, as to any file the user makes.
  mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat(Path("saved.m3u8").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  std::vector<std::string> saved = {here + "/tree/sub/c.midi", here + "/tree/sub/deeper/d.mid",
                                    here + "/rel.mid"};
  ClearProgram();
  AddSong(Path("saved.m3u8").c_str());
  LoadNewSongs();
  EXPECT_EQ(player.songs.program_count, 3);
  std::vector<std::string> back = ProgramNames();
  for (std::string& b : back) {
    char resolved[4096];
    // The same folder can be spelled in two ways when a link leads to it, and getcwd gives only
    // one of them, so both lists are resolved before they are compared.
    ASSERT_NE(realpath(b.c_str(), resolved), nullptr) << b;
    b = resolved;
  }
  for (std::string& s : saved) {
    char resolved[4096];
    ASSERT_NE(realpath(s.c_str(), resolved), nullptr) << s;
    s = resolved;
  }
  EXPECT_EQ(back, saved);
  EXPECT_TRUE(HlBoxes().empty()) << Shown();

  // The same name again: the chooser did not see the extension added, so the player asks before
  // it replaces the file (an unanswered box gives Yes).
  ClearProgram();
  AddSong("rel.mid");
  LoadNewSongs();
  HlDialogScript({Path("saved")});
  PlayerCommand(CMD_SAVE_PROGRAM);
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find("saved.m3u8 already exists. Replace it?"), std::string::npos);
  // The old contents are replaced, not added to: the two songs saved before are gone.
  EXPECT_EQ(ReadAll(Path("saved.m3u8")), "#EXTM3U\n" + here + "/rel.mid\n");
}

TEST_F(SongSources, AWriteFailureIsReportedAndLeavesNoFileBehind) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  EXPECT_EQ(SaveProgram(Path("no-such-folder/list.m3u8").c_str()), 0);
  ASSERT_EQ(HlBoxes().size(), 1u) << Shown();
  EXPECT_NE(HlBoxes()[0].text.find("list.m3u8 cannot be written"), std::string::npos) << Shown();
  // The temporary file written first goes again when it cannot take the name's place.
  Folder("taken.m3u8");
  EXPECT_EQ(SaveProgram(Path("taken.m3u8").c_str()), 0);
  EXPECT_EQ(HlBoxes().size(), 2u) << Shown();
  std::vector<std::string> left;
  if (DIR* d = opendir(dir_.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("taken.m3u8.", 0) == 0) left.push_back(e->d_name);
    closedir(d);
  }
  EXPECT_TRUE(left.empty());
}

}  // namespace
