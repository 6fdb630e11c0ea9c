// Compile time of the largest map at hand with one thread and with all of them.
// Until the demo game's maps exist the map is tests/maps/large.kmap.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void BM_CompileLargeMap(benchmark::State& state) {
  int threads = int(state.range(0));
  if (threads == 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  std::string cmd = std::string(KOVRA_BIN_DIR) + "/kovmap --threads " + std::to_string(threads) +
                    " -o /tmp/kovra_kovmap_bench.bsp " + KOVRA_SOURCE_DIR + "/tests/maps/large.kmap > /dev/null 2>&1";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("kovmap failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetLabel(std::to_string(threads) + " threads");
}
// 1 thread, then every processor (0).
BENCHMARK(BM_CompileLargeMap)->Arg(1)->Arg(0)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
