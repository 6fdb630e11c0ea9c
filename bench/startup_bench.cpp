// Start-up time of a dedicated server with a 32 MiB heap: from spawning the
// program to its "========Kovra Initialized=========" line.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/process.h"

namespace {

// A base directory whose game directory holds only an empty "gfx.wad".
class TBenchGame {
 public:
  TBenchGame() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/kovra-bench-XXXXXX";
    base_ = mkdtemp(pattern);
    std::filesystem::create_directories(base_ + "/xa1");
    std::ofstream wad(base_ + "/xa1/gfx.wad", std::ios::binary);
    const char header[12] = {'W', 'A', 'D', '2', 0, 0, 0, 0, 12, 0, 0, 0};
    // The explicit size writes the zero bytes too. The stream closes at the end of the
    // constructor, so the file is complete before a server starts.
    wad.write(header, sizeof header);
  }
  ~TBenchGame() { std::filesystem::remove_all(base_); }
  const std::string& base() const { return base_; }

 private:
  std::string base_;
};

void BM_DedicatedStartup(benchmark::State& state) {
  // One directory serves all the starts, and making it is in none of the times.
  TBenchGame game;
  TProcessOptions options;
  options.program = std::string(KOVRA_BIN_DIR) + "/kovra";
  // 32768 KiB is the 32 MiB of the benchmark's name.
  options.args = {"-dedicated", "-nolan", "-basedir", game.base(), "-heapsize", "32768"};
  options.closeInput = false;
  for (auto _ : state) {
    const double start = ProcessClock();
    TProcess server;
    if (!server.Start(options)) {
      state.SkipWithError(server.error().c_str());
      return;
    }
    if (!server.WaitForOutput("========Kovra Initialized=========", 30)) {
      state.SkipWithError("the server did not finish starting");
      return;
    }
    // The time is taken before the kill, so stopping the server does not count. Wait then gives
    // the old process time to end before the next start.
    state.SetIterationTime(ProcessClock() - start);
    server.Signal(SIGKILL);
    server.Wait(10);
  }
}
BENCHMARK(BM_DedicatedStartup)->Name("dedicated_startup_32MiB")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
