// The server side of the engine inside a test or benchmark program: what
// Host_Init brings up for a server, without the host's frame. Header-only and
// free of the test framework, so that the benchmarks share it.
#pragma once

#include <new>

#include "cmd.h"
#include "cvar.h"
#include "host.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "zone.h"

namespace ServerStart {

// Once per process, after memory, commands and the search path: the host's
// commands and variables, `maxclients` slots, the game program, models, the
// network and the server, then the level mark.
inline void StartServer(int maxclients) {
  Host_RegisterCommands();
  for (TCvar* var : {&developer, &skill, &deathmatch, &coop, &teamplay, &pausable, &temp1, &fraglimit, &timelimit,
                     &noexit, &samelevel})
    Cvar_RegisterVariable(*var);
  svs.maxclients = maxclients;
  svs.maxclientslimit = maxclients < 4 ? 4 : maxclients;
  svs.clients =
      static_cast<TClientSlot*>(Hunk_Alloc(svs.maxclientslimit * static_cast<int>(sizeof(TClientSlot)), "clients"));
  for (int i = 0; i < svs.maxclientslimit; i++) new (&svs.clients[i]) TClientSlot{};
  PR_Setup();
  Mod_Initialize();
  SV_ConnectNetwork();
  NET_Init();
  SV_Setup();
  Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
  host_hunkmark = Hunk_GetLowMark();
  host_frameinterval = 0.05;
}

// Slot n in use and in the game as if its client had signed on, with an
// empty reliable buffer and the given connection (none by default).
inline TClientSlot& ActivateSlot(int n, ksocket* connection = nullptr) {
  TClientSlot& slot = svs.clients[n];
  slot.active = true;
  slot.spawned = true;
  slot.netconnection = connection;
  if (!slot.entity) slot.entity = EDICT_NUM(n + 1);
  slot.message = TSizeBuf{};
  slot.message.data = slot.msgbuf;
  slot.message.capacity = sizeof slot.msgbuf;
  slot.message.allowoverflow = true;
  return slot;
}

}  // namespace ServerStart
