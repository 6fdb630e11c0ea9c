// The UDP driver's addresses and the server list it fills: partial and full
// address texts, the host name taken from the machine's name, and the host
// cache built from the answers to a search (names cut, clashes renamed, old
// protocols marked, at most eight servers, the sender's address counted).
#include <gtest/gtest.h>

#include <string>

#include "cvar.h"
#include "net.h"
#include "net/net_drivers.h"
#include "support/fixtures.h"
#include "support/net_peer.h"
#include "support/process.h"
#include "sys.h"

using namespace NetTest;

namespace {

const int kHostPort = FreePort();

class Udp : public testing::Test {
 protected:
  // The local address is 127.0.0.7 (any address of 127/8 is this machine's).
  static void SetUpTestSuite() {
    StartNetwork({"-noipx", "-ip", "127.0.0.7", "-port", std::to_string(kHostPort)});
  }
  TNetLanDriver& udp() { return net_landrivers[0]; }
  std::string Resolve(const char* name) {
    TNetAddr a;
    if (udp().get_addr_from_name(name, &a) != 0) return "invalid";
    return udp().addr_to_string(&a);
  }
  std::string Parse(const char* text) {
    TNetAddr a;
    if (udp().string_to_addr(text, &a) != 0) return "invalid";
    return udp().addr_to_string(&a);
  }
};

TEST_F(Udp, PartialAddressesKeepTheLocalNetwork) {
  const std::string port = ":" + std::to_string(kHostPort);
  EXPECT_EQ("127.0.0.5" + port, Resolve("5"));
  EXPECT_EQ("127.0.10.1:27000", Resolve("10.1:27000"));
  EXPECT_EQ("10.20.30.40" + port, Resolve("10.20.30.40"));
  EXPECT_EQ("192.168.1.2:5", Resolve("192.168.1.2:5"));
  for (const char* bad : {"1234.5.6.7", "300.1.1.1", "1.2.3.4.5", "1.2.3.4:", "1.2.3.4:70000", "1.2.3.4:0",
                          "1.2.x", "1..2", "1.2.3.4:27000x", "9999"})
    EXPECT_EQ("invalid", Resolve(bad)) << bad;
}

TEST_F(Udp, AddressTextsAreReadStrictly) {
  EXPECT_EQ("1.2.3.4:26000", Parse("1.2.3.4:26000"));
  for (const char* bad : {"", "1.2.3.4", ":26000", "1.2.3:26000", "1.2.3.4:", "a.b.c.d:1", "1.2.3.4:99999",
                          "256.0.0.1:1", "1.2.3.4:26000 ", "1.2.3.4.5:1"})
    EXPECT_EQ("invalid", Parse(bad)) << "[" << bad << "]";
}

TEST_F(Udp, AddressesCompareWholeOrNotAtAll) {
  TNetAddr a, b, c;
  udp().string_to_addr("1.2.3.4:100", &a);
  udp().string_to_addr("1.2.3.4:100", &b);
  udp().string_to_addr("1.2.3.4:101", &c);
  EXPECT_EQ(0, udp().addr_compare(&a, &b));
  EXPECT_EQ(-1, udp().addr_compare(&a, &c)) << "another port is another address";
  EXPECT_EQ(101, udp().get_socket_port(&c));
  udp().set_socket_port(&c, 100);
  EXPECT_EQ(0, udp().addr_compare(&a, &c));
}

TEST_F(Udp, TheOwnAddressIsTheOneGiven) {
  EXPECT_STREQ("127.0.0.7", net_mytcpipaddress);
  EXPECT_TRUE(net_tcpipavailable);
}

TEST(HostName, MachineNameUpToItsFirstDot) {
  struct TCase {
    const char* machine;
    const char* hostname;
  } cases[] = {{"box.example.com", "box"},
               {"averyveryverylongname.example", "averyveryverylo"},
               {"192.168.1.20", "192.168.1.20"},
               {"plain", "plain"},
               {"abcdefghijklmnop.q", "abcdefghijklmno"}};
  StartNetwork({"-noipx", "-ip", "127.0.0.7", "-port", std::to_string(kHostPort)});
  for (const TCase& c : cases) {
    Cvar_Set("hostname", "UNNAMED");
    NET_SetHostnameFromMachine(c.machine);
    EXPECT_STREQ(c.hostname, hostname.text) << c.machine;
  }
  NET_SetHostnameFromMachine("other");  // a name the user chose stays
  EXPECT_STREQ("abcdefghijklmno", hostname.text);
}

// A server that answers the search: its server-info reply, sent straight to
// the searching control socket.
std::string Answer(const std::string& name, const std::string& map, int users, int slots, int protocol) {
  return Control(0x83, Str("10.9.9.9:1") + Str(name) + Str(map) + Byte(users) + Byte(slots) + Byte(protocol));
}

TEST(ServerList, AnswersFillTheCacheUnderTheRules) {
  StartNetwork({"-noipx", "-ip", "127.0.0.7", "-port", std::to_string(kHostPort)});
  TNetAddr control;
  net_landrivers[0].get_socket_addr(net_landrivers[0].controlsock, &control);
  const int port = net_landrivers[0].get_socket_port(&control);

  constexpr uint32_t kOwn = 0x7f000007;  // the sockets are bound to 127.0.0.7
  TRawPeer servers[10];
  const std::string out = Fixtures::CaptureConsole([&] {
    NET_StartSearch(false, false);
    NET_RunPolls();  // the broadcast goes out
    servers[0].SendTo(kOwn, port, Answer("box", "hall1", 1, 8, 3));
    servers[1].SendTo(kOwn, port, Answer("box", "e1m2", 0, 4, 3));
    servers[2].SendTo(kOwn, port, Answer("a1", "arena1", 0, 4, 3));
    servers[3].SendTo(kOwn, port, Answer("a1", "arena2", 0, 4, 3));
    servers[4].SendTo(kOwn, port, Answer("old", "start", 0, 4, 2));
    servers[5].SendTo(kOwn, port, Answer("a-name-far-too-long-for-the-list", "a-map-name-too-long", 2, 16, 3));
    servers[0].SendTo(kOwn, port, Answer("box", "hall1", 1, 8, 3));  // the same server again
    servers[6].SendTo(kOwn, port, Answer("caf\xe9", "m", 0, 0, 3));
    servers[7].SendTo(kOwn, port, Answer("caf\xe9", "m", 0, 4, 3));  // a last character above '8'
    servers[8].SendTo(kOwn, port, Answer("eight", "m", 0, 4, 3));
    servers[9].SendTo(kOwn, port, Answer("nine", "m", 0, 4, 3));
    servers[9].SendTo(kOwn, port, Control(0x83, Str("x") + Str("cut")));  // stops early
    while (net_slistinprogress) {
      NET_RunPolls();
      Sys_Nap();
    }
  });
  ASSERT_EQ(NET_HOSTCACHESIZE, net_hostcachecount) << out;
  EXPECT_STREQ("box", net_hostcache[0].name);
  EXPECT_STREQ("box0", net_hostcache[1].name);
  EXPECT_STREQ("a1", net_hostcache[2].name);
  EXPECT_STREQ("a2", net_hostcache[3].name);
  EXPECT_STREQ("*old", net_hostcache[4].name);
  EXPECT_STREQ("a-name-far-too-", net_hostcache[5].name) << "cut to its field";
  EXPECT_STREQ("a-map-name-too-", net_hostcache[5].map);
  EXPECT_STREQ("caf\xe9", net_hostcache[6].name);
  EXPECT_STREQ("caf\xe9" "0", net_hostcache[7].name);
  // The address is where the answer came from, not what the answer says.
  EXPECT_EQ("127.0.0.1:" + std::to_string(servers[0].port()), std::string(net_hostcache[0].cname));
  EXPECT_NE(std::string::npos, out.find("box             hall1            1/ 8")) << out;
  EXPECT_NE(std::string::npos, out.find("caf\xe9            m              \n")) << out;
  EXPECT_EQ(std::string::npos, out.find("nine")) << "a ninth server is not listed";
  EXPECT_NE(std::string::npos, out.find("== end list ==")) << out;
}

}  // namespace
