// Compile time with one thread and with all of them, of the demo game's
// largest map source (with its textures when the game is built) and of the
// large test map tests/maps/large.kmap; and the visibility stage's own time
// (full and fast, every processor) for each demo map and the large test map,
// with the leaves each leaf sees on average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "growth.h"
#include "map_files.h"
#include "support/grid_map.h"
#include "support/process.h"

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

// Runs kovmap and reads its visibility line: "visibility N visible leaves, P
// portals, A leaves seen on average (F after the fast pass)...; fast pass S s[,
// full pass S s] (T s)".
void Visibility(benchmark::State& state, const std::string& source, bool fast) {
  TProcessOptions o;
  o.program = std::string(KOVRA_BIN_DIR) + "/kovmap";
  o.args = {"--no-light", "-o", "/tmp/kovra_kovmap_vis_bench.bsp", source};
  if (fast) o.args.insert(o.args.begin(), "--fast");
  o.inputNull = true;
  o.timeoutSeconds = 600;
  double seen = 0, before = 0;
  int leaves = 0;
  for (auto _ : state) {
    TProcessResult r = RunProcess(o);
    size_t at = r.out.find("\nvisibility ");
    while (at != std::string::npos &&
           std::sscanf(r.out.c_str() + at, "\nvisibility %d visible leaves, %*d portals, %lf leaves seen on average "
                                          "(%lf",
                       &leaves, &seen, &before) != 3)
      at = r.out.find("\nvisibility ", at + 1);
    size_t passes = at == std::string::npos ? at : r.out.find("; fast pass ", at);
    double fastSeconds = 0, fullSeconds = 0;
    if (r.exitCode != 0 || passes == std::string::npos ||
        std::sscanf(r.out.c_str() + passes, "; fast pass %lf s, full pass %lf s", &fastSeconds, &fullSeconds) < 1)
      return state.SkipWithError("kovmap failed");
    state.SetIterationTime(fastSeconds + fullSeconds);
  }
  state.counters["leaves"] = leaves;
  state.counters["leaves_seen"] = seen;
  state.counters["leaves_seen_fast_pass"] = before;
  state.SetLabel(fs::path(source).filename().string());
}

// Compiles a generated grid on every processor: false when kovmap fails.
// The wall time in ms, and each stage's from its line's "(N ms)".
bool CompileGrid(const TGridMap& grid, const std::string& name, double& ms, std::map<std::string, double>& stageMs) {
  const std::string source = "/tmp/kovra_kovmap_" + name + ".kmap";
  std::ofstream(source) << grid.source;
  TProcessOptions o;
  o.program = std::string(KOVRA_BIN_DIR) + "/kovmap";
  o.args = {"-o", "/tmp/kovra_kovmap_grid.bsp", source};
  o.inputNull = true;
  o.timeoutSeconds = 900;
  auto start = std::chrono::steady_clock::now();
  TProcessResult r = RunProcess(o);
  ms = 1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove(source);
  stageMs.clear();
  for (size_t at = 0; (at = r.out.find('\n', at)) != std::string::npos; at++) {
    const size_t end = std::min(r.out.find('\n', at + 1), r.out.size());
    const std::string line = r.out.substr(at + 1, end - at - 1);
    const size_t open = line.rfind('('), space = line.find(' ');
    if (open != std::string::npos && line.compare(line.size() - 4, 4, " ms)") == 0 && space != std::string::npos)
      stageMs[line.substr(0, space)] = std::atof(line.c_str() + open + 1);
  }
  return r.exitCode == 0;
}

// Generated grids of rooms (made here, never kept) compiled on every
// processor: the total time and each stage's at each size, and how each grows
// with the brush count (the exponent k of time ~ brushes^k, over 800, 1,600
// and 3,200 brushes). The same grids with every doorway in line show what
// long sight lines cost the visibility stage, and how that grows (over all
// four sizes).
void BM_KovmapGridGrowth(benchmark::State& state) {
  const int sizes[] = {800, 1600, 3200, 6400};
  const char* stages[] = {"brushes", "tree", "hulls", "portals", "faces", "visibility", "light", "write"};
  std::vector<double> brushes, totals, alignedTotals, alignedVisibility;
  std::map<std::string, std::vector<double>> stageMs;
  for (auto _ : state) {
    brushes.clear();
    totals.clear();
    stageMs.clear();
    alignedTotals.clear();
    alignedVisibility.clear();
    for (int size : sizes) {
      TGridMap grid = GridMap(size);
      double ms;
      std::map<std::string, double> stage;
      if (!CompileGrid(grid, "grid" + std::to_string(size), ms, stage))
        return state.SkipWithError(("kovmap failed on the grid of " + std::to_string(size)).c_str());
      brushes.push_back(grid.brushes);
      totals.push_back(ms);
      for (const char* name : stages) stageMs[name].push_back(stage[name]);
      if (!CompileGrid(GridMap(size, 0, true), "aligned" + std::to_string(size), ms, stage))
        return state.SkipWithError(("kovmap failed on the aligned grid of " + std::to_string(size)).c_str());
      alignedTotals.push_back(ms);
      alignedVisibility.push_back(stage["visibility"]);
    }
    state.SetIterationTime(totals.back() / 1000);
  }
  for (size_t i = 0; i < brushes.size(); i++) {
    const std::string size = std::to_string(sizes[i]);
    state.counters["grid" + size + "_total_ms"] = totals[i];
    state.counters["grid" + size + "_faces_ms"] = stageMs["faces"][i];
    state.counters["grid" + size + "_visibility_ms"] = stageMs["visibility"][i];
    if (sizes[i] < 3200) continue;
    state.counters["aligned" + size + "_total_ms"] = alignedTotals[i];
    state.counters["aligned" + size + "_visibility_ms"] = alignedVisibility[i];
  }
  std::vector<double> b(brushes.begin(), brushes.begin() + 3), t(totals.begin(), totals.begin() + 3);
  state.counters["exponent_total"] = GrowthExponent(b, t);
  for (const char* stage : stages) {
    std::vector<double> ms(stageMs[stage].begin(), stageMs[stage].begin() + 3);
    // Stages of a few milliseconds are mostly noise.
    if (ms[0] >= 5) state.counters[std::string("exponent_") + stage] = GrowthExponent(b, ms);
  }
  state.counters["exponent_aligned_total"] = GrowthExponent(brushes, alignedTotals);
  state.counters["exponent_aligned_visibility"] = GrowthExponent(brushes, alignedVisibility);
}
BENCHMARK(BM_KovmapGridGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// One benchmark per map and pass, named after the map.
const bool kVisibilityRegistered = [] {
  std::vector<std::string> sources;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(std::string(KOVRA_SOURCE_DIR) + "/game/maps", ec))
    if (e.path().extension() == ".kmap") sources.push_back(e.path().string());
  std::sort(sources.begin(), sources.end());
  sources.push_back(std::string(KOVRA_SOURCE_DIR) + "/tests/maps/large.kmap");
  for (const std::string& source : sources)
    for (bool fast : {false, true}) {
      std::string name = "BM_KovmapVisibility/" + fs::path(source).stem().string() + (fast ? "/fast" : "/full");
      benchmark::RegisterBenchmark(name.c_str(), [source, fast](benchmark::State& st) { Visibility(st, source, fast); })
          ->UseManualTime()
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}();

}  // namespace
