// The datagram driver's control protocol on the server side: server, player
// and rule queries, connection requests with their refusals, the ban, and
// malformed control packets, all sent by hand from a raw peer at the
// listening port of the network layer running in this program.
#include <gtest/gtest.h>

#include <string>

#include "cmd.h"
#include "cvar.h"
#include "net.h"
#include "server.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/process.h"

using namespace NetTest;

namespace {

// Chosen once for the whole program, because SetUpTestSuite opens the network on it, and each
// request and each check of a reply's sender must use that same number.
const int kHostPort = FreePort();

// The fourth initializer separates the two kinds of variable: rule_first and rule_second set it
// and must turn up in rule queries, while rule_plain leaves it out and must not.
TCvar rule_first = {"rule_first", "10", false, true};
TCvar rule_plain = {"rule_plain", "0"};
TCvar rule_second = {"rule_second", "two", false, true};

// Reads a control reply's fields.
struct TReply {
  int command = -1;
  std::string bytes;
  // Reading starts after the four header bytes and the command byte at index 4.
  size_t at = 5;
  // Takes the text up to the next NUL, or up to the end when there is none. An empty reply makes
  // substr throw, since `at` starts at 5, so tests assert on `command` before reading fields.
  std::string Str() {
    const size_t end = bytes.find('\0', at);
    std::string s = bytes.substr(at, end - at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    return s;
  }
  // Past the end this gives -1, which no real byte (0 to 255) can be mistaken for.
  int Byte() { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : -1; }
  // Low byte first: 3c 00 00 00 reads as 0x3c. Bytes missing at the end count as zero, so a short
  // field does not show up as an error here.
  int32_t Long() {
    uint32_t v = 0;
    for (int i = 0; i < 4 && at < bytes.size(); i++) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at++])) << (8 * i);
    return static_cast<int32_t>(v);
  }
};

// The fixture plays both ends in one thread: `peer` sends raw datagrams, and Ask runs the server's
// accept step that answers them. The class shares its name with the packet builder, which is why
// calls to that one are written NetTest::Control.
class Control : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartNetwork({"-noipx", "-listen", "-port", std::to_string(kHostPort)});
    Cvar_RegisterVariable(rule_first);
    Cvar_RegisterVariable(rule_plain);
    Cvar_RegisterVariable(rule_second);
  }
  // The network starts once for the suite, so its global state outlives a test. A ban or a raised
  // connection count left by one test would make the next one's connection requests fail.
  void SetUp() override {
    sv.active = true;
    Str_Copy(sv.name, "testmap");
    net_activeconnections = 0;
    Fixtures::RunCommands("ban off\nhostname box\n");
  }
  // The loop ends only because closing a connection takes it off the head of net_activesockets.
  // The slots are then blanked so that none keeps a netconnection pointer or player data into the
  // next test.
  void TearDown() override {
    while (net_activesockets != nullptr) NET_CloseConnection(net_activesockets);
    for (int i = 0; i < svs.maxclientslimit; i++) svs.clients[i] = TClientSlot{};
  }

  // Sends a request and lets the server answer it; the reply, if any.
  TReply Ask(const std::string& request, ksocket** accepted = nullptr) {
    peer.SendTo(kHostPort, request);
    ksocket* sock = nullptr;
    const double start = ProcessClock();
    std::string bytes;
    int from = 0;
    // Nothing answers unless NET_AcceptConnections is called, so each pass polls it once and then
    // waits briefly for a reply. The first reply ends the loop; after 0.3 seconds without one,
    // `command` stays -1, which the tests read as no answer.
    while (ProcessClock() - start < 0.3) {
      ksocket* s = NET_AcceptConnections();
      // Only a non-null result is kept, since a later pass that accepts nothing would otherwise
      // wipe out the connection made in an earlier one.
      if (s != nullptr) sock = s;
      if (peer.Receive(&bytes, 0.005, &from)) break;
    }
    if (accepted != nullptr) *accepted = sock;
    TReply reply;
    if (bytes.size() >= 5) {
      reply.bytes = bytes;
      reply.command = static_cast<uint8_t>(bytes[4]);
      EXPECT_EQ(kHostPort, from) << "replies come from the port that was asked";
      // The length in the header must equal the size of the datagram, and no flag besides CONTROL
      // may be set.
      EXPECT_EQ(static_cast<int>(bytes.size()), Parse(bytes).length);
      EXPECT_EQ(CONTROL, Parse(bytes).flags);
    }
    return reply;
  }

  TRawPeer peer;
};

const std::string kConnect = NetTest::Control(0x01, Str("KOVRA") + Byte(3));

TEST_F(Control, ServerInfoDescribesTheServer) {
  // No connection is open here; the number is set by hand and must come back as the reply's player
  // count.
  net_activeconnections = 2;
  TReply r = Ask(NetTest::Control(0x02, Str("KOVRA") + Byte(3)));
  ASSERT_EQ(0x83, r.command);
  const std::string address = r.Str();
  EXPECT_NE(std::string::npos, address.find(":" + std::to_string(kHostPort))) << address;
  EXPECT_EQ("box", r.Str());
  EXPECT_EQ("testmap", r.Str());
  EXPECT_EQ(2, r.Byte());
  EXPECT_EQ(svs.maxclients, r.Byte());
  EXPECT_EQ(3, r.Byte());
}

TEST_F(Control, OtherGamesAndBrokenRequestsGetNoAnswer) {
  std::string badlength = NetTest::Control(0x02, Str("KOVRA") + Byte(3));
  // Index 3 is the low byte of the length, so the header now claims two bytes more than are sent:
  // 14 for a 12-byte packet.
  badlength[3] = static_cast<char>(badlength[3] + 2);
  std::string flagged = NetTest::Control(0x02, Str("KOVRA") + Byte(3));
  flagged[1] = 0x01;  // PKT_CONTROL | PKT_DATA
  const std::string cases[] = {
      NetTest::Control(0x02, Str("OTHER") + Byte(3)),
      NetTest::Control(0x02, "KOVRA"),  // the name runs off the end
      badlength,
      flagged,
      std::string("\xff\xff\xff\xff", 4) + "KOVRA",
      std::string("\x80\x00", 2),
      NetTest::Control(0x03),  // player number missing
      NetTest::Control(0x7f, Str("KOVRA")),
      NetTest::Control(0x01, Str("KOVRA")),  // version missing
  };
  for (const std::string& request : cases) {
    ksocket* sock = nullptr;
    EXPECT_EQ(-1, Ask(request, &sock).command);
    EXPECT_EQ(nullptr, sock);
  }
  EXPECT_EQ(0x83, Ask(NetTest::Control(0x02, Str("KOVRA") + Byte(3))).command) << "the server stopped answering";
}

TEST_F(Control, PlayerInfoCountsOnlyActivePlayers) {
  int ownport = 0;
  ksocket* con = OpenDatagramSocket(peer.port(), &ownport);
  Str_Copy(con->addrtext, "10.0.0.9:1234");
  // Slots 0 and 1 stay inactive, so player number 0 has to mean the first active slot, not slot 0.
  // Number 1 then has no player and gets no answer.
  TClientSlot& c = svs.clients[2];
  c.active = true;
  Str_Copy(c.name, "alice");
  c.colors = 0x3c;
  c.old_frags = 7;
  c.netconnection = con;

  TReply r = Ask(NetTest::Control(0x03, Byte(0)));
  ASSERT_EQ(0x84, r.command);
  EXPECT_EQ(0, r.Byte());
  EXPECT_EQ("alice", r.Str());
  EXPECT_EQ(0x3c, r.Long());
  EXPECT_EQ(7, r.Long());
  EXPECT_GE(r.Long(), 0);
  EXPECT_EQ("10.0.0.9:1234", r.Str());
  EXPECT_EQ(-1, Ask(NetTest::Control(0x03, Byte(1))).command);
}

TEST_F(Control, RuleInfoWalksTheServerVariables) {
  std::string previous;
  std::vector<std::string> names;
  // Each request names the rule before the wanted one, and the empty name starts the walk. A reply
  // of just five bytes, with no fields, marks the end; the guard stops a walk that would go round
  // in circles.
  for (int guard = 0; guard < 100; guard++) {
    TReply r = Ask(NetTest::Control(0x04, Str(previous)));
    ASSERT_EQ(0x85, r.command);
    if (r.at >= r.bytes.size()) break;  // no more rules
    previous = r.Str();
    const std::string value = r.Str();
    names.push_back(previous + "=" + value);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), "rule_first=10"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "rule_second=two"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "rule_plain=0"), names.end());
  EXPECT_EQ(-1, Ask(NetTest::Control(0x04, Str("no_such_variable"))).command);
}

TEST_F(Control, ConnectionRequestIsAcceptedOnANewPort) {
  ksocket* sock = nullptr;
  TReply r = Ask(kConnect, &sock);
  ASSERT_EQ(0x81, r.command);
  const int port = r.Long();
  ASSERT_NE(nullptr, sock);
  EXPECT_NE(kHostPort, port);
  EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port()), std::string(sock->addrtext));

  // The connection answers on its own port.
  peer.SendTo(port, Packet(DATA | EOM, 0, "hi"));
  EXPECT_EQ(1, AwaitMessage(sock, 1.0));
  std::string ack;
  ASSERT_TRUE(peer.Receive(&ack, 1.0));
  EXPECT_EQ(ACK, Parse(ack).flags);

  // A repeated request is answered the same, without a second connection.
  ksocket* again = nullptr;
  // The repeat comes well within two seconds, so it gets the same port back, and no new socket is
  // handed to the caller.
  TReply repeat = Ask(kConnect, &again);
  ASSERT_EQ(0x81, repeat.command);
  EXPECT_EQ(port, repeat.Long());
  EXPECT_EQ(nullptr, again);
}

TEST_F(Control, ConnectionRequestAfterTwoSecondsReplacesTheOldConnection) {
  ksocket* sock = nullptr;
  ASSERT_EQ(0x81, Ask(kConnect, &sock).command);
  ASSERT_NE(nullptr, sock);
  // The wait passes the two-second limit by a small margin and keeps calling NET_SetTime, so that
  // the network layer's own clock moves on too.
  const double start = ProcessClock();
  while (ProcessClock() - start < 2.05) NET_SetTime();
  ksocket* again = nullptr;
  // Replacement takes two requests: this one gets no reply and only marks the old socket
  // disconnected, and the next one opens the new connection.
  EXPECT_EQ(-1, Ask(kConnect, &again).command) << "the player's next try gets in";
  EXPECT_EQ(nullptr, again);
  EXPECT_TRUE(sock->disconnected);
  ASSERT_EQ(0x81, Ask(kConnect, &again).command);
  EXPECT_NE(nullptr, again);
}

TEST_F(Control, RefusalsSayWhy) {
  TReply version = Ask(NetTest::Control(0x01, Str("KOVRA") + Byte(2)));
  ASSERT_EQ(0x82, version.command);
  EXPECT_EQ("Incompatible version.\n", version.Str());

  net_activeconnections = svs.maxclients;
  TReply full = Ask(kConnect);
  ASSERT_EQ(0x82, full.command);
  EXPECT_EQ("Server is full.\n", full.Str());
  // Left at the maximum, the count would also refuse the requests below that must be accepted.
  net_activeconnections = 0;

  Fixtures::RunCommands("ban 127.0.0.1\n");
  TReply banned = Ask(kConnect);
  ASSERT_EQ(0x82, banned.command);
  EXPECT_EQ("You have been banned.\n", banned.Str());
  Fixtures::RunCommands("ban 127.0.0.0 255.255.255.0\n");
  EXPECT_EQ(0x82, Ask(kConnect).command);
  Fixtures::RunCommands("ban off\n");
  EXPECT_EQ(0x81, Ask(kConnect).command);
  // "off" after a ban with an empty mask: no one is refused any more.
  Fixtures::RunCommands("ban 10.0.0.0 0.0.0.0\nban off\n");
  EXPECT_EQ("Banning not active\n", Fixtures::RunCommands("ban\n"));
  EXPECT_EQ(0x81, Ask(kConnect).command) << "a ban that reports itself off still refused";
}

TEST_F(Control, BanCommand) {
  EXPECT_EQ("Banning not active\n", Fixtures::RunCommands("ban\n"));
  Fixtures::RunCommands("ban 192.168.1.0 255.255.255.0\n");
  EXPECT_EQ("Banning 192.168.1.0 [255.255.255.0]\n", Fixtures::RunCommands("ban\n"));
  // In turn: too few parts, a part above 255, too many parts, a short mask, and too many
  // arguments. Each must print the usage line and leave the earlier ban as it was, which the check
  // after the loop confirms.
  for (const char* bad : {"ban 1.2.3\n", "ban 300.1.1.1\n", "ban 1.2.3.4.5\n", "ban 1.2.3.4 255.0\n", "ban 1 2 3\n"})
    EXPECT_EQ("BAN ip_address [mask]\n", Fixtures::RunCommands(bad)) << bad;
  EXPECT_EQ("Banning 192.168.1.0 [255.255.255.0]\n", Fixtures::RunCommands("ban\n"));
  Fixtures::RunCommands("ban OFF\n");
  EXPECT_EQ("Banning not active\n", Fixtures::RunCommands("ban\n"));
}

TEST_F(Control, OnlyAPrivilegedPlayerMayBan) {
  TClientSlot& c = svs.clients[0];
  c.active = true;
  // A command run as CMD_FROM_CLIENT is judged by the slot host_currentslot points to, so it must
  // be set before the call. It is cleared at the end because TearDown does not reset it.
  host_currentslot = &c;
  Fixtures::CaptureConsole([] { Cmd_RunLine("ban 10.1.2.3", CMD_FROM_CLIENT); });
  EXPECT_EQ("Banning not active\n", Fixtures::RunCommands("ban\n"));
  c.privileged = true;
  Fixtures::CaptureConsole([] { Cmd_RunLine("ban 10.1.2.3", CMD_FROM_CLIENT); });
  // Without a mask argument the ban covers the one address, shown as a mask of all ones.
  EXPECT_EQ("Banning 10.1.2.3 [255.255.255.255]\n", Fixtures::RunCommands("ban\n"));
  host_currentslot = nullptr;
}

TEST_F(Control, BanWithoutALocalServerGoesToTheServer) {
  // With no server running here, the command is passed on to a remote one; as this program is not
  // connected to any, the console says so. SetUp turns sv.active back on for the next test.
  sv.active = false;
  const std::string out = Fixtures::RunCommands("ban 1.2.3.4\n");
  EXPECT_NE(std::string::npos, out.find("not connected")) << out;
}

}  // namespace
