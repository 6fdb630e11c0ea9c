// The windowed client on Mesa's software renderer in a private X server:
// the time a frame of the 2D layers takes (the console full of text; a menu
// over the game with the status bar) at 640 x 480 and 1920 x 1080, measured
// by the engine's `timescreen`; and the spread of frame start times around
// the 72-a-second period over 10 seconds, from its `pacing` report.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/process.h"
#include "support/xvfb.h"

namespace {

// A base directory over the built game, with the benchmark's script.
class TBenchGame {
 public:
  TBenchGame() {
    base_ = std::filesystem::temp_directory_path() / ("kovra-winbench-" + std::to_string(getpid()));
    std::filesystem::create_directories(base_ / "xa1");
    std::filesystem::create_symlink(std::string(KOVRA_GAME_DATA_DIR) + "/xa1/pak0.pak", base_ / "xa1/pak0.pak");
  }
  ~TBenchGame() { std::filesystem::remove_all(base_); }
  std::string base() const { return base_.string(); }
  void Script(const std::string& text) const { std::ofstream(base_ / "xa1/bench.cfg") << text; }
  std::string Log() const {
    std::ifstream in(base_ / "xa1/kconsole.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs the engine until the log holds "bench_done"; the log, or "".
  std::string Run(const TXvfb& x, int width, int height, const std::vector<std::string>& extra) const {
    TProcessOptions o;
    o.program = std::string(KOVRA_BIN_DIR) + "/kovra";
    o.args = {"-window", "-width", std::to_string(width), "-height", std::to_string(height), "-nomessagebox",
              "-condebug", "-nosound", "-basedir", base()};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.args.insert(o.args.end(), {"+exec", "bench.cfg"});
    o.env = x.Env();
    o.inputNull = true;
    TProcess kovra;
    if (!kovra.Start(o)) return "";
    const double end = ProcessClock() + 120;
    std::string log;
    while (ProcessClock() < end && kovra.running()) {
      log = Log();
      if (log.find("bench_done") != std::string::npos) break;
      kovra.Poll(0.1);
    }
    kovra.Signal(SIGKILL);
    kovra.Wait(10);
    return log.find("bench_done") != std::string::npos ? log : "";
  }

 private:
  std::filesystem::path base_;
};

const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

double TimeScreen(const std::string& log) {
  const size_t at = log.rfind("timescreen: ");
  int frames = 0;
  double seconds = 0, ms = 0;
  if (at == std::string::npos || std::sscanf(log.c_str() + at, "timescreen: %d frames in %lf s; %lf ms", &frames,
                                             &seconds, &ms) != 3)
    return -1;
  return ms;
}

// scene 0: the console full of text; 1: the main menu over the game and its
// status bar.
void BM_Frame2D(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const bool menu = state.range(2) != 0;
  TXvfb x;
  if (!x.Start(width + 64, height + 64)) {
    state.SkipWithError(x.error().c_str());
    return;
  }
  TBenchGame game;
  std::string script = kWaits;
  if (menu) {
    script += "w100\nw100\ntogglemenu\nw10\n";
  } else {
    script +=
        "alias t \"echo the console's scroll-back holds line after line of text\"\n"
        "alias t10 \"t;t;t;t;t;t;t;t;t;t\"\nalias t100 \"t10;t10;t10;t10;t10;t10;t10;t10;t10;t10\"\n"
        "t100\nt100\nw10\n";
  }
  script += "timescreen 20\ntimescreen 200\necho bench_done\n";
  game.Script(script);
  double ms = -1;
  for (auto _ : state) {
    ms = TimeScreen(game.Run(x, width, height, menu ? std::vector<std::string>{"+map", "start"} : std::vector<std::string>{}));
    if (ms < 0) {
      state.SkipWithError("no timescreen report");
      return;
    }
    state.SetIterationTime(ms / 1000);
  }
  state.counters["frame_2d_ms"] = ms;
}
BENCHMARK(BM_Frame2D)
    ->Name("window_console")
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->ArgNames({"w", "h", "menu"});
BENCHMARK(BM_Frame2D)
    ->Name("window_menu_statusbar")
    ->Args({640, 480, 1})
    ->Args({1920, 1080, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->ArgNames({"w", "h", "menu"});

void BM_FramePacing(benchmark::State& state) {
  TXvfb x;
  if (!x.Start(1024, 768)) {
    state.SkipWithError(x.error().c_str());
    return;
  }
  TBenchGame game;
  // About ten seconds of frames at 72 a second, between two reports.
  game.Script(std::string(kWaits) + "map start\nw100\npacing\nw100\nw100\nw100\nw100\nw100\nw100\nw100\n"
              "w10\nw10\npacing\necho bench_done\n");
  double spread = -1, seconds = 0, rate = 0;
  for (auto _ : state) {
    const std::string log = game.Run(x, 640, 480, {});
    const size_t at = log.rfind("pacing: ");
    int frames = 0;
    double interval = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "pacing: %d frames in %lf s (%lf a second); interval %lf ms; spread %lf ms",
                    &frames, &seconds, &rate, &interval, &spread) != 5) {
      state.SkipWithError("no pacing report");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["frame_pacing_spread_ms"] = spread;
  state.counters["frames_per_second"] = rate;
  state.counters["measured_s"] = seconds;
}
BENCHMARK(BM_FramePacing)->Name("window_frame_pacing")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
