// A dedicated server playing the demo game's "start" map with clients
// connected over UDP on this machine: every client signs on, sends a move 72
// times a second and reads everything the server sends.
//   server CPU per frame and server frames per second, both from the frames
//   the server itself started (its `pacing` report over the measured
//   window, typed into its console), the spread of its frame start times,
//   bytes per client per second, the round trip of a reliable message (a
//   "ping" command and its printed reply), for 16 and 32 clients (the most
//   the slot table takes) and for 64 and 128 clients' worth of load.
//   Beyond 32, each connection carries several bots: every bot's move goes
//   out as its own datagram, which the server reads and applies to the
//   connection's player, so the server handles the bots' packets while the
//   world holds 32 players.
//   The server holds a load at 72 frames per second when it started at
//   least 99% of the frames due in the window and a frame costs less than
//   1/72 s of CPU; the last run prints the largest load that held.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "net.h"
#include "net_sys.h"
#include "protocol.h"
#include "server.h"
#include "sizebuf.h"
#include "support/ports.h"
#include "support/process.h"
#include "sys.h"
#include "zone.h"

namespace {

constexpr double kFrame = 1.0 / 72;

using NetTest::FreePort;

void StartNetwork() {
  static bool started = false;
  if (started) return;
  started = true;
  static std::vector<uint64_t> block((64 << 20) / sizeof(uint64_t));
  static const char* const args[] = {" ", "-noipx"};
  COM_SetArguments(2, args);
  Memory_Init(block.data(), 64 << 20);
  Cbuf_Setup();
  Cmd_Setup();
  Sys_Setup();
  svs.maxclients = MAX_SCOREBOARD;
  svs.maxclientslimit = MAX_SCOREBOARD;
  SV_ConnectNetwork();
  NET_Init();
}

// CPU seconds the process has used.
double ProcessCpu(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The resident memory of the process, in megabytes.
double ProcessResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct TBot {
  ksocket* sock = nullptr;
  int stage = 0;  // reliable commands sent so far
  long bytes = 0;
  std::set<float> frames;  // server times seen
  double pingsent = 0;
  std::vector<double> roundtrips;
};

void SendText(TBot& bot, const char* text) {
  uint8_t data[CLIENT_OUTGOING_SIZE];
  TSizeBuf buf;
  buf.data = data;
  buf.capacity = sizeof data;
  MSG_PutByte(&buf, clc_command);
  MSG_PutString(&buf, text);
  NET_SendMessage(bot.sock, &buf);
}

void SendMove(TBot& bot, float time, int n) {
  uint8_t data[MOVE_DATAGRAM_SIZE];
  TSizeBuf buf;
  buf.data = data;
  buf.capacity = sizeof data;
  TUserMove move;
  move.time = time;
  move.angles[1] = static_cast<float>((n * 37) % 360);
  move.forwardmove = 200;
  PROTO_WriteUserMove(&buf, move);
  NET_SendDatagram(bot.sock, &buf);
}

// Reads what waits; false when the connection is gone.
bool Drain(TBot& bot, bool measuring) {
  for (;;) {
    const int kind = NET_GetMessage(bot.sock);
    if (kind < 0) return false;
    if (kind == 0) return true;
    if (!measuring) continue;
    bot.bytes += net_incoming.size + NET_HEADERSIZE;
    if (kind == 2 && net_incoming.size >= 5 && net_incoming.data[0] == svc_time) {
      float t = 0;
      std::memcpy(&t, net_incoming.data + 1, 4);
      bot.frames.insert(t);
    }
    if (kind == 1 && bot.pingsent > 0) {
      const std::string text(reinterpret_cast<const char*>(net_incoming.data), static_cast<size_t>(net_incoming.size));
      if (text.find("Client ping times") != std::string::npos) {
        bot.roundtrips.push_back(ProcessClock() - bot.pingsent);
        bot.pingsent = 0;
      }
    }
  }
}

// The signon commands, each sent once the previous one is through.
void SignOn(TBot& bot, int n) {
  if (bot.stage >= 3 || !NET_CanSend(bot.sock)) return;
  if (bot.stage == 0) SendText(bot, "prespawn");
  if (bot.stage == 1) {
    SendText(bot, ("name bot" + std::to_string(n)).c_str());
    while (!NET_CanSend(bot.sock)) {
      Drain(bot, false);
      Sys_Nap();
    }
    SendText(bot, "spawn ");
  }
  if (bot.stage == 2) SendText(bot, "begin");
  bot.stage++;
}

// Takes the server's console output now and then, so that a full pipe never
// holds the server up (joins, and "packet overflow" once a level for each
// player who sees more than a datagram holds).
void KeepReading(TProcess& server) {
  static double last = 0;
  if (ProcessClock() - last < 0.1) return;
  last = ProcessClock();
  server.WaitForOutput("\x01", 0.001);
}

struct TFigures {
  double cpuperframe = 0;
  double fps = 0;
  double spread = 0;   // seconds
  double maxlate = 0;  // seconds
  double bytespersecond = 0;
  double roundtrip = 0;
  double cpupercent = 0;  // of one core, over the measured window
  double residentmb = 0;  // at the end of the window
  std::string error;
};

// The figures of the server's last `pacing` report: frames, seconds, spread
// and lateness in milliseconds.
bool ReadPacing(const std::string& out, int* frames, double* seconds, double* spread, double* late) {
  const size_t at = out.rfind("pacing: ");
  if (at == std::string::npos) return false;
  double rate = 0, interval = 0;
  return std::sscanf(out.c_str() + at, "pacing: %d frames in %lf s (%lf a second); interval %lf ms; spread %lf ms; latest %lf ms",
                     frames, seconds, &rate, &interval, spread, late) == 6;
}

TFigures Play(int load, const char* ticrate = "0.0138") {
  TFigures f;
  const char* data = KOVRA_GAME_DATA_DIR;
  std::ifstream pak(std::string(data) + "/xa1/pak0.pak");
  if (!pak) {
    f.error = "no demo game in " + std::string(data);
    return f;
  }
  StartNetwork();
  net_hostcachecount = 0;  // a server of an earlier run is gone
  const int port = FreePort();
  TProcessOptions o;
  o.program = std::string(KOVRA_BIN_DIR) + "/kovra";
  o.args = {"-dedicated", "32",        "-basedir", data, "-noipx", "-port", std::to_string(port),
            "+sys_ticrate", ticrate, "+hostname", "benchserver", "+map", "start"};
  o.closeInput = false;  // the console takes the `pacing` commands
  TProcess server;
  if (!server.Start(o) || !server.WaitForOutput("========Kovra Initialized=========", 30)) {
    f.error = "the server did not start";
    return f;
  }
  const double settle = ProcessClock();
  while (ProcessClock() - settle < 1.0) Sys_Nap();  // the map spawns

  // The first connection searches for the server by its name; the others
  // find it in the host cache. Past the slot table, bots share connections.
  const int clients = load < MAX_SCOREBOARD ? load : MAX_SCOREBOARD;
  std::vector<int> botsOn(static_cast<size_t>(clients), 0);
  for (int b = 0; b < load; b++) botsOn[static_cast<size_t>(b % clients)]++;
  std::vector<TBot> bots(static_cast<size_t>(clients));
  net_hostport = port;
  for (TBot& bot : bots) {
    bot.sock = NET_OpenConnection("benchserver");
    if (bot.sock == nullptr) {
      f.error = "a client could not connect";
      return f;
    }
  }
  const double start = ProcessClock();
  while (ProcessClock() - start < 3.0) {
    for (int i = 0; i < clients; i++) {
      Drain(bots[i], false);
      SignOn(bots[i], i);
    }
    KeepReading(server);
    Sys_Nap();
  }

  // Measure: the server counts its own frames from the first `pacing`
  // (which starts its report afresh) to the second.
  constexpr double kWindow = 4.0;
  server.Write("pacing\n");
  const double cpu0 = ProcessCpu(server.pid());
  const double t0 = ProcessClock();
  double nextframe = t0;
  int frame = 0;
  while (ProcessClock() - t0 < kWindow) {
    if (ProcessClock() >= nextframe) {
      nextframe += kFrame;
      frame++;
      for (int i = 0; i < clients; i++)
        for (int b = 0; b < botsOn[static_cast<size_t>(i)]; b++)
          SendMove(bots[i], static_cast<float>(frame) * static_cast<float>(kFrame), i * 7 + b);
      if (frame % 36 == 0 && bots[0].pingsent == 0) {
        bots[0].pingsent = ProcessClock();
        SendText(bots[0], "ping");
      }
    }
    for (int i = 0; i < clients; i++)
      if (!Drain(bots[i], true)) f.error = "a client lost its connection";
    KeepReading(server);
    Sys_Nap();
  }
  server.Write("pacing\necho pacing-read\n");
  const double cpu = ProcessCpu(server.pid()) - cpu0;
  const double elapsed = ProcessClock() - t0;
  f.cpupercent = 100 * cpu / elapsed;
  f.residentmb = ProcessResidentMb(server.pid());
  int frames = 0;
  double seconds = 0, spread = 0, late = 0;
  if (!server.WaitForOutput("pacing-read", 5) || !ReadPacing(server.out(), &frames, &seconds, &spread, &late) ||
      seconds <= 0) {
    f.error = "the server did not report its pacing";
  }
  int signedon = 0;
  for (const TBot& bot : bots) signedon += bot.frames.empty() ? 0 : 1;
  if (signedon < clients) f.error = std::to_string(clients - signedon) + " clients got no frames";
  long bytes = 0;
  for (const TBot& bot : bots) bytes += bot.bytes;
  // Frames started within the window, first to last: one fewer gap than starts.
  f.fps = seconds > 0 ? (frames - 1) / seconds : 0;
  f.cpuperframe = frames > 0 ? cpu / frames : 0;
  f.spread = spread / 1000;
  f.maxlate = late / 1000;
  f.bytespersecond = static_cast<double>(bytes) / clients / elapsed;
  double sum = 0;
  for (double r : bots[0].roundtrips) sum += r;
  f.roundtrip = bots[0].roundtrips.empty() ? 0 : sum / static_cast<double>(bots[0].roundtrips.size());
  for (TBot& bot : bots) NET_CloseConnection(bot.sock);
  server.Signal(SIGKILL);
  server.Wait(5);
  return f;
}

// The largest load that held so far (loads run in increasing order), and
// whether a larger one has failed.
int held_upto = 0;
bool failed_once = false;

void BM_DedicatedServerWithClients(benchmark::State& state) {
  const int load = static_cast<int>(state.range(0));
  TFigures f;
  for (auto _ : state) f = Play(load);
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  state.counters["server_cpu_ms_per_frame"] = f.cpuperframe * 1000;
  state.counters["server_frames_per_second"] = f.fps;
  state.counters["frame_start_spread_ms"] = f.spread * 1000;
  state.counters["frame_start_latest_ms"] = f.maxlate * 1000;
  state.counters["bytes_per_client_per_second"] = f.bytespersecond;
  state.counters["reliable_round_trip_ms"] = f.roundtrip * 1000;
  state.counters["server_cpu_percent_of_a_core"] = f.cpupercent;
  state.counters["server_resident_mb"] = f.residentmb;
  const bool holds = f.fps >= 0.99 * 72 && f.cpuperframe < kFrame;
  state.counters["holds_72fps"] = holds ? 1 : 0;
  state.counters["cpu_budget_used_percent"] = 100 * f.cpuperframe / kFrame;
  state.counters["clients"] = load;
  if (holds && !failed_once) held_upto = load;
  if (!holds) failed_once = true;
  // Printed with every run; the last one says where holding stops.
  state.counters["holds_up_to_clients"] = held_upto;
}
// The load an operator sees: the server at its own default frame rate
// (sys_ticrate 0.05), the clients as above.
void BM_DedicatedServerAtDefaultRate(benchmark::State& state) {
  const int load = static_cast<int>(state.range(0));
  TFigures f;
  for (auto _ : state) f = Play(load, "0.05");
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  state.counters["server_cpu_percent_of_a_core"] = f.cpupercent;
  state.counters["server_resident_mb"] = f.residentmb;
  state.counters["server_frames_per_second"] = f.fps;
  state.counters["bytes_per_client_per_second"] = f.bytespersecond;
  state.counters["clients"] = load;
}
BENCHMARK(BM_DedicatedServerAtDefaultRate)->Name("udp_server_default_rate")->Arg(16)->Arg(32)->Iterations(1)->Unit(
    benchmark::kMillisecond);

BENCHMARK(BM_DedicatedServerWithClients)
    ->Name("udp_server")
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
