// Where the current song is and where it goes, in the player (headless, virtual time): its
// length and position on every driver, Shift+Left / Shift+Right, "Go to time…", the length on
// the status line, and what each repeat mode does at the end of the list.
#include <gtest/gtest.h>

#include "engine/frame/engine.h"
#include "engine/input/input.h"
#include "engine/midi/mci_driver.h"
#include "engine/midi/midi.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/input_control.h"
#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "midi/support/smf_builder.h"

using namespace playertest;

namespace {

struct DriverWord {
  const char* word;
  int driver;
};
const DriverWord kDrivers[] = {{"", DRIVER_TIMER}, {"-we0 -s", DRIVER_STREAM}, {"-we2", DRIVER_MCI}};

class Position : public PlayerTest {
 protected:
  // Starts the player with n songs of `notes` quarter notes (500 ms each).
  void StartWith(int n, const std::string& extra = "", int notes = 40) {
    std::string line = extra;
    for (int i = 0; i < n; i++)
      line += " " + Song(std::string(1, (char)('a' + i)) + ".mid", {.notes = notes});
    ASSERT_NE(Start(line), nullptr);
    ASSERT_EQ(player.songs.program_count, n);
  }
  SongEntry* Entry(int position) {
    for (SongEntry* e = player.songs.program_head; e; e = e->next)
      if (e->position == position) return e;
    return nullptr;
  }
  void Press(BYTE dik, bool shift) {
    if (shift) HlInputKey(DIK_LSHIFT, 1);
    HlInputKey(dik, 1);
    HandlePlayerInput();
    HlInputKey(dik, 0);
    if (shift) HlInputKey(DIK_LSHIFT, 0);
    HandlePlayerInput();
  }
};

TEST_F(Position, LengthPositionAndSeekOnEveryDriver) {
  for (const DriverWord& d : kDrivers) {
    SCOPED_TRACE(d.driver);
    StartWith(2, d.word);
    ASSERT_EQ(player.songs.driver, d.driver);
    EXPECT_EQ(PlayerSongLengthMs(), -1);  // no current entry yet
    EXPECT_EQ(PlayerSeekMs(1000), 0);     // nothing plays
    PlayCurrent();
    EXPECT_EQ(PlayerSongLengthMs(), 20000);
    Frames(30, 50);  // 1.5 s
    EXPECT_NEAR((double)PlayerPositionMs(), 1500, 60);
    ASSERT_EQ(PlayerSeekMs(12000), 1);
    Frames(1, 10);
    EXPECT_NEAR((double)PlayerPositionMs(), 12010, 15);
    // Past the end is the end; before the start the start.
    ASSERT_EQ(PlayerSeekMs(-5000), 1);
    Frames(1, 1);
    EXPECT_LE(PlayerPositionMs(), 10);
    ASSERT_EQ(PlayerSeekMs(99999), 1);
    Frames(10, 20);
    // The song ended there, and the next one plays.
    EXPECT_EQ(player.songs.current_entry, Entry(1));
    StopPlayback();
    TearDown();
    SetUp();
  }
}

TEST_F(Position, ShiftArrowsJumpTenSecondsAndPlainArrowsStillChangeSong) {
  StartWith(3);
  PlayCurrent();
  Frames(20, 50);  // 1 s
  Press(DIK_RIGHT, true);
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  EXPECT_NEAR((double)PlayerPositionMs(), 11000, 60);
  Press(DIK_RIGHT, true);
  EXPECT_NEAR((double)PlayerPositionMs(), 20000, 60);  // held at the song's length
  Press(DIK_LEFT, true);
  EXPECT_NEAR((double)PlayerPositionMs(), 10000, 60);
  Press(DIK_LEFT, true);
  Press(DIK_LEFT, true);
  EXPECT_LE(PlayerPositionMs(), 60);  // held at the start
  EXPECT_EQ(player.songs.current_entry, Entry(0));
  // The right Shift too.
  HlInputKey(DIK_RSHIFT, 1);
  HlInputKey(DIK_RIGHT, 1);
  HandlePlayerInput();
  HlInputKey(DIK_RIGHT, 0);
  HlInputKey(DIK_RSHIFT, 0);
  HandlePlayerInput();
  EXPECT_NEAR((double)PlayerPositionMs(), 10000, 60);
  Press(DIK_RIGHT, false);
  EXPECT_EQ(player.songs.current_entry, Entry(1));
  Press(DIK_LEFT, false);
  EXPECT_EQ(player.songs.current_entry, Entry(0));
}

TEST_F(Position, GoToTimeAsksForATimeAndSeeksThere) {
  StartWith(1);
  PlayCurrent();
  Frames(10, 50);
  struct Case {
    const char* typed;
    int64_t at_ms;  // -1: the position stays
  };
  const Case cases[] = {{"0:12", 12000}, {"5", 5000}, {" 0:17 ", 17000}, {"1:00", 20000},
                        {"0:75", -1},    {"abc", -1}, {"", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const int64_t before = PlayerPositionMs();
    HlAnswerInputBox(c.typed);
    ASSERT_EQ(HlChooseMenuItem(CMD_GO_TO_TIME), 1);
    Frame();
    if (c.at_ms >= 0) EXPECT_NEAR((double)PlayerPositionMs(), (double)c.at_ms, 60);
    else EXPECT_NEAR((double)PlayerPositionMs(), (double)before, 60);
  }
  // Cancelled: nothing moves.
  const int64_t before = PlayerPositionMs();
  ASSERT_EQ(HlChooseMenuItem(CMD_GO_TO_TIME), 1);
  Frame();
  EXPECT_NEAR((double)PlayerPositionMs(), (double)before, 60);
  const std::vector<std::string> prompts = HlInputPrompts();
  ASSERT_FALSE(prompts.empty());
  EXPECT_EQ(prompts.back(), "Time (m:ss, up to 0:20):");
}

TEST_F(Position, TheStatusLineShowsTheLengthBesideTheOtherFields) {
  StartWith(1);
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " STOP   0:00       0    0 Vol:127");  // no song yet
  PlayCurrent();
  Frames(22, 50);
  DrawStatusLine0();
  const std::string line = StatusLine0();
  EXPECT_EQ(line.substr(0, 12), " PLAY   0:01") << line;
  EXPECT_EQ(line.substr(line.size() - 6), " /0:20") << line;
  EXPECT_EQ(line.find(" Vol:127"), 25u) << line;  // where it always was
}

TEST_F(Position, RepeatModesAtTheEndOfTheList) {
  struct Case {
    int mode;
    bool shuffle;
    int playing_after;  // the entry playing after the last song's end, -1 none
  };
  const Case cases[] = {{REPEAT_ALL, false, 0}, {REPEAT_ONE, false, 2}, {REPEAT_OFF, false, -1},
                        {REPEAT_OFF, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    StartWith(3, c.shuffle ? "-wr" : "", 2);  // one second each
    ASSERT_EQ(HlChooseMenuItem(CMD_REPEAT + (UINT)c.mode), 1);
    Frame();
    EXPECT_EQ(PlayerRepeatMode(), c.mode);
    EXPECT_EQ(HlMenuChecked(CMD_REPEAT + (UINT)c.mode), 1);
    if (c.shuffle) {
      PlayNext();  // shuffle picks the first
    } else {
      player.songs.current_entry = Entry(2);
      PlayCurrent();
    }
    const int songs = c.shuffle ? 3 : 1;
    Frames(songs * 20 + 15, 50);
    if (c.playing_after < 0) {
      EXPECT_EQ(midi.midi_state.load(), MIDI_STOP);
      EXPECT_EQ(player.songs.auto_play, AUTO_OFF);
    } else {
      EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
      EXPECT_EQ(player.songs.current_entry, Entry(c.playing_after));
    }
    TearDown();
    SetUp();
  }
  // A song in the middle of the list goes on to the next one with repeat off.
  StartWith(3, "", 2);
  PlayerSetRepeatMode(REPEAT_OFF);
  PlayCurrent();
  Frames(25, 50);
  EXPECT_EQ(player.songs.current_entry, Entry(1));
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  // The default is today's wrap-round, with its mark.
  TearDown();
  SetUp();
  StartWith(1);
  EXPECT_EQ(PlayerRepeatMode(), REPEAT_ALL);
  EXPECT_EQ(HlMenuChecked(CMD_REPEAT + (UINT)REPEAT_ALL), 1);
  PlayerSetRepeatMode(7);  // no such mode
  EXPECT_EQ(PlayerRepeatMode(), REPEAT_ALL);
}

// A song that marks a loop goes round it twice (the default count) in a list before the next
// song, as often as set, and for as long as it plays when it plays on its own; on every driver.
TEST_F(Position, ALoopingSongInAListGoesRoundItsCountAloneForAsLongAsItPlays) {
  // A beat of intro, then two beats of loop from controller 111: 1.5 s, the loop 1 s.
  smf::Track t;
  t.NoteOn(0, 0, 60, 90).NoteOff(48, 0, 60).Controller(48, 0, 111, 0).NoteOn(0, 0, 62, 90)
      .NoteOff(96, 0, 62).End(96);
  struct Case {
    int count;      // -1: the default
    bool alone;
    int64_t next_after_ms;  // when the next song plays; 0: never
  };
  const Case cases[] = {{-1, false, 3500}, {0, false, 1500}, {1, false, 2500}, {-1, true, 0}};
  for (const DriverWord& d : kDrivers)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(d.driver);
    const std::string loop = Path("loop.mid");  // each case has a scratch directory of its own
    ASSERT_TRUE(smf::WriteFile(loop, smf::File(0, 96, {t})));
    ASSERT_NE(Start(std::string(d.word) + " " + loop + (c.alone ? "" : " " + Song("b.mid"))), nullptr);
    ASSERT_EQ(player.songs.driver, d.driver);
    if (c.count >= 0) PlayerSetLoopCount(c.count);
    EXPECT_EQ(PlayerLoopCount(), c.count >= 0 ? c.count : 2);
    PlayCurrent();
    const SongEntry* first = player.songs.current_entry;
    if (c.next_after_ms) {
      Frames((int)(c.next_after_ms - 100) / 20, 20);
      EXPECT_EQ(player.songs.current_entry, first);
      Frames(15, 20);
      EXPECT_NE(player.songs.current_entry, first);
    } else {
      Frames(500, 20);  // 10 s
      EXPECT_EQ(player.songs.current_entry, first);
      EXPECT_EQ(IsPlaying(), 1);
    }
    TearDown();
    SetUp();
  }
}

// Marker events "loopStart" and "loopEnd" with an outro after the end: two rounds of the loop,
// then the outro, then the next song; on every driver.
TEST_F(Position, AMarkerLoopWithAnEndPlaysItsRoundsThenItsOutro) {
  smf::Track t;  // intro 0.5 s, loop 1 s, outro 0.5 s
  t.NoteOn(0, 0, 60, 90).NoteOff(96, 0, 60).Text(0, 0x06, "loopStart").NoteOn(0, 0, 62, 90)
      .NoteOff(192, 0, 62).Text(0, 0x06, "loopEnd").NoteOn(0, 0, 64, 90).NoteOff(96, 0, 64).End();
  for (const DriverWord& d : kDrivers) {
    SCOPED_TRACE(d.driver);
    const std::string loop = Path("marks.mid");
    ASSERT_TRUE(smf::WriteFile(loop, smf::File(0, 96, {t})));
    ASSERT_NE(Start(std::string(d.word) + " " + loop + " " + Song("b.mid")), nullptr);
    ASSERT_EQ(player.songs.driver, d.driver);
    PlayCurrent();
    const SongEntry* first = player.songs.current_entry;
    Frames(195, 20);  // 3.9 s: in the outro after two rounds
    EXPECT_EQ(player.songs.current_entry, first);
    EXPECT_NEAR((double)PlayerPositionMs(), 1900, 60);
    Frames(10, 20);
    EXPECT_NE(player.songs.current_entry, first);
    TearDown();
    SetUp();
  }
}

}  // namespace
