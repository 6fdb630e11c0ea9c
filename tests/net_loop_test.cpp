// The loopback driver: a client and a server in this program talking through
// each other's queues, and the parts of the network layer around it.
#include <gtest/gtest.h>

#include <string>

#include "cmd.h"
#include "cvar.h"
#include "host.h"
#include "net.h"
#include "server.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "sys.h"

using namespace NetTest;

namespace {

// Each test gets a fresh connected pair: SetUp opens the client end, then accepts the server end,
// and TearDown closes both. Tests send from one socket and read at the other with NET_GetMessage,
// which returns 1 for a reliable message, 2 for an unreliable one and 0 when nothing waits, and
// leaves the bytes in the shared net_incoming. The NetCommands tests use only Start and drive
// console commands and the server search through global state, so they put back what they change.
class Loopback : public testing::Test {
 protected:
  static void SetUpTestSuite() { Start(); }

 public:
  // Public because the NetCommands tests do not derive from this fixture but need the same network
  // setup.
  static void Start() {
    StartNetwork({"-noipx", "-noudp"});
    static bool registered = false;
    // Start runs several times in one process, and the static flag keeps the cvar from being
    // registered twice.
    if (!registered) Cvar_RegisterVariable(deathmatch);
    registered = true;
  }

 protected:
  void SetUp() override {
    // The connect has to come first: it creates the pending connection that the accept below picks
    // up.
    client = NET_OpenConnection("local");
    ASSERT_NE(nullptr, client);
    server = NET_AcceptConnections();
    ASSERT_NE(nullptr, server);
  }
  void TearDown() override {
    // A test that closes the client itself sets the pointer to null, so the same socket is not
    // closed a second time here.
    NET_CloseConnection(client);
    NET_CloseConnection(server);
  }

  struct TMessage {
    uint8_t storage[NET_MAXMESSAGE];
    TSizeBuf buf;
    // buf points into this object's own storage, so a copy would still refer to the original's
    // bytes.
    explicit TMessage(const std::string& bytes) {
      buf.data = storage;
      buf.capacity = sizeof storage;
      SZ_Append(&buf, bytes.data(), static_cast<int>(bytes.size()));
    }
  };
  int Send(ksocket* from, const std::string& bytes) {
    TMessage m(bytes);
    return NET_SendMessage(from, &m.buf);
  }
  int SendUnreliable(ksocket* from, const std::string& bytes) {
    TMessage m(bytes);
    return NET_SendDatagram(from, &m.buf);
  }
  // Copies by size, so zero bytes survive. Call it before the next NET_GetMessage, which reuses
  // the buffer.
  std::string Incoming() const {
    return std::string(reinterpret_cast<const char*>(net_incoming.data), static_cast<size_t>(net_incoming.size));
  }

  ksocket* client = nullptr;
  ksocket* server = nullptr;
};

TEST_F(Loopback, SocketsAreNamedAndLinked) {
  EXPECT_STREQ("localhost", client->addrtext);
  EXPECT_STREQ("LOCAL", server->addrtext);
  EXPECT_EQ(nullptr, NET_AcceptConnections()) << "one connection per connect";
}

TEST_F(Loopback, MessagesQueuePaddedToFourBytes) {
  ASSERT_EQ(1, SendUnreliable(client, "12345"));
  EXPECT_EQ(12, server->recvlen);  // 5 + 4, rounded up
  ASSERT_EQ(1, SendUnreliable(client, "1234"));
  // 4 + 4 is already a multiple of four, so this one adds 8 to the 12.
  EXPECT_EQ(20, server->recvlen);
  EXPECT_EQ(2, NET_GetMessage(server));
  EXPECT_EQ("12345", Incoming());
  EXPECT_EQ(2, NET_GetMessage(server));
  EXPECT_EQ("1234", Incoming());
  EXPECT_EQ(0, NET_GetMessage(server));
}

TEST_F(Loopback, ReliableSendsWaitForThePeerToRead) {
  ASSERT_TRUE(NET_CanSend(client));
  ASSERT_EQ(1, Send(client, "first"));
  EXPECT_FALSE(NET_CanSend(client));
  ASSERT_EQ(1, SendUnreliable(client, "datagram"));  // never held back
  ASSERT_EQ(1, Send(client, "second"));  // a caller that sends anyway appends it
  EXPECT_EQ(1, NET_GetMessage(server));
  EXPECT_EQ("first", Incoming());
  // Reading the first reliable message frees the sender, even though "second" is still queued.
  EXPECT_TRUE(NET_CanSend(client));
  EXPECT_EQ(2, NET_GetMessage(server));
  EXPECT_EQ(1, NET_GetMessage(server));
  EXPECT_EQ("second", Incoming());
}

TEST_F(Loopback, DatagramThatWouldOverrunTheQueueIsDropped) {
  // Eight bytes left: a 5-byte datagram fits unpadded (5 + 3) but takes 12
  // bytes padded, so it must be refused; a 4-byte one takes exactly 8.
  for (int i = 0; i < 7; i++) ASSERT_EQ(1, SendUnreliable(client, std::string(1020, 'b')));
  // Seven datagrams take 1020 + 4 = 1024 bytes each, and this one 1012 + 4 = 1016, which leaves
  // the eight bytes.
  ASSERT_EQ(1, SendUnreliable(client, std::string(1012, 'c')));
  ASSERT_EQ(NET_MAXMESSAGE - 8, server->recvlen);
  EXPECT_EQ(0, SendUnreliable(client, "12345"));
  EXPECT_EQ(NET_MAXMESSAGE - 8, server->recvlen);
  EXPECT_EQ(1, SendUnreliable(client, "1234"));
  EXPECT_EQ(NET_MAXMESSAGE, server->recvlen);
  // Seven large datagrams, the 1012-byte one and "1234" make nine; the refused "12345" left no
  // trace in the queue.
  for (int i = 0; i < 9; i++) EXPECT_EQ(2, NET_GetMessage(server));
  EXPECT_EQ("1234", Incoming());
  EXPECT_EQ(0, server->recvlen);
}

TEST_F(Loopback, LocalHostNamesAreCaseSensitiveAtTheDriver) {
  // Only lower-case "local" matched in SetUp; this spelling ends in a printed server list and no
  // socket.
  std::string out = Fixtures::CaptureConsole([] { EXPECT_EQ(nullptr, NET_OpenConnection("LOCAL")); });
  EXPECT_NE(std::string::npos, out.find("== end list ==")) << out;
}

TEST_F(Loopback, ClosedPeerRefusesSends) {
  ASSERT_EQ(1, SendUnreliable(client, "left behind"));
  NET_CloseConnection(client);
  client = nullptr;
  EXPECT_FALSE(NET_CanSend(server));
  // A closed peer gives -1, unlike the 0 of a datagram that does not fit.
  EXPECT_EQ(-1, Send(server, "x"));
  EXPECT_EQ(-1, SendUnreliable(server, "x"));
  EXPECT_EQ(2, NET_GetMessage(server)) << "what was queued can still be read";
}

TEST_F(Loopback, LoopbackNeverTimesOut) {
  // The polling below lasts 0.2 seconds, four times this limit, so a timeout that applied to
  // loopback would show up as a nonzero result.
  Fixtures::RunCommands("net_messagetimeout 0.05\n");
  const double start = ProcessClock();
  while (ProcessClock() - start < 0.2) ASSERT_EQ(0, NET_GetMessage(server));
  Fixtures::RunCommands("net_messagetimeout 300\n");
}

TEST_F(Loopback, SendToAllWithOnlyTheLocalClientIsDone) {
  svs.clients[0].active = true;
  // The server's end stands in the slot, so what is sent to all arrives at the client's end.
  svs.clients[0].netconnection = server;
  TMessage m("\x02");
  EXPECT_EQ(0, NET_SendToAll(&m.buf, 5.0));
  EXPECT_EQ(1, NET_GetMessage(client));
  // Empties the slot before TearDown closes the socket it points to.
  svs.clients[0] = TClientSlot{};
}

TEST_F(Loopback, DisconnectedSocketsAreRefused) {
  // Keeps the pointer after the close, so the calls below can be shown to reject a closed socket.
  ksocket* old = client;
  NET_CloseConnection(client);
  client = nullptr;
  const std::string out = Fixtures::CaptureConsole([&] {
    EXPECT_EQ(-1, NET_GetMessage(old));
    EXPECT_EQ(-1, Send(old, "x"));
    EXPECT_FALSE(NET_CanSend(old));
  });
  EXPECT_NE(std::string::npos, out.find("NET_GetMessage: disconnected socket")) << out;
  EXPECT_NE(std::string::npos, out.find("NET_SendMessage: disconnected socket")) << out;
}

TEST(NetCommands, PortAndListenAndMaxPlayers) {
  Loopback::Start();
  // The formatter writes every comma as a period.
  EXPECT_EQ("Bad value, must be between 1 and 65534\n", Fixtures::RunCommands("port 0\n"));
  // 0 and 65535 lie just outside the two ends of the accepted range.
  EXPECT_EQ("Bad value, must be between 1 and 65534\n", Fixtures::RunCommands("port 65535\n"));
  Fixtures::RunCommands("port 27001\n");
  EXPECT_EQ("\"port\" is \"27001\"\n", Fixtures::RunCommands("port\n"));
  EXPECT_EQ("\"listen\" is \"0\"\n", Fixtures::RunCommands("listen\n"));
  Fixtures::RunCommands("listen 1\n");
  EXPECT_EQ("\"listen\" is \"1\"\n", Fixtures::RunCommands("listen\n"));
  // A request above the limit is clamped, here from 9 to 4, not refused.
  EXPECT_EQ("\"maxplayers\" set to \"4\"\n", Fixtures::RunCommands("maxplayers 9\n"));
  EXPECT_EQ("\"maxplayers\" is \"4\"\n", Fixtures::RunCommands("maxplayers\n"));
  // maxplayers 1 while listening turns listening off through the buffer.
  Fixtures::RunCommands("maxplayers 1\n");
  EXPECT_EQ("\"listen\" is \"0\"\n", Fixtures::RunCommands("listen\n"));
  EXPECT_EQ(0.0f, deathmatch.value);
  Fixtures::RunCommands("maxplayers 3\n");
  EXPECT_EQ("\"listen\" is \"1\"\n", Fixtures::RunCommands("listen\n"));
  // The player count drives this cvar too: 1 player set it to 0, and 3 players set it to 1.
  EXPECT_EQ(1.0f, deathmatch.value);
  // Only the flag is raised; no server is started.
  sv.active = true;
  EXPECT_EQ("maxplayers can not be changed while a server is running.\n", Fixtures::RunCommands("maxplayers 2\n"));
  sv.active = false;
  // Works only once sv.active is false again. The search test below expects four slots in its
  // listing.
  Fixtures::RunCommands("maxplayers 4\n");
}

TEST(NetCommands, SearchStartsOnceAndFindsTheLocalServer) {
  Loopback::Start();
  sv.active = true;
  Str_Copy(sv.name, "start");
  const std::string out = Fixtures::CaptureConsole([] {
    // Both commands run in one pass of the buffer, so the second finds the first search still in
    // progress.
    Cbuf_AddText("slist\nslist\n");
    Cbuf_Run();
    // The search advances only when its polls are run, so the loop must keep calling them until
    // the flag clears.
    while (net_slistinprogress) {
      NET_RunPolls();
      Sys_Nap();
    }
  });
  sv.active = false;
  size_t first = out.find("Looking for Kovra servers...");
  ASSERT_NE(std::string::npos, first) << out;
  // Searching on from just past the first match shows that the heading was printed once.
  EXPECT_EQ(std::string::npos, out.find("Looking for Kovra servers...", first + 1)) << out;
  EXPECT_NE(std::string::npos, out.find("local           start            0/ 4")) << out;
  EXPECT_NE(std::string::npos, out.find("== end list ==")) << out;
}

}  // namespace
