// The status lines and the song text.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "engine/display/text.h"
#include "engine/display/texture.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/ddraw.h"
#include "engine/platform/headless/hl_control.h"
#include "app/support/player_fixture.h"

using namespace playertest;

namespace {

class Status : public PlayerTest {
 protected:
  // Starts the player with one song of the given title and plays it.
  void PlayTitled(const SongRecipe& recipe, const std::string& extra = "") {
    ASSERT_NE(Start(extra + " " + Song("title.mid", recipe)), nullptr);
    PlayCurrent();
  }
  // Splits the song text as the panel does. WrapSongText returns offsets and lengths into the
  // text, here for at most 8 lines, and the pieces are copied out without assuming a terminator
  // between them.
  std::vector<std::string> Lines() {
    int starts[8], lengths[8];
    int n = WrapSongText(player.status.song_text, starts, lengths, 8);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++)
      out.emplace_back(player.status.song_text + starts[i], (size_t)lengths[i]);
    return out;
  }
  // Whether any pixel of a panel's band x0..x1, y0..y1 is lit.
  bool PanelLit(int texture, int x0, int x1, int y0, int y1) {
    IDirectDrawSurface* surface = textures.texture_surfaces[texture];
    // A missing surface counts as unlit, and so does one that cannot be locked.
    if (!surface) return false;
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof desc;
    if (ddraw_driver->Lock(surface, nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return false;
    bool lit = false;
    // The scan goes byte by byte, so a pixel is lit when any of its bytes is not zero, whatever
    // the colour layout. At 16 bits a pixel, column 200 starts at byte 400. Rows are lPitch bytes
    // apart, which may be more than the width needs, and y1 and x1 are exclusive.
    int bytes = (int)desc.ddpfPixelFormat.dwRGBBitCount / 8;
    for (int y = y0; y < y1 && y < (int)desc.dwHeight; y++)
      for (int x = x0 * bytes; x < x1 * bytes && x < (int)desc.dwWidth * bytes; x++)
        if (((uint8_t*)desc.lpSurface)[y * desc.lPitch + x]) lit = true;
    // The surface must be unlocked on the way out, or later text drawing on it would fail.
    ddraw_driver->Unlock(surface, desc.lpSurface);
    return lit;
  }
  // Whether any pixel of the panel's row band y0..y1 is lit.
  bool PanelRowLit(int texture, int y0, int y1) { return PanelLit(texture, 0, 256, y0, y1); }
};

TEST_F(Status, StoppedTimerLineShowsStopZeroTimeTicksAndVolume) {
  ASSERT_NE(Start(Song("a.mid")), nullptr);
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " STOP   0:00       0    0 Vol:127");
}

TEST_F(Status, PlayingTimerLineCountsTheTime) {
  // Twelve notes keep the song playing past the 2.2 seconds run below.
  ASSERT_NE(Start(Song("a.mid", {.notes = 12})), nullptr);
  PlayCurrent();
  Frames(44, 50);  // 2.2 seconds
  DrawStatusLine0();
  std::string line = StatusLine0();
  // Time is cut to whole seconds, so 2200 ms shows as 0:02. The start and the end of the line are
  // checked apart, leaving out the running count between them.
  EXPECT_EQ(line.substr(0, 12), " PLAY   0:02") << line;
  EXPECT_NE(line.find(" 192 Vol:127"), std::string::npos) << line;
}

TEST_F(Status, StreamLineNamesTheStream) {
  ASSERT_NE(Start("-we0 " + Song("a.mid")), nullptr);
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " STOP   0:00  0 Vol:127 [mStream]");
}

TEST_F(Status, MciLineShowsPlayOnlyWhileTheSequencerPlays) {
  ASSERT_NE(Start("-we2 " + Song("a.mid")), nullptr);
  ASSERT_EQ(player.songs.driver, DRIVER_MCI);
  PlayCurrent();
  // 30 frames of 50 ms make 1500 ms, shown as 0:01 because the fraction is dropped; the length of
  // the song follows the slash.
  Frames(30, 50);  // 1.5 s of a 2 s song
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " PLAY   0:01 [MCI MIDI SEQUENCER] /0:02");
  StopPlayback();  // so that the end does not start the song again
  Frames(1);
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " STOP   0:00 [MCI MIDI SEQUENCER] /0:02");
}

TEST_F(Status, MciLineAfterTheEndNotification) {
  ASSERT_NE(Start("-we2 " + Song("a.mid")), nullptr);
  PlayCurrent();
  player.songs.auto_play = AUTO_OFF;  // watch the end without the next song starting
  // 80 frames of 50 ms are 4 seconds, well past the end of the 2-second song, so the end
  // notification has been handled by then.
  Frames(80, 50);
  EXPECT_FALSE(IsPlaying());
  DrawStatusLine0();
  EXPECT_EQ(std::string(StatusLine0()), " STOP   0:00 [MCI MIDI SEQUENCER] /0:02");
}

TEST_F(Status, LineOneShowsNumberCountAndName) {
  std::string a = Song("a.mid"), b = Song("b.mid");
  ASSERT_NE(Start(a + " " + b), nullptr);
  // Before anything is played the number is 0, as no song is current; the count behind the slash
  // is already right. The first PlayNext goes to song 1 and the second to song 2.
  EXPECT_EQ(std::string(StatusLine1()).substr(0, 8), "  0/  2 ");
  PlayNext();
  PlayNext();
  std::string line = StatusLine1();
  EXPECT_EQ(line.substr(0, 8), "  2/  2 ");
  EXPECT_EQ(line.substr(8, b.size()), b);
  // The name is padded with blanks to 39 columns, which with the 8 of the prefix makes 47. A
  // longer name is not padded, so the line is 8 plus its length.
  EXPECT_EQ(line.size(), b.size() < 39 ? 47u : 8u + b.size());
}

// Line 1 as the panel shows it: 256 pixels, 4 a half-width cell, 8 a full-width one; after the
// prefix "  1/  1 " (32 pixels) a name keeps 224 pixels. A longer one keeps its end behind "...".
struct LineOneCase {
  const char* what;
  std::string name;   // relative to the scratch directory
  std::string shown;  // what follows the prefix, before the padding
};
// GoogleTest finds this by the type's namespace and prints the short name for a case, instead of a
// dump of its long and partly Shift-JIS strings.
void PrintTo(const LineOneCase& c, std::ostream* os) { *os << c.what; }

class LineOne : public Status, public ::testing::WithParamInterface<LineOneCase> {};

TEST_P(LineOne, ShowsWhatThePanelHolds) {
  const LineOneCase& c = GetParam();
  size_t slash = c.name.rfind('/');
  if (slash != std::string::npos) {
    // Creates one directory level only, so a case name may hold a single slash.
    ASSERT_EQ(mkdir(Path(c.name.substr(0, slash)).c_str(), 0700), 0);
  }
  WriteFile(Path(c.name), BuildSong(SongRecipe()));
  // The name is given relative to the scratch directory, so the line holds exactly the text of the
  // case and not a path whose length changes between runs.
  ASSERT_NE(Start(c.name), nullptr);
  PlayCurrent();
  std::string line = StatusLine1();
  EXPECT_EQ(line.substr(0, 8), "  1/  1 ");
  // Padding is removed only down to the expected length, so blanks that belong to the expected
  // text would survive.
  std::string shown = line.substr(8);
  while (shown.size() > c.shown.size() && shown.back() == ' ') shown.pop_back();
  EXPECT_EQ(shown, c.shown);
  // The width is measured in the encoding detected for the line, because the two bytes of a
  // full-width character take one 8-pixel cell.
  EXPECT_LE(TextWidth(0, line.c_str(), DetectTextEncoding(line.c_str(), line.size())), 256);
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

const std::string sa = "\x83T";  // サ in Shift-JIS: a full-width cell

// 224 pixels are 56 half-width cells. 52 letters and ".mid" fill them exactly; the long path gets
// 3 cells of dots, 40 of directory and 13 of file name. In the full-width case 212 pixels less 16
// for ".mid" leave 196, room for 24 characters of 8 and a rest of 4 that stays unused rather than
// splitting one. The names become part of the test names, so they must be unique and purely
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, LineOne,
    ::testing::Values(
        LineOneCase{"Short", "a.mid", "a.mid"},
        LineOneCase{"FillsThePanel", std::string(52, 'n') + ".mid", std::string(52, 'n') + ".mid"},
        // 57 cells: "..." and the last 53.
        LineOneCase{"OneCellTooMany", "x" + std::string(52, 'n') + ".mid",
                    "..." + std::string(49, 'n') + ".mid"},
        LineOneCase{"LongPathKeepsTheFileName", std::string(120, 'd') + "/the-song.mid",
                    "..." + std::string(40, 'd') + "/the-song.mid"},
        // 30 full-width characters (240 pixels) and ".mid": "..." and 212 pixels of the end.
        LineOneCase{"FullWidthCharactersAreNotSplit", Repeat(sa, 30) + ".mid",
                    "..." + Repeat(sa, 24) + ".mid"}),
    [](const ::testing::TestParamInfo<LineOneCase>& info) { return std::string(info.param.what); });

TEST_F(Status, LineOneClearsTheTailOfALongerLineBefore) {
  std::string dir = Path(std::string(60, 'd'));
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  WriteFile(dir + "/long.mid", BuildSong(SongRecipe()));
  WriteFile(Path("b.mid"), BuildSong(SongRecipe()));
  // The second song is named relative to the scratch directory to keep its line short: 13
  // characters of 4 pixels end at column 52, far left of the band checked below.
  ASSERT_NE(Start(dir + "/long.mid b.mid"), nullptr);
  PlayCurrent();
  int texture = player.status.status_texture;
  ASSERT_TRUE(PanelLit(texture, 200, 256, 10, 20));  // the long line reaches the right edge
  PlayNext();
  ASSERT_EQ(std::string(StatusLine1()).substr(0, 13), "  2/  2 b.mid");
  EXPECT_TRUE(PanelLit(texture, 0, 200, 10, 20));
  EXPECT_FALSE(PanelLit(texture, 200, 256, 10, 20));
}

TEST_F(Status, ASongWithoutTitleShowsItsFileName) {
  PlayTitled(SongRecipe());
  // The fallback is the name as it was given on the command line, with its directory, not the bare
  // file name.
  EXPECT_EQ(std::string(player.status.song_text), Path("title.mid"));
}

TEST_F(Status, TheTitleReplacesTheName) {
  PlayTitled({.title = "Morning Blocks"});
  EXPECT_STREQ(player.status.song_text, "Morning Blocks");
  EXPECT_TRUE(PanelRowLit(player.status.status_texture + 1, 0, 10));
  // A short title takes one row of 10 pixels, so the rows for further lines must stay dark.
  EXPECT_FALSE(PanelRowLit(player.status.status_texture + 1, 10, 30));
}

TEST_F(Status, TheTitleIsFoundBehindEventsUnderRunningStatus) {
  // Under running status an event leaves out its status byte. A reader that does not carry the
  // last status along would take the note data for events and miss the title behind them.
  PlayTitled({.title = "After notes", .running_status_before_title = true});
  EXPECT_STREQ(player.status.song_text, "After notes");
}

// 120 bytes at 50 a line give 50, 50 and 20. The third line is drawn in rows 20 to 30, which the
// pixel check confirms.
TEST_F(Status, ATitleOf120BytesWrapsIntoThreeLines) {
  std::string title(120, 'x');
  PlayTitled({.title = title.c_str()});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 50u);
  EXPECT_EQ(lines[1].size(), 50u);
  EXPECT_EQ(lines[2].size(), 20u);
  EXPECT_TRUE(PanelRowLit(player.status.status_texture + 1, 20, 30));
}

TEST_F(Status, ALeadByteAtByte50TakesItsSecondHalfAlong) {
  // 49 ASCII bytes, then Shift-JIS "曲" (8B C8) at bytes 50 and 51, then more text.
  std::string title = std::string(49, 'a') + "\x8b\xc8" + "bcd";
  PlayTitled({.title = title.c_str()});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The 50 bytes of a line are a budget that a character begun inside it may exceed: 49 and 2 make
  // 51, and the next line starts cleanly at "bcd".
  EXPECT_EQ(lines[0].size(), 51u);
  EXPECT_EQ(lines[1], "bcd");
}

TEST_F(Status, UnicodeTitlesWrapWithoutSplittingACharacter) {
  // 49 ASCII bytes, then "曲" in UTF-8 (3 bytes) straddling the budget.
  std::string title = std::string(49, 'a') + "\xe6\x9b\xb2" + "bcd";
  PlayTitled({.title = title.c_str()});
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // The same rule with a three-byte character: 49 and 3 make 52.
  EXPECT_EQ(lines[0].size(), 52u);
  EXPECT_EQ(lines[1], "bcd");
}

TEST_F(Status, ATrackNameOf300BytesCopies255) {
  std::string title(300, 'n');
  PlayTitled({.title = title.c_str()});
  // strlen also shows that the shortened copy is terminated.
  EXPECT_EQ(strlen(player.status.song_text), 255u);
}

TEST_F(Status, ATrackNameCutOffByTheTrackEndCopiesWhatIsThere) {
  // A name event claiming 200 bytes at the end of a track that holds 10 of them.
  std::vector<uint8_t> track = {0x00, 0xFF, 0x03, 0x81, 0x48};
  track.resize(track.size() + 10, 't');
  static const uint8_t header[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                   'M', 'T', 'r', 'k', 0, 0, 0};
  std::vector<uint8_t> smf(header, header + sizeof header);
  // The track length is a four-byte number with the high byte first. The header supplies three
  // zero bytes and this adds the last, 15 here, so the track must stay below 256 bytes. The name's
  // own length, 81 48, is 1 * 128 + 72 = 200, far beyond the 10 bytes present, and the copy has to
  // stop at the track's end.
  smf.push_back((uint8_t)track.size());
  for (uint8_t b : track) smf.push_back(b);
  WriteFile(Path("cut.mid"), smf);
  ASSERT_NE(Start(Path("cut.mid")), nullptr);
  PlayCurrent();
  EXPECT_STREQ(player.status.song_text, "tttttttttt");
}

// No song has been loaded, so every index is invalid, negative ones included. The buffer must then
// keep its old text instead of being emptied.
TEST_F(Status, LoadSongTitleLeavesTheBufferWithoutASong) {
  char buffer[SONG_TEXT_SIZE] = "kept";
  LoadSongTitle(buffer, 5);
  LoadSongTitle(buffer, -1);
  LoadSongTitle(buffer, 5000);
  EXPECT_STREQ(buffer, "kept");
}

TEST_F(Status, PanelsAreSpritesOnTheirTextSurfaces) {
  ASSERT_NE(Start(""), nullptr);
  ASSERT_NE(player.status.status_panel, nullptr);
  ASSERT_NE(player.status.song_panel, nullptr);
  EXPECT_EQ(player.status.status_texture, 1);  // after the frame-rate text
  // The sprite and the texture table share one surface, so text drawn on the texture appears on
  // the panel without a copy. The song panel uses the slot right after the status panel's, which
  // is why other tests reach it as status_texture + 1.
  EXPECT_EQ(player.status.status_panel->surface, textures.texture_surfaces[player.status.status_texture]);
  EXPECT_EQ(player.status.song_panel->surface, textures.texture_surfaces[player.status.status_texture + 1]);
  EXPECT_EQ(player.status.status_panel->screen_y, 108);
  EXPECT_EQ(player.status.song_panel->screen_y, 2);
  EXPECT_EQ(textures.texture_handles[player.status.status_texture], 1u);  // colour keyed
}

}  // namespace
