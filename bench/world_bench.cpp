// Collision speed on the largest map at hand: box traces through hull 1 along
// random segments of 16 to 1024 units, point contents, and the map's load time.
// The map is the demo game's largest built map, or, when the game is not built,
// tests/maps/large.kmap compiled here.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "map_files.h"
#include "model.h"
#include "world.h"
#include "zone.h"

namespace {

// Three benchmarks share one map, which Map() prepares on first use: box traces through hull 1,
// point lookups in hull 0 and repeated loading from memory. Map() starts the engine's memory,
// finds or compiles a .bsp, reads it whole into bytes and loads the model from there. The
// benchmarks therefore call Map() before any other engine function, and report an error when model
// is null. Random input is prepared before the timed loops from fixed seeds.
struct TBenchMap {
  std::vector<uint8_t> bytes;
  TModel* model = nullptr;
  int mark = 0;
  std::string name;
};

// The largest .bsp of the built demo game, or "".
std::string LargestDemoMap() { return LargestFileIn(std::string(KOVRA_GAME_DATA_DIR) + "/stage/maps", ".bsp"); }

TBenchMap& Map() {
  // The static runs this lambda once, so memory is set up a single time. A failure is kept too:
  // model stays null and later calls do not try again.
  static TBenchMap map = [] {
    TBenchMap m;
    static const char* args[] = {" "};
    COM_SetArguments(1, args);
    // 128 MiB, a multiple of 16 as std::aligned_alloc asks, and still within int.
    constexpr int kSize = 128 << 20;
    Memory_Init(std::aligned_alloc(16, kSize), kSize);
    std::string out = LargestDemoMap();
    if (out.empty()) {
      out = "/tmp/kovra_world_bench.bsp";
      std::string cmd = std::string(KOVRA_BIN_DIR) + "/kovmap --no-light -o " + out + " " + KOVRA_SOURCE_DIR +
                        "/tests/maps/large.kmap > /dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) return m;
    }
    m.name = std::filesystem::path(out).filename().string();
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    m.bytes.assign(s.begin(), s.end());
    m.mark = Hunk_GetLowMark();
    // This name only picks the model entry; the data comes from bytes, whichever map was found.
    // The label uses m.name instead.
    m.model = Mod_LookupName("maps/large.bsp");
    std::string error;
    if (!Mod_LoadFromMemory(m.model, m.bytes.data(), int(m.bytes.size()), &error)) m.model = nullptr;
    return m;
  }();
  return map;
}

// Random points of the world's box where a hull-1 box fits.
std::vector<std::array<float, 3>> OpenPoints(TModel* m, int count) {
  std::mt19937 rng(1);
  std::vector<std::array<float, 3>> out;
  const THull* h = &m->hulls[1];
  // Draws until count points have passed, so the map must have open space in hull 1.
  while (int(out.size()) < count) {
    std::array<float, 3> p;
    for (int k = 0; k < 3; k++) p[k] = std::uniform_real_distribution<float>(m->mins[k], m->maxs[k])(rng);
    // Hull 1 is already grown by the box's size, so testing one point answers for the whole box.
    if (SV_HullPointContents(h, h->firstclipnode, p.data()) != CONTENTS_SOLID) out.push_back(p);
  }
  return out;
}

void BM_BoxTraceHull1(benchmark::State& state) {
  TModel* m = Map().model;
  if (!m) return state.SkipWithError("the map did not compile or load");
  auto starts = OpenPoints(m, 4096);
  std::mt19937 rng(2);
  std::vector<std::array<float, 3>> ends;
  for (auto& s : starts) {
    float len = std::uniform_real_distribution<float>(16, 1024)(rng);
    float yaw = std::uniform_real_distribution<float>(0, 6.2831853f)(rng);
    float pitch = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
    // With len 100, yaw 0 and pitch 0.5 the end lies about 88 units along x and 48 up. Ends are
    // not tested, so a segment may run into solid.
    ends.push_back({s[0] + len * std::cos(yaw) * std::cos(pitch), s[1] + len * std::sin(yaw) * std::cos(pitch),
                    s[2] + len * std::sin(pitch)});
  }
  size_t i = 0;
  for (auto _ : state) {
    TTraceResult t = SV_TraceHull(&m->hulls[1], vec3_origin, starts[i].data(), ends[i].data());
    benchmark::DoNotOptimize(t.fraction);
    i = (i + 1) % starts.size();
  }
  state.SetLabel(Map().name);
  // kIsRate divides the count by the measured time: 2,000,000 traces in half a second show as
  // 4,000,000 per second.
  state.counters["traces"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BoxTraceHull1);

void BM_PointContents(benchmark::State& state) {
  TModel* m = Map().model;
  if (!m) return state.SkipWithError("the map did not compile or load");
  std::mt19937 rng(3);
  std::vector<std::array<float, 3>> points(4096);
  // Unlike OpenPoints, this keeps points in solid as well.
  for (auto& p : points)
    for (int k = 0; k < 3; k++) p[k] = std::uniform_real_distribution<float>(m->mins[k], m->maxs[k])(rng);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SV_HullPointContents(&m->hulls[0], m->hulls[0].firstclipnode, points[i].data()));
    i = (i + 1) % points.size();
  }
  state.SetLabel(Map().name);
  state.counters["lookups"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PointContents);

void BM_LoadMap(benchmark::State& state) {
  TBenchMap& map = Map();
  if (!map.model) return state.SkipWithError("the map did not compile or load");
  // A second name keeps the reloads out of the entry the other benchmarks trace through.
  TModel* m = Mod_LookupName("maps/large_again.bsp");
  for (auto _ : state) {
    int mark = Hunk_GetLowMark();
    std::string error;
    if (!Mod_LoadFromMemory(m, map.bytes.data(), int(map.bytes.size()), &error))
      return state.SkipWithError(error.c_str());
    // Giving the hunk back each round lets every load start from the same mark instead of filling
    // memory.
    Hunk_FreeToLowMark(mark);
  }
  state.SetLabel(map.name + ", " + std::to_string(map.bytes.size()) + " bytes");
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

}  // namespace
