// The datagram protocol over UDP on 127.0.0.1, driven from this program: a
// connection of the network layer against a peer that speaks the packets by
// hand, so every acknowledgement, fragment, sequence number and bad packet
// can be placed exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cvar.h"
#include "host.h"
#include "net.h"
#include "sizebuf.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "sys.h"

using namespace NetTest;

namespace {

// The network starts without -listen here: the tests open their connection directly, with no
// connection request.
const int kHostPort = FreePort();

class Datagram : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartNetwork({"-noipx", "-port", std::to_string(kHostPort)}); }
  void SetUp() override {
    // Ties the connection to the peer's port and stores its own port in ownport, so both sides can
    // address each other from the first packet.
    sock = OpenDatagramSocket(peer.port(), &ownport);
    ASSERT_NE(nullptr, sock);
  }
  void TearDown() override {
    // A test whose connection has already been dropped by the network layer sets sock to null
    // first.
    NET_CloseConnection(sock);
    // Some tests raise this to see the layer's diagnostic messages; the next test must start
    // without them.
    developer.value = 0;
  }

  // A message of the given bytes, in storage of its own.
  struct TOutgoing {
    uint8_t storage[NET_MAXMESSAGE];
    TSizeBuf buf;
    explicit TOutgoing(const std::string& bytes) {
      buf.data = storage;
      buf.capacity = sizeof storage;
      SZ_Append(&buf, bytes.data(), static_cast<int>(bytes.size()));
    }
  };
  // The message is gone when this returns, so the later fragments and resends the tests expect
  // cannot be read from it; the connection needs its own copy.
  int Send(const std::string& bytes) {
    TOutgoing m(bytes);
    return NET_SendMessage(sock, &m.buf);
  }
  int SendUnreliable(const std::string& bytes) {
    TOutgoing m(bytes);
    return NET_SendDatagram(sock, &m.buf);
  }
  // When nothing arrives in time the packet comes back with bytes empty.
  TPacket Next(double seconds = 1.0) {
    std::string bytes;
    if (!peer.Receive(&bytes, seconds)) return TPacket{};
    return Parse(bytes);
  }
  // Copies the layer's shared receive buffer, so call it right after the read that returned the
  // message and before another one replaces it.
  std::string Incoming() const {
    return std::string(reinterpret_cast<const char*>(net_incoming.data), static_cast<size_t>(net_incoming.size));
  }

  TRawPeer peer;
  ksocket* sock = nullptr;
  int ownport = 0;
};

// The pattern repeats every 23 bytes, which does not divide 1024: the second fragment starts at
// 'a' + 12, or 'm'. Fragments that are swapped or repeated therefore change the gathered text.
std::string Bytes(size_t n, char seed = 'a') {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

struct TFragmentCase {
  size_t size;
  std::vector<size_t> fragments;  // body sizes in order; the last carries EOM
};

TEST_F(Datagram, ReliableMessagesGoInFragmentsOfAtMost1024Bytes) {
  // 3000 splits into 1024, 1024 and 952. 8192 is eight full fragments, the last of them carrying
  // EOM, with no empty one behind it.
  const TFragmentCase cases[] = {
      {1, {1}}, {1024, {1024}}, {1025, {1024, 1}}, {3000, {1024, 1024, 952}}, {8192, std::vector<size_t>(8, 1024)},
  };
  // Runs on across the cases, as the connection numbers its fragments without a restart for each
  // message: 0 to 14 for the fifteen here.
  uint32_t sequence = 0;
  for (const TFragmentCase& c : cases) {
    const std::string message = Bytes(c.size);
    ASSERT_EQ(1, Send(message));
    // The channel stays closed from the send until the last fragment is acknowledged.
    EXPECT_FALSE(NET_CanSend(sock));
    std::string gathered;
    for (size_t i = 0; i < c.fragments.size(); i++) {
      const TPacket p = Next();
      const bool last = i + 1 == c.fragments.size();
      EXPECT_EQ(last ? (DATA | EOM) : DATA, p.flags) << c.size << " fragment " << i;
      EXPECT_EQ(sequence, p.sequence);
      EXPECT_EQ(c.fragments[i], p.body.size());
      EXPECT_EQ(static_cast<int>(p.bytes.size()), p.length);
      gathered += p.body;
      peer.SendTo(ownport, Packet(ACK, sequence++));
      AwaitMessage(sock, 0.05);  // takes the acknowledgement, sends the next fragment
    }
    EXPECT_EQ(message, gathered);
    EXPECT_TRUE(NET_CanSend(sock)) << c.size;
  }
}

TEST_F(Datagram, DuplicateFragmentIsAcknowledgedAgainButDeliveredOnce) {
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "hello"));
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "hello"));
  ASSERT_EQ(1, AwaitMessage(sock, 1.0));
  EXPECT_EQ("hello", Incoming());
  EXPECT_EQ(0, AwaitMessage(sock, 0.1));
  // Both copies are answered, since the sender may have missed the first acknowledgement. Each
  // answer is a bare header of 8 bytes.
  for (int i = 0; i < 2; i++) {
    const TPacket ack = Next();
    EXPECT_EQ(ACK, ack.flags);
    EXPECT_EQ(0u, ack.sequence);
    EXPECT_EQ(8, ack.length);
  }
}

TEST_F(Datagram, ReliableMessageIsGatheredFromItsFragmentsInOrder) {
  peer.SendTo(ownport, Packet(DATA, 0, Bytes(1024, 'x')));
  peer.SendTo(ownport, Packet(DATA, 1, Bytes(1024, 'y')));
  peer.SendTo(ownport, Packet(DATA | EOM, 2, "end"));
  // The first two fragments lack EOM, so the message is returned only once the third is in: 2051
  // bytes in one piece.
  ASSERT_EQ(1, AwaitMessage(sock, 1.0));
  EXPECT_EQ(Bytes(1024, 'x') + Bytes(1024, 'y') + "end", Incoming());
}

TEST_F(Datagram, OldAndRepeatedAcknowledgementsChangeNothing) {
  // 1500 bytes make two fragments, of 1024 and 476, numbered 0 and 1.
  ASSERT_EQ(1, Send(Bytes(1500)));
  ASSERT_EQ(0u, Next().sequence);
  developer.value = 1;
  const std::string out = Fixtures::CaptureConsole([&] {
    peer.SendTo(ownport, Packet(ACK, 7));  // not the fragment in flight
    AwaitMessage(sock, 0.1);
  });
  EXPECT_NE(std::string::npos, out.find("Stale ACK received")) << out;
  EXPECT_FALSE(NET_CanSend(sock));

  peer.SendTo(ownport, Packet(ACK, 0));
  AwaitMessage(sock, 0.1);
  const TPacket second = Next();
  EXPECT_EQ(DATA | EOM, second.flags);
  EXPECT_EQ(1u, second.sequence);
  const std::string again = Fixtures::CaptureConsole([&] {
    // Fragment 1 is in flight now, so this number is old and must not count as its
    // acknowledgement.
    peer.SendTo(ownport, Packet(ACK, 0));  // the first fragment's, once more
    AwaitMessage(sock, 0.1);
  });
  EXPECT_NE(std::string::npos, again.find("Stale ACK received")) << again;
  peer.SendTo(ownport, Packet(ACK, 1));
  AwaitMessage(sock, 0.1);
  EXPECT_TRUE(NET_CanSend(sock));
  const std::string duplicate = Fixtures::CaptureConsole([&] {
    // Number 1 is still the last one sent, but it has already been acknowledged, so this gives the
    // other message.
    peer.SendTo(ownport, Packet(ACK, 1));
    AwaitMessage(sock, 0.1);
  });
  EXPECT_NE(std::string::npos, duplicate.find("Duplicate ACK received")) << duplicate;
}

TEST_F(Datagram, LateUnreliablePacketsAreDroppedAndGapsCounted) {
  developer.value = 1;
  std::vector<std::string> delivered;
  const std::string out = Fixtures::CaptureConsole([&] {
    // Number 4 arrives when 2 is due, so two count as dropped. The 2 that comes afterwards is late
    // and is thrown away, and 5 follows 4 without a gap.
    for (uint32_t n : {0u, 1u, 4u, 2u, 5u}) {
      peer.SendTo(ownport, Packet(UNRELIABLE, n, "u" + std::to_string(n)));
      // A read returns 2 for an unreliable message and 1 for a reliable one.
      if (AwaitMessage(sock, 0.2) == 2) delivered.push_back(Incoming());
    }
  });
  EXPECT_EQ((std::vector<std::string>{"u0", "u1", "u4", "u5"}), delivered);
  EXPECT_NE(std::string::npos, out.find("Dropped 2 datagram(s)")) << out;
  EXPECT_NE(std::string::npos, out.find("Got a stale datagram")) << out;
}

TEST_F(Datagram, UnreliableMessagesCarryTheirOwnSequence) {
  ASSERT_EQ(1, SendUnreliable("one"));
  ASSERT_EQ(1, SendUnreliable("two"));
  // The two reads run in the order written, so a is the first packet sent.
  const TPacket a = Next(), b = Next();
  EXPECT_EQ(UNRELIABLE, a.flags);
  EXPECT_EQ("one", a.body);
  EXPECT_EQ(0u, a.sequence);
  EXPECT_EQ(1u, b.sequence);
  EXPECT_TRUE(NET_CanSend(sock));  // unreliable traffic never holds the channel
}

TEST_F(Datagram, UnacknowledgedFragmentIsResentAfterOneSecond) {
  const double start = ProcessClock();
  ASSERT_EQ(1, Send("ping"));
  ASSERT_EQ(0u, Next().sequence);
  TPacket resent;
  while (ProcessClock() - start < 3.0 && resent.bytes.empty()) {
    // The resend happens inside this call: nothing else drives the connection, so without polling
    // it the fragment would never go out again.
    NET_GetMessage(sock);
    std::string bytes;
    if (peer.Receive(&bytes, 0.01)) resent = Parse(bytes);
  }
  const double waited = ProcessClock() - start;
  EXPECT_EQ(DATA | EOM, resent.flags);
  EXPECT_EQ(0u, resent.sequence);
  EXPECT_EQ("ping", resent.body);
  // A little under the one second, to allow for the two clock readings being taken around the send
  // and the receive.
  EXPECT_GE(waited, 0.95);
  EXPECT_LT(waited, 2.0);
}

// An acknowledgement and a complete message in one read: the message is
// returned and the next fragment must still leave at once, under its own
// number, or a resend would repeat its bytes under the old one.
TEST_F(Datagram, NextFragmentLeavesEvenWhenTheCallReturnsAMessage) {
  ASSERT_EQ(1, Send(Bytes(2000)));
  ASSERT_EQ(0u, Next().sequence);
  peer.SendTo(ownport, Packet(ACK, 0));
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "reply"));
  ASSERT_EQ(1, AwaitMessage(sock, 1.0));
  EXPECT_EQ("reply", Incoming());
  std::vector<TPacket> sent;
  // The peer also gets the acknowledgement of its own message, so all packets are gathered and
  // searched whatever their order. The fragment wanted holds the remaining 2000 - 1024 = 976
  // bytes.
  for (const std::string& bytes : peer.Drain(0.1)) sent.push_back(Parse(bytes));
  bool fragment = false;
  for (const TPacket& p : sent) fragment = fragment || (p.flags == (DATA | EOM) && p.sequence == 1 && p.body.size() == 976);
  EXPECT_TRUE(fragment) << "the second fragment was not sent";
}

// A counter of net_stats by its name.
int Stat(const std::string& name) {
  const std::string out = Fixtures::RunCommands("net_stats\n");
  const size_t at = out.find(name);
  if (at == std::string::npos) return -1;
  return std::stoi(out.substr(out.find('=', at) + 1));
}

struct TBadPacket {
  const char* what;
  std::string bytes;
  bool counted;  // as a short packet
};

TEST_F(Datagram, PacketsThatDoNotMatchTheirHeaderAreIgnored) {
  std::string longer = Packet(DATA | EOM, 0, "abc");
  longer[3] = static_cast<char>(longer[3] + 1);  // says one byte more than it holds
  std::string shorter = Packet(DATA | EOM, 0, "abc");
  shorter[3] = static_cast<char>(shorter[3] - 1);
  // The packet "abc" is 11 bytes long, 8 of them header, so the altered headers claim 12 and 10.
  // The last two cases are well formed but of a kind a connection does not take, and do not count
  // as short.
  const TBadPacket cases[] = {
      {"three bytes", std::string("\x00\x01\x00", 3), true},
      {"seven bytes", Packet(DATA | EOM, 0).substr(0, 7), true},
      {"length too long", longer, true},
      {"length too short", shorter, true},
      {"oversized", Packet(UNRELIABLE, 0, std::string(1500, 'o')), true},
      {"control on a connection", Control(0x02, Str("KOVRA") + Byte(3)), false},
      {"no kind", Packet(0, 0, "x"), false},
  };
  for (const TBadPacket& c : cases) {
    const int before = Stat("shortPacketCount");
    peer.SendTo(ownport, c.bytes);
    EXPECT_EQ(0, AwaitMessage(sock, 0.05)) << c.what;
    EXPECT_EQ(before + (c.counted ? 1 : 0), Stat("shortPacketCount")) << c.what;
  }
  EXPECT_TRUE(peer.Drain(0.02).empty()) << "a bad packet was acknowledged";
  // Number 0 is still accepted as new, so none of the bad packets that used it moved the expected
  // sequence on.
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "still here"));
  ASSERT_EQ(1, AwaitMessage(sock, 1.0));
  EXPECT_EQ("still here", Incoming());
}

TEST_F(Datagram, PacketsFromAnotherAddressAreIgnored) {
  TRawPeer stranger;
  stranger.SendTo(ownport, Packet(DATA | EOM, 0, "spoofed"));
  stranger.SendTo(ownport, Packet(UNRELIABLE, 0, "spoofed"));
  ASSERT_EQ(1, Send("x"));
  ASSERT_EQ(0u, Next().sequence);
  // This number matches the fragment in flight, so only the sender's address can tell it from a
  // real acknowledgement.
  stranger.SendTo(ownport, Packet(ACK, 0));
  EXPECT_EQ(0, AwaitMessage(sock, 0.1));
  EXPECT_FALSE(NET_CanSend(sock)) << "a stranger's acknowledgement counted";
  std::string bytes;
  EXPECT_FALSE(stranger.Receive(&bytes, 0.05)) << "the stranger got an answer";
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "genuine"));
  ASSERT_EQ(1, AwaitMessage(sock, 1.0));
  EXPECT_EQ("genuine", Incoming());
}

TEST_F(Datagram, EmptyDatagramsDoNotHoldBackThePacketsBehindThem) {
  TRawPeer stranger;
  // An empty datagram reads as zero bytes, which is easily taken for nothing waiting; the real
  // packet is queued behind five of them.
  for (int i = 0; i < 5; i++) stranger.SendTo(ownport, "");
  peer.SendTo(ownport, Packet(DATA | EOM, 0, "behind"));
  const double settle = ProcessClock() + 0.02;  // all of them queued at the socket
  while (ProcessClock() < settle) Sys_Nap();
  EXPECT_EQ(1, NET_GetMessage(sock)) << "one call reads past the empty datagrams";
  EXPECT_EQ("behind", Incoming());
}

TEST_F(Datagram, FragmentsBeyondTheReceiveBufferDropTheConnection) {
  // Eight fragments of 1024 bytes make 8192 without an EOM, so there is no message yet. The twelve
  // bytes that follow no longer fit, and the read returns -1.
  for (uint32_t n = 0; n < 8; n++) peer.SendTo(ownport, Packet(DATA, n, Bytes(1024)));
  EXPECT_EQ(0, AwaitMessage(sock, 0.2));
  std::string out = Fixtures::CaptureConsole([&] {
    peer.SendTo(ownport, Packet(DATA | EOM, 8, "one too many"));
    EXPECT_EQ(-1, AwaitMessage(sock, 1.0));
  });
  EXPECT_NE(std::string::npos, out.find("too long")) << out;
}

TEST_F(Datagram, SilentConnectionTimesOut) {
  // Shortened so that silence ends the connection within the test, and set back below because the
  // setting outlives it.
  Fixtures::RunCommands("net_messagetimeout 0.2\n");
  const double start = ProcessClock();
  int result = 0;
  while (result == 0 && ProcessClock() - start < 2.0) result = NET_GetMessage(sock);
  Fixtures::RunCommands("net_messagetimeout 300\n");
  EXPECT_EQ(-1, result);
  EXPECT_TRUE(sock->disconnected);
  // The connection has already been dropped, so TearDown must not close it through the old
  // pointer.
  sock = nullptr;
}

}  // namespace
