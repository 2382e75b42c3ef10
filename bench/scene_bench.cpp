// Scene loading: reading a large script in direct mode, compiling it into the core files, and
// loading the core files (plain and compressed). Geometry, sprites and data only: no display.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/player.h"
#include "engine/assets/scene.h"
#include "engine/frame/engine.h"
#include "engine/frame/messages.h"
#include "engine/frame/pool.h"
#include "engine/platform/file.h"
#include "engine/platform/platform.h"
#include "tools/zpack/zpack_encode.h"

namespace {

// Times LoadScene on one generated scene by three routes, chosen by engine.options and by whether
// the core files lie in the working directory. Each benchmark calls Dir() first: it writes the
// script once into a temporary directory and makes that the current one, which the relative file
// names depend on. With options 0 the script is read if the core files were removed, and the core
// files are loaded if they are there; OPT_BUILD_CORE compiles them from the script. Each load is
// followed by PoolFreeAll, so that memory does not pile up over the passes.
constexpr int MODELS = 100, VERTICES = 200, TRIANGLES = 300;

// The caller's side of a load: 128 places for the 100 models and their 100 sprites, and 256 for
// the script's numbers. BigScript may not grow past these sizes.
struct Tables {
  ModelRecord models[128] = {};
  SpriteRecord sprites[128] = {};
  int16_t values[256] = {};
  DataTable tables[1] = {{values, DATA_INT16, 0, 256}};
  int Load() { return LoadScene("bench.qsc", 1024, models, 128, sprites, 128, tables, 1); }
};

void Quiet(const char*) {}

// 100 models of 200 vertices and 300 triangles: about 50,000 lines, 0.9 MB of text.
std::string BigScript() {
  std::string s = "# generated\niset base 3\ndset unit 0.5\n";
  char line[160];
  for (int m = 0; m < MODELS; m++) {
    snprintf(line, sizeof line, "scale %d 1 1\n:v%d\nvertex %d\n", m % 3 + 1, m, VERTICES);
    s += line;
    for (int v = 0; v < VERTICES; v++) {
      snprintf(line, sizeof line, "%d.25 -%d.5 %d 0 0 1 unit %d.125\n", v, v, m, v % 7);
      s += line;
    }
    snprintf(line, sizeof line, ":t%d\ntriangle %d\n", m, TRIANGLES);
    s += line;
    for (int t = 0; t < TRIANGLES; t++) {
      // Corner numbers wrap at VERTICES to stay within the model: triangle 199 is written as "199
      // 0 $1", the third corner in hex.
      snprintf(line, sizeof line, "%d %d $%x\n", t % VERTICES, (t + 1) % VERTICES, (t + 2) % VERTICES);
      s += line;
    }
    snprintf(line, sizeof line, "model - v%d t%d\nsprite -1 %d 1 2 3 4 base\n", m, m, m);
    s += line;
  }
  s += "data 0\n";
  for (int i = 0; i < 256; i++) s += std::to_string(i) + "\n";
  return s + ".\n";
}

struct BenchDir {
  std::string dir, old;
  BenchDir() {
    PlatformUseHeadless();
    PlayerRegisterModules();
    file_driver = &file_posix;  // real file reads, not the recording ones
    SetMessageCaption("bench", Quiet);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char templ[] = "/tmp/orvion-scene-bench-XXXXXX";
    dir = mkdtemp(templ);
    old = std::filesystem::current_path().string();
    if (chdir(dir.c_str()) != 0) abort();
    std::string text = BigScript();
    FILE* f = fopen("bench.qsc", "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  ~BenchDir() {
    // The old directory is restored before the removal; if that fails, the temporary one stays on
    // disk.
    if (chdir(old.c_str()) != 0) return;
    std::filesystem::remove_all(dir);
  }
};

BenchDir& Dir() {
  static BenchDir d;
  return d;
}

void Compress(const char* name) {
  std::vector<uint8_t> raw, packed;
  FILE* f = fopen(name, "rb");
  // An int, so that EOF stays distinct from a 0xFF byte.
  int c;
  while ((c = fgetc(f)) != EOF) raw.push_back((uint8_t)c);
  fclose(f);
  ZpackEncode(raw.data(), raw.size(), &packed);
  f = fopen(name, "wb");
  fwrite(packed.data(), 1, packed.size(), f);
  fclose(f);
}

void RemoveCore() {
  remove(CORE_MATERIAL_FILE);
  remove(CORE_GEOMETRY_FILE);
  remove(CORE_INDEX_FILE);
}

void BM_ReadScriptDirect(benchmark::State& state) {
  Dir();
  RemoveCore();
  engine.options = 0;
  for (auto _ : state) {
    Tables t;
    benchmark::DoNotOptimize(t.Load());
    PoolFreeAll();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)std::filesystem::file_size("bench.qsc"));
}
BENCHMARK(BM_ReadScriptDirect)->Unit(benchmark::kMillisecond);

void BM_CompileAndLoad(benchmark::State& state) {
  Dir();
  engine.options = OPT_BUILD_CORE;
  for (auto _ : state) {
    Tables t;
    benchmark::DoNotOptimize(t.Load());
    PoolFreeAll();
  }
  engine.options = 0;
  state.counters["mea_bytes"] = (double)std::filesystem::file_size(CORE_GEOMETRY_FILE);
  state.counters["mei_bytes"] = (double)std::filesystem::file_size(CORE_INDEX_FILE);
}
BENCHMARK(BM_CompileAndLoad)->Unit(benchmark::kMillisecond);

void BM_LoadCoreFiles(benchmark::State& state) {
  Dir();
  // The core files are built anew each time this function runs, so Compress never packs files that
  // an earlier run had already packed.
  engine.options = OPT_BUILD_CORE;
  {
    Tables t;
    t.Load();
    PoolFreeAll();
  }
  engine.options = 0;
  if (state.range(0)) {
    Compress(CORE_GEOMETRY_FILE);
    Compress(CORE_INDEX_FILE);
    Compress(CORE_MATERIAL_FILE);
  }
  for (auto _ : state) {
    Tables t;
    benchmark::DoNotOptimize(t.Load());
    PoolFreeAll();
  }
  // Read before RemoveCore deletes the file; with argument 1 this is the packed size.
  state.counters["mea_file_bytes"] = (double)std::filesystem::file_size(CORE_GEOMETRY_FILE);
  RemoveCore();
}
BENCHMARK(BM_LoadCoreFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
