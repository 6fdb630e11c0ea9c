// The UDP LAN driver: IPv4 datagram sockets under the datagram driver, with
// a control socket for outgoing queries, an accept socket on the host port
// and broadcast for the server list.
//
// Sockets bind to any address unless -ip names one: a socket bound to one
// address of this machine never sees broadcasts, and the server list needs
// them. The local address (from the machine's name, or the address that
// reaches the network) is what the driver reports as its own.
#include <cstring>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "net_drivers.h"
#include "net_sys.h"
#include "sys.h"

namespace {

constexpr double UDP_LOOKUPLIMIT = 2.0;

uint32_t udp_bindaddr = NETSYS_ANY;  // -ip, or any
uint32_t udp_localaddr = NETSYS_ANY;  // what we report; 0 until learned
int udp_controlsock = -1;
int udp_acceptsock = -1;
int udp_broadcastsock = -1;

// --- addresses -------------------------------------------------------------------

TNetAddr MakeAddr(uint32_t ip, int port) {
  TNetAddr a;
  a.family = NET_AF_INET;
  a.data[0] = static_cast<uint8_t>(port >> 8);
  a.data[1] = static_cast<uint8_t>(port);
  a.data[2] = static_cast<uint8_t>(ip >> 24);
  a.data[3] = static_cast<uint8_t>(ip >> 16);
  a.data[4] = static_cast<uint8_t>(ip >> 8);
  a.data[5] = static_cast<uint8_t>(ip);
  return a;
}

uint32_t AddrIp(const TNetAddr* a) {
  return (static_cast<uint32_t>(a->data[2]) << 24) | (static_cast<uint32_t>(a->data[3]) << 16) |
         (static_cast<uint32_t>(a->data[4]) << 8) | a->data[5];
}

int AddrPort(const TNetAddr* a) { return (a->data[0] << 8) | a->data[1]; }

const char* DottedIp(uint32_t ip) {
  return COM_Format("%d.%d.%d.%d", static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 0xff),
                    static_cast<int>((ip >> 8) & 0xff), static_cast<int>(ip & 0xff));
}

bool IsLoopbackIp(uint32_t ip) { return (ip >> 24) == 127; }

// Learns the local address once: the machine's name looked up, or, where
// that names only this machine's loopback, the address that reaches the
// network.
void LearnLocalAddress() {
  if (udp_localaddr != NETSYS_ANY) return;
  char name[256];
  uint32_t ip = 0;
  const bool named = NetSys_HostName(name, sizeof name) && NetSys_LookupName(name, &ip, UDP_LOOKUPLIMIT);
  uint32_t routed = 0;
  if ((!named || IsLoopbackIp(ip)) && NetSys_RouteSource(NETSYS_BROADCAST, NET_DEFAULTPORT, &routed) &&
      routed != 0)
    ip = routed;
  if (ip == 0) return;
  udp_localaddr = ip;
  Str_Copy(net_mytcpipaddress, DottedIp(ip));
}

// Reads a partial address: up to four dot-separated numbers below 256 of at
// most three digits, optionally ":port". Each number read shifts the address
// and the mask by 8 bits; the result keeps the local network's leading bytes.
int PartialToAddr(const char* text, TNetAddr* out) {
  uint32_t addr = 0, mask = 0xffffffff;
  int port = net_hostport;
  const char* p = text;
  for (int numbers = 0;; numbers++) {
    if (numbers == 4 || *p < '0' || *p > '9') return -1;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return -1;
      value = value * 10 + (*p++ - '0');
    }
    if (value > 255) return -1;
    addr = (addr << 8) | static_cast<uint32_t>(value);
    mask <<= 8;
    if (*p == '.') {
      p++;
      continue;
    }
    if (*p == ':') {
      const int parsed = Str_ToIntStrict(p + 1);
      if (parsed < 1 || parsed > 65535) return -1;
      port = parsed;
    } else if (*p != 0) {
      return -1;
    }
    break;
  }
  *out = MakeAddr((udp_localaddr & mask) | addr, port);
  return 0;
}

// --- the driver ---------------------------------------------------------------------

int UDP_OpenSocket(int port) {
  const int fd = NetSys_Open();
  if (fd < 0) return -1;
  if (!NetSys_Bind(fd, udp_bindaddr, static_cast<uint16_t>(port))) {
    NetSys_Close(fd);
    const TNetAddr a = MakeAddr(udp_bindaddr, port);
    Sys_Fatal("Unable to bind to %s", udp_landriver.addr_to_string(&a));
  }
  return fd;
}

int UDP_CloseSocket(int sock) {
  if (sock == udp_broadcastsock) udp_broadcastsock = -1;
  NetSys_Close(sock);
  return 0;
}

}  // namespace

// The machine's name as the default host name: up to the first dot (looked
// for in the first 15 characters), unless it is a dotted number.
void NET_SetHostnameFromMachine(const char* machine) {
  if (Str_Compare(hostname.text, "UNNAMED") != 0) return;
  bool numeric = true;
  for (const char* p = machine; *p != 0; p++) numeric = numeric && ((*p >= '0' && *p <= '9') || *p == '.');
  char name[16] = {};
  Str_Copy(name, machine);
  char* dot = std::strchr(name, '.');
  if (!numeric && dot != nullptr) *dot = 0;
  Cvar_Set("hostname", numeric ? machine : name);
}

namespace {

int UDP_Init() {
  if (COM_FindArg("-noudp") != 0) return -1;
  char machine[256];
  if (!NetSys_HostName(machine, sizeof machine)) {
    Con_DevPrint("TCP/IP Initialization failed.\n");
    return -1;
  }
  NET_SetHostnameFromMachine(machine);

  const int ip = COM_FindArg("-ip");
  if (ip != 0) {
    if (ip + 1 >= com_argcount) Sys_Fatal("NET_Init: you must specify an IP address after -ip");
    uint32_t addr = 0;
    if (!NET_ParseDotted(com_args[ip + 1], &addr)) Sys_Fatal("%s is not a valid IP address", com_args[ip + 1]);
    udp_bindaddr = addr;
    udp_localaddr = addr;
    Str_Copy(net_mytcpipaddress, com_args[ip + 1]);
  } else {
    udp_bindaddr = NETSYS_ANY;
    udp_localaddr = NETSYS_ANY;
    Str_Copy(net_mytcpipaddress, "INADDR_ANY");
  }

  udp_controlsock = UDP_OpenSocket(0);
  if (udp_controlsock == -1) {
    Con_Write("WINS_Init: Unable to open control socket\n");
    return -1;
  }
  Con_Write("TCP/IP Initialized\n");
  net_tcpipavailable = true;
  return udp_controlsock;
}

void UDP_Listen(bool state) {
  if (state) {
    if (udp_acceptsock != -1) return;
    LearnLocalAddress();
    udp_acceptsock = UDP_OpenSocket(net_hostport);
    if (udp_acceptsock == -1) Sys_Fatal("WINS_Listen: Unable to open accept socket\n");
    return;
  }
  if (udp_acceptsock == -1) return;
  UDP_CloseSocket(udp_acceptsock);
  udp_acceptsock = -1;
}

void UDP_Shutdown() {
  UDP_Listen(false);
  UDP_CloseSocket(udp_controlsock);
  udp_controlsock = -1;
  net_tcpipavailable = false;
}

int UDP_Connect(int, const TNetAddr*) { return 0; }

int UDP_CheckNewConnections() {
  if (udp_acceptsock == -1) return -1;
  return NetSys_Peek(udp_acceptsock) >= 0 ? udp_acceptsock : -1;
}

int UDP_Read(int sock, uint8_t* buf, int len, TNetAddr* addr) {
  uint32_t ip = 0;
  uint16_t port = 0;
  int n = 0;
  // An empty datagram would read as "nothing waiting" and end the caller's
  // reading with real packets still queued behind it: it is skipped.
  do n = NetSys_Receive(sock, buf, len, &ip, &port);
  while (n == 0);
  if (n == NETSYS_NOTHING) return 0;
  if (n == NETSYS_ERROR) return -1;
  *addr = MakeAddr(ip, port);
  return n;  // above len when the datagram was cut; the caller drops it
}

int UDP_Write(int sock, const uint8_t* buf, int len, const TNetAddr* addr) {
  if (addr->family != NET_AF_INET) return -1;
  const int n = NetSys_Send(sock, buf, len, AddrIp(addr), static_cast<uint16_t>(AddrPort(addr)));
  if (n == NETSYS_NOTHING) return 0;
  return n < 0 ? -1 : n;
}

int UDP_Broadcast(int sock, const uint8_t* buf, int len) {
  if (sock != udp_broadcastsock) {
    if (udp_broadcastsock != -1) Sys_Fatal("Attempted to use multiple broadcasts sockets\n");
    LearnLocalAddress();
    if (!NetSys_SetBroadcast(sock)) {
      Con_Write("Unable to make socket broadcast capable\n");
      return -1;
    }
    udp_broadcastsock = sock;
  }
  // The host port as it is now, so that `port` also redirects the search.
  const TNetAddr to = MakeAddr(NETSYS_BROADCAST, net_hostport);
  return UDP_Write(sock, buf, len, &to);
}

const char* UDP_AddrToString(const TNetAddr* addr) {
  static char text[NET_NAMELEN];
  const uint32_t ip = AddrIp(addr);
  Str_Format(text, sizeof text, "%d.%d.%d.%d:%d", static_cast<int>(ip >> 24), static_cast<int>((ip >> 16) & 0xff),
             static_cast<int>((ip >> 8) & 0xff), static_cast<int>(ip & 0xff), AddrPort(addr));
  return text;
}

// "a.b.c.d:port" exactly.
int UDP_StringToAddr(const char* text, TNetAddr* addr) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr || colon - text >= 16) return -1;
  char dotted[16];
  Str_Copy(dotted, text, static_cast<size_t>(colon - text) + 1);
  uint32_t ip = 0;
  const int port = Str_ToIntStrict(colon + 1);
  if (!NET_ParseDotted(dotted, &ip) || port < 1 || port > 65535) return -1;
  *addr = MakeAddr(ip, port);
  return 0;
}

int UDP_GetSocketAddr(int sock, TNetAddr* addr) {
  uint32_t ip = 0;
  uint16_t port = 0;
  if (!NetSys_SocketName(sock, &ip, &port)) {
    *addr = MakeAddr(0, 0);
    return -1;
  }
  if (ip == NETSYS_ANY || ip == NETSYS_LOOPBACK) ip = udp_localaddr;
  *addr = MakeAddr(ip, port);
  return 0;
}

int UDP_GetNameFromAddr(const TNetAddr* addr, char* name) {
  if (NetSys_LookupAddress(AddrIp(addr), name, NET_NAMELEN, UDP_LOOKUPLIMIT)) return 0;
  Str_Copy(name, UDP_AddrToString(addr), NET_NAMELEN);
  return 0;
}

int UDP_GetAddrFromName(const char* name, TNetAddr* addr) {
  if (name[0] >= '0' && name[0] <= '9') return PartialToAddr(name, addr);
  uint32_t ip = 0;
  if (name[0] == 0 || !NetSys_LookupName(name, &ip, UDP_LOOKUPLIMIT)) return -1;
  *addr = MakeAddr(ip, net_hostport);
  return 0;
}

int UDP_AddrCompare(const TNetAddr* a, const TNetAddr* b) {
  if (a->family != b->family || a->family != NET_AF_INET) return -1;
  return std::memcmp(a->data, b->data, 6) == 0 ? 0 : -1;
}

int UDP_GetSocketPort(const TNetAddr* addr) { return AddrPort(addr); }

int UDP_SetSocketPort(TNetAddr* addr, int port) {
  addr->data[0] = static_cast<uint8_t>(port >> 8);
  addr->data[1] = static_cast<uint8_t>(port);
  return 0;
}

}  // namespace

bool NET_ParseDotted(const char* text, uint32_t* ip) {
  uint32_t addr = 0;
  const char* p = text;
  for (int i = 0; i < 4; i++) {
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + (*p++ - '0');
    }
    if (digits == 0 || value > 255) return false;
    addr = (addr << 8) | static_cast<uint32_t>(value);
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p != 0) return false;
  *ip = addr;
  return true;
}

const TNetLanDriver udp_landriver = {
    "TCPIP",       false,
    0,                     UDP_Init,
    UDP_Shutdown,          UDP_Listen,
    UDP_OpenSocket,        UDP_CloseSocket,
    UDP_Connect,           UDP_CheckNewConnections,
    UDP_Read,              UDP_Write,
    UDP_Broadcast,         UDP_AddrToString,
    UDP_StringToAddr,      UDP_GetSocketAddr,
    UDP_GetNameFromAddr,   UDP_GetAddrFromName,
    UDP_AddrCompare,       UDP_GetSocketPort,
    UDP_SetSocketPort,
};
