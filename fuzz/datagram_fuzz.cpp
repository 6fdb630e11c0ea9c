// Feeds arbitrary packets to the datagram driver: the first byte picks the
// path, the rest is a list of packets, each a 2-byte length (low byte first)
// and that many bytes (cut at the end of the input).
//   even first byte: packets arriving on one connection, whose state carries
//                    from packet to packet (fragments, sequences, acks);
//   odd first byte:  control packets arriving at the listening socket
//                    (queries and connection requests).
// A LAN driver of our own takes what the driver writes, so nothing leaves
// the program. No packet may read or write out of bounds, and no packet may
// end the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "net.h"
#include "net/net_drivers.h"
#include "server.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

namespace {

TCvar fuzz_rule = {"fuzz_rule", "on", false, true};
int fuzz_nextsocket = 100;

TNetAddr FuzzAddr(int port) {
  TNetAddr a;
  a.family = NET_AF_INET;
  a.data[0] = static_cast<uint8_t>(port >> 8);
  a.data[1] = static_cast<uint8_t>(port);
  a.data[2] = 127;
  a.data[5] = 1;
  return a;
}

int Fuzz_Write(int, const uint8_t* buf, int len, const TNetAddr*) {
  volatile uint8_t sink = 0;
  for (int i = 0; i < len; i++) sink = sink ^ buf[i];  // every byte written must be readable
  return len;
}
int Fuzz_Open(int) { return fuzz_nextsocket++; }
int Fuzz_Close(int) { return 0; }
int Fuzz_Connect(int, const TNetAddr*) { return 0; }
int Fuzz_GetSocketAddr(int, TNetAddr* addr) {
  *addr = FuzzAddr(26000);
  return 0;
}
const char* Fuzz_AddrToString(const TNetAddr* addr) {
  static char text[32];
  Str_Format(text, sizeof text, "fuzz:%d", (addr->data[0] << 8) | addr->data[1]);
  return text;
}
int Fuzz_Compare(const TNetAddr* a, const TNetAddr* b) { return std::memcmp(a, b, sizeof *a) == 0 ? 0 : -1; }
int Fuzz_GetPort(const TNetAddr* addr) { return (addr->data[0] << 8) | addr->data[1]; }

void Start() {
  static std::vector<std::uint64_t> block((32 << 20) / sizeof(std::uint64_t));
  static const char* const args[] = {" ", "-noudp", "-noipx", "-listen"};
  COM_SetArguments(4, args);
  Memory_Init(block.data(), 32 << 20);
  Cbuf_Setup();
  Cmd_Setup();
  Sys_Setup();
  Cvar_RegisterVariable(fuzz_rule);
  static TClientSlot clients[4];
  svs.maxclients = 4;
  svs.maxclientslimit = 4;
  svs.clients = clients;
  sys_dedicated = true;  // no loopback: the pool is the server's only
  SV_ConnectNetwork();
  NET_Init();
  sys_dedicated = false;
  Cvar_Set("rcon_password", "fuzz");  // remote administration answers

  TNetLanDriver& lan = net_landrivers[0];
  lan.initialized = true;
  lan.write = Fuzz_Write;
  lan.open_socket = Fuzz_Open;
  lan.close_socket = Fuzz_Close;
  lan.connect = Fuzz_Connect;
  lan.get_socket_addr = Fuzz_GetSocketAddr;
  lan.addr_to_string = Fuzz_AddrToString;
  lan.addr_compare = Fuzz_Compare;
  lan.get_socket_port = Fuzz_GetPort;
  net_landriverlevel = 0;
  net_driverlevel = 1;
  clients[1].active = true;
  Str_Copy(clients[1].name, "fuzzer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool started = (Start(), true);
  (void)started;
  if (size < 1) return 0;
  const bool control = (data[0] & 1) != 0;
  NET_SetTime();

  net_driverlevel = 1;
  ksocket* sock = NET_AllocKSocket();
  if (sock == nullptr) return 0;
  sock->landriver = 0;
  sock->addr = FuzzAddr(4000);
  const TNetAddr peer = FuzzAddr(4000);
  const TNetAddr stranger = FuzzAddr(4001);

  std::size_t at = 1;
  int count = 0;
  while (at + 2 <= size && count++ < 64) {
    std::size_t length = data[at] | (data[at + 1] << 8);
    at += 2;
    if (length > size - at) length = size - at;
    const TNetAddr* from = (length > 0 && (data[at] & 0x40) && (data[at] & 0x20)) ? &stranger : &peer;
    if (control) {
      net_landriverlevel = 0;
      Datagram_HandleControl(0, data + at, static_cast<int>(length), from);
    } else {
      const int result = Datagram_ProcessPacket(sock, data + at, static_cast<int>(length), from);
      if (result == 1 || result == 2) {
        volatile uint8_t sink = 0;
        for (int i = 0; i < net_incoming.size; i++) sink = sink ^ net_incoming.data[i];
      }
      if (result == -1) break;
    }
    at += length;
  }
  while (net_activesockets != nullptr) NET_CloseConnection(net_activesockets);
  net_activeconnections = 0;
  return 0;
}
