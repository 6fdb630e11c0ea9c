// What the operator of a dedicated server relies on, end to end against the
// real program on 127.0.0.1 with the demo game: remote administration by
// password, the join password, the ban list across a restart, the log's
// lines for what players do, map rotation, the server's own settings file,
// and the console's answers about players.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cmd.h"
#include "cvar.h"
#include "net.h"
#include "protocol.h"
#include "sha256.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/paths.h"
#include "support/process.h"
#include "sys.h"

namespace {

using NetTest::Byte;
using NetTest::Control;
using NetTest::Str;

constexpr int kReqConnect = 1, kReqRconChallenge = 5, kReqRcon = 6;
// Requests are small numbers and replies have the top bit set, so a test that reads the command
// byte can't take its own kind of packet for an answer.
constexpr int kRepAccept = 0x81, kRepReject = 0x82, kRepChallenge = 0x86, kRepRcon = 0x87;

// A base directory holding the demo game's pack, of its own for each test
// (the server writes its log, ban list and settings there).
struct TBase {
  // base must be declared before game: members are initialised in declaration order and game is
  // built from base. A test declares its TBase before its TServer, so that the server object is
  // destroyed first and the directory outlives it.
  std::string base = Fixtures::MakeTempDir("operator");
  std::string game = base + "/xa1";
  TBase() {
    std::filesystem::create_directories(game);
    std::filesystem::create_symlink(TestPaths::GameDataDir() + "/xa1/pak0.pak", game + "/pak0.pak");
  }
  ~TBase() { Fixtures::RemoveTree(base); }
  std::string Log() const { return Fixtures::ReadFile(game + "/kconsole.log"); }
};

// A dedicated server whose console the test types into.
class TServer {
 public:
  // Picked anew for each object, so a server started again over the same TBase has its own port;
  // packets and clients must take it from the object they mean to reach.
  int port = NetTest::FreePort();

  // Starts with eight player slots and returns once the server is ready for the test, or false
  // when the process did not start or the expected line did not come within 30 seconds. The extra
  // arguments stand before +map, so settings such as a password precede the map on the command
  // line. With an empty map no "begins" line can be expected, so the wait is for the end of
  // initialisation instead.
  bool Start(const TBase& base, const std::vector<std::string>& extra = {}, const std::string& map = "arena") {
    TProcessOptions o;
    o.program = TestPaths::Program("kovra");
    o.args = {"-dedicated", "8", "-basedir", base.base, "-port", std::to_string(port), "-noipx", "-condebug"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    if (!map.empty()) o.args.insert(o.args.end(), {"+map", map});
    o.closeInput = false;
    if (!process.Start(o)) return false;
    return process.WaitForOutput(map.empty() ? "========Kovra Initialized" : "Map " + map + " begins", 30);
  }
  // Types a line and waits for text to appear in the output.
  bool Ask(const std::string& line, const std::string& text, double seconds = 5) {
    // The wait looks at the output since the program started, so text that was already printed
    // satisfies it at once. Pick text that is new at this point, as the tests do with "players: 1
    // active" and later "players: 0 active".
    process.Write(line + "\n");
    return process.WaitForOutput(text, seconds);
  }
  void Quit() {
    process.Write("quit\n");
    // Waiting for the end matters to callers that check the log, the ban list or server.cfg
    // afterwards: by then the program has finished with its files.
    process.Wait(10);
  }
  const std::string& out() const { return process.out(); }

  TProcess process;
};

// The reply to a control request: its command byte and fields.
struct TReply {
  // Stays -1 when no usable reply came. A real command byte is 0 to 255, so a timeout can't
  // compare equal to an expected code.
  int command = -1;
  std::string fields;
  // Takes the first string field, up to its zero byte. Without a zero byte find gives npos and the
  // whole of fields is returned.
  std::string Str() const { return fields.substr(0, fields.find('\0')); }
};

// Sends one packet and takes the next one that arrives within three seconds as its answer. The
// first four bytes are a header, byte 4 is the command and the fields start at byte 5, so anything
// shorter than five bytes counts as no reply.
TReply Ask(NetTest::TRawPeer& peer, int port, const std::string& packet) {
  peer.SendTo(port, packet);
  std::string bytes;
  TReply r;
  if (!peer.Receive(&bytes, 3.0) || bytes.size() < 5) return r;
  // The cast is needed where char is signed: 0x81 would otherwise become -127 and not equal
  // kRepAccept.
  r.command = static_cast<unsigned char>(bytes[4]);
  r.fields = bytes.substr(5);
  return r;
}

std::string RconRequest(const std::string& challenge, const std::string& command, const std::string& password) {
  // The password is the key of the HMAC and is not itself put in the packet. The signed text joins
  // challenge and command with a newline, so a changed command or another challenge needs a new
  // code.
  const std::string mac = SHA256_Hex(HMAC_SHA256(password, challenge + "\n" + command));
  return Control(kReqRcon, Str(challenge) + Str(command) + Str(mac));
}

std::string Challenge(NetTest::TRawPeer& peer, int port) {
  const TReply r = Ask(peer, port, Control(kReqRconChallenge, Str("KOVRA")));
  // A refusal or a timeout gives an empty string, which the caller notices by checking the length.
  return r.command == kRepChallenge ? r.Str() : "";
}

// A second kovra, run to the end, typing an `rcon` line to the server.
std::string RconFromAnotherProgram(const TBase& base, int serverport, const std::string& password,
                                   const std::string& command) {
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  // This program gets a port of its own beside the running server's. It shares the base directory
  // but is not given -condebug, which belongs to the server whose kconsole.log the test reads.
  o.args = {"-dedicated", "1", "-basedir", base.base, "-port", std::to_string(NetTest::FreePort()), "-noipx"};
  // The address and password are set before the rcon line that uses them, and the closing quit
  // lets RunProcess return with the output.
  o.input = "rcon_address \"127.0.0.1:" + std::to_string(serverport) + "\"\nrcon_password " + password +
            "\nrcon " + command + "\necho rcon_done\nquit\n";
  o.timeoutSeconds = 30;
  return RunProcess(o).out;
}

TEST(ServerOperator, RemoteAdministrationNeedsTheRightPasswordAndRefusesAReplay) {
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base, {"+rcon_password", "sesame"})) << server.out();

  // The real client command: a wrong password, then the right one.
  const std::string wrong = RconFromAnotherProgram(base, server.port, "guess", "status");
  EXPECT_NE(std::string::npos, wrong.find("Bad rcon password.")) << wrong;
  // The map line comes from the status command, so its absence shows that the command was not
  // carried out, beyond the refusal being printed.
  EXPECT_EQ(std::string::npos, wrong.find("map:     arena")) << wrong;
  const std::string right = RconFromAnotherProgram(base, server.port, "sesame", "status");
  EXPECT_NE(std::string::npos, right.find("map:     arena")) << right;
  // The echo is a marker: once it appears, the server has reached console input typed after both
  // rcon requests, and the output can be searched for their lines.
  ASSERT_TRUE(server.Ask("echo mark1", "mark1"));
  EXPECT_NE(std::string::npos, server.out().find("rcon from 127.0.0.1:")) << server.out();
  EXPECT_NE(std::string::npos, server.out().find("refused: bad password")) << server.out();
  EXPECT_NE(std::string::npos, server.out().find(": status\n")) << server.out();

  // By hand: a request that worked, sent again word for word, is refused.
  NetTest::TRawPeer peer;
  const std::string challenge = Challenge(peer, server.port);
  ASSERT_EQ(32u, challenge.size());
  const std::string request = RconRequest(challenge, "echo remote hello", "sesame");
  TReply first = Ask(peer, server.port, request);
  EXPECT_EQ(kRepRcon, first.command);
  // The space before the newline is part of what the server's echo prints, and the comparison is
  // exact.
  EXPECT_EQ("remote hello \n", first.Str());
  TReply replay = Ask(peer, server.port, request);
  EXPECT_EQ(kRepReject, replay.command);
  EXPECT_NE(std::string::npos, replay.Str().find("stale challenge")) << replay.Str();
  // A challenge made up by the sender is no better.
  EXPECT_EQ(kRepReject, Ask(peer, server.port, RconRequest(std::string(32, 'a'), "quit", "sesame")).command);

  // The password itself is never on the wire, in the output or in the log.
  EXPECT_EQ(std::string::npos, request.find("sesame"));
  server.Quit();
  EXPECT_EQ(std::string::npos, server.out().find("sesame")) << server.out();
  EXPECT_EQ(std::string::npos, base.Log().find("sesame"));
}

TEST(ServerOperator, RemoteAdministrationIsOffWithoutAPassword) {
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base)) << server.out();
  NetTest::TRawPeer peer;
  // The refusal comes at the first step: without a password set, not even a challenge is handed
  // out.
  const TReply r = Ask(peer, server.port, Control(kReqRconChallenge, Str("KOVRA")));
  EXPECT_EQ(kRepReject, r.command);
  EXPECT_EQ("Remote administration is off.\n", r.Str());
  server.Quit();
}

TEST(ServerOperator, RequestsBeyondTheRateAreIgnored) {
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base, {"+rcon_password", "sesame"})) << server.out();
  NetTest::TRawPeer peer;
  int answered = 0;
  for (int i = 0; i < 30; i++) {
    peer.SendTo(server.port, Control(kReqRconChallenge, Str("KOVRA")));
    std::string bytes;
    // An ignored request costs the full 0.2 seconds, an answered one hardly any time. How many get
    // through therefore depends on timing, and the test checks a range and not an exact count.
    if (peer.Receive(&bytes, 0.2)) answered++;
  }
  EXPECT_GT(answered, 3);
  // With the line above this allows 4 to 19 answers, so at least 11 of the 30 requests must have
  // gone unanswered.
  EXPECT_LT(answered, 20);
  EXPECT_TRUE(server.process.WaitForOutput("too many requests from 127.0.0.1", 5)) << server.out();
  server.Quit();
}

TEST(ServerOperator, PlayersNeedTheServersPasswordToJoin) {
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base, {"+password", "letmein"})) << server.out();
  NetTest::TRawPeer peer;
  // The join password is an optional string after these two fields. The three requests below
  // differ in nothing else, so the different replies are due to it.
  const std::string hello = Str("KOVRA") + Byte(3);
  EXPECT_EQ(kRepReject, Ask(peer, server.port, Control(kReqConnect, hello)).command) << "no password";
  EXPECT_EQ(kRepReject, Ask(peer, server.port, Control(kReqConnect, hello + Str("wrong"))).command);
  EXPECT_EQ(kRepAccept, Ask(peer, server.port, Control(kReqConnect, hello + Str("letmein"))).command);
  // Asked for, the password is not shown.
  EXPECT_TRUE(server.Ask("password", "\"password\" is (set)")) << server.out();
  server.Quit();
  EXPECT_EQ(std::string::npos, server.out().find("letmein"));
  EXPECT_EQ(std::string::npos, base.Log().find("letmein"));
}

TEST(ServerOperator, BansOutlastARestartAndDropAConnectedPlayerAtOnce) {
  TBase base;
  // The same bytes are sent before the ban, under it and after it is lifted, and must be accepted,
  // refused and accepted in turn.
  const std::string hello = Control(kReqConnect, Str("KOVRA") + Byte(3));
  {
    // The block ends the first server before the second one reads the ban list from the same
    // directory.
    TServer server;
    ASSERT_TRUE(server.Start(base)) << server.out();
    NetTest::TRawPeer peer;
    // Being accepted is enough to take a player slot: this peer does not sign on, yet status
    // counts it as active and it can be banned by its number.
    ASSERT_EQ(kRepAccept, Ask(peer, server.port, hello).command);
    ASSERT_TRUE(server.Ask("status", "players: 1 active"));
    EXPECT_TRUE(server.Ask("ban # 1", "): banned")) << server.out();
    EXPECT_TRUE(server.Ask("status", "players: 0 active")) << server.out();
    EXPECT_TRUE(server.Ask("ban 10.1.0.0 255.255.0.0", "Ban of 10.1.0.0 255.255.0.0 added by Console"));
    EXPECT_TRUE(server.Ask("ban", "Banning 10.1.0.0 [255.255.0.0]"));
    EXPECT_TRUE(server.Ask("kick nobody", "No player named nobody"));
    server.Quit();
  }
  const std::string list = Fixtures::ReadFile(base.game + "/banlist.cfg");
  EXPECT_NE(std::string::npos, list.find("127.0.0.1 255.255.255.255\n")) << list;
  EXPECT_NE(std::string::npos, list.find("10.1.0.0 255.255.0.0\n")) << list;

  TServer again;
  ASSERT_TRUE(again.Start(base)) << again.out();
  EXPECT_NE(std::string::npos, again.out().find("2 ban(s) read from banlist.cfg")) << again.out();
  NetTest::TRawPeer peer;
  TReply refused = Ask(peer, again.port, hello);
  EXPECT_EQ(kRepReject, refused.command);
  EXPECT_EQ("You have been banned.\n", refused.Str());
  // No mask is typed, and the answer shows that the full one was assumed. That matches the entry
  // made by "ban # 1", so the peer can join again.
  EXPECT_TRUE(again.Ask("unban 127.0.0.1", "Ban of 127.0.0.1 255.255.255.255 removed by Console"));
  EXPECT_EQ(kRepAccept, Ask(peer, again.port, hello).command);
  again.Quit();
}

// --- players signed on by this program ---------------------------------------------

void StartClientNetwork() { NetTest::StartNetwork({"-noipx", "-port", std::to_string(NetTest::FreePort())}, 1); }

void SendText(ksocket* sock, const std::string& text) {
  uint8_t data[CLIENT_OUTGOING_SIZE];
  TSizeBuf buf;
  buf.data = data;
  buf.capacity = sizeof data;
  MSG_PutByte(&buf, clc_command);
  MSG_PutString(&buf, text.c_str());
  const double start = ProcessClock();
  // A reliable message has to wait until the one before it has gone, for instance when "spawn"
  // directly follows "name". The connection is read meanwhile so that it can make progress; a
  // message taken here is dropped and Listen won't see it. After five seconds the text is sent
  // regardless.
  while (!NET_CanSend(sock) && ProcessClock() - start < 5) {
    NET_GetMessage(sock);
    Sys_Nap();
  }
  NET_SendMessage(sock, &buf);
}

// Reads what the server sends for a while; the printed text.
std::string Listen(ksocket* sock, double seconds) {
  std::string printed;
  const double start = ProcessClock();
  while (ProcessClock() - start < seconds) {
    const int kind = NET_GetMessage(sock);
    // A failed connection ends the listening early, and the text gathered so far is still
    // returned. This is the normal course for a player who was kicked.
    if (kind < 0) break;
    if (kind == 0) {
      Sys_Nap();
      continue;
    }
    // Printed text is kept whole: the bytes after each svc_print.
    for (int i = 0; i + 1 < net_incoming.size; i++)
      if (net_incoming.data[i] == svc_print)
        printed += reinterpret_cast<const char*>(net_incoming.data + i + 1);
  }
  // The messages are scanned for the svc_print byte and not parsed record by record, so stray text
  // can be mixed in when another field holds the same value. Callers should search the result for
  // a phrase and not compare it whole.
  return printed;
}

// A player that connects and signs on under a name.
ksocket* Join(int port, const std::string& name) {
  // The address passed to NET_OpenConnection has no port, so the global net_hostport must be set
  // to this server's before the call.
  net_hostport = port;
  ksocket* sock = NET_OpenConnection("127.0.0.1");
  if (sock == nullptr) return nullptr;
  Listen(sock, 0.5);
  // The commands go in the order of the sign-on stages: prespawn, then name and spawn, then begin.
  // The stages the server announces are not read; half a second of listening stands in for each,
  // so a join takes about two seconds.
  SendText(sock, "prespawn");
  Listen(sock, 0.5);
  SendText(sock, "name " + name);
  SendText(sock, "spawn ");
  Listen(sock, 0.5);
  SendText(sock, "begin");
  Listen(sock, 0.5);
  return sock;
}

TEST(ServerOperator, TheLogTellsJoinsChatKicksAndDropsWithTheirReasons) {
  // The network of this process has to be up before Join can open a connection.
  StartClientNetwork();
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base)) << server.out();
  ksocket* bob = Join(server.port, "bob");
  ksocket* eve = Join(server.port, "eve");
  ASSERT_NE(nullptr, bob);
  ASSERT_NE(nullptr, eve);
  SendText(bob, "say hello there");
  Listen(bob, 0.5);

  // The console sees them with ping, time connected and address, and
  // speaks to one of them.
  ASSERT_TRUE(server.Ask("status", "   127.0.0.1:")) << server.out();
  // The trailing space ends the name, and #1 is the slot of the player who joined first.
  EXPECT_NE(std::string::npos, server.out().find("#1  bob ")) << server.out();
  EXPECT_NE(std::string::npos, server.out().find(" ms\n")) << server.out();
  server.process.Write("tell eve meet me at the furnace\n");
  EXPECT_NE(std::string::npos, Listen(eve, 1.0).find("meet me at the furnace")) << server.out();

  server.process.Write("kick bob too rude\n");
  Listen(bob, 0.5);
  // A player who leaves says so.
  uint8_t bye[1] = {static_cast<uint8_t>(clc_disconnect)};
  TSizeBuf msg;
  msg.data = bye;
  // The buffer is already full with its single byte, so nothing has to be written with the MSG_Put
  // functions.
  msg.capacity = msg.size = 1;
  NET_SendMessage(eve, &msg);
  // Gives the farewell time to arrive before the server is told to quit. Otherwise eve could be
  // removed for another reason than the "disconnected" the log is searched for.
  Listen(eve, 1.0);
  ASSERT_TRUE(server.Ask("echo log_checked", "log_checked"));
  server.Quit();
  // The sockets are closed after the server has ended, so closing them can't add to the log or
  // change the reasons in it.
  NET_CloseConnection(bob);
  NET_CloseConnection(eve);

  const std::string log = base.Log();
  for (const char* line : {"] Connection from 127.0.0.1:", "] bob (127.0.0.1:", ") entered the game\n",
                           "] bob: hello there\n", "] Client bob removed (127.0.0.1:", "): kicked by Console: too rude\n",
                           "] Client eve removed (127.0.0.1:", "): disconnected\n", "] to eve: <",
                           "] Map arena begins\n"})
    EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
  // Two newlines in a row would mean an empty line in the log.
  EXPECT_EQ(std::string::npos, log.find("\n\n"));
}

TEST(ServerOperator, AClientGivesItsPasswordWhenItJoins) {
  StartClientNetwork();
  TBase base;
  TServer server;
  ASSERT_TRUE(server.Start(base, {"+password", "letmein"})) << server.out();
  net_hostport = server.port;
  Cvar_Set("cl_password", "wrong");
  EXPECT_EQ(nullptr, NET_OpenConnection("127.0.0.1"));
  // A failed connection leaves the server's own words in net_connectfailure.
  EXPECT_STREQ("Wrong or missing password.\n", net_connectfailure);
  Cvar_Set("cl_password", "letmein");
  ksocket* sock = NET_OpenConnection("127.0.0.1");
  EXPECT_NE(nullptr, sock);
  // Cvars belong to the whole test process, so the password is cleared for the tests that run
  // after this one.
  Cvar_Set("cl_password", "");
  NET_CloseConnection(sock);
  EXPECT_TRUE(server.process.WaitForOutput("refused: wrong password", 5)) << server.out();
  server.Quit();
}

TEST(ServerOperator, LogfileAppendsToAFileOfItsName) {
  TBase base;
  // The file exists beforehand, so the test can tell appending from starting afresh: "kept" must
  // still be at position 0 at the end.
  Fixtures::WriteFile(base.game + "/ops.log", "kept\n");
  TServer server;
  ASSERT_TRUE(server.Start(base)) << server.out();
  EXPECT_TRUE(server.Ask("logfile ops.log", "logging to " + base.game + "/ops.log"));
  EXPECT_TRUE(server.Ask("echo into the other log", "into the other log"));
  // The ".." would lead out of the game folder, and such a name is refused.
  EXPECT_TRUE(server.Ask("logfile ../outside.log", "logfile: refused name"));
  server.Quit();
  const std::string log = Fixtures::ReadFile(base.game + "/ops.log");
  EXPECT_EQ(0u, log.find("kept\n")) << log;
  EXPECT_NE(std::string::npos, log.find("] into the other log")) << log;
  // logfile moves the log and doesn't add a second one: a line echoed after the switch is missing
  // from kconsole.log.
  EXPECT_EQ(std::string::npos, base.Log().find("into the other log"));
}

TEST(ServerOperator, AFinishedDeathmatchLevelGoesOnToTheNextListedMap) {
  TBase base;
  TServer server;
  // A match of three seconds; the intermission then ends with no one there.
  ASSERT_TRUE(server.Start(base, {"+timelimit", "0.05"})) << server.out();
  // arena is the map being played, so the search for the next one starts at nosuch, which doesn't
  // exist and is reported, and ends at prism.
  server.process.Write("maplist \"arena nosuch prism\"\n");
  EXPECT_TRUE(server.process.WaitForOutput("Map prism begins", 30)) << server.out();
  EXPECT_NE(std::string::npos, server.out().find("maplist: no map nosuch: skipped")) << server.out();
  server.Quit();
}

TEST(ServerOperator, TheServerKeepsItsOperatorsSettingsInServerCfg) {
  TBase base;
  {
    TServer server;
    // The empty map name starts the server without a level; the settings don't need one.
    ASSERT_TRUE(server.Start(base, {}, "")) << server.out();
    server.process.Write("hostname \"Cinder Hall\"\nfraglimit 25\nrcon_password sesame\n");
    server.Quit();
  }
  const std::string cfg = base.game + "/server.cfg";
  const std::string text = Fixtures::ReadFile(cfg);
  EXPECT_NE(std::string::npos, text.find("hostname \"Cinder Hall\"\n")) << text;
  // The value was typed without quotes but is stored with them.
  EXPECT_NE(std::string::npos, text.find("fraglimit \"25\"\n")) << text;
  EXPECT_EQ(std::string::npos, text.find("skill")) << "only what the operator changed:\n" << text;
  struct stat st{};
  ASSERT_EQ(0, stat(cfg.c_str(), &st));
  // The mask leaves the permission bits and drops the file type. 0600 lets the owner read and
  // write and gives no one else access.
  EXPECT_EQ(0600u, st.st_mode & 0777u) << "it holds the passwords";

  TServer again;
  ASSERT_TRUE(again.Start(base, {"+fraglimit", "30"}, "")) << again.out();
  EXPECT_TRUE(again.Ask("hostname", "\"hostname\" is \"Cinder Hall\""));
  // The file from the first run says 25 and the command line says 30, so the answer shows which of
  // the two was applied last.
  EXPECT_TRUE(again.Ask("fraglimit", "\"fraglimit\" is \"30\"")) << "the command line wins";
  EXPECT_TRUE(again.Ask("rcon_password", "\"rcon_password\" is (set)"));
  again.Quit();
}

TEST(ServerOperator, AStartWithTheDemoGameSaysNothingUnknownAndNamesTheSlotLimit) {
  TBase base;
  TProcessOptions o;
  o.program = TestPaths::Program("kovra");
  // Asks for twice the 32 slots a server takes. The program must lower the number, say so and
  // still run to a clean exit code.
  o.args = {"-dedicated", "64", "-basedir", base.base, "-noudp", "-noipx"};
  o.input = "status\nquit\n";
  const TProcessResult r = RunProcess(o);
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ(std::string::npos, r.out.find("Unknown command")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("server.cfg")) << "none to read, none written:\n" << r.out;
  EXPECT_NE(std::string::npos, r.out.find("64 players asked for: 32 is the most a server takes")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Kovra version 1.09\n")) << r.out;
}

TEST(ServerOperator, AnUnwritableLogIsReportedOnceAndResumes) {
  TBase base;
  // A directory where the log should be: every write fails.
  std::filesystem::create_directory(base.game + "/kconsole.log");
  TServer server;
  ASSERT_TRUE(server.Start(base)) << server.out();
  server.process.Write("echo one\necho two\necho three\n");
  // All three lines must have met the directory before it is removed, or one of them could already
  // be written to a new file. Three failed lines against one report is what the count below
  // checks.
  ASSERT_TRUE(server.process.WaitForOutput("three", 5));
  std::filesystem::remove(base.game + "/kconsole.log");
  ASSERT_TRUE(server.Ask("echo after the repair", "The log is written again")) << server.out();
  server.Quit();
  const std::string& out = server.out();
  size_t reports = 0;
  // Each search starts one character after the last hit, so the loop moves on and counts every
  // occurrence.
  for (size_t at = out.find("Can't write the log"); at != std::string::npos; at = out.find("Can't write the log", at + 1))
    reports++;
  EXPECT_EQ(1u, reports) << out;
  EXPECT_NE(std::string::npos, base.Log().find("after the repair")) << base.Log();
}

}  // namespace
