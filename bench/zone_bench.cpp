// Zone allocation speed: allocate/free pairs per second, on an empty zone and
// on one holding many live blocks of mixed sizes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "common.h"
#include "zone.h"

namespace {

alignas(16) std::uint8_t heap[4 << 20];

void StartMemory() {
  const char* args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(heap, sizeof heap);
}

void BM_ZoneAllocFreePair(benchmark::State& state) {
  StartMemory();
  for (auto _ : state) {
    void* p = Z_Malloc(64);
    benchmark::DoNotOptimize(p);
    Z_Free(p);
  }
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZoneAllocFreePair);

// About 100 live blocks of 16..400 bytes, replaced one at a time, as command
// texts and variable strings are during play.
void BM_ZoneAllocFreeMixed(benchmark::State& state) {
  StartMemory();
  constexpr int LIVE = 100;
  void* live[LIVE] = {};
  std::uint32_t turn = 0;
  for (auto _ : state) {
    const int slot = static_cast<int>(turn * 2654435761u % LIVE);
    if (live[slot] != nullptr) Z_Free(live[slot]);
    live[slot] = Z_Malloc(16 + static_cast<int>(turn * 40503u % 385));
    turn++;
  }
  for (void* p : live) {
    if (p != nullptr) Z_Free(p);
  }
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZoneAllocFreeMixed);

}  // namespace
