// Load throughput: MidiLoadFile on a 1 MB Standard MIDI File stored plain and compressed, and
// the compressed format's decoder and writer on the same data. Figures are bytes of SMF data
// per second (bytes_per_second in the output).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "app/player.h"
#include "engine/frame/compressed.h"
#include "engine/frame/file.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/midi/midi_file.h"
#include "engine/platform/file.h"
#include "engine/platform/platform.h"
#include "midi/support/smf_builder.h"
#include "tools/zpack/zpack_encode.h"

namespace {

void PrintMessage(const char* text) { fprintf(stderr, "%s", text); }

// A format-1 song of about 1 MB: 16 tracks of notes in running status with controller sweeps,
// the kind of data a long General MIDI arrangement holds.
const smf::Bytes& Song() {
  // The song is built once, on the first call, and then shared by reference. The fixed seed makes
  // repeated runs of the same build measure the same bytes.
  static smf::Bytes song = [] {
    std::mt19937 random(2024);
    std::vector<smf::Track> tracks(16);
    for (int channel = 0; channel < 16; ++channel) {
      smf::Track& t = tracks[channel];
      t.Text(0, 0x03, "Part " + std::to_string(channel + 1)).Program(0, channel, channel * 7 % 128);
      int events = 0;
      // The size is tested before each note, so a track ends a few bytes past 65000; 16 tracks
      // give about 1,040,000 bytes.
      while (t.data.size() < 65000) {
        const int note = 36 + static_cast<int>(random() % 48);
        // About three notes in four start at the previous release, the others 60 ticks later. The
        // velocity is 64 to 126, never 0, which MIDI reads as a release.
        t.NoteOn(random() % 4 ? 0 : 60, channel, note, 64 + random() % 63);
        // These data bytes reuse the Note On status written just before, so no other event may
        // come between the two calls.
        t.Raw({0x30, static_cast<uint8_t>(note), 0x00});  // delta 48, running-status note off
        if (++events % 16 == 0) t.Controller(0, channel, 11, static_cast<int>(random() % 128));
      }
      t.End();
    }
    return smf::File(1, 480, tracks);
  }();
  return song;
}

const smf::Bytes& Packed() {
  static smf::Bytes packed = [] {
    smf::Bytes out;
    ZpackEncode(Song().data(), Song().size(), &out);
    return out;
  }();
  return packed;
}

struct Files {
  std::string dir, plain, packed;
  Files() {
    PlatformUseHeadless();
    PlayerRegisterModules();
    // Set after PlatformUseHeadless, so that the headless driver choice cannot replace it.
    file_driver = &file_posix;  // real file reads, not the recording ones
    SetMessageCaption("load_bench", PrintMessage);
    // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
    char name[] = "/tmp/orvion-bench-XXXXXX";
    dir = mkdtemp(name);
    plain = dir + "/song.mid";
    packed = dir + "/song.z";
    smf::WriteFile(plain, Song());
    smf::WriteFile(packed, Packed());
  }
  ~Files() {
    // rmdir removes only an empty directory, so both files have to go first.
    unlink(plain.c_str());
    unlink(packed.c_str());
    rmdir(dir.c_str());
  }
};
const Files& TheFiles() {
  static Files files;
  return files;
}

void LoadLoop(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    if (MidiLoadFile(path.c_str()) != 1) state.SkipWithError("load failed");
    // Freeing is part of the timed work and keeps songs from piling up over the iterations.
    MidiFreeSongs(0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Song().size());
  state.counters["smf_bytes"] = static_cast<double>(Song().size());
}

void BM_MidiLoadFilePlain(benchmark::State& state) { LoadLoop(state, TheFiles().plain); }
void BM_MidiLoadFileCompressed(benchmark::State& state) {
  // TheFiles() is evaluated as an argument, before the timed loop, so writing the files stays out
  // of the figure.
  LoadLoop(state, TheFiles().packed);
  state.counters["packed_bytes"] = static_cast<double>(Packed().size());
}

void BM_ZpackDecode(benchmark::State& state) {
  const smf::Bytes& packed = Packed();
  // Allocated once, outside the loop, with FILE_SLACK bytes beyond the decoded size, so that the
  // loop times decoding alone.
  std::vector<uint8_t> out(Song().size() + FILE_SLACK);
  for (auto _ : state) {
    if (!DecodeCompressed(out.data(), out.size(), packed.data(), packed.size()))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Song().size());
}

void BM_ZpackEncode(benchmark::State& state) {
  for (auto _ : state) {
    // A new vector each time starts every encode from empty output, so its allocation counts in
    // the figure.
    smf::Bytes out;
    ZpackEncode(Song().data(), Song().size(), &out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Song().size());
  state.counters["ratio"] = static_cast<double>(Packed().size()) / static_cast<double>(Song().size());
}

}  // namespace

BENCHMARK(BM_MidiLoadFilePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MidiLoadFileCompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZpackDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZpackEncode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
