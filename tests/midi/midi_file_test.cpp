/*
 * Writes small MIDI files, bundles and packed files to a temporary directory, loads them, and
 * compares the song table, the pool and the reported messages with what was put in. The fixture
 * swaps in a heap that hands out garbage and can refuse a chosen request, and it collects messages
 * in a list. Most tests go through Load, which returns the number of songs added, and then use
 * ExpectSong to compare one table entry byte for byte. Songs stay in the shared table between
 * loads within a test, so expected numbers depend on the order of the calls. TearDown must free
 * the songs while the test heap is still in place.
 */
#include "engine/midi/midi_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"
#include "tools/zpack/zpack_encode.h"
#include "midi/support/reports.h"

namespace {

using smf::Bytes;

// Tests compare the whole list with the expected one, so a missing, extra or repeated message
// fails as well as a wrong text.
std::vector<std::string> shown;
void Capture(const char* text) { shown.push_back(text); }
// Builds the full text expected for one tag: "MiHE" gives "DirectX Failed(MiHE) 0(0)" and a line
// end. Both numbers are part of the comparison.
std::string Report(const char* tag) { return std::string("DirectX Failed(") + tag + ") 0(0)\r\n"; }

// New pool memory is filled with garbage so that the tests see which fields loading zeroes.
int refuse_at = 0, heap_requests = 0;
// Requests are counted from 1 before the comparison, so refuse_at = 0 refuses nothing and
// refuse_at = 2 refuses exactly the second request after SetUp.
void* GarbageAlloc(size_t bytes) {
  if (++heap_requests == refuse_at) return nullptr;
  void* memory = std::malloc(bytes);
  // Fresh memory from malloc often happens to be zero, which would hide a field the loader forgot.
  // With this fill such a pointer or counter reads as repeated 0xA7 bytes.
  if (memory) std::memset(memory, 0xA7, bytes);
  return memory;
}
const PoolHeap garbage_heap = {GarbageAlloc, std::free};

// The channel and note differ between callers, so that tracks stored in the wrong order or under
// the wrong song show up in the byte comparison.
smf::Track SmallTrack(int channel, int note) {
  smf::Track t;
  t.Text(0, 0x03, "Track").Program(0, channel, 5).NoteOn(0, channel, note, 100).NoteOff(96, channel, note).End();
  return t;
}

class MidiFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("test", Capture);
    shown.clear();
    // Both counters restart here, so a test that sets refuse_at counts from its own first pool
    // request.
    refuse_at = heap_requests = 0;
    PoolSetHeap(&garbage_heap);
  }
  void TearDown() override {
    // The table's songs go first, then whatever else the pool still holds, such as blocks left
    // behind by SongTableReset. Only then is the heap changed, since blocks from GarbageAlloc
    // belong to its matching std::free.
    MidiFreeSongs(0);
    PoolFreeAll();
    PoolSetHeap(nullptr);
    testmsg::RestoreReports();
  }

  // Plain songs and bundles are both written under the default name, so the loader has to tell
  // them apart by their bytes. A second Load with the same name replaces the file, which does not
  // disturb songs already loaded.
  int Load(const Bytes& bytes, const std::string& name = "song.mid") {
    const std::string path = dir / name;
    // EXPECT, not ASSERT: the ASSERT macros return without a value and cannot be used in a
    // function returning int.
    EXPECT_TRUE(smf::WriteFile(path, bytes));
    return MidiLoadFile(path.c_str());
  }

  // The song's fields and track data are those of the file; everything the drivers own is zero.
  static void ExpectSong(int number, uint16_t format, int16_t division,
                         const std::vector<smf::Track>& tracks) {
    // Adds the song number to failure messages, since one test may call this helper several times.
    SCOPED_TRACE("song " + std::to_string(number));
    const MidiSong* song = songs.song_table[number];
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->number, number);
    EXPECT_EQ(song->format, format);
    EXPECT_EQ(song->division, division);
    // Must hold before the loop, which indexes the song's records by the size of the expected
    // list.
    ASSERT_EQ(song->track_count, tracks.size());
    // The records start directly behind the header in the same block, so freeing the song frees
    // its tracks too.
    EXPECT_EQ(song->tracks, reinterpret_cast<const MidiTrack*>(song + 1));
    // One block of exactly header, records and data; track data back to back after the records.
    size_t data_total = 0;
    const uint8_t* next = reinterpret_cast<const uint8_t*>(song->tracks + song->track_count);
    for (size_t i = 0; i < tracks.size(); ++i) {
      const MidiTrack& t = song->tracks[i];
      EXPECT_EQ(t.start, next);
      // Stops here on a wrong length, because the next line reads that many bytes from the block.
      ASSERT_EQ(t.length, tracks[i].data.size());
      EXPECT_EQ(Bytes(t.start, t.start + t.length), tracks[i].data);
      EXPECT_EQ(t.cursor, nullptr);
      EXPECT_EQ(t.loop_point, nullptr);
      EXPECT_EQ(t.wait, 0u);
      EXPECT_EQ(t.running_status, 0u);
      next += t.length;
      data_total += t.length;
    }
    // For a song without tracks this comes down to sizeof(MidiSong) alone; any padding or spare
    // byte in the request fails.
    EXPECT_EQ(PoolBlockSize(song), sizeof(MidiSong) + tracks.size() * sizeof(MidiTrack) + data_total);
  }

  testfiles::TempDir dir;
};

TEST_F(MidiFileTest, FilesLoadAsSongs) {
  const std::vector<smf::Track> one = {SmallTrack(0, 60)};
  const std::vector<smf::Track> three = {SmallTrack(0, 60), SmallTrack(1, 64), SmallTrack(9, 36)};
  EXPECT_EQ(Load(smf::File(0, 96, one)), 1);
  EXPECT_EQ(Load(smf::File(1, 480, three)), 1);
  EXPECT_EQ(Load(smf::File(1, 120, {})), 1) << "a header announcing no tracks is a song without tracks";
  EXPECT_EQ(songs.song_count, 3);
  ExpectSong(0, 0, 96, one);
  ExpectSong(1, 1, 480, three);
  ExpectSong(2, 1, 120, {});
  EXPECT_EQ(PoolLiveCount(), 3) << "one block per song, file buffers freed";
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, HeaderLengthIsHonoured) {
  const std::vector<smf::Track> tracks = {SmallTrack(2, 70)};
  // With a 10-byte header the first track chunk starts at 8 + 10 = 18. A loader that assumed the
  // usual 6 bytes would look for it at 14.
  EXPECT_EQ(Load(smf::File(0, 192, tracks, 10)), 1);
  ExpectSong(0, 0, 192, tracks);
}

TEST_F(MidiFileTest, ChunksAfterTheLastTrackAreNotLookedAt) {
  const std::vector<smf::Track> tracks = {SmallTrack(0, 60)};
  Bytes file = smf::File(0, 96, tracks);
  smf::Append(&file, smf::Chunk("XFIH", {1, 2, 3}));
  smf::Append(&file, {'M', 'T', 'r', 'k', 0xFF, 0xFF});  // a broken chunk header nobody reads
  EXPECT_EQ(Load(file), 1);
  ExpectSong(0, 0, 96, tracks);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, SmpteDivisionIsReportedAndKept) {
  const std::vector<smf::Track> tracks = {SmallTrack(0, 60)};
  const int16_t smpte = static_cast<int16_t>(0xE728);  // -25 frames, 40 ticks per frame
  // The high bit makes this division negative as an int16_t (-6360). The report is only a notice:
  // the song still counts as loaded and keeps the value.
  EXPECT_EQ(Load(smf::File(0, smpte, tracks)), 1);
  ExpectSong(0, 0, smpte, tracks);
  EXPECT_EQ(shown, std::vector<std::string>{Report("MiTime-")});
}

// Each case must leave no song, no pool block and exactly one report. MiHE stands for a failure in
// the file header, MiHt for one in a track chunk.
TEST_F(MidiFileTest, BrokenFilesAddNothing) {
  const Bytes good = smf::File(1, 96, {SmallTrack(0, 60), SmallTrack(1, 62)});
  Bytes foreign_second = smf::Header(1, 2, 96);
  smf::Append(&foreign_second, smf::Chunk("MTrk", SmallTrack(0, 60).data));
  smf::Append(&foreign_second, smf::Chunk("MTxx", SmallTrack(1, 62).data));
  Bytes chunk_past_end = good;
  // One byte less is enough: the last chunk now claims one byte more than the file has.
  chunk_past_end.resize(good.size() - 1);
  Bytes lying_length = smf::Header(0, 1, 96);
  // The track data starts at 22, and 22 + 0xFFFFFFF0 wraps to 6 in 32 bits, which looks like a
  // position inside this 26-byte file. The bounds check must not be fooled by such a sum.
  smf::Append(&lying_length, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xF0, 0x00, 0xFF, 0x2F, 0x00});
  Bytes too_many_tracks = smf::Header(1, 3, 96);
  smf::Append(&too_many_tracks, smf::Chunk("MTrk", SmallTrack(0, 60).data));
  Bytes chunk_header_cut = smf::Header(0, 1, 96);
  smf::Append(&chunk_header_cut, {'M', 'T', 'r', 'k', 0x00});
  Bytes header_past_end = smf::Header(0, 0, 96, 6);
  header_past_end[7] = 7;  // announces 7 header bytes, 6 present
  const struct {
    const char* name;
    Bytes file;
    const char* tag;
  } cases[] = {
      {"not an SMF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'R', 'M', 'I', 'D', 0, 0}, "MiHE"},
      {"empty file", {}, "MiHE"},
      {"header cut short", Bytes(good.begin(), good.begin() + 12), "MiHE"},
      {"header length past the end", header_past_end, "MiHE"},
      {"header length near 4 GB", {'M', 'T', 'h', 'd', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 96}, "MiHE"},
      {"second chunk is not MTrk", foreign_second, "MiHt"},
      {"last chunk runs past the end", chunk_past_end, "MiHt"},
      {"chunk length near 4 GB", lying_length, "MiHt"},
      {"fewer chunks than tracks", too_many_tracks, "MiHt"},
      {"chunk header cut short", chunk_header_cut, "MiHt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the report of the case before has to be dropped.
    shown.clear();
    EXPECT_EQ(Load(c.file), 0);
    EXPECT_EQ(songs.song_count, 0);
    EXPECT_EQ(songs.song_table[0], nullptr);
    EXPECT_EQ(PoolLiveCount(), 0);
    EXPECT_EQ(shown, std::vector<std::string>{Report(c.tag)});
  }
}

// A missing file gives the same result 0 as a broken one, but without a report.
TEST_F(MidiFileTest, UnreadableFileAddsNothingSilently) {
  EXPECT_EQ(MidiLoadFile((dir / "missing.mid").c_str()), 0);
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, PoolRefusalAddsNothing) {
  refuse_at = 2;  // the file buffer is granted, the song block refused
  EXPECT_EQ(Load(smf::File(0, 96, {SmallTrack(0, 60)})), 0);
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_EQ(songs.song_table[0], nullptr);
  // Zero live blocks means the file buffer, which had been granted, is given back on the failure
  // path too.
  EXPECT_EQ(PoolLiveCount(), 0);
  EXPECT_EQ(shown, std::vector<std::string>{Report("not enough memory")});
}

TEST_F(MidiFileTest, BundlesLoadEachEntry) {
  const std::vector<smf::Track> a = {SmallTrack(0, 60)}, c = {SmallTrack(3, 50), SmallTrack(4, 52)};
  const Bytes bad_middle = smf::Bundle({smf::File(0, 96, a), Bytes{'J', 'U', 'N', 'K', 1, 2, 3, 4}, smf::File(1, 240, c)});
  EXPECT_EQ(Load(bad_middle), 2);
  EXPECT_EQ(songs.song_count, 2);
  ExpectSong(0, 0, 96, a);
  // The broken entry uses up no number: the third entry becomes song 1.
  ExpectSong(1, 1, 240, c);
  EXPECT_EQ(shown, std::vector<std::string>{Report("MiHE")});

  shown.clear();
  // Here 0 is no error, just a bundle with nothing in it, so no report is expected.
  EXPECT_EQ(Load(smf::Bundle({})), 0);
  EXPECT_EQ(songs.song_count, 2);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(PoolLiveCount(), 2);
}

TEST_F(MidiFileTest, BundleEntriesAreBoundedByTheirOwnSize) {
  const std::vector<smf::Track> a = {SmallTrack(0, 60)};
  // The second entry's track chunk claims more than its entry holds, though the third entry's
  // bytes would cover it: the entry is broken, the bundle goes on.
  Bytes second = smf::File(0, 96, a);
  // The file header takes 14 bytes and "MTrk" four more, so the big-endian length lies at 18 to
  // 21. The 8 extra bytes would reach into the third entry's size field and header.
  second[21] += 8;  // low byte of the MTrk length
  const Bytes bundle = smf::Bundle({smf::File(0, 96, a), second, smf::File(0, 48, a)});
  EXPECT_EQ(Load(bundle), 2);
  ExpectSong(0, 0, 96, a);
  ExpectSong(1, 0, 48, a);
  EXPECT_EQ(shown, std::vector<std::string>{Report("MiHt")});
}

// Unlike a broken song inside an entry, an entry that does not fit the file stops the loading
// without a report. Songs from the entries before it are kept.
TEST_F(MidiFileTest, BundleEntryRunningPastTheFileEndsTheBundle) {
  const std::vector<smf::Track> a = {SmallTrack(0, 60)};
  Bytes cut = smf::Bundle({smf::File(0, 96, a), smf::File(0, 48, a), smf::File(0, 24, a)});
  cut.resize(cut.size() - 3);
  EXPECT_EQ(Load(cut), 2);
  Bytes overcounted = smf::Bundle({smf::File(0, 96, a)});
  overcounted[2] = 5;  // five entries announced, one present
  EXPECT_EQ(Load(overcounted), 1);
  Bytes huge_size = smf::Bundle({smf::File(0, 96, a), smf::File(0, 48, a)});
  // Skips the 4-byte bundle header, the first entry's 4-byte size and its data, which leads to the
  // second entry's size field.
  const size_t second_size_at = 4 + 4 + smf::File(0, 96, a).size();
  huge_size[second_size_at + 3] = 0xFF;
  EXPECT_EQ(Load(huge_size), 1);
  EXPECT_EQ(Load({0x7E, 0x42, 1}), 0) << "a bundle header cut short";
  // The loads above add up: 2 + 1 + 1 + 0.
  EXPECT_EQ(songs.song_count, 4);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, TableHolds1024Songs) {
  const Bytes image = smf::File(0, 96, {SmallTrack(0, 60)});
  // Loads from memory, which spares writing and reading a file for each of the 1024 songs.
  for (int i = 0; i < MIDI_MAX_SONGS; ++i) ASSERT_EQ(MidiLoadImage(image.data(), image.size()), 1);
  EXPECT_EQ(songs.song_count, 1024);
  EXPECT_EQ(songs.song_table[1023]->number, 1023);
  // A full table refuses a good song with 0 and no report, so callers can only notice by the
  // count.
  EXPECT_EQ(MidiLoadImage(image.data(), image.size()), 0);
  EXPECT_EQ(Load(smf::Bundle({image, image})), 0) << "a bundle's entries all fail the same way";
  EXPECT_EQ(songs.song_count, 1024);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, FreeingSongs) {
  const Bytes image = smf::File(0, 96, {SmallTrack(0, 60)});
  for (int i = 0; i < 5; ++i) MidiLoadImage(image.data(), image.size());
  // The argument is the number of songs to keep: numbers 0 to 2 stay, 3 and 4 are freed and their
  // entries cleared.
  MidiFreeSongs(3);
  EXPECT_EQ(songs.song_count, 3);
  EXPECT_EQ(songs.song_table[3], nullptr);
  EXPECT_EQ(songs.song_table[4], nullptr);
  EXPECT_NE(songs.song_table[2], nullptr);
  EXPECT_EQ(PoolLiveCount(), 3);

  // Above song_count: nothing freed, the numbers in between stay empty.
  MidiFreeSongs(6);
  EXPECT_EQ(songs.song_count, 6);
  EXPECT_EQ(PoolLiveCount(), 3);
  // New songs go in at song_count, not into the first empty entry, so this one gets number 6 and 3
  // to 5 remain null. Code walking the table has to allow for null entries.
  EXPECT_EQ(MidiLoadImage(image.data(), image.size()), 1);
  EXPECT_EQ(songs.song_table[6]->number, 6);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(songs.song_table[i], nullptr);
  MidiFreeSongs(0);  // frees around the gap
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_EQ(PoolLiveCount(), 0);
  EXPECT_EQ(MidiLoadImage(image.data(), image.size()), 1);
  EXPECT_EQ(songs.song_table[0]->number, 0);

  // The argument is limited to 0 up to MIDI_MAX_SONGS. 5000 therefore sets the count to 1024,
  // which leaves the table full though nearly empty, and -3 acts like 0.
  MidiFreeSongs(5000);
  EXPECT_EQ(songs.song_count, MIDI_MAX_SONGS) << "held to the table";
  EXPECT_EQ(MidiLoadImage(image.data(), image.size()), 0);
  MidiFreeSongs(-3);
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_EQ(PoolLiveCount(), 0);
}

// The start-up reset empties the table and leaves the blocks to the pool's own reset.
TEST_F(MidiFileTest, TableResetForgetsTheSongsWithoutFreeingThem) {
  const Bytes image = smf::File(0, 96, {SmallTrack(0, 60)});
  for (int i = 0; i < 2; ++i) ASSERT_EQ(MidiLoadImage(image.data(), image.size()), 1);
  SongTableReset();
  EXPECT_EQ(songs.song_count, 0);
  EXPECT_EQ(songs.song_table[0], nullptr);
  EXPECT_EQ(songs.song_table[1], nullptr);
  // Both blocks are still live but no longer reachable through the table, so MidiFreeSongs cannot
  // free them; PoolFreeAll in TearDown does.
  EXPECT_EQ(PoolLiveCount(), 2);
  EXPECT_EQ(MidiLoadImage(image.data(), image.size()), 1);
  EXPECT_EQ(songs.song_table[0]->number, 0);
}

TEST_F(MidiFileTest, CompressedFilesLoadLikePlainOnes) {
  std::vector<smf::Track> tracks = {SmallTrack(0, 60), SmallTrack(1, 64)};
  // These events follow the End of Track that SmallTrack already wrote. The loader copies the
  // chunk whole without stopping at that event, so ExpectSong still finds all the bytes. The
  // repeated pattern also gives the packer something to shrink.
  for (int i = 0; i < 500; ++i) tracks[1].NoteOn(10, 1, 40 + i % 30, 90).NoteOff(10, 1, 40 + i % 30);
  tracks[1].End();
  const Bytes plain = smf::File(1, 480, tracks);
  const Bytes bundle = smf::Bundle({plain, smf::File(0, 96, {SmallTrack(5, 80)})});
  Bytes packed_plain, packed_bundle;
  ZpackEncode(plain.data(), plain.size(), &packed_plain);
  ZpackEncode(bundle.data(), bundle.size(), &packed_bundle);
  // Makes sure the packed file really is smaller, so that the test does not load a merely stored
  // copy.
  ASSERT_LT(packed_plain.size(), plain.size());

  EXPECT_EQ(Load(plain, "plain.mid"), 1);
  EXPECT_EQ(Load(packed_plain, "packed.mid"), 1);
  EXPECT_EQ(Load(packed_bundle, "packed.bin"), 2);
  ExpectSong(0, 1, 480, tracks);
  ExpectSong(1, 1, 480, tracks);
  ExpectSong(2, 1, 480, tracks);
  ExpectSong(3, 0, 96, {SmallTrack(5, 80)});
  // Four songs and nothing else: neither the packed file's buffer nor a decoded one stays in the
  // pool.
  EXPECT_EQ(PoolLiveCount(), 4);
  EXPECT_TRUE(shown.empty());
}

TEST_F(MidiFileTest, SongbundleToolWritesLoadableBundles) {
  const std::vector<smf::Track> a = {SmallTrack(0, 60)}, b = {SmallTrack(1, 61), SmallTrack(2, 62)};
  const std::string first = dir / "a.mid", second = dir / "b.mid", packed = dir / "b.z";
  ASSERT_TRUE(smf::WriteFile(first, smf::File(0, 96, a)));
  ASSERT_TRUE(smf::WriteFile(second, smf::File(1, 192, b)));
  ASSERT_EQ(testfiles::RunTool("zpack", {second, packed}), 0);
  const std::string out = dir / "songs.bin";
  // The output comes first, then the inputs in song order. The same input may appear twice and is
  // stored twice.
  ASSERT_EQ(testfiles::RunTool("songbundle", {out, first, packed, first}), 0);
  Bytes written;
  ASSERT_TRUE(testfiles::ReadBytes(out, &written));
  EXPECT_EQ(written, smf::Bundle({smf::File(0, 96, a), smf::File(1, 192, b), smf::File(0, 96, a)}))
      << "compressed inputs are stored decoded";
  EXPECT_EQ(MidiLoadFile(out.c_str()), 3);
  ExpectSong(1, 1, 192, b);

  const std::string junk = dir / "junk.mid";
  ASSERT_TRUE(smf::WriteFile(junk, {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i', 0, 0, 0, 0, 0, 0}));
  const std::string refused = dir / "refused.bin";
  // A good input before the bad one does not help: the run fails with 1, as for a missing input,
  // while giving no inputs at all returns 2.
  EXPECT_EQ(testfiles::RunTool("songbundle", {refused, first, junk}), 1);
  EXPECT_EQ(testfiles::RunTool("songbundle", {refused, dir / "missing.mid"}), 1);
  EXPECT_EQ(testfiles::RunTool("songbundle", {refused}), 2);
  // None of the three failed runs may leave an output file, not even one holding the good first
  // song.
  EXPECT_FALSE(testfiles::ReadBytes(refused, &written));
}

}  // namespace
