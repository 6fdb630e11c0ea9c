// The renderer's speed on Mesa's software renderer at 640 x 480: a demo is
// recorded walking and turning through the demo game's largest map, then
// played as a time demo; in the same run the triangles each of its frames
// drew are drawn again by a baseline that submits one vertex array per
// texture and does nothing else. Also the full turn of `timerefresh`.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/process.h"
#include "support/xvfb.h"

namespace {

const char* const kMap = "works2";  // the demo game's largest map (most faces)

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TRenderRun {
 public:
  TRenderRun() {
    char pattern[] = "/tmp/kovra-render-bench-XXXXXX";
    base_ = mkdtemp(pattern);
    std::filesystem::create_directories(base_ + "/xa1");
    std::filesystem::copy_file(std::string(KOVRA_GAME_DATA_DIR) + "/xa1/pak0.pak", base_ + "/xa1/pak0.pak");
  }
  ~TRenderRun() { std::filesystem::remove_all(base_); }
  bool Start() { return x_.Start(640, 480); }
  const std::string& error() const { return error_; }

  // Runs the engine on a script until its console log shows `until`; the log.
  std::string Run(const std::string& script, const std::string& until, double seconds) {
    std::ofstream(base_ + "/xa1/bench.cfg") << script;
    const std::string log = base_ + "/xa1/kconsole.log";
    std::filesystem::remove(log);
    TProcessOptions o;
    o.program = std::string(KOVRA_BIN_DIR) + "/kovra";
    o.args = {"-basedir", base_, "-condebug", "-window", "-width", "640", "-height", "480", "-nosound",
              "-nocdaudio", "-noudp", "-noipx", "+exec", "bench.cfg"};
    o.env = x_.Env();
    TProcess p;
    if (!p.Start(o)) {
      error_ = p.error();
      return "";
    }
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      text = ReadAll(log);
      if (text.find(until) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    text = ReadAll(log);
    p.Signal(SIGKILL);
    p.Wait(10);
    if (text.find(until) == std::string::npos) error_ = "no \"" + until + "\" in:\n" + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    return text;
  }

 private:
  TXvfb x_;
  std::string base_;
  std::string error_;
};

std::string Waits(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "wait\n";
  return s;
}

// The rate of the line that begins with `head` and ends "... S seconds F fps".
double FramesPerSecond(const std::string& log, const std::string& head) {
  size_t at = log.find(head);
  if (at == std::string::npos) return 0;
  size_t fps = log.find(" fps", at);
  if (fps == std::string::npos) return 0;
  size_t start = log.rfind(' ', fps - 1);
  return std::atof(log.substr(start + 1, fps - start - 1).c_str());
}

void BM_TimeDemo(benchmark::State& state) {
  TRenderRun run;
  if (!run.Start()) {
    state.SkipWithError(run.error().c_str());
    return;
  }
  // Walk forward and turn for 12 seconds of game time, recorded.
  const std::string record = "host_framerate 0.05\nrecord bench " + std::string(kMap) + "\n" + Waits(40) +
                             "+forward\n+right\n" + Waits(120) + "-right\n+left\n" + Waits(120) +
                             "-left\n-forward\nstop\n";
  run.Run(record, "Completed demo", 120);
  if (!run.error().empty()) {
    state.SkipWithError(run.error().c_str());
    return;
  }
  double fps = 0, baseline = 0;
  for (auto _ : state) {
    const std::string log = run.Run("r_capture 1\ntimedemo bench\n", "baseline:", 300);
    if (!run.error().empty()) {
      state.SkipWithError(run.error().c_str());
      return;
    }
    fps = FramesPerSecond(log, " frames ");
    baseline = FramesPerSecond(log, "baseline:");
  }
  state.counters["timedemo_fps"] = fps;
  state.counters["baseline_fps"] = baseline;
  state.counters["timedemo_ratio_to_baseline"] = baseline > 0 ? fps / baseline : 0;
}
BENCHMARK(BM_TimeDemo)->Name("timedemo_640x480")->Iterations(1)->Unit(benchmark::kSecond);

void BM_TimeRefresh(benchmark::State& state) {
  TRenderRun run;
  if (!run.Start()) {
    state.SkipWithError(run.error().c_str());
    return;
  }
  double fps = 0;
  for (auto _ : state) {
    const std::string log =
        run.Run("map " + std::string(kMap) + "\n" + Waits(40) + "timerefresh\n", " fps)", 120);
    if (!run.error().empty()) {
      state.SkipWithError(run.error().c_str());
      return;
    }
    size_t at = log.find(" fps)");
    size_t open = log.rfind('(', at);
    fps = std::atof(log.substr(open + 1, at - open - 1).c_str());
  }
  state.counters["timerefresh_fps"] = fps;
}
BENCHMARK(BM_TimeRefresh)->Name("timerefresh_640x480")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
