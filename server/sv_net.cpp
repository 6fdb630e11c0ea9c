// The server's answers to the network layer: who plays in which slot, what
// map runs, and whether the player whose command runs may ban.
#include "host.h"
#include "net.h"
#include "server.h"

namespace {

bool Active() { return sv.active; }
const char* MapName() { return sv.name; }
int MaxClients() { return svs.maxclients; }
int MaxClientsLimit() { return svs.maxclientslimit; }

void SetMaxClients(int count) {
  svs.maxclients = count;
  host_maxclients = count;
}

bool Player(int slot, TNetPlayer* out) {
  if (svs.clients == nullptr || slot < 0 || slot >= svs.maxclients) return false;
  const TClientSlot& client = svs.clients[slot];
  out->active = client.active;
  out->name = client.name;
  out->colors = client.colors;
  // The count last sent to the players, which the server keeps equal to the
  // entity's frags every frame; before the first frame it was never sent.
  out->frags = client.old_frags == -999999 ? 0 : client.old_frags;
  out->connection = client.netconnection;
  return true;
}

bool CallerPrivileged() { return host_currentslot != nullptr && host_currentslot->privileged; }

const char* CallerName() { return host_currentslot != nullptr ? host_currentslot->name : ""; }

void Drop(int slot, const char* message, const char* logreason) {
  if (svs.clients == nullptr || slot < 0 || slot >= svs.maxclients || !svs.clients[slot].active) return;
  TClientSlot* caller = host_currentslot;
  host_currentslot = &svs.clients[slot];
  SV_PrintToClient("%s", message);
  sv_dropreason = logreason;
  SV_RemoveClient(false);
  host_currentslot = caller;
}

}  // namespace

void SV_ConnectNetwork() {
  NET_SetHost({Active, MapName, MaxClients, MaxClientsLimit, SetMaxClients, Player, CallerPrivileged, SV_PrintToClient, Drop, CallerName});
}
