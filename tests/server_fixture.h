// Server tests' game: a base directory whose game folder holds a test program
// compiled by build/kovc from tests/progs/, test maps compiled by
// build/kovmap from tests/maps/, the player model of the built demo data and
// a start-up script that runs the "+" commands. On top of it, the server side
// of the engine brought up inside the test process, and a scripted client
// that speaks the game protocol over the loopback driver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "protocol.h"
#include "server.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/paths.h"
#include "support/process.h"
#include "server_start.h"
#include "world.h"
#include "zone.h"

namespace ServerFixture {

inline std::string TestSource(const std::string& relative) { return TestPaths::SourceDir() + "/tests/" + relative; }

// Models of the built demo data that the test programs precache.
inline std::string DemoModelPath(const std::string& name) { return TestPaths::GameDataDir() + "/stage/progs/" + name; }
constexpr const char* kTestModels[] = {"player.mdl", "flame.mdl"};

// Runs a tool of the build; the combined output on failure.
inline bool RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* error) {
  TProcessOptions o;
  o.program = TestPaths::Program(tool);
  o.args = args;
  o.inputNull = true;
  o.timeoutSeconds = 60;
  TProcessResult r = RunProcess(o);
  if (r.exitCode == 0) return true;
  if (error) *error = tool + " failed: " + r.out + r.err;
  return false;
}

// A base directory with a game folder ready for the server.
struct TTestGame {
  Fixtures::TTempGame temp;
  std::string error;  // empty when the game was made
  bool skipped = false;  // the demo data (player model) is not built

  TTestGame(const std::string& program, const std::vector<std::string>& maps) {
    for (const char* name : kTestModels) {
      const std::string model = Fixtures::ReadFile(DemoModelPath(name));
      if (model.empty()) {
        skipped = true;
        error = "no " + DemoModelPath(name) + " (build the demo game data)";
        return;
      }
      temp.Write(std::string("progs/") + name, model);
    }
    temp.Write("kovra.rc", "stuffcmds\n");
    if (!RunTool("kovc", {"-o", temp.game + "/progs.dat", TestSource("progs/" + program + ".ks")}, &error)) return;
    for (const std::string& map : maps) {
      temp.Write("maps/.keep", "");
      if (!RunTool("kovmap", {"--no-light", "-o", temp.game + "/maps/" + map + ".bsp", TestSource("maps/" + map + ".kmap")},
                   &error))
        return;
    }
  }
  bool ok() const { return error.empty(); }
  const std::string& base() const { return temp.base; }
  const std::string& game() const { return temp.game; }
};

// What a client needs beyond a dedicated server (palette, pictures, the
// default configuration), copied from the built demo data into the game
// folder; false when that data is not built.
inline bool AddClientData(const Fixtures::TTempGame& game) {
  namespace fs = std::filesystem;
  const std::string stage = TestPaths::GameDataDir() + "/stage";
  if (!fs::exists(stage + "/gfx/palette.lmp")) return false;
  fs::copy(stage + "/gfx", game.game + "/gfx", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* name : {"gfx.wad", "default.cfg"})
    fs::copy_file(stage + "/" + name, game.game + "/" + name, fs::copy_options::overwrite_existing);
  return true;
}

// The whole program (client and local server) on a test game, without a
// window (SDL's "dummy" drivers, asked for by name), its console copied to
// the game folder's kconsole.log.
inline TProcessOptions Client(const Fixtures::TTempGame& game, const std::vector<std::string>& extra) {
  TProcessOptions o;
  o.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  o.program = TestPaths::Program("kovra");
  o.args = {"-basedir", game.base, "-noipx", "-condebug", "-nowindow"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.inputNull = true;
  o.timeoutSeconds = 120;
  return o;
}

#define SERVER_REQUIRE_GAME(game)                             \
  do {                                                        \
    if ((game).skipped) GTEST_SKIP() << (game).error;         \
    ASSERT_TRUE((game).ok()) << (game).error;                 \
  } while (0)

// The dedicated program on a test game.
inline TProcessOptions Dedicated(const TTestGame& game, const std::vector<std::string>& extra) {
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  // -dedicated last but for the extra arguments, so that a slot count there follows it.
  o.args = {"-basedir", game.base(), "-noudp", "-noipx", "-dedicated"};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  o.timeoutSeconds = 30;
  return o;
}

// A running dedicated server driven through its console.
class TDedicated {
 public:
  bool Start(const TTestGame& game, const std::vector<std::string>& extra, bool udp = false) {
    TProcessOptions o = Dedicated(game, extra);
    if (udp) o.args.erase(std::find(o.args.begin(), o.args.end(), "-noudp"));
    o.closeInput = false;
    if (!proc.Start(o)) return false;
    return proc.WaitForOutput("Kovra Initialized", 20);
  }
  // Types a line and returns what the server printed for it (up to a marker
  // line typed after it).
  std::string Type(const std::string& line, double seconds = 10) {
    const std::string marker = "@@done" + std::to_string(++serial);
    const size_t from = proc.out().size();
    proc.Write(line + "\necho " + marker + "\n");
    if (!proc.WaitForOutput(marker, seconds)) return "(no answer to " + line + ")";
    const std::string& out = proc.out();
    const size_t at = out.find(marker, from);
    return out.substr(from, at == std::string::npos ? std::string::npos : at - from);
  }
  // Waits until the output since the start holds text.
  bool WaitFor(const std::string& text, double seconds = 10) { return proc.WaitForOutput(text, seconds); }
  TProcessResult Quit() {
    proc.Write("quit\n");
    return proc.Wait(10);
  }
  TProcess proc;

 private:
  int serial = 0;
};

// --- the server inside the test process -------------------------------------------------

// Console output goes to the game folder's log, which Take() reads and clears.
inline std::string& LogPath() {
  static std::string path;
  return path;
}

inline std::string TakeConsole() {
  std::string text = Fixtures::ReadFile(LogPath());
  std::remove(LogPath().c_str());
  return text;
}

// The server side over a base directory, once per process; console output
// goes to the game folder's log.
inline void StartServerSide(const std::string& base, int maxclients) {
  static bool started = false;
  if (started) return;
  started = true;
  Fixtures::StartFiles(base, {"-noudp", "-noipx"});
  ServerStart::StartServer(maxclients);
  con_debuglog = true;
  LogPath() = std::string(fs_gamedir) + "/kconsole.log";
}

inline void StartServerSide(const TTestGame& game, int maxclients) { StartServerSide(game.base(), maxclients); }

// Runs fn; a Host_Error inside it is caught and its message returned.
template <typename F>
std::string CatchHostError(F fn) {
  try {
    fn();
  } catch (const THostError& error) {
    return error.message;
  }
  return "";
}

// One server frame of `seconds` (the host's frame without the rest of the host).
inline void ServerFrame(double seconds = 0.05) {
  host_frameinterval = seconds;
  host_realtime += seconds;
  if (sv.active) Host_RunServerFrame();
}

// --- a scripted client over the loopback -------------------------------------------------

// What the client saw, record by record.
struct TSeen {
  std::vector<int> signons;
  std::vector<std::string> prints, stufftexts, centerprints;
  std::vector<int> commands;  // every record type, in order
  std::vector<TEntityUpdate> updates;  // of the last datagram
  int updatesseen = 0;
  TClientData clientdata;
  int clientdatas = 0;
  int baselines = 0, statics = 0, staticsounds = 0;
  TServerInfo info;
  std::vector<std::string> models, sounds;
  std::string names[MAX_SCOREBOARD];
  int colors[MAX_SCOREBOARD] = {};
  int frags[MAX_SCOREBOARD] = {};
  int stats[MAX_CL_STATS] = {};
  std::string lightstyles[MAX_LIGHTSTYLES];
  int pause = -1;
  int viewentity = 0;
  float time = 0;
  float setangle[3] = {0, 0, 0};
  int setangles = 0;
  int sounds_heard = 0, particles = 0, damages = 0;
  bool disconnected = false;
  bool badmessage = false;  // a record the client could not read
  int reliable = 0, unreliable = 0;
  int lastsize = 0;         // bytes of the last message
};

class TScriptedClient {
 public:
  ksocket* sock = nullptr;
  TSeen seen;
  // What passes time between two looks at the connection: a server frame in
  // this program, or a short wait for a server in another one.
  std::function<void()> tick = [] { ServerFrame(); };
  std::uint8_t outbuf[CLIENT_OUTGOING_SIZE];
  TSizeBuf out;

  TScriptedClient() {
    out.data = outbuf;
    out.capacity = sizeof outbuf;
  }

  bool Connect(const std::string& host = "local") {
    sock = NET_OpenConnection(host.c_str());
    return sock != nullptr;
  }

  // Ticks until pred holds; false when it never did.
  template <typename P>
  bool Until(P pred, int tries = 300) {
    for (int i = 0; i < tries; i++) {
      if (pred()) return true;
      tick();
      if (!Pump()) return pred();
    }
    return pred();
  }
  bool HasPrint(const std::string& text) const {
    for (const std::string& p : seen.prints)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }
  // Ticks until a print holding text arrived (since the prints seen so far).
  bool AwaitPrint(const std::string& text, int tries = 300) {
    const size_t from = seen.prints.size();
    return Until([&] {
      for (size_t i = from; i < seen.prints.size(); i++)
        if (seen.prints[i].find(text) != std::string::npos) return true;
      return false;
    }, tries);
  }

  // Queues a clc_command for the next Flush.
  void Command(const std::string& text) {
    MSG_PutByte(&out, clc_command);
    MSG_PutString(&out, text.c_str());
  }
  void Raw(const std::vector<int>& bytes) {
    for (int b : bytes) MSG_PutByte(&out, b);
  }
  // Sends what is queued as one reliable message (once the last one went).
  bool Flush() {
    if (out.size == 0) return true;
    Until([&] { return NET_CanSend(sock); });
    const bool sent = NET_SendMessage(sock, &out) == 1;
    SZ_Reset(&out);
    return sent;
  }
  bool SendMove(const TUserMove& move) {
    std::uint8_t data[MOVE_DATAGRAM_SIZE];
    TSizeBuf buf;
    buf.data = data;
    buf.capacity = sizeof data;
    PROTO_WriteUserMove(&buf, move);
    return NET_SendDatagram(sock, &buf) == 1;
  }
  bool SendUnreliable(const std::vector<int>& bytes) {
    std::uint8_t data[MOVE_DATAGRAM_SIZE];
    TSizeBuf buf;
    buf.data = data;
    buf.capacity = sizeof data;
    for (int b : bytes) MSG_PutByte(&buf, b);
    return NET_SendDatagram(sock, &buf) == 1;
  }

  // Reads every message waiting; false when the connection failed.
  bool Pump() {
    seen.updates.clear();
    for (;;) {
      const int kind = NET_GetMessage(sock);
      if (kind == -1) return false;
      if (kind == 0) return true;
      if (kind == 1) seen.reliable++;
      if (kind == 2) seen.unreliable++;
      seen.lastsize = net_incoming.size;
      Parse();
    }
  }

  // Answers each signon stage the server announces until the last one;
  // after a level change ("reconnect") it signs on again the same way.
  bool SignOn(const std::string& name = "tester", int tries = 300) {
    for (int i = 0; i < tries; i++) {
      while (handled < seen.signons.size()) {
        const int stage = seen.signons[handled++];
        if (stage == 1) {
          Command("prespawn");
        } else if (stage == 2) {
          Command("name \"" + name + "\"\n");
          Command("color 3 4\n");
          Command("spawn ");
        } else if (stage == 3) {
          // In the game once the server sends entity updates.
          const int updates = seen.updatesseen;
          Command("begin");
          Flush();
          return Until([&] { return seen.updatesseen > updates; });
        }
        Flush();
      }
      tick();
      if (!Pump()) return false;
    }
    return false;
  }
  size_t handled = 0;  // signon stages answered so far

  void Close() {
    if (sock) NET_CloseConnection(sock);
    sock = nullptr;
  }

 private:
  void Parse() {
    MSG_StartReading(&net_incoming);
    while (msg_readpos < net_incoming.size) {
      const int cmd = MSG_GetByte();
      if (msg_readfailed) break;
      seen.commands.push_back(cmd);
      if (cmd & EU_SIGNAL) {
        TEntityUpdate u;
        PROTO_ReadEntityUpdate(cmd, u);
        seen.updates.push_back(u);
        seen.updatesseen++;
        continue;
      }
      switch (cmd) {
        case svc_nop: break;
        case svc_disconnect: seen.disconnected = true; break;
        case svc_updatestat: {
          const int i = MSG_GetByte();
          const int v = MSG_GetLong();
          if (i >= 0 && i < MAX_CL_STATS) seen.stats[i] = v;
          break;
        }
        case svc_setview: seen.viewentity = MSG_GetShort(); break;
        case svc_sound: {
          TSoundMessage s;
          PROTO_ReadSound(s);
          seen.sounds_heard++;
          break;
        }
        case svc_time: seen.time = MSG_GetFloat(); break;
        case svc_print: seen.prints.push_back(MSG_GetString()); break;
        case svc_stufftext: seen.stufftexts.push_back(MSG_GetString()); break;
        case svc_centerprint: seen.centerprints.push_back(MSG_GetString()); break;
        case svc_setangle:
          for (float& a : seen.setangle) a = MSG_GetAngle();
          seen.setangles++;
          break;
        case svc_serverinfo:
          PROTO_ReadServerInfo(
              seen.info, [](int, const char* n, void* c) { static_cast<TSeen*>(c)->models.push_back(n); },
              [](int, const char* n, void* c) { static_cast<TSeen*>(c)->sounds.push_back(n); }, &seen);
          break;
        case svc_lightstyle: {
          const int i = MSG_GetByte();
          const char* s = MSG_GetString();
          if (i >= 0 && i < MAX_LIGHTSTYLES) seen.lightstyles[i] = s;
          break;
        }
        case svc_updatename: {
          const int i = MSG_GetByte();
          const char* s = MSG_GetString();
          if (i >= 0 && i < MAX_SCOREBOARD) seen.names[i] = s;
          break;
        }
        case svc_updatefrags: {
          const int i = MSG_GetByte();
          const int f = MSG_GetShort();
          if (i >= 0 && i < MAX_SCOREBOARD) seen.frags[i] = f;
          break;
        }
        case svc_updatecolors: {
          const int i = MSG_GetByte();
          const int c = MSG_GetByte();
          if (i >= 0 && i < MAX_SCOREBOARD) seen.colors[i] = c;
          break;
        }
        case svc_clientdata:
          PROTO_ReadClientData(seen.clientdata);
          seen.clientdatas++;
          break;
        case svc_particle: {
          TParticleMessage p;
          PROTO_ReadParticle(p);
          seen.particles++;
          break;
        }
        case svc_damage: {
          TDamageMessage d;
          PROTO_ReadDamage(d);
          seen.damages++;
          break;
        }
        case svc_spawnstatic: {
          TEntityState s;
          PROTO_ReadEntityState(s);
          seen.statics++;
          break;
        }
        case svc_spawnbaseline: {
          MSG_GetShort();
          TEntityState s;
          PROTO_ReadEntityState(s);
          seen.baselines++;
          break;
        }
        case svc_temp_entity: {
          TTempEntity t;
          if (!PROTO_ReadTempEntity(t)) seen.badmessage = true;
          break;
        }
        case svc_setpause: seen.pause = MSG_GetByte(); break;
        case svc_signonnum: seen.signons.push_back(MSG_GetByte()); break;
        case svc_killedmonster: seen.stats[ST_MONSTERS]++; break;
        case svc_foundsecret: seen.stats[ST_SECRETS]++; break;
        case svc_spawnstaticsound: {
          TStaticSound s;
          PROTO_ReadStaticSound(s);
          seen.staticsounds++;
          break;
        }
        case svc_intermission: case svc_sellscreen: break;
        case svc_finale: case svc_cutscene: MSG_GetString(); break;
        case svc_cdtrack: MSG_GetByte(); MSG_GetByte(); break;
        default:
          seen.badmessage = true;
          return;
      }
      if (msg_readfailed) seen.badmessage = true;
    }
  }
};

}  // namespace ServerFixture
