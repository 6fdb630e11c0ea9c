// The server frame's cost as the level fills: scripted players running and
// turning, monsters of the game chasing them and idle edicts thinking every
// frame, on the demo game's largest map (or one named). Each frame runs the
// players' moves, the physics, and builds every player's datagram (time,
// client data, visible entity updates, the shared datagram) as the server
// sends it, so the figures are the server's cost without the network's.
// For each monster count of the curve: microseconds per frame, bytes per
// player per frame and the entity updates a full datagram left out.
//
//   server_bench [library options] -- players=16 monsters=0,50,150,300,540 idle=0 map=NAME frames=500
//
// Monsters past the 600 edicts are not spawned: each point shows the count
// it got.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "sizebuf.h"
#include "tests/server_start.h"
#include "zone.h"

namespace {

// The largest map of the built demo game, or "".
std::string LargestDemoMap() {
  namespace fs = std::filesystem;
  std::string best;
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(std::string(KOVRA_GAME_DATA_DIR) + "/stage/maps", ec)) {
    if (e.path().extension() != ".bsp" || e.file_size(ec) <= size) continue;
    size = e.file_size(ec);
    best = e.path().stem().string();
  }
  return best;
}

struct TScene {
  bool ready = false;
  std::string error;
  std::string map;
  int players = 0;
  int monsters = 0;  // spawned, the map's own among them
  std::vector<ksocket> sockets;
  std::vector<edict*> thinkers;
  int frames = 0;
  long dropped = 0;  // entity updates left out of full datagrams
};

// Runs a host command for a slot as if the client had sent it.
void ClientCommand(int slot, const char* text) {
  host_currentslot = &svs.clients[slot];
  Cmd_RunLine(text, CMD_FROM_CLIENT);
}

// Spawns a copy of an entity of the map through the program's spawn function.
bool SpawnLike(const char* classname, const float* origin) {
  TFunction* spawn = ED_FunctionByName(classname);
  if (!spawn) return false;
  edict* e = ED_Alloc();
  E_Int(e, fld_class_name) = PR_SetEngineString(classname);
  Vec_Copy(origin, E_Vector(e, fld_position));
  G_Int(glob_self) = EDICT_TO_PROG(e);
  PR_ExecuteProgram(static_cast<int>(spawn - pr_functions));
  return true;
}

// The server, once per process, with a slot for every player.
bool StartOnce(int players, std::string& error) {
  static int started = -1;
  if (started >= 0) return started == players || (error = "one player count per run", false);
  static const char* args[] = {" ", "-noudp", "-noipx"};
  COM_SetArguments(3, args);
  constexpr int kSize = 96 << 20;
  Memory_Init(std::aligned_alloc(16, kSize), kSize);
  Cbuf_Setup();
  Cmd_Setup();
  FS_Setup(KOVRA_GAME_DATA_DIR, "");
  ServerStart::StartServer(players);
  started = players;
  return true;
}

// The level spawned anew with the players, `monsters` monsters (the map's
// own first, then copies of them near where they stand) and `idle` edicts
// that think every frame.
void Build(TScene& s, const std::string& map, int players, int monsters, int idle) {
  // The last point's players leave first: their connections go with it.
  if (svs.clients)
    for (int i = 0; i < svs.maxclients; i++) svs.clients[i] = TClientSlot{};
  s = TScene{};
  s.map = map;
  s.players = players;
  if (s.map.empty()) {
    s.error = "the demo game is not built";
    return;
  }
  if (!StartOnce(players, s.error)) return;
  Cvar_Set("coop", "1");  // monsters and many players
  Sys_SetRandomSeed(1);
  SV_SpawnMap(s.map.c_str());
  if (!sv.active) {
    s.error = "the map did not spawn";
    return;
  }

  // Players: connected by hand (the frame below stands in for the network).
  s.sockets.assign(size_t(players), ksocket{});
  for (int i = 0; i < players; i++) {
    svs.clients[i].entity = EDICT_NUM(i + 1);
    TClientSlot& c = ServerStart::ActivateSlot(i, &s.sockets[size_t(i)]);
    c.spawned = false;
    Str_Format(c.name, sizeof c.name, "bot%d", i);
    PR_ExecuteProgram(G_Int(glob_fn_new_parms));
    for (int j = 0; j < NUM_SPAWN_PARMS; j++) c.spawn_parms[j] = G_Float(glob_spawn_parms + j);
    ClientCommand(i, "spawn ");
    ClientCommand(i, "begin");
    SZ_Reset(&c.message);
  }

  // Monsters: the map's own, then more of them near those, a few units
  // apart, until the count (or the edicts left for the idle ones) is reached.
  std::vector<std::pair<std::string, std::vector<float>>> kinds;
  std::vector<edict*> own;
  for (int n = players + 1; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e->free || E_Float(e, fld_move_kind) != MOVETYPE_STEPPING) continue;
    const float* p = E_Vector(e, fld_position);
    kinds.push_back({PR_GetString(E_Int(e, fld_class_name)), {p[0], p[1], p[2]}});
    own.push_back(e);
  }
  // Fewer wanted than the map has: the rest are removed.
  for (size_t i = size_t(std::max(monsters, 0)); i < own.size(); i++) ED_Release(own[i]);
  s.monsters = std::min(monsters, int(own.size()));
  sv.state = SS_LOADING;  // the spawn functions precache
  for (int i = 0; s.monsters < monsters && !kinds.empty() && sv.num_edicts < MAX_EDICTS - idle; i++) {
    const auto& k = kinds[size_t(i) % kinds.size()];
    const int slot = i / int(kinds.size());
    const float origin[3] = {k.second[0] + float(slot % 7 - 3) * 40.0f, k.second[1] + float(slot / 7 % 7 - 3) * 40.0f,
                             k.second[2] + float(slot / 49) * 64.0f};
    if (!SpawnLike(k.first.c_str(), origin)) break;
    s.monsters++;
  }
  sv.state = SS_ACTIVE;
  for (int n = players + 1; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e->free || E_Float(e, fld_move_kind) != MOVETYPE_STEPPING) continue;
    edict* target = svs.clients[n % players].entity;
    E_Int(e, fld_enemy) = EDICT_TO_PROG(target);
    E_Int(e, fld_goal_entity) = EDICT_TO_PROG(target);
  }

  // The idle ones: thinkers that think every frame.
  TFunction* null_think = ED_FunctionByName("SUB_Null");
  for (int i = 0; i < idle && sv.num_edicts < MAX_EDICTS; i++) {
    edict* e = ED_Alloc();
    if (null_think) E_Int(e, fld_fn_think) = static_cast<int>(null_think - pr_functions);
    s.thinkers.push_back(e);
  }
  s.ready = true;
}

// One server frame without the network: moves, physics, every datagram.
int ServerFrame(TScene& s) {
  host_frameinterval = 0.05;
  host_realtime += 0.05;
  SV_ResetDatagram();
  s.frames++;
  for (int i = 0; i < s.players; i++) {
    TClientSlot& c = svs.clients[i];
    c.cmd.forwardmove = 200;
    c.cmd.sidemove = (s.frames / 20 + i) % 2 ? 100 : -100;
    E_Vector(c.entity, fld_view_angles)[1] = static_cast<float>((s.frames * 3 + i * 22) % 360);
    SV_PlayerControl(&c);
  }
  for (edict* e : s.thinkers) E_Float(e, fld_think_time) = static_cast<float>(sv.time + 0.01);
  SV_Physics();
  int bytes = 0;
  for (int i = 0; i < s.players; i++) {
    std::uint8_t data[MAX_DATAGRAM];
    TSizeBuf msg;
    msg.data = data;
    msg.capacity = sizeof data;
    MSG_PutByte(&msg, svc_time);
    MSG_PutFloat(&msg, static_cast<float>(sv.time));
    SV_WriteClientState(svs.clients[i].entity, &msg);
    s.dropped += SV_WriteEntityUpdates(svs.clients[i].entity, &msg);
    if (msg.size + sv.datagram.size < msg.capacity) SZ_Append(&msg, sv.datagram.data, sv.datagram.size);
    bytes += msg.size;
    SZ_Reset(&svs.clients[i].message);
  }
  SZ_Reset(&sv.reliable_datagram);
  return bytes;
}

std::vector<int> Counts(const std::string& list) {
  std::vector<int> out;
  std::stringstream in(list);
  for (std::string item; std::getline(in, item, ',');) out.push_back(std::atoi(item.c_str()));
  return out;
}

// The curve: one point for each monster count.
void BM_ServerCurve(benchmark::State& state) {
  const int players = std::max(1, std::atoi(BenchArgument("players", "16").c_str()));
  const int idle = std::max(0, std::atoi(BenchArgument("idle", "0").c_str()));
  const int frames = std::max(1, std::atoi(BenchArgument("frames", "500").c_str()));
  const std::string map = BenchArgument("map", LargestDemoMap());
  const std::vector<int> curve = Counts(BenchArgument("monsters", "0,50,150,300,540"));
  TScene s;
  double lastUs = 0;
  for (auto _ : state) {
    for (int monsters : curve) {
      Build(s, map, players, monsters, idle);
      if (!s.ready) return state.SkipWithError(s.error.c_str());
      for (int i = 0; i < 10; i++) ServerFrame(s);  // settle: monsters wake and find their players
      const long droppedBefore = s.dropped;
      long long bytes = 0;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; i++) bytes += ServerFrame(s);
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      const std::string point = "monsters" + std::to_string(monsters) + "_";
      state.counters[point + "spawned"] = s.monsters;
      state.counters[point + "edicts"] = sv.num_edicts;
      state.counters[point + "frame_us"] = us / frames;
      state.counters[point + "datagram_bytes_per_client_frame"] = double(bytes) / double(frames) / players;
      // Over all players: what each full datagram left out, added up.
      state.counters[point + "dropped_entities_per_frame"] = double(s.dropped - droppedBefore) / frames;
      lastUs = us;
    }
    state.SetIterationTime(lastUs / 1e6);
  }
  state.counters["players"] = players;
  state.counters["idle"] = idle;
}
BENCHMARK(BM_ServerCurve)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

}  // namespace
