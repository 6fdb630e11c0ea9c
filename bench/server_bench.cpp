// The server frame on the demo game's largest map with all 600 edicts in use:
// 16 scripted players running and turning, 100 monsters of the game chasing
// them, and the rest thinking every frame. Each frame runs the players'
// moves, the physics, and builds every player's datagram (time, client data,
// visible entity updates, the shared datagram) as the server sends it, so
// the figures are the server's cost without the network's. Reports
// microseconds per frame and per edict, and bytes per player per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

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

constexpr int kPlayers = 16;
constexpr int kMonsters = 100;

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
  ksocket sockets[kPlayers] = {};
  std::vector<edict*> thinkers;
  int frames = 0;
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

TScene& Scene() {
  static TScene scene = [] {
    TScene s;
    s.map = LargestDemoMap();
    if (s.map.empty()) {
      s.error = "the demo game is not built";
      return s;
    }
    static const char* args[] = {" ", "-noudp", "-noipx"};
    COM_SetArguments(3, args);
    constexpr int kSize = 96 << 20;
    Memory_Init(std::aligned_alloc(16, kSize), kSize);
    Cbuf_Setup();
    Cmd_Setup();
    FS_Setup(KOVRA_GAME_DATA_DIR, "");
    ServerStart::StartServer(kPlayers);
    Cvar_Set("coop", "1");  // monsters and many players
    Sys_SetRandomSeed(1);
    SV_SpawnMap(s.map.c_str());
    if (!sv.active) {
      s.error = "the map did not spawn";
      return s;
    }

    // Players: connected by hand (the frame below stands in for the network).
    for (int i = 0; i < kPlayers; i++) {
      TClientSlot& c = ServerStart::ActivateSlot(i, &s.sockets[i]);
      c.spawned = false;
      Str_Format(c.name, sizeof c.name, "bot%d", i);
      PR_ExecuteProgram(G_Int(glob_fn_new_parms));
      for (int j = 0; j < NUM_SPAWN_PARMS; j++) c.spawn_parms[j] = G_Float(glob_spawn_parms + j);
      ClientCommand(i, "spawn ");
      ClientCommand(i, "begin");
      SZ_Reset(&c.message);
    }

    // Monsters: more of the map's own, near those it has.
    std::vector<std::pair<std::string, std::vector<float>>> kinds;
    for (int n = kPlayers + 1; n < sv.num_edicts; n++) {
      edict* e = EDICT_NUM(n);
      if (e->free || E_Float(e, fld_move_kind) != MOVETYPE_STEPPING) continue;
      const float* p = E_Vector(e, fld_position);
      kinds.push_back({PR_GetString(E_Int(e, fld_class_name)), {p[0], p[1], p[2]}});
    }
    int monsters = static_cast<int>(kinds.size());
    sv.state = SS_LOADING;  // the spawn functions precache
    for (int i = 0; monsters < kMonsters && !kinds.empty(); i++) {
      const auto& k = kinds[static_cast<size_t>(i) % kinds.size()];
      const float origin[3] = {k.second[0] + (i % 5 - 2) * 40.0f, k.second[1] + (i / 5 % 5 - 2) * 40.0f,
                               k.second[2]};
      if (SpawnLike(k.first.c_str(), origin)) monsters++;
    }
    sv.state = SS_ACTIVE;
    for (int n = kPlayers + 1; n < sv.num_edicts; n++) {
      edict* e = EDICT_NUM(n);
      if (e->free || E_Float(e, fld_move_kind) != MOVETYPE_STEPPING) continue;
      edict* target = svs.clients[n % kPlayers].entity;
      E_Int(e, fld_enemy) = EDICT_TO_PROG(target);
      E_Int(e, fld_goal_entity) = EDICT_TO_PROG(target);
    }

    // The rest: thinkers that think every frame.
    TFunction* null_think = ED_FunctionByName("SUB_Null");
    while (sv.num_edicts < MAX_EDICTS) {
      edict* e = ED_Alloc();
      if (null_think) E_Int(e, fld_fn_think) = static_cast<int>(null_think - pr_functions);
      s.thinkers.push_back(e);
    }
    s.ready = true;
    return s;
  }();
  return scene;
}

// One server frame without the network: moves, physics, every datagram.
int ServerFrame(TScene& s) {
  host_frameinterval = 0.05;
  host_realtime += 0.05;
  SV_ResetDatagram();
  s.frames++;
  for (int i = 0; i < kPlayers; i++) {
    TClientSlot& c = svs.clients[i];
    c.cmd.forwardmove = 200;
    c.cmd.sidemove = (s.frames / 20 + i) % 2 ? 100 : -100;
    E_Vector(c.entity, fld_view_angles)[1] = static_cast<float>((s.frames * 3 + i * 22) % 360);
    SV_PlayerControl(&c);
  }
  for (edict* e : s.thinkers) E_Float(e, fld_think_time) = static_cast<float>(sv.time + 0.01);
  SV_Physics();
  int bytes = 0;
  for (int i = 0; i < kPlayers; i++) {
    std::uint8_t data[MAX_DATAGRAM];
    TSizeBuf msg;
    msg.data = data;
    msg.capacity = sizeof data;
    MSG_PutByte(&msg, svc_time);
    MSG_PutFloat(&msg, static_cast<float>(sv.time));
    SV_WriteClientState(svs.clients[i].entity, &msg);
    SV_WriteEntityUpdates(svs.clients[i].entity, &msg);
    if (msg.size + sv.datagram.size < msg.capacity) SZ_Append(&msg, sv.datagram.data, sv.datagram.size);
    bytes += msg.size;
    SZ_Reset(&svs.clients[i].message);
  }
  SZ_Reset(&sv.reliable_datagram);
  return bytes;
}

void BM_ServerFrame(benchmark::State& state) {
  TScene& s = Scene();
  if (!s.ready) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  long long bytes = 0;
  long long frames = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    bytes += ServerFrame(s);
    frames++;
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["edicts"] = sv.num_edicts;
  state.counters["us_per_frame"] = us / static_cast<double>(frames);
  state.counters["us_per_edict"] = us / static_cast<double>(frames) / sv.num_edicts;
  state.counters["bytes_per_client_frame"] = static_cast<double>(bytes) / static_cast<double>(frames * kPlayers);
}
BENCHMARK(BM_ServerFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
