// The player on the desktop's media controls, on the headless binding: the commands become the
// player's own routines, the media keys of the window do the same, and the published state
// follows the player with a change signalled only for the fields that changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/command_ids.h"
#include "app/support/player_fixture.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/media_control_control.h"
#include "engine/platform/media_control.h"
#include "engine/platform/window.h"

using namespace playertest;

namespace {

// Drives a running player with desktop commands and window messages, then checks the sequencer's
// state, the current entry and the published state. StartWithThree comes first, since it fills the
// program and titles_, which later checks index by an entry's position. Send queues a command and
// runs one frame to carry it out. Changed reads the signalled field names from the record, so a
// test clears the record before the step it measures. The URL test at the end needs no player.
class MediaControls : public PlayerTest {
 protected:
  // Starts with three songs titled "Song A", "Song B", "Song C".
  void StartWithThree(const std::string& extra = "") {
    std::string line = extra;
    for (const char* n : {"a", "b", "c"}) {
      // 'a' - 'a' + 'A' is 'A', so a.mid is titled Song A. Its index in titles_ equals the program
      // number the song gets.
      titles_.push_back(std::string("Song ") + (char)(n[0] - 'a' + 'A'));
      SongRecipe r;
      // The recipe borrows the string's characters, and a later push_back may move them, so it is
      // used up before the next title is added.
      r.title = titles_.back().c_str();
      // 400 quarter notes of 500 ms last 200 s, so the songs do not run out while a test steps
      // through its commands.
      r.notes = 400;
      line += " " + Song(std::string(n) + ".mid", r);
    }
    ASSERT_NE(Start(line), nullptr);
    ASSERT_EQ(player.songs.program_count, 3);
  }
  // Sends a command and lets the window's queue carry it out.
  void Send(int kind, double value = 0, int64_t offset_us = 0, const char* text = "") {
    HlMediaControlSend(kind, value, offset_us, text);
    Frames(1);
  }
  std::vector<std::string> Changed() {
    std::vector<std::string> out;
    // The prefix with its blank is 20 characters, so "MediaControlChanged Volume" leaves "Volume".
    // The recorded order is kept, so comparing with a list checks the order too.
    for (const std::string& line : HlRecordLines())
      if (line.rfind("MediaControlChanged ", 0) == 0) out.push_back(line.substr(20));
    return out;
  }
  const MediaControlState& State() { return HlMediaControlState(); }
  std::vector<std::string> titles_;
};

TEST_F(MediaControls, TheStateIsPublishedAtStartUp) {
  StartWithThree();
  ASSERT_TRUE(HlMediaControlOpen());
  EXPECT_EQ(HlCountRecord("MediaControlOpen orvion"), 1);
  EXPECT_EQ(State().playback, MEDIA_STOPPED);
  EXPECT_STREQ(State().track_id, "");
  EXPECT_DOUBLE_EQ(State().volume, 1.0);
  EXPECT_TRUE(State().can_play && State().can_go_next && State().can_go_previous && State().can_pause);
  // A seek needs a song under way: the steps of a later test show CanSeek changing at play and at
  // stop.
  EXPECT_FALSE(State().can_seek);
  // Nothing changes, nothing is signalled.
  HlClearRecord();
  Frames(3);
  EXPECT_TRUE(Changed().empty());
}

TEST_F(MediaControls, WithoutABusThePlayerPlaysOnItsOwn) {
  // The open happens during start-up, so the failure is armed before StartWithThree.
  HlFail("MediaControlOpen", 0);
  StartWithThree("-wp");
  EXPECT_FALSE(HlMediaControlOpen());
  Frames(2);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_TRUE(HlBoxes().empty());
}

TEST_F(MediaControls, CommandsDriveThePlayersOwnRoutines) {
  StartWithThree();
  struct Step {
    const char* what;
    int kind;
    double value;
    uint8_t midi_state;  // after the command
    int position;        // the current entry's program number, -1 for none
    int playback;
    std::vector<std::string> changed;
  };
  // The rows are one run, each starting from the state the row before left: previous from entry 0
  // wraps to entry 2, and stop keeps entry 2 current for the next play/pause. Moving a row changes
  // what later rows must expect. An empty list is a check too: play while playing signals nothing.
  const Step steps[] = {
      {"play", MEDIA_CMD_PLAY, 0, MIDI_PLAY, 0, MEDIA_PLAYING, {"PlaybackStatus", "Metadata", "CanSeek"}},
      {"play again", MEDIA_CMD_PLAY, 0, MIDI_PLAY, 0, MEDIA_PLAYING, {}},
      {"pause", MEDIA_CMD_PAUSE, 0, MIDI_PAUSE, 0, MEDIA_PAUSED, {"PlaybackStatus"}},
      {"play resumes", MEDIA_CMD_PLAY, 0, MIDI_PLAY, 0, MEDIA_PLAYING, {"PlaybackStatus"}},
      {"play/pause", MEDIA_CMD_PLAY_PAUSE, 0, MIDI_PAUSE, 0, MEDIA_PAUSED, {"PlaybackStatus"}},
      {"play/pause", MEDIA_CMD_PLAY_PAUSE, 0, MIDI_PLAY, 0, MEDIA_PLAYING, {"PlaybackStatus"}},
      {"next", MEDIA_CMD_NEXT, 0, MIDI_PLAY, 1, MEDIA_PLAYING, {"Metadata"}},
      {"previous", MEDIA_CMD_PREVIOUS, 0, MIDI_PLAY, 0, MEDIA_PLAYING, {"Metadata"}},
      {"previous wraps", MEDIA_CMD_PREVIOUS, 0, MIDI_PLAY, 2, MEDIA_PLAYING, {"Metadata"}},
      {"stop", MEDIA_CMD_STOP, 0, MIDI_STOP, 2, MEDIA_STOPPED, {"PlaybackStatus", "CanSeek"}},
      {"pause while stopped", MEDIA_CMD_PAUSE, 0, MIDI_STOP, 2, MEDIA_STOPPED, {}},
      {"play/pause while stopped", MEDIA_CMD_PLAY_PAUSE, 0, MIDI_PLAY, 2, MEDIA_PLAYING, {"PlaybackStatus", "CanSeek"}},
      {"volume", MEDIA_CMD_VOLUME, 0.5, MIDI_PLAY, 2, MEDIA_PLAYING, {"Volume"}},
      {"shuffle", MEDIA_CMD_SHUFFLE, 1, MIDI_PLAY, 2, MEDIA_PLAYING, {"Shuffle"}},
      {"loop", MEDIA_CMD_LOOP, MEDIA_LOOP_TRACK, MIDI_PLAY, 2, MEDIA_PLAYING, {"LoopStatus"}},
  };
  for (const Step& s : steps) {
    HlClearRecord();
    Send(s.kind, s.value);
    EXPECT_EQ(midi.midi_state.load(), s.midi_state) << s.what;
    const SongEntry* e = player.songs.current_entry;
    EXPECT_EQ(e ? e->position : -1, s.position) << s.what;
    EXPECT_EQ(State().playback, s.playback) << s.what;
    EXPECT_EQ(Changed(), s.changed) << s.what;
    if (e) {
      // Track id, title and url follow from the program number: entry 2 gives /org/orvion/track/2,
      // Song C and c.mid.
      EXPECT_EQ(std::string(State().track_id), "/org/orvion/track/" + std::to_string(e->position)) << s.what;
      EXPECT_EQ(std::string(State().title), titles_[(size_t)e->position]) << s.what;
      EXPECT_EQ(std::string(State().url), "file://" + Path(std::string(1, (char)('a' + e->position)) + ".mid"))
          << s.what;
    }
  }
  // 0.5 * 127 is 63.5, kept as 64. The published volume is worked out from the kept value, so it
  // is 64 / 127, about 0.504, and not the 0.5 that was sent.
  EXPECT_EQ(player.songs.volume, 64);
  EXPECT_DOUBLE_EQ(State().volume, 64 / 127.0);
  EXPECT_EQ(player.songs.shuffle, 1);
  EXPECT_EQ(player.songs.repeat_mode, REPEAT_ONE);
  EXPECT_EQ(State().loop, MEDIA_LOOP_TRACK);
  // Stop turned automatic play off, the next play turned it on again.
  EXPECT_EQ(player.songs.auto_play, AUTO_NEXT);
}

TEST_F(MediaControls, OpenUriAddsTheSongAndPlaysIt) {
  StartWithThree();
  SongRecipe r;
  r.title = "Opened";
  std::string path = Song("an opened song.mid", r);
  // The URL has %20 where the file name has blanks; the new entry's name must equal the plain
  // path.
  Send(MEDIA_CMD_OPEN_URI, 0, 0, ("file://" + Path("an%20opened%20song.mid")).c_str());
  EXPECT_EQ(player.songs.program_count, 4);
  ASSERT_NE(player.songs.current_entry, nullptr);
  EXPECT_EQ(std::string(player.songs.current_entry->name), path);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_STREQ(State().title, "Opened");
  // Another scheme, or a file that is no song, changes nothing.
  Send(MEDIA_CMD_OPEN_URI, 0, 0, "http://example.org/a.mid");
  Send(MEDIA_CMD_OPEN_URI, 0, 0, ("file://" + Path("missing.mid")).c_str());
  EXPECT_EQ(player.songs.program_count, 4);
}

TEST_F(MediaControls, QuitAndRaiseGoThroughTheWindow) {
  StartWithThree();
  HlClearRecord();
  Send(MEDIA_CMD_RAISE);
  EXPECT_EQ(HlCountRecord("ShowWindow 9"), 1);
  // Sent without the frame that Send would run, so the quit is still waiting when PlayerRun starts
  // and makes that loop return.
  HlMediaControlSend(MEDIA_CMD_QUIT);
  int code = PlayerRun(window_);
  window_ = nullptr;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(HlCountRecord("MediaControlClose"), 1);
}

TEST_F(MediaControls, TheWindowsMediaKeysDoWhatTheCommandsDo) {
  StartWithThree();
  struct Key {
    int code;
    uint8_t midi_state;
    int position;
  };
  // Again one run in order: the first play/pause starts the stopped player, the second pauses it,
  // and next plays entry 1 although the player was paused just before.
  const Key keys[] = {
      {APPCOMMAND_MEDIA_PLAY_PAUSE, MIDI_PLAY, 0}, {APPCOMMAND_MEDIA_PLAY_PAUSE, MIDI_PAUSE, 0},
      {APPCOMMAND_MEDIA_PLAY, MIDI_PLAY, 0},       {APPCOMMAND_MEDIA_PAUSE, MIDI_PAUSE, 0},
      {APPCOMMAND_MEDIA_NEXTTRACK, MIDI_PLAY, 1},  {APPCOMMAND_MEDIA_PREVIOUSTRACK, MIDI_PLAY, 0},
      {APPCOMMAND_MEDIA_STOP, MIDI_STOP, 0},
  };
  for (const Key& k : keys) {
    // WM_APPCOMMAND carries its command in the high word of lParam, hence the second argument. The
    // message is posted, so a frame must run before the state is read.
    HlPost(WM_APPCOMMAND, 0, MakeLParam(0, k.code));
    Frames(1);
    EXPECT_EQ(midi.midi_state.load(), k.midi_state) << k.code;
    ASSERT_NE(player.songs.current_entry, nullptr);
    EXPECT_EQ(player.songs.current_entry->position, k.position) << k.code;
  }
  EXPECT_EQ(State().playback, MEDIA_STOPPED);
}

TEST_F(MediaControls, SeekingWaitsForASongThatCanBeMoved) {
  StartWithThree("-wp");
  Frames(2);
  ASSERT_EQ(State().playback, MEDIA_PLAYING);
  // A negative length means it is unknown, and the test then takes the branch where seeks have no
  // effect.
  EXPECT_EQ(State().can_seek, PlayerSongLengthMs() >= 0);
  HlClearRecord();
  if (PlayerSongLengthMs() < 0) {
    // The song's length is not known: no seek is offered, and a seek changes nothing.
    Send(MEDIA_CMD_SEEK, 0, 1000000);
    Send(MEDIA_CMD_SET_POSITION, 0, 0, State().track_id);
    EXPECT_EQ(HlCountRecord("MediaControlSeeked"), 0);
    EXPECT_EQ(player.songs.current_entry->position, 0);
    EXPECT_EQ(State().length_us, -1);
    return;
  }
  // The player counts milliseconds, the media controls microseconds: 200000 ms is 200000000 us.
  EXPECT_EQ(State().length_us, PlayerSongLengthMs() * 1000);
  // Another track's id moves nothing; the current one's moves the song and says so.
  Send(MEDIA_CMD_SET_POSITION, 0, 5000000, "/org/orvion/track/2");
  EXPECT_EQ(HlCountRecord("MediaControlSeeked"), 0);
  Send(MEDIA_CMD_SET_POSITION, 0, 5000000, State().track_id);
  EXPECT_EQ(HlCountRecord("MediaControlSeeked"), 1);
  // The song may run on during the frame in Send, so the position is given half a second of
  // tolerance.
  EXPECT_NEAR((double)PlayerPositionMs(), 5000, 500);
  Send(MEDIA_CMD_SEEK, 0, -2000000);
  // A seek is relative, unlike a set position: 5 s less 2 s is 3 s.
  EXPECT_NEAR((double)PlayerPositionMs(), 3000, 500);
  // Past the end: the next song.
  Send(MEDIA_CMD_SEEK, 0, PlayerSongLengthMs() * 1000);
  // From about 3 s, moving on by the full length lands some 3 s past the end.
  EXPECT_EQ(player.songs.current_entry->position, 1);
}

TEST(MediaControlUrls, SongNamesAndFileUrls) {
  struct Case {
    const char* name;
    const char* url;
  };
  // Escaping goes byte by byte: the two UTF-8 bytes C3 BC become %C3%BC, and 83 5E, which is not
  // valid UTF-8, still comes back unchanged. Slashes stay as they are.
  const Case cases[] = {
      {"/tmp/a.mid", "file:///tmp/a.mid"},
      {"/tmp/a b/\xc3\xbc#%.mid", "file:///tmp/a%20b/%C3%BC%23%25.mid"},
      {"/x/\x83\x5e.mid", "file:///x/%83%5E.mid"},
  };
  char url[256], path[256];
  for (const Case& c : cases) {
    ASSERT_TRUE(PlayerFileUrl(c.name, url, sizeof url)) << c.name;
    EXPECT_STREQ(url, c.url);
    ASSERT_TRUE(PlayerUrlPath(c.url, path, sizeof path)) << c.url;
    EXPECT_STREQ(path, c.name);
  }
  // A relative name is taken from the current directory.
  char cwd[200];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_TRUE(PlayerFileUrl("b.mid", url, sizeof url));
  EXPECT_EQ(std::string(url), "file://" + std::string(cwd) + "/b.mid");
  // What is not a local file URL, or does not fit, is refused.
  EXPECT_TRUE(PlayerUrlPath("file://localhost/tmp/c.mid", path, sizeof path));
  EXPECT_STREQ(path, "/tmp/c.mid");
  // In turn: another scheme, a foreign host, an escape cut short, a coded NUL that would end the C
  // string early, and a path without a scheme.
  for (const char* bad : {"http://host/a.mid", "file://host/a.mid", "file:///a%2", "file:///a%00b", "/a.mid"})
    EXPECT_FALSE(PlayerUrlPath(bad, path, sizeof path)) << bad;
  // The URL has 17 characters and needs 18 bytes with its NUL, more than 12; the path below needs
  // 11, more than 5.
  EXPECT_FALSE(PlayerFileUrl("/tmp/a.mid", url, 12));
  EXPECT_FALSE(PlayerUrlPath("file:///tmp/a.mid", path, 5));
}

}  // namespace
