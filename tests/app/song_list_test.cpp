// The program of songs and the playback control on the headless binding with virtual time.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

#include "engine/frame/engine.h"
#include "engine/frame/pool.h"
#include "engine/input/input.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/input_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/input.h"
#include "engine/platform/window.h"
#include "app/command_ids.h"
#include "app/support/player_fixture.h"

using namespace playertest;

namespace {

// Builds small programs of real song files and drives them through the player's own functions:
// AddSong enters names, LoadNewSongs then reads the files and drops the entries that fail, and the
// play functions move the current entry. Tests look at the shared player, songs and midi state and
// at the recorded message boxes and MIDI messages. Time passes only where a test runs Frames;
// calling HandlePlayerInput directly handles the keys without it. Dropped files wait in the
// window's queue until a test dispatches its messages.
class SongList : public PlayerTest {
 protected:
  // Starts the player with n songs a.mid, b.mid, ...
  void StartWith(int n, const std::string& extra = "") {
    // Options go before the names: with "-we2" and two songs the line is -we2 and then the paths
    // of a.mid and b.mid. With n = 0 it is just the options.
    std::string line = extra;
    for (int i = 0; i < n; i++) line += " " + Song(std::string(1, (char)('a' + i)) + ".mid");
    ASSERT_NE(Start(line), nullptr);
    ASSERT_EQ(player.songs.program_count, n);
  }
  SongEntry* Entry(int position) {
    // Goes by the program number kept in the entry, not by its place in the list, and gives null
    // when no entry has that number.
    for (SongEntry* e = player.songs.program_head; e; e = e->next)
      if (e->position == position) return e;
    return nullptr;
  }
};

TEST_F(SongList, EntriesGetProgramNumbersAndSongsInOrder) {
  StartWith(3);
  int expected = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next, expected++) {
    EXPECT_EQ(e->position, expected);
    EXPECT_EQ(e->song, expected);
    EXPECT_EQ(e->played, 0);
  }
  // The loop would also pass on a list that is too short, so the number of entries is checked as
  // well.
  EXPECT_EQ(expected, 3);
  // Loading selects nothing; an entry becomes current when something is played.
  EXPECT_EQ(player.songs.current_entry, nullptr);
}

TEST_F(SongList, NextWrapsFromTheLastAndPreviousFromTheFirst) {
  StartWith(3);
  // Without a current entry, next means the first one.
  EXPECT_EQ(NextEntry(nullptr), Entry(0));
  EXPECT_EQ(NextEntry(Entry(0)), Entry(1));
  EXPECT_EQ(NextEntry(Entry(2)), Entry(0));
  EXPECT_EQ(PreviousEntry(Entry(0)), Entry(2));
  EXPECT_EQ(PreviousEntry(Entry(2)), Entry(1));
  // Made current by hand, so that PlayNext has to wrap from 2 to 0 and PlayPrevious from 0 back to
  // 2.
  player.songs.current_entry = Entry(2);
  PlayNext();
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  PlayPrevious();
  EXPECT_EQ(player.songs.current_entry, Entry(2));
  PlayLast();
  EXPECT_EQ(player.songs.current_entry, Entry(2));
}

TEST_F(SongList, ShuffleVisitsEveryOtherEntryOnceThenStartsAgain) {
  StartWith(4);
  SetShuffle(1);
  SongEntry* e = Entry(0);
  std::set<SongEntry*> seen;
  // Three steps for four entries: the one the walk starts from counts as visited, so it must not
  // come up.
  for (int i = 0; i < 3; i++) {
    e = ShuffleEntry(e);
    EXPECT_NE(e, Entry(0));
    seen.insert(e);
  }
  EXPECT_EQ(seen.size(), 3u);
  // Every entry is marked now; the fourth step clears the marks and may pick any.
  e = ShuffleEntry(e);
  int marked = 0;
  for (SongEntry* s = player.songs.program_head; s; s = s->next) marked += s->played;
  // Only the entry just picked is marked, which shows that the four earlier marks were cleared
  // before it was chosen.
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(e->played, 1);
}

TEST_F(SongList, ShuffleWithoutCurrentEntryVisitsAllFour) {
  StartWith(4);
  std::set<SongEntry*> seen;
  SongEntry* e = nullptr;
  // With no entry to start from, none is marked beforehand, so it takes four steps to visit all
  // four, one more than when starting from an entry.
  for (int i = 0; i < 4; i++) seen.insert(e = ShuffleEntry(i == 0 ? nullptr : e));
  EXPECT_EQ(seen.size(), 4u);
}

TEST_F(SongList, SwitchingShuffleOnClearsTheMarksSettingItAgainDoesNot) {
  StartWith(3);
  // Marked by hand, as nothing has been played. Only the change from off to on clears the marks:
  // switching off what is off, or on what is on, leaves them.
  Entry(1)->played = 1;
  SetShuffle(0);  // unchanged
  EXPECT_EQ(Entry(1)->played, 1);
  SetShuffle(1);
  EXPECT_EQ(Entry(1)->played, 0);
  EXPECT_EQ(HlMenuChecked(CMD_SHUFFLE), 1);
  Entry(2)->played = 1;
  SetShuffle(1);
  EXPECT_EQ(Entry(2)->played, 1);
}

TEST_F(SongList, VolumeDownHeldFor200FramesReachesZeroAndStays) {
  StartWith(1);
  HlInputKey(DIK_DOWN, 1);
  // One call moves the volume by one, as the five calls at the end show, so 200 calls go well past
  // the 127 steps from full volume and would run below zero without a lower limit.
  for (int i = 0; i < 200; i++) HandlePlayerInput();
  EXPECT_EQ(player.songs.volume, 0);
  // The value handed to the MIDI side has to follow the player's own.
  EXPECT_EQ(midi.volume_requested.load(), 0);
  HandlePlayerInput();
  EXPECT_EQ(player.songs.volume, 0);
  // Down is released first, or both keys would be held during the calls that follow.
  HlInputKey(DIK_DOWN, 0);
  HlInputKey(DIK_UP, 1);
  for (int i = 0; i < 5; i++) HandlePlayerInput();
  EXPECT_EQ(player.songs.volume, 5);
}

TEST_F(SongList, DroppingAMidiAndATextFileAddsOneEntry) {
  StartWith(1);
  WriteText(Path("notes.txt"), "not a song\n");
  HlDropFiles({Song("dropped.mid"), Path("notes.txt")});
  // The drop only takes effect when its message is dispatched, so the queue is emptied before
  // anything is checked.
  MSG m;
  while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);
  EXPECT_EQ(player.songs.program_count, 2);
  // The list is counted apart from program_count, since a failed entry has to leave both.
  int entries = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next) entries++;
  EXPECT_EQ(entries, 2);
  EXPECT_NE(Shown().find("MiHE"), std::string::npos) << Shown();
  EXPECT_EQ(OccupiedSlots().size() >= 2u, true);
}

TEST_F(SongList, AFileThatCannotBeOpenedIsRemovedAndReportedWithItsName) {
  StartWith(1);
  size_t boxes = HlBoxes().size();
  AddSong(Path("missing.mid").c_str());
  // The missing file comes to light here: its entry is taken out again, which puts the count back
  // at 1.
  LoadNewSongs();
  EXPECT_EQ(player.songs.program_count, 1);
  ASSERT_EQ(HlBoxes().size(), boxes + 1);
  EXPECT_EQ(HlBoxes().back().text, Path("missing.mid") + ": not found\r\n");
}

// The program holds as many songs as the song table, within the pool's own limits: its entries
// take no pool blocks. The songs beyond it are reported once, in one message.
TEST_F(SongList, TheProgramHolds1024SongsAndReportsThoseBeyondOnce) {
  StartWith(0);
  const size_t boxes = HlBoxes().size();
  const int live = PoolLiveCount();
  // Built once and written 1100 times, as the contents of the songs do not matter here.
  const std::vector<uint8_t> song = BuildSong(SongRecipe());
  for (int i = 0; i < 1100; i++) {
    const std::string name = Path("s" + std::to_string(i) + ".mid");
    WriteFile(name, song);
    // Accepted for i from 0 to 1023 and refused from 1024 to 1099, which makes 76 refusals.
    EXPECT_EQ(AddSong(name.c_str()), i < PROGRAM_ENTRIES ? 1 : 0) << i;
  }
  LoadNewSongs();
  EXPECT_EQ(player.songs.program_count, 1024);
  EXPECT_EQ(songs.song_count, 1024);
  // One pool block a song and the scene's blocks, none for the entries: the pool has room left.
  EXPECT_LT(PoolLiveCount(), 2048 - live);
  EXPECT_EQ(Shown().find("too many mallocs"), std::string::npos) << Shown();
  int entries = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next, entries++) {
    EXPECT_EQ(e->position, entries);
    EXPECT_EQ(std::string(e->name), Path("s" + std::to_string(entries) + ".mid"));
  }
  EXPECT_EQ(entries, 1024);
  ASSERT_EQ(HlBoxes().size(), boxes + 1) << Shown();
  // 1100 - 1024 = 76 songs did not fit; three are named, which leaves 73 for the rest of the line.
  EXPECT_EQ(HlBoxes().back().text, "76 songs beyond the 1024 the program holds: " +
                                       Path("s1024.mid") + ", " + Path("s1025.mid") + ", " +
                                       Path("s1026.mid") + " and 73 more\r\n");
  // Cleared, the program takes songs again.
  ClearProgram();
  AddSong(Song("again.mid").c_str());
  LoadNewSongs();
  EXPECT_EQ(player.songs.program_count, 1);
  // The refused songs are not reported a second time by a later load.
  EXPECT_EQ(HlBoxes().size(), boxes + 1);
}

// Entries that give no song leave the program wherever they are; the others close up in order
// with their names, and the current entry stays current.
TEST_F(SongList, FailedEntriesBetweenGoodOnesLeaveTheOrderIntact) {
  StartWith(2);
  player.songs.current_entry = Entry(1);
  const size_t boxes = HlBoxes().size();
  // The entries stand as a, b, gone1, c, gone2, d. When the two failures leave, c moves from 3 to
  // 2 and d from 5 to 3.
  AddSong(Path("gone1.mid").c_str());
  AddSong(Song("c.mid").c_str());
  AddSong(Path("gone2.mid").c_str());
  AddSong(Song("d.mid").c_str());
  LoadNewSongs();
  ASSERT_EQ(player.songs.program_count, 4);
  const char* names[] = {"a.mid", "b.mid", "c.mid", "d.mid"};
  int i = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next, i++) {
    // Stops before names is read past its end if a failed entry is still in the list.
    ASSERT_LT(i, 4);
    EXPECT_EQ(std::string(e->name), Path(names[i]));
    EXPECT_EQ(e->position, i);
    // Failed files use up no song number, so song and position stay equal.
    EXPECT_EQ(e->song, i);
  }
  EXPECT_EQ(i, 4);
  EXPECT_EQ(player.songs.current_entry, Entry(1));
  ASSERT_EQ(HlBoxes().size(), boxes + 1);
  EXPECT_EQ(HlBoxes().back().text,
            Path("gone1.mid") + ": not found\r\n" + Path("gone2.mid") + ": not found\r\n");
}

// One drop is one batch: the files that give no song are listed in one message, each with its
// name and its reason, the reader's own report kept as it reads.
TEST_F(SongList, ADropOfBadFilesGivesOneMessageListingEach) {
  StartWith(1);
  const size_t boxes = HlBoxes().size();
  WriteText(Path("notes.txt"), "not a song\n");
  // A folder is read for its songs; one without any is one line of the same message.
  const std::string folder = Path("no-songs");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  HlDropFiles({Path("notes.txt"), Song("good.mid"), Path("gone.mid"), folder});
  MSG m;
  while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);
  EXPECT_EQ(player.songs.program_count, 2);
  ASSERT_EQ(HlBoxes().size(), boxes + 1) << Shown();
  // The folder's line comes first although it was dropped last; the two files follow in the order
  // of the drop.
  EXPECT_EQ(HlBoxes().back().text, folder + ": holds no MIDI files\r\n" + Path("notes.txt") +
                                       ": DirectX Failed(MiHE) 0(0)\r\n" + Path("gone.mid") +
                                       ": not found\r\n");
}

// The MCI sequencer opens the file at each play: one deleted since it was loaded is reported
// with its name rather than stopping silently at 0:00.
TEST_F(SongList, UnderTheMciDriverASongDeletedAfterLoadingIsReported) {
  StartWith(2, "-we2");
  const size_t boxes = HlBoxes().size();
  // The song is already loaded, so only opening it again at the play can notice that it is gone.
  ASSERT_EQ(remove(Path("a.mid").c_str()), 0);
  PlayCurrent();
  EXPECT_EQ(IsPlaying(), 0);
  ASSERT_EQ(HlBoxes().size(), boxes + 1) << Shown();
  EXPECT_EQ(HlBoxes().back().text, Path("a.mid") + ": Cannot find the specified file.\r\n");
  // The failure does not hold up the program: the next song is there and plays without another
  // message.
  PlayNext();
  EXPECT_EQ(IsPlaying(), 1);
  EXPECT_EQ(HlBoxes().size(), boxes + 1);
}

TEST_F(SongList, PlayStartsTheSongAtFullVolumeAndTurnsAutomaticPlayOn) {
  StartWith(2);
  player.songs.volume = 40;
  PlayCurrent();
  // Nothing was current, so playing starts with the first entry; the volume of 40 set above is not
  // kept.
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  EXPECT_EQ(player.songs.volume, 127);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
}

TEST_F(SongList, AtTheEndOfASongTheNextOnePlays) {
  StartWith(2);
  PlayCurrent();
  // Four quarter notes at 120 beats per minute: two seconds.
  Frames(100);
  EXPECT_EQ(player.songs.current_entry, Entry(1));
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
}

TEST_F(SongList, StopTurnsAutomaticPlayOff) {
  StartWith(2);
  PlayCurrent();
  Frames(5);
  StopPlayback();
  EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
  // The same stretch that brings on the next song in the test before; after a stop the first entry
  // has to stay current.
  Frames(100);
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
}

TEST_F(SongList, StopLeavesNoNoteSounding) {
  StartWith(1);
  PlayCurrent();
  Frames(3);
  // Drops what was sent while playing, so the messages found below come from the stop alone.
  HlMidiClearMessages();
  StopPlayback();
  std::set<std::string> seen;
  for (const std::string& m : HlMidiHexMessages()) seen.insert(m);
  for (int ch = 0; ch < 16; ch++) {
    char off[8], sound[8];
    // Controller 7b is All Notes Off and 78 is All Sound Off, sent on each of the 16 channels.
    // Channel 10 gives "ba7b00" and "ba7800"; six characters and the end fit the buffers.
    snprintf(off, sizeof off, "b%x7b00", ch);
    snprintf(sound, sizeof sound, "b%x7800", ch);
    EXPECT_TRUE(seen.count(off)) << off;
    EXPECT_TRUE(seen.count(sound)) << sound;
  }
}

TEST_F(SongList, PlayWithAnEmptyProgramDoesNothing) {
  ASSERT_NE(Start(""), nullptr);
  HlMidiClearMessages();
  // In a program with songs this would turn automatic play on; with none, both calls have to leave
  // the state as it was at the start.
  PlayCurrent();
  PlayNext();
  EXPECT_EQ(player.songs.current_entry, nullptr);
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
}

TEST_F(SongList, TransportKeysActOnTheirPressOnly) {
  StartWith(3);
  HlInputKey(DIK_RIGHT, 1);
  // With nothing current, the first press goes to entry 0, not to entry 1.
  HandlePlayerInput();
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  HandlePlayerInput();  // still held: no second step
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  HlInputKey(DIK_RIGHT, 0);
  // The release has to be seen by a call of its own; without it the next press would look like the
  // key still being held.
  HandlePlayerInput();
  HlInputKey(DIK_RIGHT, 1);
  HandlePlayerInput();
  EXPECT_EQ(player.songs.current_entry, Entry(1));
  HlInputKey(DIK_RIGHT, 0);
  // A pauses and resumes.
  HlInputKey(DIK_A, 1);
  HandlePlayerInput();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PAUSE);
  HlInputKey(DIK_A, 0);
  HandlePlayerInput();
  // Return takes the paused song up again.
  HlInputKey(DIK_RETURN, 1);
  HandlePlayerInput();
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlInputKey(DIK_RETURN, 0);
  HlInputKey(DIK_X, 1);
  HandlePlayerInput();
  EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
  EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
}

TEST_F(SongList, ClearProgramEmptiesTheSongTableAndFillsTheSceneWithBlanks) {
  StartWith(3);
  // Cleared during a song, so ClearProgram also has to end the playing and the automatic play.
  PlayCurrent();
  ClearProgram();
  EXPECT_EQ(player.songs.program_count, 0);
  EXPECT_EQ(player.songs.program_head, nullptr);
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
  int blanks = 0;
  for (const BlockSlot& s : player.blocks.block_slots)
    if (s.object) blanks += s.model == MODEL_BLANK;
  // Empty slots are skipped, so there must be as many blanks as the settings allow blocks, with no
  // song left in their place.
  EXPECT_EQ(blanks, player.settings.max_blocks);
  // The line keeps its width of 47 characters, 8 for the numbers and 39 spaces, where a song's
  // text would otherwise be left standing.
  EXPECT_EQ(std::string(StatusLine1()), std::string("  0/  0 ") + std::string(39, ' '));
}

}  // namespace
