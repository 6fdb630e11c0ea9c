// Compile time with one thread and with all of them, of the demo game's
// largest map source (with its textures when the game is built) and of the
// large test map tests/maps/large.kmap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "map_files.h"

namespace {

namespace fs = std::filesystem;

std::string LargestDemoSource() { return LargestFileIn(std::string(KOVRA_SOURCE_DIR) + "/game/maps", ".kmap"); }

void Compile(benchmark::State& state, const std::string& source, const std::string& extra) {
  int threads = int(state.range(0));
  if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  std::string cmd = std::string(KOVRA_BIN_DIR) + "/kovmap --threads " + std::to_string(threads) + extra +
                    " -o /tmp/kovra_kovmap_bench.bsp " + source + " > /dev/null 2>&1";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("kovmap failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(fs::path(source).filename().string() + ", " + std::to_string(threads) + " threads");
}

void BM_CompileDemoMap(benchmark::State& state) {
  std::string source = LargestDemoSource();
  if (source.empty()) return state.SkipWithError("no demo map sources");
  std::string textures = std::string(KOVRA_GAME_DATA_DIR) + "/art/demo/textures";
  Compile(state, source, fs::is_directory(textures) ? " --textures " + textures : "");
}
BENCHMARK(BM_CompileDemoMap)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CompileLargeMap(benchmark::State& state) {
  Compile(state, std::string(KOVRA_SOURCE_DIR) + "/tests/maps/large.kmap", "");
}
// 1 thread, then every processor (0).
BENCHMARK(BM_CompileLargeMap)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
