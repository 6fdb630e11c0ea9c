// Feeds arbitrary bytes to the server's reader of client messages as one
// received message of a spawned client: moves go into the player's edict,
// commands through the allowed-command check to stand-in commands. Nothing
// may read or write outside its buffer, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "sizebuf.h"
#include "zone.h"

namespace {

int commands_run = 0;

// Stand-ins for the host commands: they read their tokens as the real ones do.
void StandIn() {
  commands_run++;
  for (int i = 0; i < Cmd_ArgCount(); i++)
    if (std::strlen(Cmd_ArgText(i)) >= CMD_LINESIZE) std::abort();
  if (std::strlen(Cmd_ArgsLine()) >= CMD_LINESIZE) std::abort();
}

void Setup() {
  constexpr int size = 8 << 20;
  static std::vector<std::uint64_t> block(size / sizeof(std::uint64_t) + 2);
  static const char* args[] = {" "};
  COM_SetArguments(1, args);
  Memory_Init(block.data(), size);
  Cbuf_Setup();
  Cmd_Setup();
  for (const char* name : {"status", "god", "name", "say", "say_team", "tell", "color", "kick", "give"})
    Cmd_AddCommand(name, StandIn);

  // A level of two edicts with the engine's fields, the second the player.
  pr_edict_size = static_cast<int>(sizeof(edict)) + 4 * PR_SYSTEM_FIELDS;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(2 * pr_edict_size, "edicts"));
  sv.num_edicts = sv.max_edicts = 2;
  sv.active = true;
  sv.state = SS_ACTIVE;

  static TClientSlot slot;
  svs.clients = &slot;
  svs.maxclients = svs.maxclientslimit = 1;
  slot.entity = EDICT_NUM(1);
  Str_Copy(slot.name, "fuzz");
  slot.message.data = slot.msgbuf;
  slot.message.capacity = sizeof slot.msgbuf;
  slot.message.allowoverflow = true;
  host_currentslot = &slot;

  SZ_Create(&net_incoming, NET_MAXMESSAGE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size > static_cast<std::size_t>(net_incoming.capacity)) size = static_cast<std::size_t>(net_incoming.capacity);
  SZ_Reset(&net_incoming);
  SZ_Append(&net_incoming, data, static_cast<int>(size));
  TClientSlot* client = host_currentslot;
  client->active = true;
  client->spawned = true;
  client->num_pings = 0;
  SV_ParseClientMessage(client);
  if (msg_readpos > net_incoming.size) std::abort();
  if (client->num_pings > static_cast<int>(size)) std::abort();
  return 0;
}
