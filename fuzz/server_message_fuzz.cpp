// Feeds arbitrary server messages to the client's parser. The first byte
// sets the client's signon stage (low two bits) and demo playback (bit 2);
// the rest is the message. A model loader of our own makes every name a
// model, so server information sets up a level and entity updates find
// models. A bad message may end the game (Host_Error, caught here); it may
// never read or write out of bounds or end the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "host.h"
#include "net.h"
#include "server.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

namespace {

// Two stand-in models, told apart by address only: the client never looks
// inside a model.
alignas(16) char fuzz_models[2][16];
ksocket* fuzz_server = nullptr;

TModel* LoadModel(const char* name) { return reinterpret_cast<TModel*>(fuzz_models[name[0] & 1]); }
bool Special(const TModel* model) { return reinterpret_cast<const char*>(model) == fuzz_models[1]; }
int ModelFlags(const TModel* model) { return Special(model) ? MDLFLAG_ROTATE | MDLFLAG_ROCKET : 0; }
bool RandomSync(const TModel* model) { return Special(model); }

void Connect() {
  cls.netcon = NET_OpenConnection("local");
  fuzz_server = NET_AcceptConnections();
}

void Start() {
  static std::vector<std::uint64_t> block((48 << 20) / sizeof(std::uint64_t));
  static const char* const args[] = {" ", "-noudp", "-noipx"};
  COM_SetArguments(3, args);
  Memory_Init(block.data(), 48 << 20);
  Cbuf_Setup();
  Cmd_Setup();
  Sys_Setup();
  Cvar_RegisterVariable(developer);
  static TClientSlot clients[4];
  svs.maxclients = 4;
  svs.maxclientslimit = 4;
  svs.clients = clients;
  SV_ConnectNetwork();
  NET_Init();
  CL_Setup();
  cl_hooks.loadmodel = LoadModel;
  cl_hooks.touchmodel = [](const char*) {};  // the model table is not under test
  cl_hooks.modelflags = ModelFlags;
  cl_hooks.modelrandomsync = RandomSync;
  Connect();
  Hunk_Alloc(0, "-FUZZ-");
  host_hunkmark = Hunk_GetLowMark();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = (Start(), true);
  (void)started;
  if (size < 1 || size - 1 > static_cast<std::size_t>(net_incoming.capacity)) return 0;

  // A loopback connection, so that keepalives while loading have somewhere
  // to go (a game that ended closed the last one).
  if (cls.netcon == nullptr || cls.netcon->disconnected) Connect();
  CL_ResetLevel();
  cls.state = CS_CONNECTED;
  cls.signon = data[0] & 3;
  cls.demoplayback = (data[0] & 4) != 0;
  SZ_Reset(&net_incoming);
  SZ_Append(&net_incoming, data + 1, static_cast<int>(size - 1));
  try {
    CL_ParseServerMessage();
    CL_PlaceEntities();
  } catch (const THostError&) {
    // the game ended on a bad message: what should happen
  }
  // Whatever the message asked the client to send goes nowhere; stuffed
  // text stays queued unrun (a full buffer refuses more).
  SZ_Reset(&cls.message);
  while (fuzz_server != nullptr && !fuzz_server->disconnected && NET_GetMessage(fuzz_server) > 0) {
  }
  cls.demoplayback = false;
  return 0;
}
