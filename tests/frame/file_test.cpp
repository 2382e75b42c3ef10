/*
 * Checks how whole files are loaded into pool blocks, plain or compressed, and that the encoder
 * and the zpack tool write streams the loader can read. Hand-made streams pin the format down byte
 * by byte, both good and malformed; generated data then makes the round trip through encoder and
 * decoder. The fixture selects the headless platform, which records file calls and can be told to
 * fail them, and collects messages so that tests can require silence. Many tests end on a pool
 * count of 0 to catch leaked blocks.
 */
#include "engine/frame/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/frame/compressed.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"
#include "engine/platform/headless/file_control.h"
#include "engine/platform/headless/hl_control.h"
#include "engine/platform/platform.h"
#include "midi/support/smf_builder.h"
#include "midi/support/test_files.h"
#include "tools/zpack/zpack_encode.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> shown;
void Capture(const char* text) { shown.push_back(text); }

// Refuses the heap request numbered `refuse_at` (1 = the first), for the pool's failure paths.
int heap_requests = 0, refuse_at = 0;
void* RefusingAlloc(size_t bytes) {
  // The count goes up first, so refuse_at = 0 matches no request. Setting heap_requests back to 0
  // arms the same refusal again.
  return ++heap_requests == refuse_at ? nullptr : std::malloc(bytes);
}
const PoolHeap refusing_heap = {RefusingAlloc, std::free};

// Literals are stored XORed with the mask, so a bare M in the streams below is a literal 0, used
// to fill a group up to eight items.
constexpr uint8_t M = ZFILE_LITERAL_MASK;

// A compressed file's header for a decoded size n.
Bytes Header(uint32_t n) {
  // The size is 24 bits, high byte first: 4099 gives 00 10 03.
  return {ZFILE_TAG, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformUseHeadless();
    HlReset();
    SetMessageCaption("test", Capture);
    shown.clear();
    heap_requests = refuse_at = 0;
  }
  void TearDown() override {
    // Blocks must go back while the heap they came from is still set. The driver is restored
    // because a test may have switched it.
    PoolFreeAll();
    PoolSetHeap(nullptr);
    file_driver = &file_headless;
  }

  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir / name;
    EXPECT_TRUE(smf::WriteFile(path, bytes));
    return path;
  }
  // LoadFile's result as bytes (data part only), with the slack checked to be zero.
  static bool Loaded(uint8_t* block, Bytes* data) {
    // A null block leaves `data` as it was. Otherwise the block is taken over and freed here, so
    // the caller must not use it again.
    if (!block) return false;
    const size_t size = LoadedSize(block);
    EXPECT_EQ(PoolBlockSize(block), size + FILE_SLACK);
    for (uint32_t i = 0; i < FILE_SLACK; ++i) EXPECT_EQ(block[size + i], 0) << "slack byte " << i;
    data->assign(block, block + size);
    PoolFree(block);
    return true;
  }

  testfiles::TempDir dir;
};

TEST_F(FileTest, PlainFilesComeBackAsStored) {
  std::mt19937 random(7);
  Bytes binary(5000);
  for (uint8_t& b : binary) b = static_cast<uint8_t>(random());
  binary[0] = 'Z';  // only a lower-case "z" marks the compressed format
  // An empty file must give a block too, not null. 0x7B is the byte after 'z'.
  const std::vector<Bytes> cases = {{}, {'M', 'T', 'h', 'd'}, {0x7B, 1, 2}, binary};
  for (const Bytes& stored : cases) {
    const std::string path = Write("plain", stored);
    Bytes raw, loaded;
    ASSERT_TRUE(Loaded(ReadWholeFile(path.c_str()), &raw));
    ASSERT_TRUE(Loaded(LoadFile(path.c_str()), &loaded));
    EXPECT_EQ(raw, stored);
    EXPECT_EQ(loaded, stored);
  }
  EXPECT_EQ(PoolLiveCount(), 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(FileTest, UnreadableFilesGiveNullWithoutMessage) {
  // The folder itself is tried too: it exists, but it is not a file to load.
  for (const std::string& name : {dir / "missing", dir.path}) {
    EXPECT_EQ(ReadWholeFile(name.c_str()), nullptr) << name;
    EXPECT_EQ(LoadFile(name.c_str()), nullptr) << name;
  }
  EXPECT_EQ(ReadWholeFile(nullptr), nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(PoolLiveCount(), 0);
}

TEST_F(FileTest, BothBindingsReadTheSameFilesAndRefuseTheSameNames) {
  const Bytes stored = {'M', 'T', 'h', 'd', 0, 0xFF, 0x7A};
  const std::string path = Write("plain", stored);
  for (const FileDriver* binding : {&file_headless, &file_posix}) {
    SCOPED_TRACE(binding->name);
    file_driver = binding;
    Bytes raw;
    ASSERT_TRUE(Loaded(ReadWholeFile(path.c_str()), &raw));
    EXPECT_EQ(raw, stored);
    for (const std::string& name : {dir / "missing", dir.path}) {
      EXPECT_EQ(ReadWholeFile(name.c_str()), nullptr) << name;
    }
  }
  EXPECT_EQ(PoolLiveCount(), 0);
}

TEST_F(FileTest, AFileIsOpenedSizedReadAndClosedOnce) {
  const std::string plain = Write("plain", {1, 2, 3});
  const std::string packed = Write("packed", Cat(Header(3), {0x00, 1 ^ M, 2 ^ M, 3 ^ M, M, M, M, M, M}));
  for (const std::string& path : {plain, packed}) {
    SCOPED_TRACE(path);
    HlClearRecord();
    Bytes data;
    ASSERT_TRUE(Loaded(LoadFile(path.c_str()), &data));
    EXPECT_EQ(data, (Bytes{1, 2, 3}));
    // The packed file is 4 header bytes, 1 flag byte and 8 literals, 13 in all. It is read at its
    // stored size, not at the decoded 3.
    const std::string size = std::to_string(path == plain ? 3 : 13);
    EXPECT_EQ(HlRecordLines(), (std::vector<std::string>{"FileOpen " + path, "FileSize " + size,
                                                         "FileRead " + size + " " + size,
                                                         "FileClose"}));
    EXPECT_EQ(HlFilesOpen(), 0);
  }
}

// Failures of the file calls themselves: no message from the loader, nothing left open or
// allocated; a read that stops short is not noticed and leaves zeros behind what came.
TEST_F(FileTest, FailingFileCallsGiveNullOrAShortRead) {
  const Bytes stored = {'a', 'b', 'c', 'd', 'e'};
  const std::string path = Write("plain", stored);
  const struct {
    const char* call;
    int64_t result;
    bool loads;
    Bytes data;
  } cases[] = {
      {"FileOpen", 0, false, {}},
      {"FileSize", 0, false, {}},
      {"FileRead", 0, true, {0, 0, 0, 0, 0}},
      {"FileRead", 3, true, {'a', 'b', 'c', 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.result));
    HlReset();
    HlFail(c.call, c.result, 1);
    Bytes data;
    // Where the load fails, Loaded leaves `data` empty, as those cases list. Short reads keep the
    // full length of 5, because the size comes from FileSize.
    EXPECT_EQ(Loaded(LoadFile(path.c_str()), &data), c.loads);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(HlFilesOpen(), 0);
    EXPECT_EQ(PoolLiveCount(), 0);
  }
  EXPECT_TRUE(shown.empty());
}

TEST_F(FileTest, PoolRefusalsAreReportedByThePoolOnly) {
  PoolSetHeap(&refusing_heap);
  const std::string plain = Write("plain", {1, 2, 3});
  const std::string packed = Write("packed", Cat(Header(3), {0x00, 1 ^ M, 2 ^ M, 3 ^ M, M, M, M, M, M}));

  refuse_at = 1;  // the raw block
  EXPECT_EQ(LoadFile(plain.c_str()), nullptr);
  // Counting starts again, so that the packed file's first request is refused as well.
  heap_requests = 0;
  EXPECT_EQ(LoadFile(packed.c_str()), nullptr);
  heap_requests = 0;
  refuse_at = 2;  // the decoded block: the raw one goes back to the pool
  EXPECT_EQ(LoadFile(packed.c_str()), nullptr);
  EXPECT_EQ(PoolLiveCount(), 0);
  EXPECT_EQ(HlFilesOpen(), 0) << "the file is closed when the pool refuses";
  ASSERT_EQ(shown.size(), 3u);
  for (const std::string& text : shown) EXPECT_EQ(text, "DirectX Failed(not enough memory) 0(0)\r\n");
}

// Hand-made streams and what they decode to.
struct DecodeCase {
  const char* name;
  Bytes stream;
  Bytes decoded;
};

// A group is a flag byte and eight items, the highest bit for the first: 0 is a literal, 1 a
// two-byte reference V. V's upper 12 bits hold distance - 1 and its lower 4 bits length - 3, so
// 0x0012 means distance 2, length 5. Groups are decoded whole even when the size ends inside one.
// Loaded still expects zero slack, so the loader has to clear what spilled over.
std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  cases.push_back({"five of eight literals; three land in the slack",
                   Cat(Header(5), {0x00, 'a' ^ M, 'b' ^ M, 'c' ^ M, 'd' ^ M, 'e' ^ M, 'f' ^ M, 'g' ^ M, 'h' ^ M}),
                   {'a', 'b', 'c', 'd', 'e'}});
  cases.push_back({"size 0 still decodes one whole group",
                   Cat(Header(0), {0x00, 1, 2, 3, 4, 5, 6, 7, 8}), {}});
  cases.push_back({"size 0 with no group at all", Header(0), {}});
  {
    // One literal, then V = 0x000F: distance 1, length 18.
    Bytes want(19, 'q');
    // The source overlaps the output, so the copy must go forward byte by byte, reading what it
    // has just written. 1 + 18 gives the 19 bytes.
    cases.push_back({"distance 1 repeats one byte",
                     Cat(Header(19), {0x40, 'q' ^ M, 0x00, 0x0F, M, M, M, M, M, M}), want});
  }
  cases.push_back({"distance shorter than length repeats the last bytes",
                   Cat(Header(7), {0x20, 'a' ^ M, 'b' ^ M, 0x00, 0x12, M, M, M, M, M}),
                   {'a', 'b', 'a', 'b', 'a', 'b', 'a'}});
  {
    // 4096 literals, then V = 0xFFF0: distance 4096, length 3 copies the first three.
    Bytes stream = Header(4099), want;
    for (int group = 0; group < 512; ++group) {
      stream.push_back(0x00);
      for (int i = 0; i < 8; ++i) {
        // The data starts 0, 7, 14, so a distance one too short would bring 7, 14, 21 and fail.
        const uint8_t byte = static_cast<uint8_t>((group * 8 + i) * 7 + group / 37);
        want.push_back(byte);
        stream.push_back(byte ^ M);
      }
    }
    stream = Cat(stream, {0x80, 0xFF, 0xF0, M, M, M, M, M, M, M});
    want.insert(want.end(), want.begin(), want.begin() + 3);
    cases.push_back({"distance 4096 reaches the first byte", stream, want});
  }
  // Accepted because the decoded size is reached before the input runs out, though the flag byte
  // announces eight items.
  cases.push_back({"a last group cut short after the decoded size",
                   Cat(Header(2), {0x00, 'x' ^ M, 'y' ^ M}), {'x', 'y'}});
  cases.push_back({"bytes after the last group are ignored",
                   Cat(Header(1), {0x00, 'k' ^ M, M, M, M, M, M, M, M, 0xEE, 0xEE}), {'k'}});
  return cases;
}

TEST_F(FileTest, CompressedFilesDecode) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("case.z", c.stream);
    Bytes loaded;
    ASSERT_TRUE(Loaded(LoadFile(path.c_str()), &loaded));
    EXPECT_EQ(loaded, c.decoded);
    EXPECT_EQ(PoolLiveCount(), 0) << "the raw block is freed";
  }
  EXPECT_TRUE(shown.empty());
}

TEST_F(FileTest, MalformedCompressedFilesAreRejected) {
  const Bytes eight_literals = {0x00, M, M, M, M, M, M, M, M};
  Bytes too_far = Header(1);
  // One literal, then seven references of 18 bytes: 127 bytes for a size of 1 passes the slack.
  too_far.insert(too_far.end(), {0x7F, M});
  for (int i = 0; i < 7; ++i) too_far.insert(too_far.end(), {0x00, 0x0F});
  // References are checked in the padding too: that case already has its one data byte, yet is
  // refused because its last item points 4096 back with 7 bytes written. In "one byte too far
  // back", V = 0x0010 means distance 2 after a single byte.
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"header of one byte", {ZFILE_TAG}},
      {"header of three bytes", {ZFILE_TAG, 0, 0}},
      {"stream ends before the decoded size", Cat(Header(9), eight_literals)},
      {"stream ends inside a group before the decoded size", Cat(Header(5), {0x00, M, M, M})},
      {"reference cut in half", Cat(Header(5), {0x40, M, 0x00})},
      {"reference before the first byte", Cat(Header(3), {0x80, 0x00, 0x00, M, M, M, M, M, M, M})},
      {"reference one byte too far back", Cat(Header(5), {0x40, M, 0x00, 0x10, M, M, M, M, M, M})},
      {"reference before the start in the padding",
       Cat(Header(1), {0x01, M, M, M, M, M, M, M, 0xFF, 0xF0})},
      {"last group passes the slack", too_far},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.z", c.stream);
    EXPECT_EQ(LoadFile(path.c_str()), nullptr);
    EXPECT_EQ(PoolLiveCount(), 0);
  }
  EXPECT_TRUE(shown.empty()) << "the reader that asked reports, not the loader";
}

TEST_F(FileTest, DecoderStaysInsideTheOutputItIsGiven) {
  const Bytes stream = Cat(Header(4), {0x00, 1 ^ M, 2 ^ M, 3 ^ M, 4 ^ M, M, M, M, M});
  // The decoder gets the room as an argument and the decoded size from the header. Size 4 needs
  // room for 8 bytes, because the whole group is written.
  uint8_t exact[4 + 64];
  EXPECT_EQ(DecodeCompressed(exact, sizeof exact, stream.data(), stream.size()), 1);
  EXPECT_EQ(exact[3], 4);
  uint8_t short_of_padding[7];  // the four padding literals need 8
  EXPECT_EQ(DecodeCompressed(short_of_padding, sizeof short_of_padding, stream.data(), stream.size()), 0);
  uint8_t short_of_data[3];
  EXPECT_EQ(DecodeCompressed(short_of_data, sizeof short_of_data, stream.data(), stream.size()), 0);
}

// Data shaped like what the engine loads, plus the extremes of the format.
std::vector<std::pair<std::string, Bytes>> RoundTripInputs() {
  std::vector<std::pair<std::string, Bytes>> inputs;
  std::mt19937 random(99);
  // The sizes sit around the format's edges: 8 items to a group, references of 3 to 18 bytes, a
  // window of 4096. 70001 needs the third size byte.
  for (size_t size : {0, 1, 2, 3, 7, 8, 9, 18, 19, 4095, 4096, 4097, 70001}) {
    Bytes data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    inputs.push_back({"random " + std::to_string(size), data});
  }
  inputs.push_back({"zeros", Bytes(100000, 0)});
  inputs.push_back({"mask bytes", Bytes(1000, ZFILE_LITERAL_MASK)});
  {
    // A block of 4096 random bytes repeated: matches exactly one window back.
    Bytes block(4096), data;
    // Random inside the block, so long matches exist only at whole multiples of 4096, and 4096 is
    // the farthest that 12 bits can name.
    for (uint8_t& b : block) b = static_cast<uint8_t>(random());
    for (int i = 0; i < 4; ++i) data.insert(data.end(), block.begin(), block.end());
    inputs.push_back({"period 4096", data});
  }
  {
    std::string text;
    const char* words[] = {"song ", "block ", "テンポ ", "track ", "\r\n", "volume 127 ", "曲名 "};
    for (int i = 0; i < 20000; ++i) text += words[random() % 7];
    inputs.push_back({"text", Bytes(text.begin(), text.end())});
  }
  {
    smf::Track drums, melody;
    for (int i = 0; i < 3000; ++i) {
      drums.NoteOn(i % 3 ? 0 : 24, 9, 36 + i % 5, 100).NoteOff(24, 9, 36 + i % 5);
      melody.NoteOn(12, 0, 60 + (i * 7) % 24, 64 + i % 40).NoteOff(36, 0, 60 + (i * 7) % 24);
    }
    drums.End();
    melody.End();
    inputs.push_back({"midi file", smf::File(1, 480, {drums, melody})});
  }
  return inputs;
}

TEST_F(FileTest, EncoderOutputDecodesToTheInput) {
  for (const auto& [name, data] : RoundTripInputs()) {
    SCOPED_TRACE(name);
    Bytes packed;
    ASSERT_EQ(ZpackEncode(data.data(), data.size(), &packed), 1);
    // Even empty input gives one whole group: a flag byte and eight literals, 9 bytes after the
    // header.
    ASSERT_GE(packed.size(), ZFILE_HEADER_SIZE + 9);
    // Filled with 0xEE so that bytes the decoder leaves out show up. The slack takes the last
    // group's padding and is cut off before the comparison.
    Bytes decoded(data.size() + FILE_SLACK, 0xEE);
    ASSERT_EQ(DecodeCompressed(decoded.data(), decoded.size(), packed.data(), packed.size()), 1);
    decoded.resize(data.size());
    EXPECT_EQ(decoded, data);
    if (name == "zeros") {
      // Eight references of 18 bytes turn 144 bytes into 17, so 100000 zeros take about 11800
      // bytes, under the limit of 12500.
      EXPECT_LT(packed.size(), data.size() / 8) << "long runs become references";
    }
    if (name == "period 4096") {
      // The first block costs about 4608 bytes as literals and the other three about 1450 as
      // references, against a limit of 8192.
      EXPECT_LT(packed.size(), data.size() / 2);
    }
  }
}

TEST_F(FileTest, EncoderRefusesWhatTheSizeFieldCannotHold) {
  // One byte more than the format can hold; the refusal must leave `packed` empty.
  Bytes big(ZFILE_MAX_SIZE + 1), packed;
  EXPECT_EQ(ZpackEncode(big.data(), big.size(), &packed), 0);
  EXPECT_TRUE(packed.empty());
}

TEST_F(FileTest, ZpackToolRoundTrips) {
  for (const auto& [name, data] : RoundTripInputs()) {
    SCOPED_TRACE(name);
    const std::string in = Write("in", data), packed = dir / "in.z", back = dir / "back";
    ASSERT_EQ(testfiles::RunTool("zpack", {in, packed}), 0);
    Bytes loaded, decoded;
    ASSERT_TRUE(Loaded(LoadFile(packed.c_str()), &loaded)) << "the engine loads what zpack wrote";
    EXPECT_EQ(loaded, data);
    ASSERT_EQ(testfiles::RunTool("zpack", {"-d", packed, back}), 0);
    ASSERT_TRUE(testfiles::ReadBytes(back, &decoded));
    EXPECT_EQ(decoded, data);
  }
}

TEST_F(FileTest, ZpackToolRefusesBadInput) {
  const std::string plain = Write("plain", {1, 2, 3});
  const std::string damaged = Write("damaged.z", Cat(Header(9), {0x00, M, M}));
  // Code 1 stands for input that cannot be read or decoded, 2 for wrong arguments. `plain` fails
  // under -d for its missing tag, `damaged` for ending after two of nine bytes.
  EXPECT_EQ(testfiles::RunTool("zpack", {"-d", plain, dir / "out1"}), 1);
  EXPECT_EQ(testfiles::RunTool("zpack", {"-d", damaged, dir / "out2"}), 1);
  EXPECT_EQ(testfiles::RunTool("zpack", {dir / "missing", dir / "out3"}), 1);
  EXPECT_EQ(testfiles::RunTool("zpack", {plain}), 2);
  Bytes none;
  EXPECT_FALSE(testfiles::ReadBytes(dir / "out2", &none)) << "no output from a damaged file";
}

}  // namespace
