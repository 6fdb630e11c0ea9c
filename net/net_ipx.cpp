// The IPX LAN driver under the datagram driver, over our IPX layer. Handles
// given to the datagram driver index a table of 18 sockets; every packet
// starts with a 4-byte prefix, the socket's send counter, which receivers
// drop.
#include <cstring>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "ipx_layer.h"
#include "net_drivers.h"
#include "net_sys.h"
#include "sys.h"

namespace {

// Sends and receives datagrams through the IPX layer for the datagram driver above it. IPX_Init
// has to come first: it marks the table free, opens the control socket and records this machine's
// address, while IPX_Listen opens and closes the accept socket that IPX_CheckNewConnections
// watches. IPX_Write puts the counter in front of a payload and IPX_Read takes it off again.
// Inside a TNetAddr the bytes are network (4), node (6) and port (2, high byte first), and the
// address functions rely on that layout.
constexpr int IPX_TABLESIZE = 18;
constexpr int IPX_PREFIX = 4;

struct TIpxEntry {
  int handle;  // in the IPX layer, -1 when free
  uint32_t sequence;
};

// Zero-filled at start, which Entry and the searches read as in use, because handle 0 counts as
// open; IPX_Init sets the entries to -1.
TIpxEntry ipx_table[IPX_TABLESIZE];
int ipx_controlsock = -1;
int ipx_acceptsock = -1;

// --- addresses ------------------------------------------------------------------------

TNetAddr ToNetAddr(const TIpxAddr& a) {
  TNetAddr n;
  n.family = NET_AF_IPX;
  std::memcpy(n.data, a.network, 4);
  std::memcpy(n.data + 4, a.node, 6);
  // Port 26000 is 0x6590, so the two bytes are 0x65 and 0x90.
  n.data[10] = static_cast<uint8_t>(a.port >> 8);
  n.data[11] = static_cast<uint8_t>(a.port);
  return n;
}

TIpxAddr ToIpxAddr(const TNetAddr* n) {
  TIpxAddr a;
  std::memcpy(a.network, n->data, 4);
  std::memcpy(a.node, n->data + 4, 6);
  a.port = static_cast<uint16_t>((n->data[10] << 8) | n->data[11]);
  return a;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool HexPair(const char* text, uint8_t* out) {
  const int high = HexDigit(text[0]);
  // The second character is looked at only when the first is a digit, so a string ending at
  // text[0] is not read past its end.
  const int low = high < 0 ? -1 : HexDigit(text[1]);
  if (low < 0) return false;
  *out = static_cast<uint8_t>(high * 16 + low);
  return true;
}

TIpxEntry* Entry(int handle) {
  if (handle < 0 || handle >= IPX_TABLESIZE || ipx_table[handle].handle < 0) return nullptr;
  return &ipx_table[handle];
}

// --- the driver -----------------------------------------------------------------------

int IPX_OpenSocket(int port) {
  int free = -1;
  for (int i = 0; i < IPX_TABLESIZE && free < 0; i++)
    if (ipx_table[i].handle < 0) free = i;
  // Checked before IPX_Open so that a full table does not leave a layer handle with no entry to
  // close it by.
  if (free < 0) return -1;
  const int handle = IPX_Open(static_cast<uint16_t>(port));
  if (handle < 0) Sys_Fatal("IPX bind failed\n");
  ipx_table[free] = TIpxEntry{handle, 0};
  return free;
}

int IPX_CloseSocket(int sock) {
  TIpxEntry* e = Entry(sock);
  if (e == nullptr) return -1;
  IPX_Close(e->handle);
  e->handle = -1;
  return 0;
}

void PutHex(char*& out, const uint8_t* bytes, int count) {
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < count; i++) {
    *out++ = digits[bytes[i] >> 4];
    *out++ = digits[bytes[i] & 15];
  }
}

const char* IPX_AddrToString(const TNetAddr* addr) {
  static char text[NET_NAMELEN];
  char* out = text;
  PutHex(out, addr->data, 4);
  *out++ = ':';
  PutHex(out, addr->data + 4, 6);
  // Two hex groups and two colons take 22 characters and the port at most 5, so the longest text
  // is 27. The static buffer is overwritten by the next call.
  Str_Format(out, sizeof text - static_cast<size_t>(out - text), ":%u",
             static_cast<unsigned>((addr->data[10] << 8) | addr->data[11]));
  return text;
}

// "nnnnnnnn:nnnnnnnnnnnn:port" (network, node in hexadecimal, port in decimal).
int IPX_StringToAddr(const char* text, TNetAddr* addr) {
  const int length = Str_Length(text);
  // Length is tested first so that both colon positions lie inside the string; 22 characters lead
  // up to the port, hence at least 23 in all.
  if (length < 23 || text[8] != ':' || text[21] != ':') return -1;
  TIpxAddr a;
  for (int i = 0; i < 4; i++)
    if (!HexPair(text + 2 * i, &a.network[i])) return -1;
  for (int i = 0; i < 6; i++)
    if (!HexPair(text + 9 + 2 * i, &a.node[i])) return -1;
  const int port = Str_ToIntStrict(text + 22);
  if (port < 1 || port > 65535) return -1;
  a.port = static_cast<uint16_t>(port);
  *addr = ToNetAddr(a);
  return 0;
}

int IPX_Init() {
  if (COM_FindArg("-noipx") != 0) return -1;
  if (!IPX_Start()) {
    Con_Write("IPX initialization failed.\n");
    return -1;
  }
  for (TIpxEntry& e : ipx_table) e = TIpxEntry{-1, 0};
  char machine[256];
  if (NetSys_HostName(machine, sizeof machine)) NET_SetHostnameFromMachine(machine);

  const int free = [] {
    for (int i = 0; i < IPX_TABLESIZE; i++)
      if (ipx_table[i].handle < 0) return i;
    return -1;
  }();
  // Opened directly rather than through IPX_OpenSocket, which ends the program when the open
  // fails; here a failure only leaves IPX out.
  const int handle = IPX_Open(0);
  if (free < 0 || handle < 0) {
    Con_Write("WIPX_Init: Unable to open control socket\n");
    IPX_Stop();
    return -1;
  }
  ipx_table[free] = TIpxEntry{handle, 0};
  ipx_controlsock = free;

  TIpxAddr own;
  IPX_SocketAddress(handle, &own);
  const TNetAddr ownaddr = ToNetAddr(own);
  Str_Copy(net_myipxaddress, IPX_AddrToString(&ownaddr));
  // Cuts the port off the displayed address, so net_myipxaddress holds just network and node.
  char* colon = const_cast<char*>(Str_FindLast(net_myipxaddress, ':'));
  if (colon != nullptr) *colon = 0;
  Con_Write("IPX Initialized\n");
  net_ipxavailable = true;
  return ipx_controlsock;
}

void IPX_Listen(bool state) {
  if (state) {
    // Already open means nothing to do, even if net_hostport has changed; Cmd_Port therefore
    // queues listen 0 before listen 1.
    if (ipx_acceptsock != -1) return;
    ipx_acceptsock = IPX_OpenSocket(net_hostport);
    if (ipx_acceptsock == -1) Sys_Fatal("WIPX_Listen: Unable to open accept socket\n");
    return;
  }
  if (ipx_acceptsock == -1) return;
  IPX_CloseSocket(ipx_acceptsock);
  ipx_acceptsock = -1;
}

void IPX_Shutdown() {
  IPX_Listen(false);
  IPX_CloseSocket(ipx_controlsock);
  ipx_controlsock = -1;
  IPX_Stop();
  net_ipxavailable = false;
}

int IPX_Connect(int, const TNetAddr*) { return 0; }

int IPX_CheckNewConnections() {
  if (ipx_acceptsock == -1) return -1;
  const int waiting = IPX_BytesWaiting(ipx_table[ipx_acceptsock].handle);
  if (waiting < 0) Sys_Fatal("WIPX: ioctlsocket (FIONREAD) failed\n");
  return waiting > 0 ? ipx_acceptsock : -1;
}

int IPX_Read(int sock, uint8_t* buf, int len, TNetAddr* addr) {
  const TIpxEntry* e = Entry(sock);
  if (e == nullptr) return -1;
  uint8_t packet[IPX_MAXDATAGRAM];
  TIpxAddr from;
  const int wanted = len + IPX_PREFIX < IPX_MAXDATAGRAM ? len + IPX_PREFIX : IPX_MAXDATAGRAM;
  // A datagram too short for the prefix counts as nothing; it is skipped so
  // that it cannot end the caller's reading with real packets behind it.
  int n = 0;
  do n = IPX_Receive(e->handle, packet, wanted, &from);
  while (n > 0 && n < IPX_PREFIX);
  // No packet and a failed receive both come back as 0; -1 is kept for a bad handle.
  if (n < IPX_PREFIX) return 0;
  const int payload = n - IPX_PREFIX;
  std::memcpy(buf, packet + IPX_PREFIX, static_cast<size_t>(payload < len ? payload : len));
  *addr = ToNetAddr(from);
  return payload;  // above len when the datagram was cut; the caller drops it
}

int IPX_Write(int sock, const uint8_t* buf, int len, const TNetAddr* addr) {
  TIpxEntry* e = Entry(sock);
  if (e == nullptr || addr->family != NET_AF_IPX || len < 0 || len + IPX_PREFIX > IPX_MAXDATAGRAM) return -1;
  uint8_t packet[IPX_MAXDATAGRAM];
  // Counts attempts, not successes: the number is used up even if IPX_Send fails. It goes out low
  // byte first, so 258 becomes 02 01 00 00.
  const uint32_t sequence = e->sequence++;
  for (int i = 0; i < IPX_PREFIX; i++) packet[i] = static_cast<uint8_t>(sequence >> (8 * i));
  std::memcpy(packet + IPX_PREFIX, buf, static_cast<size_t>(len));
  return IPX_Send(e->handle, packet, len + IPX_PREFIX, ToIpxAddr(addr));
}

int IPX_Broadcast(int sock, const uint8_t* buf, int len) {
  TIpxAddr to;
  std::memset(to.node, 0xff, sizeof to.node);
  to.port = static_cast<uint16_t>(net_hostport);
  const TNetAddr addr = ToNetAddr(to);
  return IPX_Write(sock, buf, len, &addr);
}

int IPX_GetSocketAddr(int sock, TNetAddr* addr) {
  const TIpxEntry* e = Entry(sock);
  TIpxAddr own;
  if (e == nullptr || !IPX_SocketAddress(e->handle, &own)) {
    *addr = TNetAddr{};
    addr->family = NET_AF_IPX;
    return -1;
  }
  *addr = ToNetAddr(own);
  return 0;
}

int IPX_GetNameFromAddr(const TNetAddr* addr, char* name) {
  Str_Copy(name, IPX_AddrToString(addr), NET_NAMELEN);
  return 0;
}

int IPX_GetAddrFromName(const char* name, TNetAddr* addr) {
  // Length picks the form: 12 is a node alone, 21 is network and node (8 + 1 + 12), and 22 to 27
  // is taken as the full text. The shorter two get net_hostport. IPX_StringToAddr does the real
  // checking and refuses 22, which leaves no room for a port digit.
  const int length = Str_Length(name);
  char text[NET_NAMELEN];
  if (length == 12)
    Str_Format(text, sizeof text, "00000000:%s:%d", name, net_hostport);
  else if (length == 21)
    Str_Format(text, sizeof text, "%s:%d", name, net_hostport);
  else if (length >= 22 && length <= 27)
    Str_Copy(text, name);
  else
    return -1;
  return IPX_StringToAddr(text, addr);
}

int IPX_AddrCompare(const TNetAddr* a, const TNetAddr* b) {
  if (a->family != b->family || a->family != NET_AF_IPX) return -1;
  static constexpr uint8_t zero[4] = {};
  // A zero network matches any other, so a host typed as a node alone still compares equal to
  // replies that carry its real network number.
  const bool anynet = std::memcmp(a->data, zero, 4) == 0 || std::memcmp(b->data, zero, 4) == 0;
  if (!anynet && std::memcmp(a->data, b->data, 4) != 0) return -1;
  if (std::memcmp(a->data + 4, b->data + 4, 6) != 0) return -1;
  // The same host on another port gives 1, another host -1, so callers can tell the two apart.
  return std::memcmp(a->data + 10, b->data + 10, 2) != 0 ? 1 : 0;
}

int IPX_GetSocketPort(const TNetAddr* addr) { return (addr->data[10] << 8) | addr->data[11]; }

int IPX_SetSocketPort(TNetAddr* addr, int port) {
  addr->data[10] = static_cast<uint8_t>(port >> 8);
  addr->data[11] = static_cast<uint8_t>(port);
  return 0;
}

}  // namespace

const TNetLanDriver ipx_landriver = {
    "IPX",          false,
    0,                      IPX_Init,
    IPX_Shutdown,           IPX_Listen,
    IPX_OpenSocket,         IPX_CloseSocket,
    IPX_Connect,            IPX_CheckNewConnections,
    IPX_Read,               IPX_Write,
    IPX_Broadcast,          IPX_AddrToString,
    IPX_StringToAddr,       IPX_GetSocketAddr,
    IPX_GetNameFromAddr,    IPX_GetAddrFromName,
    IPX_AddrCompare,        IPX_GetSocketPort,
    IPX_SetSocketPort,
};
