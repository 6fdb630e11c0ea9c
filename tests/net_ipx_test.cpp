// The IPX driver over our IPX layer: the socket table, address texts and
// their comparison, datagrams between sockets of this program, broadcast to
// a port, and carrier packets that do not belong to the layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "sys.h"

using namespace NetTest;

namespace {

const int kHostPort = FreePort();

class Ipx : public testing::Test {
 protected:
  static void SetUpTestSuite() { StartNetwork({"-noudp", "-port", std::to_string(kHostPort)}); }
  TNetLanDriver& ipx() { return net_landrivers[1]; }
  std::string Text(const TNetAddr& a) { return ipx().addr_to_string(&a); }
  TNetAddr Own(int sock) {
    TNetAddr a;
    ipx().get_socket_addr(sock, &a);
    return a;
  }
  // Reads one datagram within a second.
  int ReadWithin(int sock, uint8_t* buf, int len, TNetAddr* from) {
    const double start = ProcessClock();
    while (ProcessClock() - start < 1.0) {
      const int n = ipx().read(sock, buf, len, from);
      if (n != 0) return n;
      Sys_Nap();
    }
    return 0;
  }
};

TEST_F(Ipx, StartsAndNamesItsAddress) {
  ASSERT_TRUE(net_ipxavailable);
  ASSERT_TRUE(ipx().initialized);
  const std::string own = net_myipxaddress;
  ASSERT_EQ(21u, own.size()) << own;  // network:node, without the port
  EXPECT_EQ("00000000:", own.substr(0, 9));
}

TEST_F(Ipx, TheTableHoldsEighteenSockets) {
  std::vector<int> opened;
  for (int i = 0; i < 17; i++) {  // the control socket holds the first entry
    const int s = ipx().open_socket(0);
    ASSERT_NE(-1, s) << i;
    opened.push_back(s);
  }
  EXPECT_EQ(-1, ipx().open_socket(0)) << "the nineteenth";
  for (int s : opened) ipx().close_socket(s);
  const int again = ipx().open_socket(0);
  EXPECT_NE(-1, again);
  ipx().close_socket(again);
}

TEST_F(Ipx, AddressTextsByLength) {
  TNetAddr a;
  const std::string port = ":" + std::to_string(kHostPort);
  ASSERT_EQ(0, ipx().get_addr_from_name("0a0b0c0d0e0f", &a));
  EXPECT_EQ("00000000:0a0b0c0d0e0f" + port, Text(a));
  ASSERT_EQ(0, ipx().get_addr_from_name("12345678:0A0B0C0D0E0F", &a));
  EXPECT_EQ("12345678:0a0b0c0d0e0f" + port, Text(a));
  ASSERT_EQ(0, ipx().get_addr_from_name("12345678:0a0b0c0d0e0f:7", &a));
  EXPECT_EQ(7, ipx().get_socket_port(&a));
  for (const char* bad : {"0a0b0c0d0e0", "0a0b0c0d0e0g", "12345678-0a0b0c0d0e0f", "1234567g:0a0b0c0d0e0f:7",
                          "12345678:0a0b0c0d0e0f:", "12345678:0a0b0c0d0e0f:99999", "12345678:0a0b0c0d0e0f:27000x",
                          "", "127.0.0.1:26000"})
    EXPECT_EQ(-1, ipx().get_addr_from_name(bad, &a)) << bad;
  EXPECT_EQ(-1, ipx().string_to_addr("12", &a)) << "a short text is not read past its end";
}

TEST_F(Ipx, SameHostOtherPortComparesAsOne) {
  TNetAddr a, b, c, d;
  ipx().string_to_addr("00000001:0a0b0c0d0e0f:100", &a);
  ipx().string_to_addr("00000001:0a0b0c0d0e0f:200", &b);
  ipx().string_to_addr("00000000:0a0b0c0d0e0f:100", &c);
  ipx().string_to_addr("00000002:0a0b0c0d0e0f:100", &d);
  EXPECT_EQ(0, ipx().addr_compare(&a, &a));
  EXPECT_EQ(1, ipx().addr_compare(&a, &b));
  EXPECT_EQ(0, ipx().addr_compare(&a, &c)) << "network 0 is any network";
  EXPECT_EQ(-1, ipx().addr_compare(&a, &d));
  ipx().string_to_addr("00000001:0a0b0c0d0e00:100", &d);
  EXPECT_EQ(-1, ipx().addr_compare(&a, &d));
}

TEST_F(Ipx, DatagramsGoFromSocketToSocket) {
  const int a = ipx().open_socket(0), b = ipx().open_socket(0);
  const TNetAddr to = Own(b);
  const uint8_t hello[] = "hello";
  ASSERT_EQ(4 + 6, ipx().write(a, hello, 6, &to));
  uint8_t buf[64];
  TNetAddr from;
  ASSERT_EQ(6, ReadWithin(b, buf, sizeof buf, &from));
  EXPECT_STREQ("hello", reinterpret_cast<char*>(buf));
  const TNetAddr sender = Own(a);
  EXPECT_EQ(0, ipx().addr_compare(&from, &sender));
  EXPECT_EQ(1, ipx().addr_compare(&from, &to)) << "the same station, another port";
  ipx().close_socket(a);
  ipx().close_socket(b);
}

TEST_F(Ipx, BroadcastReachesTheSocketOnTheHostPort) {
  const int listener = ipx().open_socket(kHostPort);
  ASSERT_NE(-1, listener);
  const int sender = ipx().open_socket(0);
  const uint8_t ping[] = "ping";
  EXPECT_GT(ipx().broadcast(sender, ping, 5), 0);
  uint8_t buf[64];
  TNetAddr from;
  ASSERT_EQ(5, ReadWithin(listener, buf, sizeof buf, &from));
  EXPECT_STREQ("ping", reinterpret_cast<char*>(buf));
  ipx().close_socket(sender);
  ipx().close_socket(listener);
}

TEST_F(Ipx, ForeignCarrierPacketsAreDropped) {
  const int sock = ipx().open_socket(0);
  const TNetAddr own = Own(sock);
  const int station = (own.data[8] << 8) | own.data[9];  // the node's last two bytes: the carrier port
  TRawPeer stranger;
  std::string header = std::string("KIPX", 4) + char(own.data[10]) + char(own.data[11]) + std::string(2, '\0') +
                       std::string(6, '\0') + std::string(reinterpret_cast<const char*>(own.data + 4), 6);
  const std::string cases[] = {
      "",
      "KIP",
      header,                         // no payload at all
      header + "abcd",                // the sender's node does not match where it came from
      std::string("XIPX", 4) + header.substr(4) + "abcd",
      header + std::string(2000, 'x'),
  };
  uint32_t ip = (own.data[4] << 24) | (own.data[5] << 16) | (own.data[6] << 8) | own.data[7];
  for (const std::string& c : cases) stranger.SendTo(ip, station, c);
  uint8_t buf[64];
  TNetAddr from;
  const double start = ProcessClock();
  while (ProcessClock() - start < 0.2) EXPECT_EQ(0, ipx().read(sock, buf, sizeof buf, &from));

  // The same packet from a node that is where it says it is gets through.
  std::string good = header;
  good[8] = 127;
  good[11] = 1;
  good[12] = static_cast<char>(stranger.port() >> 8);
  good[13] = static_cast<char>(stranger.port() & 0xff);
  stranger.SendTo(ip, station, good + "seq!good");
  ASSERT_EQ(4, ReadWithin(sock, buf, sizeof buf, &from));
  EXPECT_EQ("good", std::string(reinterpret_cast<char*>(buf), 4));

  // Datagrams too short for the prefix are skipped by one read, not returned
  // as "nothing waiting" with the good one still queued behind them.
  for (int i = 0; i < 3; i++) stranger.SendTo(ip, station, good + "ab");
  stranger.SendTo(ip, station, good + "seq!next");
  const double settle = ProcessClock() + 0.02;  // all of them at the carrier socket
  while (ProcessClock() < settle) Sys_Nap();
  EXPECT_EQ(4, ipx().read(sock, buf, sizeof buf, &from));
  EXPECT_EQ("next", std::string(reinterpret_cast<char*>(buf), 4));
  ipx().close_socket(sock);
}

}  // namespace
