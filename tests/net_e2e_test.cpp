// End to end over real sockets on this machine: dedicated kovra servers on a
// test game, a second dedicated instance that searches and queries them, and
// the client of this test program joining over UDP and over the IPX layer,
// signing on, moving and receiving entity updates; garbage thrown at the
// server; and a server run recorded and played back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "client.h"
#include "cmd.h"
#include "model.h"
#include "net.h"
#include "server_fixture.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/paths.h"
#include "support/process.h"
#include "sys.h"

namespace {

using NetTest::FreePort;

const int kUdpPort = FreePort();
const int kIpxPort = FreePort();
const int kRecordPort = FreePort();

ServerFixture::TTestGame& Game() {
  static ServerFixture::TTestGame game("server_game", {"server_vis"});
  return game;
}

// A dedicated kovra whose console this test types into.
class TServer {
 public:
  bool Start(const std::vector<std::string>& extra, const std::string& dir = "") {
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-dedicated", "4", "-basedir", Game().base()};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.closeInput = false;
    o.workingDirectory = dir;
    if (!process.Start(o)) return false;
    return process.WaitForOutput("========Kovra Initialized=========", 20);
  }
  // Types a line and waits for text to appear in the output.
  bool Ask(const std::string& line, const std::string& text, double seconds = 5) {
    process.Write(line + "\n");
    return process.WaitForOutput(text, seconds);
  }
  // Waits until the map runs (the status reply names it).
  bool WaitForMap(const std::string& map) { return Ask("status", "map:     " + map, 10); }
  const std::string& out() const { return process.out(); }

  TProcess process;
};

// The client of this program: network, models over the test game, client.
void StartClient() {
  static bool started = false;
  if (started) return;
  started = true;
  Fixtures::StartFiles(Game().base(), {"-port", std::to_string(kUdpPort)});
  Sys_Setup();
  Mod_Initialize();
  SV_ConnectNetwork();
  NET_Init();
  CL_Setup();
}

// Runs client frames (about 72 a second) until done() or the time passes; a
// Host_Error ends the run with its text in *error.
template <typename Done>
bool RunClient(Done done, double seconds, std::string* error) {
  const double start = ProcessClock();
  double last = start;
  try {
    while (ProcessClock() - start < seconds) {
      const double now = ProcessClock();
      host_frameinterval = now - last < 0.001 ? 0.001 : now - last;
      host_realtime += host_frameinterval;
      last = now;
      Cbuf_Run();
      NET_RunPolls();
      CL_SendCommands();
      if (cls.state == CS_CONNECTED) CL_ReadFromServer();
      ++host_framesrun;
      if (done()) return true;
      while (ProcessClock() - now < 1.0 / 72) Sys_Nap();
    }
  } catch (const THostError& e) {
    *error = e.message;
  }
  return false;
}

bool SignedOn() { return cls.signon == SIGNON_STAGES; }

// Joins the server at host and walks forward for a second; false (with
// *error) when any step fails.
bool JoinAndWalk(const char* host, std::string* error) {
  try {
    CL_EstablishConnection(host);
  } catch (const THostError& e) {
    *error = e.message;
    return false;
  }
  if (!RunClient(SignedOn, 15, error)) {
    if (error->empty()) *error = "no signon; stage " + std::to_string(cls.signon);
    return false;
  }
  const int me = cl.viewentity;
  if (me <= 0 || me >= cl.num_entities) {
    *error = "no entity of our own";
    return false;
  }
  const float x = cl_entities[me].msg_origins[0][0], y = cl_entities[me].msg_origins[0][1];
  cl.viewangles[1] = 0;  // facing +x
  Cbuf_AddText("+forward\n");
  const double until = ProcessClock() + 1.0;
  RunClient([&] { return ProcessClock() > until; }, 2, error);
  Cbuf_AddText("-forward\n");
  RunClient([] { return false; }, 0.1, error);
  const float moved = cl_entities[me].msg_origins[0][0] - x;
  if (moved < 32) {
    *error = "walked " + std::to_string(moved) + " units (from " + std::to_string(x) + "," + std::to_string(y) + ")";
    return false;
  }
  return error->empty();
}

void Leave(TServer& server) {
  std::string error;
  CL_DisconnectCommand();
  EXPECT_TRUE(server.process.WaitForOutput("Client player removed", 5)) << server.out();
}

// Plays back the recording in dir: what the program printed (with
// "(timed out)" when it did not end).
std::string Playback(const std::string& dir);

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    SERVER_REQUIRE_GAME(Game());
    StartClient();
  }
};

TEST_F(EndToEnd, ServerIsFoundQueriedAndJoinedOverUdp) {
  TServer server;
  ASSERT_TRUE(server.Start({"-noipx", "-port", std::to_string(kUdpPort), "+hostname", "udpbox", "+map", "server_vis"}));
  ASSERT_TRUE(server.WaitForMap("server_vis")) << server.out();

  net_hostport = kUdpPort;
  std::string error;
  ASSERT_TRUE(JoinAndWalk(("127.0.0.1:" + std::to_string(kUdpPort)).c_str(), &error)) << error;
  EXPECT_TRUE(server.Ask("status", "players: 1 active")) << server.out();

  // A second dedicated instance, listening elsewhere, searches the server's
  // port and queries the players and rules.
  TServer other;
  ASSERT_TRUE(other.Start({"-noipx", "-port", std::to_string(FreePort()), "+listen", "0", "+port",
                           std::to_string(kUdpPort)}));
  EXPECT_TRUE(other.Ask("slist", "== end list ==", 5)) << other.out();
  EXPECT_NE(std::string::npos, other.out().find("udpbox          server_vis       1/ 4")) << other.out();
  // (A ':' is a token of its own on the console: an address with a port is quoted.)
  const std::string address = "\"127.0.0.1:" + std::to_string(kUdpPort) + "\"";
  EXPECT_TRUE(other.Ask("test " + address, "player (Player number = 0)", 5)) << other.out();
  // A rule query of a host that does not answer ends on its own. It goes
  // first: a rule query typed while another still runs is ignored, and the
  // one below runs on through every rule after the one it waits for.
  const std::string dead = "test2 \"127.0.0.1:" + std::to_string(FreePort()) + "\"";
  EXPECT_TRUE(other.Ask(dead, "No answer to Rule Info request", 4)) << other.out();
  EXPECT_TRUE(other.Ask("test2 " + address, "fraglimit", 5)) << other.out();
  // The search finds nothing where nothing listens, and says so.
  EXPECT_TRUE(other.Ask("port " + std::to_string(FreePort()) + "\nslist", "No Kovra servers found.", 5)) << other.out();
  EXPECT_TRUE(other.Ask("echo still-running", "still-running")) << other.out();

  Leave(server);
  server.Ask("quit", "");
  other.Ask("quit", "");
}

// Bytes no one should send: none of them may stop the server or its players.
std::vector<std::string> Garbage() {
  using namespace NetTest;
  std::vector<std::string> all = {
      "",
      std::string("\x80", 1),
      Control(0x01, "KOVRA"),
      Control(0x02, std::string(1200, 'K')),
      std::string(2000, '\xff'),
      Packet(DATA | EOM, 0, std::string(1100, 'x')),
      Packet(UNRELIABLE, 0xfffffff0, "late"),
      Packet(ACK, 12345),
      Packet(DATA, 0, "x").substr(0, 9) + "more than it says",
  };
  std::mt19937 random(7);
  for (int i = 0; i < 40; i++) {
    std::string s(random() % 1100, 0);
    for (char& c : s) c = static_cast<char>(random());
    all.push_back(s);
  }
  return all;
}

TEST_F(EndToEnd, GarbageLeavesTheServerRunningAndItsPlayerConnected) {
  TServer server;
  const int port = FreePort();
  ASSERT_TRUE(server.Start({"-noipx", "-port", std::to_string(port), "+map", "server_vis"}));
  ASSERT_TRUE(server.WaitForMap("server_vis")) << server.out();
  std::string error;
  ASSERT_TRUE(JoinAndWalk(("127.0.0.1:" + std::to_string(port)).c_str(), &error)) << error;
  const int connection = net_landrivers[0].get_socket_port(&cls.netcon->addr);

  NetTest::TRawPeer stranger;
  for (const std::string& bytes : Garbage()) {
    stranger.SendTo(port, bytes);
    stranger.SendTo(connection, bytes);
  }
  const double before = cl.mtime[0];
  ASSERT_TRUE(RunClient([&] { return cl.mtime[0] > before + 0.5; }, 5, &error)) << error;
  Cbuf_AddText("cmd say still here\n");
  RunClient([] { return false; }, 0.3, &error);
  EXPECT_TRUE(server.process.WaitForOutput("player: still here", 5)) << server.out();
  EXPECT_TRUE(server.Ask("status", "players: 1 active")) << server.out();
  EXPECT_EQ(CS_CONNECTED, cls.state) << error;
  Leave(server);
  server.Ask("quit", "");
}

TEST_F(EndToEnd, ServerIsFoundAndJoinedOverIpx) {
  TServer server;
  ASSERT_TRUE(server.Start({"-noudp", "-port", std::to_string(kIpxPort), "+hostname", "ipxbox", "+map", "server_vis"}));
  ASSERT_TRUE(server.WaitForMap("server_vis")) << server.out();
  EXPECT_NE(std::string::npos, server.out().find("IPX Initialized")) << server.out();

  // Another program on this machine finds it; both listen on the same IPX port.
  TServer other;
  ASSERT_TRUE(other.Start({"-noudp", "-port", std::to_string(kIpxPort)}));
  EXPECT_TRUE(other.Ask("slist", "== end list ==", 5)) << other.out();
  EXPECT_NE(std::string::npos, other.out().find("ipxbox          server_vis       0/ 4")) << other.out();

  // This program joins through the search: with no host named, the one
  // server found is the one connected to.
  net_hostport = kIpxPort;
  std::string error;
  ASSERT_TRUE(JoinAndWalk("", &error)) << error;
  EXPECT_EQ(1, cls.netcon->landriver) << "not the IPX driver";
  EXPECT_EQ(0, std::string(cls.netcon->addrtext).find("00000000:")) << cls.netcon->addrtext;
  EXPECT_TRUE(server.Ask("status", "players: 1 active")) << server.out();
  Leave(server);
  server.Ask("quit", "");
  other.Ask("quit", "");
}

TEST_F(EndToEnd, RecordedServerRunReplays) {
  const std::string dir = Fixtures::MakeTempDir("kovra-vcr-run");
  {
    TServer server;
    ASSERT_TRUE(server.Start({"-record", "-noipx", "-port", std::to_string(kRecordPort), "+host_framerate", "0.05", "+developer", "1",
                              "+map", "server_vis"},
                             dir));
    ASSERT_TRUE(server.WaitForMap("server_vis")) << server.out();
    std::string error;
    ASSERT_TRUE(JoinAndWalk(("127.0.0.1:" + std::to_string(kRecordPort)).c_str(), &error)) << error;
    Leave(server);
    server.process.Write("quit\n");
    const TProcessResult r = server.process.Wait(10);
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Closing vcrfile.")) << r.out;
  }
  const std::string replay = Playback(dir);
  EXPECT_EQ(std::string::npos, replay.find("(timed out)"));
  EXPECT_EQ(std::string::npos, replay.find("VCR missmatch")) << replay;
  EXPECT_NE(std::string::npos, replay.find("=== END OF PLAYBACK===")) << replay;
  EXPECT_NE(std::string::npos, replay.find("Client player removed")) << replay;
  Fixtures::RemoveTree(dir);
}

}  // namespace

namespace {

// The events of a recording: the header (signature and arguments) is
// skipped, each event is its time, operation, socket key and its fields.
struct TVcrEvent {
  double time = 0;
  int32_t op = 0;
  uint32_t key = 0;
};

uint32_t LongAt(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

size_t HeaderSize(const std::string& file) {
  size_t at = 8;
  for (uint32_t i = 0, n = LongAt(file, 4); i < n; i++) at += 4 + LongAt(file, at);
  return at;
}

std::string Event(double time, int32_t op, uint32_t key) {
  std::string e(16, '\0');
  std::memcpy(e.data(), &time, 8);
  for (int i = 0; i < 4; i++) {
    e[8 + i] = static_cast<char>((static_cast<uint32_t>(op) >> (8 * i)) & 0xff);
    e[12 + i] = static_cast<char>((key >> (8 * i)) & 0xff);
  }
  return e;
}

std::string Playback(const std::string& dir) {
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  o.args = {"-playback"};
  o.workingDirectory = dir;
  o.inputNull = true;
  o.timeoutSeconds = 60;
  const TProcessResult r = RunProcess(o);
  return r.out + r.err + (r.timedOut ? "(timed out)" : "");
}

TEST_F(EndToEnd, RecordingOfAServerWithoutClientsAndItsChecks) {
  const std::string dir = Fixtures::MakeTempDir("kovra-vcr-idle");
  {
    TServer server;
    ASSERT_TRUE(server.Start({"-record", "-noipx", "-port", std::to_string(FreePort()), "+host_framerate", "0.05",
                              "+map", "server_vis"},
                             dir));
    ASSERT_TRUE(server.WaitForMap("server_vis")) << server.out();
    for (int i = 0; i < 6; i++) {  // each line takes a frame at least
      const std::string mark = "mark" + std::to_string(i);
      ASSERT_TRUE(server.Ask("echo " + mark, mark));
    }
    server.process.Write("quit\n");
    server.process.Wait(10);
  }
  const std::string file = Fixtures::ReadFile(dir + "/kovra.vcr");
  const size_t header = HeaderSize(file);
  ASSERT_GT(file.size(), header);
  ASSERT_EQ(0u, (file.size() - header) % 16) << "events of connect without a socket only";
  std::vector<TVcrEvent> events;
  for (size_t at = header; at + 16 <= file.size(); at += 16) {
    TVcrEvent e;
    std::memcpy(&e.time, file.data() + at, 8);
    e.op = static_cast<int32_t>(LongAt(file, at + 8));
    e.key = LongAt(file, at + 12);
    events.push_back(e);
  }
  ASSERT_GE(events.size(), 3u);
  for (size_t i = 0; i < events.size(); i++) {
    EXPECT_EQ(VCR_EV_CONNECT, events[i].op) << i;
    EXPECT_EQ(0u, events[i].key) << i;
    if (i >= 2) {
      EXPECT_NEAR(0.05, events[i].time - events[i - 1].time, 1e-6) << "one a frame";
    }
  }

  // The run replays to its end.
  EXPECT_NE(std::string::npos, Playback(dir).find("=== END OF PLAYBACK===")) << Playback(dir);

  struct TCase {
    const char* what;
    std::string bytes;
    const char* message;
  };
  std::string slower = file;
  const size_t rate = slower.find("0.05");
  ASSERT_NE(std::string::npos, rate);
  slower.replace(rate, 4, "0.10");  // the same run at another frame rate
  const std::string head = file.substr(0, header);
  const std::string address(64, '\0');
  // (A server accepts until no one else connects, then reads its clients.)
  const TCase cases[] = {
      {"other frame rate", slower, "VCR missmatch"},
      {"bad operation", head + Event(1.0, 9, 0), "VCR_ReadNext: bad op"},
      {"message too long",
       head + Event(1.0, VCR_EV_CONNECT, 5) + address + Event(1.0, VCR_EV_CONNECT, 0) +
           Event(1.0, VCR_EV_GETMESSAGE, 5) + std::string("\x01\0\0\0", 4) + std::string("\xa0\x86\x01\0", 4),
       "VCR: message of 100000 bytes in vcr file"},
      {"cut inside a message",
       head + Event(1.0, VCR_EV_CONNECT, 5) + address + Event(1.0, VCR_EV_CONNECT, 0) +
           Event(1.0, VCR_EV_GETMESSAGE, 5) + std::string("\x01\0\0\0", 4) + std::string("\x10\0\0\0", 4) + "short",
       "=== END OF PLAYBACK==="},
      {"cut inside an event", head + Event(1.0, VCR_EV_CONNECT, 0).substr(0, 9), "=== END OF PLAYBACK==="},
  };
  for (const TCase& c : cases) {
    Fixtures::WriteFile(dir + "/kovra.vcr", c.bytes);
    const std::string out = Playback(dir);
    EXPECT_NE(std::string::npos, out.find(c.message)) << c.what << ":\n" << out;
  }
  Fixtures::RemoveTree(dir);
}

}  // namespace
