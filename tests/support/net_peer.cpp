/*
 * Speaks the datagram protocol by hand, building and taking apart packets as byte strings that
 * travel over loopback sockets. TRawPeer carries the bytes without interpreting them.
 * TStandInServer uses two such peers, one to answer the connection request and one for game
 * traffic, and Accept must succeed before SendReliable knows where to send. The remaining
 * functions drive the engine's own network layer in this process, which StartNetwork sets up.
 */
#include "support/net_peer.h"

#include <string>
#include <vector>

#include "net.h"
#include "net_sys.h"
#include "server.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "sys.h"

namespace NetTest {

namespace {

// Header words go out most significant byte first, the reverse of LongLE.
void PutBig(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// The caller makes sure that four bytes exist from at onwards. The cast to uint8_t stops bytes of
// 0x80 and above from sign-extending.
uint32_t GetBig(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; i++) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

}  // namespace

std::string Packet(uint32_t flags, uint32_t sequence, const std::string& body) {
  std::string p;
  // The length includes the 8 header bytes and shares its word with the flags, so a body may have
  // at most 65527 bytes. DATA | EOM with a 3-byte body gives 0x0009000B.
  PutBig(p, flags | static_cast<uint32_t>(8 + body.size()));
  PutBig(p, sequence);
  return p + body;
}

std::string Control(int command, const std::string& fields) {
  std::string p;
  // There is no sequence number here: 5 is the header word plus the command byte.
  PutBig(p, CONTROL | static_cast<uint32_t>(5 + fields.size()));
  return p + static_cast<char>(command) + fields;
}

// Adding the character '\0' appends a real zero byte; adding the literal "\0" would append
// nothing.
std::string Str(const std::string& text) { return text + '\0'; }
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }
std::string LongLE(int32_t value) {
  std::string s;
  for (int i = 0; i < 4; i++) s += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
  return s;
}

// Short input gives a partial result: under 4 bytes only bytes is set, under 8 also flags and
// length. A control packet has no sequence, so its command and fields land in sequence and body;
// read them from bytes instead.
TPacket Parse(const std::string& bytes) {
  TPacket p;
  p.bytes = bytes;
  if (bytes.size() < 4) return p;
  const uint32_t word = GetBig(bytes, 0);
  p.flags = word & 0xffff0000;
  p.length = static_cast<int>(word & 0xffff);
  if (bytes.size() < 8) return p;
  p.sequence = GetBig(bytes, 4);
  p.body = bytes.substr(8);
  return p;
}

TRawPeer::TRawPeer() {
  fd_ = NetSys_Open();
  // Port 0 lets the system choose, so the number has to be read back after the bind.
  NetSys_Bind(fd_, NETSYS_LOOPBACK, 0);
  uint32_t ip = 0;
  uint16_t port = 0;
  NetSys_SocketName(fd_, &ip, &port);
  port_ = port;
}

TRawPeer::~TRawPeer() { NetSys_Close(fd_); }

void TRawPeer::SendTo(int port, const std::string& bytes) { SendTo(NETSYS_LOOPBACK, port, bytes); }

void TRawPeer::SendTo(uint32_t ip, int port, const std::string& bytes) {
  NetSys_Send(fd_, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), ip,
              static_cast<uint16_t>(port));
}

// Tries once before looking at the clock, so 0 seconds is a plain poll, as Drain uses it. A
// datagram of no bytes still counts as received. On a time out *bytes and *fromport keep their old
// values.
bool TRawPeer::Receive(std::string* bytes, double seconds, int* fromport) {
  const double start = ProcessClock();
  uint8_t buf[65536];
  do {
    uint32_t ip = 0;
    uint16_t port = 0;
    const int n = NetSys_Receive(fd_, buf, sizeof buf, &ip, &port);
    if (n >= 0) {
      bytes->assign(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
      if (fromport != nullptr) *fromport = port;
      return true;
    }
    Sys_Nap();
  } while (ProcessClock() - start < seconds);
  return false;
}

std::vector<std::string> TRawPeer::Drain(double seconds) {
  std::vector<std::string> all;
  std::string p;
  const double start = ProcessClock();
  while (Receive(&p, 0.0)) all.push_back(p);
  // Runs for the full time even after something has arrived, so that later datagrams are collected
  // too.
  while (ProcessClock() - start < seconds) {
    if (Receive(&p, 0.01)) all.push_back(p);
  }
  return all;
}

bool TStandInServer::Accept(double seconds) {
  constexpr int kConnectRequest = 0x01, kAccept = 0x81;
  const double start = ProcessClock();
  std::string request;
  int from = 0;
  // Stray datagrams use up the same time allowance instead of starting it afresh.
  while (control_.Receive(&request, seconds - (ProcessClock() - start), &from)) {
    // The size test comes first because request[4] needs five bytes.
    if (request.size() < 5 || !(Parse(request).flags & CONTROL) || request[4] != kConnectRequest) continue;
    // The answer leaves from the control port but names the game socket's port, where the client
    // is to send from then on.
    control_.SendTo(from, Control(kAccept, LongLE(game_.port())));
    clientport_ = from;  // the client speaks from the socket it asked on
    return true;
  }
  return false;
}

bool TStandInServer::SendReliable(const std::string& body, double seconds) {
  // Built once, so each resend carries the same sequence number, which moves on only after its
  // acknowledgement.
  const std::string packet = Packet(DATA | EOM, sequence_, body);
  const double start = ProcessClock();
  while (ProcessClock() - start < seconds) {
    game_.SendTo(clientport_, packet);
    std::string reply;
    // Resends after 0.2 seconds of silence; the overall limit is checked between resends.
    while (game_.Receive(&reply, 0.2)) {
      const TPacket p = Parse(reply);
      if (p.flags & ACK && p.sequence == sequence_) {
        ++sequence_;
        return true;
      }
      // Its own reliable messages are acknowledged so that it keeps talking.
      if (p.flags & DATA) game_.SendTo(clientport_, Packet(ACK, p.sequence));
    }
  }
  return false;
}

void StartNetwork(const std::vector<std::string>& args, int slots) {
  // Later calls do nothing, so the arguments and slots of the first call hold for the whole
  // program.
  static bool started = false;
  if (started) return;
  started = true;
  Fixtures::StartCore();
  Fixtures::SetArguments(args);
  Sys_Setup();  // the network clock
  // Static because svs.clients keeps pointing at it after the return; slots must not exceed
  // MAX_SCOREBOARD.
  static TClientSlot clients[MAX_SCOREBOARD];
  svs.maxclients = slots;
  svs.maxclientslimit = slots;
  svs.clients = clients;
  SV_ConnectNetwork();
  NET_Init();
}

void SetPeer(ksocket* sock, int port) {
  net_landrivers[sock->landriver].string_to_addr(("127.0.0.1:" + std::to_string(port)).c_str(), &sock->addr);
}

ksocket* OpenDatagramSocket(int peerport, int* ownport) {
  net_driverlevel = 1;
  ksocket* sock = NET_AllocKSocket();
  if (sock == nullptr) return nullptr;
  TNetLanDriver& udp = net_landrivers[0];
  // SetPeer finds the driver through this field, so it is set first.
  sock->landriver = 0;
  sock->socket = udp.open_socket(0);
  SetPeer(sock, peerport);
  TNetAddr own;
  udp.get_socket_addr(sock->socket, &own);
  if (ownport != nullptr) *ownport = udp.get_socket_port(&own);
  return sock;
}

// Reads before checking the time, so there is at least one attempt. Negative results also end the
// wait; 0 means the time passed.
int AwaitMessage(ksocket* sock, double seconds) {
  const double start = ProcessClock();
  for (;;) {
    const int r = NET_GetMessage(sock);
    if (r != 0 || ProcessClock() - start > seconds) return r;
    Sys_Nap();
  }
}

}  // namespace NetTest
