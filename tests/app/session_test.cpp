// One player per session, the signals that end it and the display's end, on the headless
// binding: what a later start hands over, how the running player takes it, and that a signal
// ends the player through the same path as File > Exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/session_control.h"
#include "engine/platform/session.h"
#include "engine/platform/window.h"

using namespace playertest;

namespace {

class Session : public PlayerTest {
 protected:
  // PlayerHandOff over the words (after the program's name).
  int HandOff(std::vector<std::string> words) {
    words.insert(words.begin(), "orvion");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return PlayerHandOff((int)argv.size(), argv.data());
  }
  std::vector<std::string> Recorded(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : HlRecordLines())
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  // The first player of the session: its handlers are registered.
  HWND StartPrimary(const std::string& command_line) {
    HlSessionSetRole(SESSION_PRIMARY);
    EXPECT_EQ(HandOff({}), 0);
    return Start(command_line);
  }
  SongEntry* Entry(int position) {
    for (SongEntry* e = player.songs.program_head; e; e = e->next)
      if (e->position == position) return e;
    return nullptr;
  }
};

TEST_F(Session, ALaterStartHandsItsSongsToTheRunningPlayer) {
  struct Case {
    std::vector<std::string> words;
    int role;                             // what the session says
    int handed_off;                       // PlayerHandOff's result
    std::vector<std::string> recorded;    // Session lines, in order
  };
  const Case cases[] = {
      {{"-wp", "a.mid", "/x/b.mid", "-s", "/f"}, SESSION_REMOTE, 1,
       {"SessionRegister org.orvion.Orvion separate=0", "SessionHandOff 2 play=1",
        "SessionHandOffPath a.mid", "SessionHandOffPath /x/b.mid"}},
      // No files: the running player is asked for its window.
      {{"-wf"}, SESSION_REMOTE, 1,
       {"SessionRegister org.orvion.Orvion separate=0", "SessionHandOff 0 play=0"}},
      // After "--" every word is a name.
      {{"--", "-we2.mid"}, SESSION_REMOTE, 1,
       {"SessionRegister org.orvion.Orvion separate=0", "SessionHandOff 1 play=0",
        "SessionHandOffPath -we2.mid"}},
      // A separate player hands off nothing, whatever runs.
      {{"--separate", "a.mid"}, SESSION_REMOTE, 0, {"SessionRegister org.orvion.Orvion separate=1"}},
      // The first player of the session, or none on the bus: this start plays.
      {{"a.mid"}, SESSION_PRIMARY, 0, {"SessionRegister org.orvion.Orvion separate=0"}},
      {{"a.mid"}, SESSION_ALONE, 0, {"SessionRegister org.orvion.Orvion separate=0"}},
      // --help and --version answer here without asking the session.
      {{"--help", "a.mid"}, SESSION_REMOTE, 0, {}},
  };
  for (const Case& c : cases) {
    HlClearRecord();
    HlSessionSetRole(c.role);
    EXPECT_EQ(HandOff(c.words), c.handed_off) << c.words[0];
    EXPECT_EQ(Recorded("Session"), c.recorded) << c.words[0];
  }
  // A request that cannot leave: this start plays on its own.
  HlSessionSetRole(SESSION_REMOTE);
  HlFail("SessionHandOff", 0);
  EXPECT_EQ(HandOff({"a.mid"}), 0);
}

TEST_F(Session, HandedOverFilesJoinTheProgramAsADropAndPlayWithPlay) {
  ASSERT_NE(StartPrimary(Song("a.mid")), nullptr);
  std::string b = Song("b.mid"), c = Song("c.mid");
  WriteText(Path("notes.txt"), "not a song");
  HlSessionOpen({Path("notes.txt"), b, c}, 1);
  // Loaded from the window's queue, not inside the request.
  EXPECT_EQ(player.songs.program_count, 1);
  Frames(1);
  EXPECT_EQ(player.songs.program_count, 3);
  ASSERT_NE(player.songs.current_entry, nullptr);
  EXPECT_EQ(std::string(player.songs.current_entry->name), b);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
  // Without play they only join.
  HlSessionOpen({Song("d.mid")}, 0);
  Frames(1);
  EXPECT_EQ(player.songs.program_count, 4);
  EXPECT_EQ(std::string(player.songs.current_entry->name), b);
  ASSERT_NE(Entry(3), nullptr);
  EXPECT_EQ(std::string(Entry(3)->name), Path("d.mid"));
}

TEST_F(Session, ALaterStartWithoutFilesBringsTheWindowForward) {
  ASSERT_NE(StartPrimary(""), nullptr);
  HlClearRecord();
  HlSessionOpen({}, 0);
  EXPECT_EQ(HlCountRecord("ShowWindow 9"), 1);
}

TEST_F(Session, ASignalEndsThePlayerAsExitDoes) {
  ASSERT_NE(StartPrimary("-wp " + Song("a.mid", SongRecipe{nullptr, 0, 400})), nullptr);
  Frames(3);
  ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY);
  HlClearRecord();
  HlSessionSignal();
  ASSERT_GE(HlPendingMessages(), 1);  // the Exit command waits in the queue
  int code = PlayerRun(window_);
  window_ = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(engine.run_state & RUN_QUIT);
  // Every note silenced on the device before it closed, and the window gone.
  EXPECT_GE(HlCountRecord("midiOutShortMsg 007bb0"), 1);
  EXPECT_EQ(HlCountRecord("midiOutClose"), 1);
  EXPECT_EQ(HlCountRecord("DestroyWindow"), 1);
}

TEST_F(Session, TheDisplaysEndStopsThePlaybackAndEndsWithExitsCode) {
  ASSERT_NE(StartPrimary("-wp " + Song("a.mid", SongRecipe{nullptr, 0, 400})), nullptr);
  Frames(3);
  ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY);
  // The process ends from inside the window system's call; what it did before is told by the
  // device's record, written out as the process goes.
  EXPECT_EXIT(
      {
        HlClearRecord();
        atexit([] {
          fprintf(stderr, "silenced=%d closed=%d window=%d\n", HlCountRecord("midiOutShortMsg 007bb0") > 0,
                  HlCountRecord("midiOutClose"), HlCountRecord("DestroyWindow"));
        });
        HlSessionDisplayLost();
      },
      ::testing::ExitedWithCode(0), "silenced=1 closed=1 window=0");
}

}  // namespace
