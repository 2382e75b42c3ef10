// Stream driver conversion: StreamConvert turning a dense song (the lateness benchmark's song,
// 10 minutes long, about 156000 channel messages) into stream buffers, buffer after buffer until
// the song's end. Reported as channel events converted per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/player.h"
#include "dense_song.h"
#include "engine/frame/engine.h"
#include "engine/midi/midi.h"
#include "engine/midi/midi_file.h"
#include "engine/midi/stream_driver.h"
#include "engine/platform/platform.h"

namespace {

void BM_StreamConvert(benchmark::State& state) {
  PlatformUseHeadless();
  PlayerRegisterModules();
  MidiResetState();
  MidiFreeSongs(0);
  const DenseSong dense = MakeDenseSong((int)state.range(0));
  if (!MidiLoadImage(dense.image.data(), (uint32_t)dense.image.size())) {
    state.SkipWithError("the song did not load");
    return;
  }
  MidiSong* song = songs.song_table[0];
  std::vector<uint8_t> area(MIDI_STREAM_BUFFER_SIZE);
  int64_t buffers = 0;
  for (auto _ : state) {
    midi.midi_flags = 0;
    RewindTracks(song);
    while (!(midi.midi_flags.load() & MIDI_END_PENDING)) {
      benchmark::DoNotOptimize(StreamConvert(area.data(), song));
      buffers++;
    }
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)dense.ticks.size());
  state.counters["buffers"] = benchmark::Counter((double)buffers / (double)state.iterations());
  MidiFreeSongs(0);
}
BENCHMARK(BM_StreamConvert)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
