// The demo game as a player runs it, on Mesa's software renderer in private X
// servers: `timedemo` of each title demo at 640 x 480 (frames a second), and
// a four-player deathmatch on one machine (a listen server and three windowed
// clients over UDP on 127.0.0.1): the server's processor time per frame (its
// own view drawn included) and every client's frame rate, from `pacing`.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/process.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;

// One player's base directory over the built game, with its script.
class TPlayer {
 public:
  explicit TPlayer(const std::string& name) {
    base_ = fs::temp_directory_path() / ("kovra-gamebench-" + std::to_string(getpid()) + "-" + name);
    fs::create_directories(base_ / "xa1");
    fs::create_symlink(std::string(KOVRA_GAME_DATA_DIR) + "/xa1/pak0.pak", base_ / "xa1/pak0.pak");
  }
  ~TPlayer() {
    if (process_) {
      process_->Signal(SIGKILL);
      process_->Wait(10);
    }
    fs::remove_all(base_);
  }
  void Script(const std::string& text) const { std::ofstream(base_ / "xa1/bench.cfg") << text; }
  std::string Log() const {
    std::ifstream in(base_ / "xa1/kconsole.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Start(const TXvfb& x, const std::vector<std::string>& extra) {
    TProcessOptions o;
    o.program = std::string(KOVRA_BIN_DIR) + "/kovra";
    o.args = {"-window", "-width", "640", "-height", "480", "-nomessagebox", "-condebug", "-nosound", "-noipx",
              "-basedir", base_.string()};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.args.insert(o.args.end(), {"+exec", "bench.cfg"});
    o.env = x.Env();
    o.inputNull = true;
    process_ = std::make_unique<TProcess>();
    return process_->Start(o);
  }
  // Waits until the log holds the text; false at the deadline or an exit.
  bool WaitFor(const std::string& text, double seconds) const {
    const double end = ProcessClock() + seconds;
    while (ProcessClock() < end && process_->running()) {
      if (Log().find(text) != std::string::npos) return true;
      process_->Poll(0.1);
    }
    return Log().find(text) != std::string::npos;
  }
  // The processor time the program has used so far, in seconds.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(process_->pid()) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stod(field);
      if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  fs::path base_;
  std::unique_ptr<TProcess> process_;
};

const char* const kWaits =
    "alias w10 \"wait;wait;wait;wait;wait;wait;wait;wait;wait;wait\"\n"
    "alias w100 \"w10;w10;w10;w10;w10;w10;w10;w10;w10;w10\"\n";

// The last "pacing:" report of a log: frames, seconds, frames a second.
bool Pacing(const std::string& log, int* frames, double* seconds, double* rate) {
  const size_t at = log.rfind("pacing: ");
  return at != std::string::npos &&
         std::sscanf(log.c_str() + at, "pacing: %d frames in %lf s (%lf a second)", frames, seconds, rate) == 3;
}

void BM_TimeDemo(benchmark::State& state, const char* demo) {
  TXvfb x;
  if (!x.Start(704, 544)) {
    state.SkipWithError(x.error().c_str());
    return;
  }
  double fps = -1;
  for (auto _ : state) {
    TPlayer player("timedemo");
    player.Script(std::string("timedemo ") + demo + "\n");
    int frames = 0;
    double seconds = 0;
    if (!player.Start(x, {}) || !player.WaitFor(" fps\n", 120)) {
      state.SkipWithError("no timedemo report");
      return;
    }
    const std::string log = player.Log();
    const size_t line = log.rfind('\n', log.find(" fps\n")) + 1;
    if (std::sscanf(log.c_str() + line, "%d frames %lf seconds %lf fps", &frames, &seconds, &fps) != 3) {
      state.SkipWithError("unreadable timedemo report");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["timedemo_fps"] = fps;
}
BENCHMARK_CAPTURE(BM_TimeDemo, demo1, "demo1")->Name("timedemo_demo1")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_TimeDemo, demo2, "demo2")->Name("timedemo_demo2")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_TimeDemo, demo3, "demo3")->Name("timedemo_demo3")->UseManualTime()->Iterations(1);

// The clients run, turn and fire while the frames are counted: a match
// under way. The server starts counting once the clients are in. (maxplayers
// queues its "listen 1" behind the whole script, so the script says it first.)
void BM_Deathmatch4(benchmark::State& state) {
  TXvfb x;
  if (!x.Start(1024, 768)) {
    state.SkipWithError(x.error().c_str());
    return;
  }
  const std::string port = std::to_string(NetTest::FreePort());
  const std::string measure = "pacing\nw100\nw100\nw100\nw100\nw100\npacing\n";
  double cpu_ms = -1, server_fps = -1;
  std::vector<double> client_fps;
  for (auto _ : state) {
    TPlayer server("server");
    server.Script(std::string(kWaits) + "maxplayers 4\nlisten 1\ndeathmatch 1\nfraglimit 0\ntimelimit 0\nmap arena\n" +
                  "w100\necho server_up\nw100\nw100\nw100\nw100\nw100\nw100\nw100\nw100\n" + measure +
                  "echo bench_done\n");
    if (!server.Start(x, {"-port", port}) || !server.WaitFor("server_up", 60)) {
      state.SkipWithError("the listen server did not start");
      return;
    }
    std::vector<std::unique_ptr<TPlayer>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<TPlayer>("client" + std::to_string(i)));
      clients.back()->Script(std::string(kWaits) + "name bot" + std::to_string(i) + "\nw100\nport " + port +
                             "\nconnect 127.0.0.1\nw100\n+forward\n+attack\n+right\n" + measure +
                             "echo bench_done\n");
      if (!clients.back()->Start(x, {"-port", std::to_string(NetTest::FreePort())})) {
        state.SkipWithError("a client did not start");
        return;
      }
    }
    // The first report starts the count; processor time from there.
    if (!server.WaitFor("pacing: ", 120)) {
      state.SkipWithError("the server never counted its frames");
      return;
    }
    const double cpu0 = server.CpuSeconds();
    if (!server.WaitFor("bench_done", 120)) {
      state.SkipWithError("the server did not finish");
      return;
    }
    const double cpu1 = server.CpuSeconds();
    int frames = 0;
    double seconds = 0;
    if (!Pacing(server.Log(), &frames, &seconds, &server_fps) || frames <= 0) {
      state.SkipWithError("no pacing report from the server");
      return;
    }
    for (int i = 0; i < 3; ++i)
      if (server.Log().find("bot" + std::to_string(i) + " steps into") == std::string::npos) {
        state.SkipWithError("not every client joined");
        return;
      }
    cpu_ms = (cpu1 - cpu0) * 1000 / frames;
    client_fps.clear();
    for (auto& c : clients) {
      int f = 0;
      double sec = 0, rate = -1;
      if (!c->WaitFor("bench_done", 60) || !Pacing(c->Log(), &f, &sec, &rate)) {
        state.SkipWithError("a client did not report its frames");
        return;
      }
      client_fps.push_back(rate);
    }
    state.SetIterationTime(seconds);
  }
  state.counters["server_cpu_ms_per_frame"] = cpu_ms;
  state.counters["server_frames_per_second"] = server_fps;
  for (size_t i = 0; i < client_fps.size(); ++i)
    state.counters["client" + std::to_string(i + 1) + "_frames_per_second"] = client_fps[i];
}
BENCHMARK(BM_Deathmatch4)->Name("deathmatch_4_players")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
