// Bad files dropped on a running player, on the timer and on the stream driver: each gives one
// report naming the file with the reason its reader found (the reader's own report, or why the
// file could not be read at all), adds no entry, no song and no block, and the song already
// playing plays on. Names that are no regular file (FIFO, device, socket) never block.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/support/player_fixture.h"
#include "engine/frame/pool.h"
#include "frame/support/file_kinds.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/headless/midi_out_control.h"
#include "engine/platform/window.h"
#include "tools/zpack/zpack_encode.h"

using namespace playertest;

namespace {

using Bytes = std::vector<uint8_t>;

void Put32Be(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*b)[at + i] = (uint8_t)(v >> (24 - 8 * i));
}
void Put32Le(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

// A good two-track song as the player's fixture writes it; the offsets below are into it.
Bytes GoodSong() { return BuildSong(SongRecipe()); }
constexpr size_t FIRST_CHUNK = 14;  // "MTrk" of the first track

// A song bundle: "~B", the entry count, then each entry's size (as given) and bytes.
Bytes Bundle(const std::vector<std::pair<uint32_t, Bytes>>& entries) {
  Bytes b = {'~', 'B', (uint8_t)entries.size(), (uint8_t)(entries.size() >> 8)};
  for (const auto& [size, bytes] : entries) {
    Put32Le(&b, size);
    b.insert(b.end(), bytes.begin(), bytes.end());
  }
  return b;
}

Bytes Compressed(const Bytes& raw, int32_t size_change) {
  Bytes z;
  ZpackEncode(raw.data(), raw.size(), &z);
  uint32_t n = (uint32_t)((int64_t)raw.size() + size_change);
  z[1] = (uint8_t)(n >> 16);
  z[2] = (uint8_t)(n >> 8);
  z[3] = (uint8_t)n;
  return z;
}

// A 4 x 4 QIM image claiming to be 400 x 400.
Bytes LyingQim() {
  Bytes q = {0x5A, 0x32, 1, 0, 0x90, 0x01, 0x90, 0x01, 0, 0, 0, 0, 0xFF, 0x7F};
  q.insert(q.end(), 16, 0);
  return q;
}

struct BadFile {
  const char* name;
  // Makes the file at the path; false when it could not be made.
  std::function<bool(const std::string& path)> make;
  const char* report;  // the tag or reason the report names beside the file's name
  // A file call that fails once when the file is dropped (the headless file service), or null.
  const char* failing_call = nullptr;
};

bool Write(const std::string& path, const Bytes& bytes) {
  WriteFile(path, bytes);
  return true;
}

const BadFile kBadFiles[] = {
    {"PlainText",
     [](const std::string& p) {
       const std::string t = "This is not a song.\nJust text.\n";
       return Write(p, Bytes(t.begin(), t.end()));
     },
     "MiHE"},
    {"ZeroBytes", [](const std::string& p) { return Write(p, {}); }, "MiHE"},
    {"TruncatedSmf",
     [](const std::string& p) {
       Bytes b = GoodSong();
       b.resize(b.size() - 10);  // the second track's chunk runs past the end
       return Write(p, b);
     },
     "MiHt"},
    {"TruncatedInTheHeader",
     [](const std::string& p) {
       Bytes b = GoodSong();
       b.resize(11);
       return Write(p, b);
     },
     "MiHE"},
    {"SmfHeaderLengthLies",
     [](const std::string& p) {
       Bytes b = GoodSong();
       Put32Be(&b, 4, 0x7FFFFFF0u);
       return Write(p, b);
     },
     "MiHE"},
    {"SmfChunkLengthLies",
     [](const std::string& p) {
       Bytes b = GoodSong();
       Put32Be(&b, FIRST_CHUNK + 4, 0xFFFFFFF0u);
       return Write(p, b);
     },
     "MiHt"},
    {"SmfTrackCountLies",
     [](const std::string& p) {
       Bytes b = GoodSong();
       b[10] = 0x40;  // 0x4002 tracks where there are two
       return Write(p, b);
     },
     "MiHt"},
    {"BundleEntrySizePastTheEnd",
     [](const std::string& p) {
       Bytes song = GoodSong();
       return Write(p, Bundle({{(uint32_t)song.size() + 1000, song}}));
     },
     "holds no song"},
    {"BundleEntrySizeCutsTheSong",
     [](const std::string& p) {
       Bytes song = GoodSong();
       return Write(p, Bundle({{(uint32_t)song.size() - 20, song}}));
     },
     "MiHt"},
    {"BundleCountLies",
     [](const std::string& p) {
       Bytes b = Bundle({});
       b[2] = 0xFF;  // 255 entries announced, none there
       b[3] = 0xFF;
       return Write(p, b);
     },
     "holds no song"},
    {"CompressedClaimsMoreThanItHolds",
     [](const std::string& p) { return Write(p, Compressed(GoodSong(), 4000)); },
     "holds no song"},
    // Decoding stops at the size claimed: what comes out is a song cut after 8 bytes.
    {"CompressedClaimsLessThanItHolds",
     [](const std::string& p) {
       Bytes song = GoodSong();
       return Write(p, Compressed(song, -(int32_t)song.size() + 8));
     },
     "MiHE"},
    {"QimWhoseSizesLie", [](const std::string& p) { return Write(p, LyingQim()); },
     "MiHE"},
};

struct Row {
  const BadFile* file;
  const char* driver;  // the start-up words that choose it
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.file->name << (row.driver[0] ? " on the stream driver" : " on the timer driver");
}

class BadFiles : public PlayerTest, public ::testing::WithParamInterface<Row> {};

TEST_P(BadFiles, DroppedOnAPlayingSongReportsAddsNothingAndThePlayGoesOn) {
  const BadFile& bad = *GetParam().file;
  SongRecipe long_song;
  long_song.notes = 400;  // 200 seconds at 120 beats per minute
  ASSERT_NE(Start(std::string(GetParam().driver) + " " + Song("playing.mid", long_song)),
            nullptr);
  PlayCurrent();
  Frames(10);
  ASSERT_EQ(midi.midi_state.load(), MIDI_PLAY);
  SongEntry* playing = player.songs.current_entry;
  MidiSong* song = midi.current_song.load();
  ASSERT_NE(playing, nullptr);
  ASSERT_NE(song, nullptr);

  const std::string path = Path(std::string("bad-") + bad.name);
  ASSERT_TRUE(bad.make(path)) << "could not make " << path;
  if (bad.failing_call) HlFail(bad.failing_call, 0, 1);
  const size_t boxes = HlBoxes().size();
  const int live = PoolLiveCount();
  const int loaded = songs.song_count;
  const size_t slots = OccupiedSlots().size();
  HlDropFiles({path});
  MSG m;
  while (window_driver->PeekMessage(&m)) window_driver->DispatchMessage(&m);

  std::vector<HlBox> shown = HlBoxes();
  shown.erase(shown.begin(), shown.begin() + (long)boxes);
  ASSERT_EQ(shown.size(), 1u) << Shown();
  EXPECT_EQ(shown[0].text.rfind(path + ": ", 0), 0u) << shown[0].text;
  EXPECT_NE(shown[0].text.find(bad.report), std::string::npos) << shown[0].text;
  EXPECT_EQ(player.songs.program_count, 1);
  int entries = 0;
  for (SongEntry* e = player.songs.program_head; e; e = e->next) entries++;
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(songs.song_count, loaded);
  EXPECT_EQ(OccupiedSlots().size(), slots);
  EXPECT_EQ(PoolLiveCount(), live);

  // The song goes on where it was: same entry, same song, still playing and still sounding.
  HlMidiClearMessages();
  Frames(60);
  EXPECT_EQ(midi.midi_state.load(), MIDI_PLAY);
  EXPECT_EQ(player.songs.current_entry, playing);
  EXPECT_EQ(midi.current_song.load(), song);
  int note_ons = 0;
  for (const HlMidiMessage& msg : HlMidiMessages())
    if (msg.bytes.size() == 3 && (msg.bytes[0] & 0xF0) == 0x90 && msg.bytes[2] > 0) note_ons++;
  EXPECT_GT(note_ons, 0);
  StopPlayback();
}

// Names that are no regular file (the table every reader is tried with) are refused at once,
// without waiting on a writer or a device, each with its reason.
const std::vector<BadFile>& KindFiles() {
  static const std::vector<BadFile> files = [] {
    std::vector<BadFile> out;
    for (const filekinds::FileKind& k : filekinds::RefusedKinds()) {
      // A dropped folder is read as a folder of songs; one without any says so.
      const bool folder = !strcmp(k.name, "Directory");
      out.push_back({k.name, k.make, folder ? "holds no MIDI files" : k.reason, k.failing_call});
    }
    return out;
  }();
  return files;
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (const char* driver : {"", "-we0 -s"}) {
    for (const BadFile& f : KindFiles()) rows.push_back({&f, driver});
    for (const BadFile& f : kBadFiles) rows.push_back({&f, driver});
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, BadFiles, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.driver[0] ? "Stream" : "Timer") +
                                  info.param.file->name;
                         });

}  // namespace
