// The loopback driver: a client and a server in one process, each side's
// sends appended straight to the other side's receive queue.
//
// Queue entry: byte kind (1 reliable, 2 unreliable), short length (low byte
// first), one byte of padding, the body, then padding to a multiple of 4.
#include <cstring>
#include <utility>

#include "common.h"
#include "console.h"
#include "cvar.h"
#include "net_drivers.h"
#include "sizebuf.h"
#include "sys.h"

namespace {

constexpr int LOOP_ENTRYHEADER = 4;

// Set by Loop_Connect and cleared by Loop_Accept, so each connect is accepted at most once.
bool loop_pending = false;
ksocket* loop_client = nullptr;
ksocket* loop_server = nullptr;

// The other end of the connection, or null once either side has closed.
ksocket* Peer(const ksocket* sock) { return static_cast<ksocket*>(sock->driverdata); }

// Header plus body, rounded up to a multiple of 4: a 5-byte body takes (5 + 4 + 3) & ~3 = 12
// bytes. An empty body still takes 4, so a recvlen of 0 always means an empty queue.
int EntrySize(int length) { return (length + LOOP_ENTRYHEADER + 3) & ~3; }

void ResetSocket(ksocket* sock) {
  sock->recvlen = 0;
  sock->sendlen = 0;
  sock->cansend = true;
}

// Appends one message to the peer's queue; false when it does not fit.
bool Enqueue(ksocket* peer, int kind, const TSizeBuf* data) {
  // Checked before anything is written, so a refused message leaves the queue as it was.
  if (peer->recvlen + EntrySize(data->size) > NET_MAXMESSAGE) return false;
  uint8_t* entry = peer->recvbuf + peer->recvlen;
  entry[0] = static_cast<uint8_t>(kind);
  entry[1] = static_cast<uint8_t>(data->size & 0xff);
  entry[2] = static_cast<uint8_t>((data->size >> 8) & 0xff);
  Mem_Copy(entry + LOOP_ENTRYHEADER, data->data, static_cast<size_t>(data->size));
  peer->recvlen += EntrySize(data->size);
  return true;
}

// A dedicated server has no local player to connect, so the driver reports failure there.
int Loop_Init() { return sys_dedicated ? -1 : 0; }

void Loop_Listen(bool) {}
void Loop_Shutdown() {}

void Loop_Search(bool) {
  if (!net_host.active()) return;
  // Takes slot 0 and sets the count to 1, discarding whatever the cache held, so it has to run
  // before other drivers add their entries.
  THostCacheEntry& h = net_hostcache[0];
  h = THostCacheEntry{};
  net_hostcachecount = 1;
  Str_Copy(h.name, Str_Compare(hostname.text, "UNNAMED") == 0 ? "local" : hostname.text);
  Str_Copy(h.map, net_host.mapname());
  h.users = net_activeconnections;
  h.maxusers = net_host.maxclients();
  h.driver = net_driverlevel;
  Str_Copy(h.cname, "local");
}

ksocket* Loop_Connect(const char* host) {
  if (Str_Compare(host, "local") != 0) return nullptr;
  for (auto [slot, text] : {std::pair{&loop_client, "localhost"}, std::pair{&loop_server, "LOCAL"}}) {
    // A socket left from an earlier connect is reused instead of taking another from the pool.
    if (*slot != nullptr) continue;
    *slot = NET_AllocKSocket();
    if (*slot == nullptr) {
      Con_Write("Loop_Connect: no ksocket available\n");
      return nullptr;
    }
    Str_Copy((*slot)->addrtext, text);
  }
  ResetSocket(loop_client);
  ResetSocket(loop_server);
  // Each socket's driverdata points at the other, which is how Peer finds the queue to append to.
  loop_client->driverdata = loop_server;
  loop_server->driverdata = loop_client;
  loop_pending = true;
  return loop_client;
}

ksocket* Loop_Accept() {
  if (!loop_pending) return nullptr;
  loop_pending = false;
  // Both queues are emptied again, so anything sent between connect and accept is lost.
  ResetSocket(loop_client);
  ResetSocket(loop_server);
  return loop_server;
}

int Loop_GetMessage(ksocket* sock) {
  if (sock->recvlen == 0) return 0;
  const uint8_t* entry = sock->recvbuf;
  const int kind = entry[0];
  // Low byte first, matching Enqueue: bytes 0x2c and 0x01 give 300.
  const int length = entry[1] | (entry[2] << 8);
  SZ_Reset(&net_incoming);
  SZ_Append(&net_incoming, entry + LOOP_ENTRYHEADER, length);

  // The size is worked out again from the length, so Enqueue and this function must both use
  // EntrySize. The remaining entries then move to the front, keeping their order.
  const int used = EntrySize(length);
  sock->recvlen -= used;
  if (sock->recvlen > 0)
    std::memmove(sock->recvbuf, sock->recvbuf + used, static_cast<size_t>(sock->recvlen));
  // Taking a reliable message out of the queue acts as its acknowledgement: the sender may send
  // the next one.
  if (kind == 1 && Peer(sock) != nullptr) Peer(sock)->cansend = true;
  // The kind doubles as the result, 1 for reliable and 2 for unreliable.
  return kind;
}

int Loop_SendMessage(ksocket* sock, const TSizeBuf* data) {
  ksocket* peer = Peer(sock);
  if (peer == nullptr) return -1;
  // A reliable message can't be dropped, so a full queue is fatal here, whereas Loop_SendDatagram
  // just returns 0.
  if (!Enqueue(peer, 1, data)) Sys_Fatal("Loop_SendMessage: overflow\n");
  // Stays false until the peer reads this message in Loop_GetMessage.
  sock->cansend = false;
  return 1;
}

int Loop_SendDatagram(ksocket* sock, const TSizeBuf* data) {
  ksocket* peer = Peer(sock);
  if (peer == nullptr) return -1;
  return Enqueue(peer, 2, data) ? 1 : 0;
}

bool Loop_CanSend(ksocket* sock) { return Peer(sock) != nullptr && sock->cansend; }
bool Loop_CanSendDatagram(ksocket*) { return true; }

void Loop_Close(ksocket* sock) {
  // The peer's link is cut first, while this socket can still reach it; afterwards the peer's
  // sends return -1 instead of writing to a closed socket.
  if (Peer(sock) != nullptr) Peer(sock)->driverdata = nullptr;
  sock->driverdata = nullptr;
  ResetSocket(sock);
  if (sock == loop_client) loop_client = nullptr;
  if (sock == loop_server) loop_server = nullptr;
}

}  // namespace

const TNetDriver loop_driver = {
    "Loopback",        false,           Loop_Init,         Loop_Listen,
    Loop_Search,       Loop_Connect,    Loop_Accept,       Loop_GetMessage,
    Loop_SendMessage,  Loop_SendDatagram, Loop_CanSend,    Loop_CanSendDatagram,
    Loop_Close,        Loop_Shutdown,   0,
};
