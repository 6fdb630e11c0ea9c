// The IPX layer over UDP (see ipx_layer.h).
//
// Carrier packet: "KIPX", destination port, source port (big-endian shorts),
// source node, destination node (6 bytes each), then the IPX payload.
#include "ipx_layer.h"

#include <cstring>
#include <initializer_list>

#include "net_sys.h"

namespace {

// Emulates datagram sockets on top of two UDP sockets: one with a port of its own, which sends
// everything and takes packets for this node, and one on the shared port, which takes broadcasts.
// IPX_Start must succeed first, since it opens both and works out ipx_node. Nothing is collected
// in the background: IPX_BytesWaiting and IPX_Receive call Pump, which drains both UDP sockets and
// has Deliver sort the packets into the rings in ipx_sockets. This state is global and has no
// locks, so calls must not overlap.
constexpr int CARRIER_HEADER = 20;
constexpr int CARRIER_MAX = CARRIER_HEADER + IPX_MAXDATAGRAM;
constexpr uint8_t CARRIER_MAGIC[4] = {'K', 'I', 'P', 'X'};
constexpr uint8_t BROADCAST_NODE[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

struct TIpxDatagram {
  int length;
  TIpxAddr from;
  uint8_t bytes[IPX_MAXDATAGRAM];
};

// The queue is a ring: `count` datagrams start at `head` and wrap at IPX_QUEUELENGTH. Closing only
// clears `open`; IPX_Open resets head and count before the slot is used again.
struct TIpxSocket {
  bool open = false;
  uint16_t port = 0;
  int head = 0;   // oldest datagram
  int count = 0;  // datagrams queued
  TIpxDatagram queue[IPX_QUEUELENGTH];
};

bool ipx_started = false;
int ipx_unicastfd = -1;    // our node's socket
int ipx_broadcastfd = -1;  // shared carrier port
uint8_t ipx_node[6] = {};
uint16_t ipx_nextport = IPX_FIRSTDYNAMICPORT;
TIpxSocket ipx_sockets[IPX_MAXSOCKETS];

uint16_t GetShort(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void PutShort(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Reads the first four node bytes as an IPv4 address: 127, 0, 0, 1 gives 0x7f000001. The other two
// bytes hold the UDP port.
uint32_t NodeIp(const uint8_t* node) {
  return (static_cast<uint32_t>(node[0]) << 24) | (static_cast<uint32_t>(node[1]) << 16) |
         (static_cast<uint32_t>(node[2]) << 8) | node[3];
}

TIpxSocket* Find(int handle) {
  if (handle < 0 || handle >= IPX_MAXSOCKETS || !ipx_sockets[handle].open) return nullptr;
  return &ipx_sockets[handle];
}

TIpxSocket* FindPort(uint16_t port) {
  for (TIpxSocket& s : ipx_sockets)
    if (s.open && s.port == port) return &s;
  return nullptr;
}

// Files one carrier packet into the queue of the socket it is addressed to.
void Deliver(const uint8_t* packet, int length, uint16_t udpport, bool broadcast) {
  // An empty datagram carries nothing and would only stand in the queue.
  if (length <= CARRIER_HEADER || length > CARRIER_MAX) return;
  if (std::memcmp(packet, CARRIER_MAGIC, 4) != 0) return;
  const uint8_t* source = packet + 8;
  const uint8_t* destination = packet + 14;
  // The destination must fit the socket the packet came in on: the broadcast node on the shared
  // port, our own node on the other.
  if (std::memcmp(destination, broadcast ? BROADCAST_NODE : ipx_node, 6) != 0) return;
  if (GetShort(source + 4) != udpport) return;  // a node is reached where it sends from
  TIpxSocket* s = FindPort(GetShort(packet + 4));
  // With the ring full the new datagram is dropped and the older ones keep their places.
  if (s == nullptr || s->count == IPX_QUEUELENGTH) return;

  // The first free slot lies `count` places after the head: with 32 slots, head 30 and count 5
  // give (30 + 5) % 32 = 3.
  TIpxDatagram& d = s->queue[(s->head + s->count) % IPX_QUEUELENGTH];
  d.length = length - CARRIER_HEADER;
  d.from = TIpxAddr{};
  std::memcpy(d.from.node, source, 6);
  d.from.port = GetShort(packet + 6);
  std::memcpy(d.bytes, packet + CARRIER_HEADER, static_cast<size_t>(d.length));
  s->count++;
}

// Takes everything the carrier sockets hold.
void Pump() {
  // The spare byte lets a packet over the limit show a length above CARRIER_MAX, which Deliver
  // drops, instead of passing for one of full size.
  uint8_t packet[CARRIER_MAX + 1];
  for (int fd : {ipx_unicastfd, ipx_broadcastfd}) {
    for (;;) {
      uint32_t ip = 0;
      uint16_t port = 0;
      const int n = NetSys_Receive(fd, packet, sizeof packet, &ip, &port);
      if (n < 0) break;
      Deliver(packet, n, port, fd == ipx_broadcastfd);
    }
  }
}

// The node's IPv4 part: the address this machine reaches the network from,
// or its loopback when it has none.
uint32_t StationAddress() {
  uint32_t source = 0;
  if (NetSys_RouteSource(NETSYS_BROADCAST, IPX_CARRIERPORT, &source) && source != 0) return source;
  return NETSYS_LOOPBACK;
}

}  // namespace

bool IPX_Start() {
  if (ipx_started) return true;
  ipx_unicastfd = NetSys_Open();
  ipx_broadcastfd = NetSys_Open();
  uint32_t ip = 0;
  uint16_t port = 0;
  // Stops at the first step that fails. Binding to port 0 lets the system choose a port, which
  // NetSys_SocketName reads back for the node. The carrier port must be marked as shared before it
  // is bound, or a second program on this machine could not bind it too.
  const bool ok = ipx_unicastfd >= 0 && ipx_broadcastfd >= 0 && NetSys_SetBroadcast(ipx_unicastfd) &&
                  NetSys_Bind(ipx_unicastfd, NETSYS_ANY, 0) && NetSys_SocketName(ipx_unicastfd, &ip, &port) &&
                  NetSys_ShareAddress(ipx_broadcastfd) &&
                  NetSys_Bind(ipx_broadcastfd, NETSYS_ANY, IPX_CARRIERPORT);
  if (!ok) {
    NetSys_Close(ipx_unicastfd);
    NetSys_Close(ipx_broadcastfd);
    ipx_unicastfd = ipx_broadcastfd = -1;
    return false;
  }
  const uint32_t station = StationAddress();
  ipx_node[0] = static_cast<uint8_t>(station >> 24);
  ipx_node[1] = static_cast<uint8_t>(station >> 16);
  ipx_node[2] = static_cast<uint8_t>(station >> 8);
  ipx_node[3] = static_cast<uint8_t>(station);
  // Deliver on the receiving side compares these two bytes with the UDP port the packet came from.
  PutShort(ipx_node + 4, port);
  for (TIpxSocket& s : ipx_sockets) s.open = false;
  ipx_started = true;
  return true;
}

void IPX_Stop() {
  if (!ipx_started) return;
  NetSys_Close(ipx_unicastfd);
  NetSys_Close(ipx_broadcastfd);
  ipx_unicastfd = ipx_broadcastfd = -1;
  for (TIpxSocket& s : ipx_sockets) s.open = false;
  ipx_started = false;
}

int IPX_Open(uint16_t port) {
  if (!ipx_started) return -1;
  if (port == 0) {
    // Tries ports from ipx_nextport on until one is free. After 0xffff the 16-bit counter wraps to
    // 0 and is put back to 0x4000, so the low ports are not handed out. The limit on tries ends
    // the loop even if no port is free.
    for (int tries = 0; tries < 0x10000 && (port == 0 || FindPort(port) != nullptr); tries++) {
      port = ipx_nextport++;
      if (ipx_nextport < IPX_FIRSTDYNAMICPORT) ipx_nextport = IPX_FIRSTDYNAMICPORT;
    }
  }
  if (FindPort(port) != nullptr) return -1;
  for (int i = 0; i < IPX_MAXSOCKETS; i++) {
    TIpxSocket& s = ipx_sockets[i];
    if (s.open) continue;
    s.open = true;
    s.port = port;
    s.head = 0;
    s.count = 0;
    return i;
  }
  return -1;
}

void IPX_Close(int handle) {
  TIpxSocket* s = Find(handle);
  if (s != nullptr) s->open = false;
}

bool IPX_SocketAddress(int handle, TIpxAddr* addr) {
  const TIpxSocket* s = Find(handle);
  if (s == nullptr) return false;
  *addr = TIpxAddr{};
  std::memcpy(addr->node, ipx_node, 6);
  addr->port = s->port;
  return true;
}

int IPX_BytesWaiting(int handle) {
  TIpxSocket* s = Find(handle);
  if (s == nullptr) return -1;
  Pump();
  return s->count > 0 ? s->queue[s->head].length : 0;
}

int IPX_Receive(int handle, uint8_t* buf, int len, TIpxAddr* from) {
  TIpxSocket* s = Find(handle);
  if (s == nullptr) return -1;
  Pump();
  if (s->count == 0) return 0;
  // The reference stays good after the slot is released below, because no Pump can refill it
  // before the copying is done.
  const TIpxDatagram& d = s->queue[s->head];
  s->head = (s->head + 1) % IPX_QUEUELENGTH;
  s->count--;
  std::memcpy(buf, d.bytes, static_cast<size_t>(d.length < len ? d.length : len));
  *from = d.from;
  // The full length is returned even when the copy was cut, so a result above `len` tells the
  // caller that the rest is lost.
  return d.length;
}

int IPX_Send(int handle, const uint8_t* buf, int len, const TIpxAddr& to) {
  const TIpxSocket* s = Find(handle);
  if (s == nullptr || len < 0 || len > IPX_MAXDATAGRAM) return -1;
  uint8_t packet[CARRIER_MAX];
  std::memcpy(packet, CARRIER_MAGIC, 4);
  PutShort(packet + 4, to.port);
  PutShort(packet + 6, s->port);
  std::memcpy(packet + 8, ipx_node, 6);
  std::memcpy(packet + 14, to.node, 6);
  std::memcpy(packet + CARRIER_HEADER, buf, static_cast<size_t>(len));
  const int total = CARRIER_HEADER + len;

  int sent = 0;
  if (std::memcmp(to.node, BROADCAST_NODE, 6) == 0) {
    // Broadcasts also leave through the unicast socket, so that their UDP source port matches the
    // node in the header.
    sent = NetSys_Send(ipx_unicastfd, packet, total, NETSYS_BROADCAST, IPX_CARRIERPORT);
    // A machine without a network still reaches its own stations.
    if (sent == NETSYS_ERROR) sent = NetSys_Send(ipx_unicastfd, packet, total, 0x7fffffff, IPX_CARRIERPORT);
  } else {
    sent = NetSys_Send(ipx_unicastfd, packet, total, NodeIp(to.node), GetShort(to.node + 4));
  }
  if (sent == NETSYS_NOTHING) return 0;
  return sent < 0 ? -1 : len;
}
