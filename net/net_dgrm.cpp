// The datagram driver: reliable messages in acknowledged fragments,
// sequenced unreliable messages, and the connectionless control protocol
// (connect, server info, player info, rule info) over a LAN driver.
//
// Everything that arrives here comes from any host on the network, so every
// packet is checked against its own length before it is looked at.
#include <cstring>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "kovradef.h"
#include "net_datagram.h"
#include "net_drivers.h"
#include "sizebuf.h"
#include "sys.h"

// Carries a reliable and an unreliable stream for each connection, in packets that begin with a
// big-endian word of flags and length. Datagram_SendMessage sends the first fragment,
// Datagram_ProcessPacket moves the buffer on when its ack arrives, and Datagram_GetMessage or
// Datagram_CanSend sends the next, so a connection advances only while it is polled. Control
// packets go from Datagram_Accept through Datagram_HandleControl to a reply or a new socket. Walks
// over the LAN drivers set the global net_landriverlevel, which the code they call relies on.
TDatagramStats dgrm_stats;

namespace {

// How long by net_time a fragment may stay unacknowledged before Datagram_GetMessage sends it
// again.
constexpr double RESEND_INTERVAL = 1.0;
constexpr double CONNECT_WAIT = 2.5;
// Together with CONNECT_WAIT this bounds how long ConnectOn blocks on a silent server: about 3 *
// 2.5 = 7.5 for each LAN driver.
constexpr int CONNECT_TRIES = 3;
// A connect request this soon after its connection began counts as a repeat of the first one, not
// as a player starting over.
constexpr double REPEAT_CONNECT_WINDOW = 2.0;

int dgrm_driverlevel = 0;  // our own index in the driver table

TNetLanDriver& Lan(const ksocket* sock) { return net_landrivers[sock->landriver]; }

// --- packets --------------------------------------------------------------------

void PutBigLong(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBigLong(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
  // fit after a shift by 24.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Writes one data, ack or unreliable packet to the socket's peer.
int WritePacket(ksocket* sock, uint32_t flags, uint32_t sequence, const uint8_t* body, int length) {
  uint8_t packet[NET_MAXPACKET];
  // The length counts the header too, so an ack without a body carries NET_HEADERSIZE; the
  // receiver drops a packet whose real length differs.
  PutBigLong(packet, flags | static_cast<uint32_t>(NET_HEADERSIZE + length));
  PutBigLong(packet + 4, sequence);
  if (length > 0) std::memcpy(packet + NET_HEADERSIZE, body, static_cast<size_t>(length));
  return Lan(sock).write(sock->socket, packet, NET_HEADERSIZE + length, &sock->addr);
}

// The size and flags of the fragment at the front of the send buffer.
int FrontFragment(const ksocket* sock, uint32_t* eom) {
  // A remainder of exactly NET_MAXDATAGRAM bytes still goes out as the last fragment, so no empty
  // one follows it. An empty message is a single empty fragment with PKT_EOM.
  if (sock->sendlen <= NET_MAXDATAGRAM) {
    *eom = PKT_EOM;
    return sock->sendlen;
  }
  *eom = 0;
  return NET_MAXDATAGRAM;
}

// The bytes stay at the front of sendbuf until their ack arrives, which is what lets a resend read
// them again. Stamping lastsendtime restarts the resend wait.
int SendFragment(ksocket* sock, uint32_t sequence) {
  uint32_t eom = 0;
  const int length = FrontFragment(sock, &eom);
  sock->sendnext = false;
  sock->lastsendtime = net_time;
  return WritePacket(sock, PKT_DATA | eom, sequence, sock->sendbuf, length);
}

int SendNextFragment(ksocket* sock) {
  // The sequence moves on at once, so the fragment in flight is always sendseq - 1: sent as 5, it
  // leaves sendseq at 6, and both the resend and the ack test look for 5.
  const int result = SendFragment(sock, sock->sendseq++);
  dgrm_stats.packetssent++;
  return result == -1 ? -1 : 1;
}

int ResendFragment(ksocket* sock) {
  const int result = SendFragment(sock, sock->sendseq - 1);
  dgrm_stats.packetsresent++;
  return result == -1 ? -1 : 1;
}

// --- the connection model ------------------------------------------------------------

int Datagram_SendMessage(ksocket* sock, const TSizeBuf* data) {
  if (data->size < 0 || data->size > NET_MAXMESSAGE) {
    Con_Write("Datagram_SendMessage: message of %d bytes refused\n", data->size);
    return -1;
  }
  std::memcpy(sock->sendbuf, data->data, static_cast<size_t>(data->size));
  sock->sendlen = data->size;
  sock->cansend = false;
  return SendNextFragment(sock);
}

int Datagram_SendDatagram(ksocket* sock, const TSizeBuf* data) {
  // Unreliable data is never split, so it must fit one packet. No copy is kept for a resend.
  if (data->size < 0 || data->size > NET_MAXDATAGRAM) {
    Con_Write("Datagram_SendDatagram: datagram of %d bytes refused\n", data->size);
    return -1;
  }
  const int result = WritePacket(sock, PKT_UNRELIABLE, sock->unreliablesendseq++, data->data, data->size);
  dgrm_stats.packetssent++;
  return result == -1 ? -1 : 1;
}

bool Datagram_CanSend(ksocket* sock) {
  // Asking also does work: a fragment made ready by an ack goes out here, while the answer stays
  // false until the whole message is acknowledged.
  if (sock->sendnext) SendNextFragment(sock);
  return sock->cansend;
}

bool Datagram_CanSendDatagram(ksocket*) { return true; }

int Datagram_GetMessage(ksocket* sock) {
  // Either an ack has freed the next fragment, or the one in flight has waited too long and is
  // repeated.
  if (!sock->cansend && sock->sendnext) {
    SendNextFragment(sock);
  } else if (!sock->cansend && net_time - sock->lastsendtime > RESEND_INTERVAL) {
    ResendFragment(sock);
  }

  int result = 0;
  uint8_t packet[NET_MAXPACKET];
  // Reads on past acks, duplicates and partial messages, and stops at the first complete message,
  // because net_incoming holds only one. Packets behind it are left for the next call. DGRM_STOP
  // leaves result at 0.
  for (;;) {
    TNetAddr from;
    const int length = Lan(sock).read(sock->socket, packet, NET_MAXPACKET, &from);
    if (length == 0) break;
    if (length == -1) {
      Con_Write("Read error\n");
      return -1;
    }
    const int outcome = Datagram_ProcessPacket(sock, packet, length, &from);
    if (outcome == DGRM_STOP) break;
    if (outcome != DGRM_CONTINUE) {
      result = outcome;
      break;
    }
  }
  // Sent whatever the outcome: a retransmission due before the next call
  // would otherwise repeat the new fragment under the old sequence number.
  if (result != -1 && sock->sendnext) SendNextFragment(sock);
  return result;
}

// Only the LAN socket is closed; the ksocket record is not freed here.
void Datagram_Close(ksocket* sock) { Lan(sock).close_socket(sock->socket); }

// --- control packets --------------------------------------------------------------

}  // namespace

TControlMessage::TControlMessage(int command) {
  buf.data = bytes;
  buf.capacity = NET_MAXPACKET;
  // A message that grows too long is marked as overflowed, and Send then refuses to transmit it.
  buf.allowoverflow = true;
  MSG_PutLong(&buf, 0);
  MSG_PutByte(&buf, command);
}

void TControlMessage::PutString(const char* text, int maxlength) {
  // The terminator must fit as well, so maxlength has to stay below NET_MAXDATAGRAM.
  char cut[NET_MAXDATAGRAM];
  Str_Copy(cut, text != nullptr ? text : "", static_cast<size_t>(maxlength) + 1);
  MSG_PutString(&buf, cut);
}

int TControlMessage::Send(TNetLanDriver& lan, int sock, const TNetAddr* to) {
  if (buf.overflowed) return -1;
  // The length is known only now, so the header goes over the zero the constructor put there. A
  // reply with no fields is 4 + 1 = 5 bytes long.
  PutBigLong(bytes, PKT_CONTROL | static_cast<uint32_t>(buf.size));
  return lan.write(sock, bytes, buf.size, to);
}

// The view borrows bytes, and the MSG_ readers share one reading position, so the caller must
// finish with this packet before starting on another. The header long is skipped because
// Datagram_IsControlPacket checks it beforehand.
int Datagram_StartControlRead(TSizeBuf* view, uint8_t* bytes, int length) {
  view->data = bytes;
  view->capacity = length;
  view->size = length;
  MSG_StartReading(view);
  MSG_GetLong();
  return MSG_GetByte();
}

void Datagram_Reject(TNetLanDriver& lan, int sock, const TNetAddr* to, const char* reason) {
  TControlMessage reply(CTRL_REP_REJECT);
  reply.PutString(reason, 255);
  reply.Send(lan, sock, to);
}

int Datagram_AwaitReply(TNetLanDriver& lan, int sock, const TNetAddr* server, uint8_t* packet) {
  const double start = NET_SetTime();
  // The deadline is fixed at entry, so packets from strangers or malformed ones are skipped
  // without prolonging the wait.
  while (NET_SetTime() - start < CONNECT_WAIT) {
    TNetAddr from;
    const int length = lan.read(sock, packet, NET_MAXPACKET, &from);
    if (length == -1) return -1;
    if (length == 0) {
      Sys_Nap();
      continue;
    }
    if (lan.addr_compare(&from, server) != 0) continue;
    if (Datagram_IsControlPacket(packet, length)) return length;
  }
  return 0;
}

namespace {

// --- accepting ------------------------------------------------------------------------

void ReplyServerInfo(TNetLanDriver& lan, int acceptsock, const TNetAddr* to) {
  // A request naming another game gets no answer at all.
  if (Str_Compare(MSG_GetString(), NET_GAMENAME) != 0 || msg_readfailed) return;
  TControlMessage reply(CTRL_REP_SERVER_INFO);
  TNetAddr local;
  lan.get_socket_addr(acceptsock, &local);
  reply.PutString(lan.addr_to_string(&local), NET_NAMELEN - 1);
  reply.PutString(hostname.text, NET_NAMELEN - 1);
  reply.PutString(net_host.mapname(), NET_NAMELEN - 1);
  MSG_PutByte(&reply.buf, net_activeconnections);
  MSG_PutByte(&reply.buf, net_host.maxclients());
  MSG_PutByte(&reply.buf, NET_PROTOCOL_VERSION);
  reply.Send(lan, acceptsock, to);
}

void ReplyPlayerInfo(TNetLanDriver& lan, int acceptsock, const TNetAddr* to) {
  const int wanted = MSG_GetByte();
  if (msg_readfailed) return;
  int active = -1;
  TNetPlayer client;
  for (int i = 0; i < net_host.maxclients() && net_host.player(i, &client); i++) {
    // The number asked for counts active players, not slots: with slots 0, 2 and 3 active, number
    // 1 is slot 2. A number past the last active player gets no reply.
    if (!client.active || ++active != wanted) continue;
    TControlMessage reply(CTRL_REP_PLAYER_INFO);
    MSG_PutByte(&reply.buf, wanted);
    reply.PutString(client.name, CLIENT_NAMESIZE - 1);
    MSG_PutLong(&reply.buf, client.colors);
    MSG_PutLong(&reply.buf, client.frags);
    const ksocket* con = client.connection;
    MSG_PutLong(&reply.buf, con != nullptr ? Math_Round(net_time - con->connecttime) : 0);
    reply.PutString(con != nullptr ? con->addrtext : "", NET_NAMELEN - 1);
    reply.Send(lan, acceptsock, to);
    return;
  }
}

void ReplyRuleInfo(TNetLanDriver& lan, int acceptsock, const TNetAddr* to) {
  const char* previous = MSG_GetString();
  if (msg_readfailed) return;
  // The server keeps no place in the list between requests: the asker sends back the last name it
  // got, and an empty name starts from the front. Variables not marked server, and those marked
  // secret, are passed over.
  TCvar* var = Cvar_First();
  if (previous[0] != 0) {
    var = Cvar_Lookup(previous);
    if (var == nullptr) return;
    var = var->next;
  }
  while (var != nullptr && (!var->server || var->secret)) var = var->next;
  // At the end of the list the reply goes out without a name or text, which tells the asker that
  // there are no more rules.
  TControlMessage reply(CTRL_REP_RULE_INFO);
  if (var != nullptr) {
    // With N for NET_MAXDATAGRAM, header, command and both strings with their terminators take at
    // most 5 + (N/2 + 1) + (N/2 - 15) = N - 9 bytes.
    reply.PutString(var->name, NET_MAXDATAGRAM / 2);
    reply.PutString(var->text, NET_MAXDATAGRAM / 2 - 16);
  }
  reply.Send(lan, acceptsock, to);
}

void Accept(TNetLanDriver& lan, int replysock, const TNetAddr* to, int connectionsock) {
  TNetAddr local;
  lan.get_socket_addr(connectionsock, &local);
  TControlMessage reply(CTRL_REP_ACCEPT);
  // The port is that of the connection's own socket, not of the one replying; ConnectOn redirects
  // its traffic there.
  MSG_PutLong(&reply.buf, lan.get_socket_port(&local));
  reply.Send(lan, replysock, to);
}

// A connection request from `from`; the new socket, or null.
ksocket* HandleConnectRequest(TNetLanDriver& lan, int acceptsock, const TNetAddr* from) {
  // A wrong game name or a request cut short is dropped in silence; the refusals after that tell
  // the client why.
  if (Str_Compare(MSG_GetString(), NET_GAMENAME) != 0) return nullptr;
  const int version = MSG_GetByte();
  if (msg_readfailed) return nullptr;
  if (version != NET_PROTOCOL_VERSION) {
    Datagram_Reject(lan, acceptsock, from, "Incompatible version.\n");
    return nullptr;
  }
  if (Ban_Refuses(from)) {
    Datagram_Reject(lan, acceptsock, from, "You have been banned.\n");
    return nullptr;
  }
  // Older clients send no password: an empty one.
  const char* given = MSG_GetString();
  if (!Rcon_PlayerPasswordMatches(msg_readfailed ? "" : given)) {
    Con_Write("Connection from %s refused: wrong password\n", lan.addr_to_string(from));
    Datagram_Reject(lan, acceptsock, from, "Wrong or missing password.\n");
    return nullptr;
  }

  for (ksocket* s = net_activesockets; s != nullptr; s = s->next) {
    // Addresses of another LAN driver are not comparable with this one's, so those connections are
    // skipped before addr_compare.
    if (s->driver != net_driverlevel || s->landriver != net_landriverlevel) continue;
    const int same = lan.addr_compare(from, &s->addr);
    if (same < 0) continue;
    if (same == 0 && net_time - s->connecttime < REPEAT_CONNECT_WINDOW) {
      // The first answer may have been lost. Naming the same port again keeps one client from
      // ending up with two connections.
      Accept(lan, acceptsock, from, s->socket);  // a repeated request: same answer
      return nullptr;
    }
    NET_CloseConnection(s);  // the player is coming back after a crash
    // Nothing is sent now: a client that repeats its request, as ConnectOn does, gets a fresh
    // connection on a later try. Leaving at once also keeps the loop from reading s->next after
    // the close.
    return nullptr;
  }

  // From here on each failure has to give back what was taken so far: first the ksocket, then the
  // LAN socket as well.
  ksocket* sock = NET_AllocKSocket();
  if (sock == nullptr) {
    Datagram_Reject(lan, acceptsock, from, "Server is full.\n");
    return nullptr;
  }
  const int newsock = lan.open_socket(0);
  if (newsock == -1) {
    NET_FreeKSocket(sock);
    return nullptr;
  }
  if (lan.connect(newsock, from) == -1) {
    lan.close_socket(newsock);
    NET_FreeKSocket(sock);
    return nullptr;
  }
  sock->socket = newsock;
  sock->landriver = net_landriverlevel;
  sock->addr = *from;
  Str_Copy(sock->addrtext, lan.addr_to_string(from));
  // The answer must leave from acceptsock, because Datagram_AwaitReply ignores packets from any
  // address but the one the client asked.
  Accept(lan, acceptsock, from, newsock);
  return sock;
}

ksocket* AcceptOn(TNetLanDriver& lan) {
  const int acceptsock = lan.check_new_connections();
  if (acceptsock == -1) return nullptr;
  uint8_t packet[NET_MAXPACKET];
  TNetAddr from;
  const int length = lan.read(acceptsock, packet, NET_MAXPACKET, &from);
  // An empty or failed read needs no test of its own: Datagram_HandleControl turns down lengths
  // below 4.
  return Datagram_HandleControl(acceptsock, packet, length, &from);
}

template <typename Fn>
void ForEachLanDriver(Fn fn) {
  // The loop counter is the global itself, so that code called from fn knows which LAN driver it
  // serves. When fn returns false the walk ends with the level still at that driver; after a full
  // walk it equals net_numlandrivers and is no valid index.
  for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
    if (net_landrivers[net_landriverlevel].initialized) {
      if (!fn(net_landrivers[net_landriverlevel])) return;
    }
  }
}

ksocket* Datagram_Accept() {
  ksocket* found = nullptr;
  // Takes at most one control packet from each driver per call. Queries are answered on the way
  // and yield null, so the walk goes on until a connection is made.
  ForEachLanDriver([&found](TNetLanDriver& lan) {
    found = AcceptOn(lan);
    return found == nullptr;
  });
  return found;
}

// --- connecting -----------------------------------------------------------------------

// Keeps a connect failure for the menus and prints it.
void ConnectFailed(const char* text) {
  Con_Write("%s\n", text);
  Str_Copy(net_connectfailure, text);
}

void Waiting(const char* text) {
  Con_Write("%s", text);
  if (net_onwait != nullptr) net_onwait();
}

ksocket* ConnectOn(TNetLanDriver& lan, const char* host) {
  TNetAddr server;
  if (lan.get_addr_from_name(host, &server) == -1) return nullptr;
  const int newsock = lan.open_socket(0);
  if (newsock == -1) return nullptr;
  ksocket* sock = NET_AllocKSocket();
  if (sock == nullptr) {
    lan.close_socket(newsock);
    return nullptr;
  }
  sock->socket = newsock;
  sock->landriver = net_landriverlevel;
  // Usable only once both the ksocket and the LAN socket exist, since it releases both. A null
  // text leaves net_connectfailure as it is.
  auto fail = [&](const char* text) -> ksocket* {
    if (text != nullptr) ConnectFailed(text);
    NET_FreeKSocket(sock);
    lan.close_socket(newsock);
    return nullptr;
  };
  if (lan.connect(newsock, &server) == -1) return fail("Connect to Game failed");

  Waiting("trying...\n");
  uint8_t packet[NET_MAXPACKET];
  int length = 0;
  // Only silence (0) leads to another try; a read error (-1) or a reply ends the loop.
  for (int attempt = 0; attempt < CONNECT_TRIES && length == 0; attempt++) {
    TControlMessage request(CTRL_REQ_CONNECT);
    MSG_PutString(&request.buf, NET_GAMENAME);
    MSG_PutByte(&request.buf, NET_PROTOCOL_VERSION);
    MSG_PutString(&request.buf, Rcon_ClientPassword());
    request.Send(lan, newsock, &server);
    length = Datagram_AwaitReply(lan, newsock, &server, packet);
    if (length == 0) Waiting("still trying...\n");
  }
  if (length == 0) return fail("No Response");
  if (length == -1) return fail("Network Error");

  TSizeBuf view;
  const int command = Datagram_StartControlRead(&view, packet, length);
  if (command == CTRL_REP_REJECT) {
    const char* reason = MSG_GetString();
    // Printed as it came, since the server's reasons end in a newline of their own. The null
    // passed to fail then keeps this text from being replaced.
    Con_Write("%s", reason);
    Str_Copy(net_connectfailure, reason);
    return fail(nullptr);
  }
  if (command != CTRL_REP_ACCEPT) return fail("Bad Response");
  const int port = MSG_GetLong();
  // The port travels as a 32-bit number from the network, so it is held to 1 through 65535 before
  // it goes into an address.
  if (msg_readfailed || port < 1 || port > 65535) return fail("Bad Response");

  sock->addr = server;
  // Same host, new port: the server talks on a socket opened for this connection.
  // Datagram_ProcessPacket compares senders with this address, so leaving the old port in it would
  // discard everything the server sends.
  lan.set_socket_port(&sock->addr, port);
  lan.get_name_from_addr(&server, sock->addrtext);
  Con_Write("Connection accepted\n");
  sock->lastmessagetime = NET_SetTime();
  if (lan.connect(newsock, &sock->addr) == -1) return fail("Connect to Game failed");
  net_connectfailure[0] = 0;
  Str_Copy(dgrm_lastserver, host);
  return sock;
}

ksocket* Datagram_Connect(const char* host) {
  ksocket* found = nullptr;
  ForEachLanDriver([&found, host](TNetLanDriver& lan) {
    found = ConnectOn(lan, host);
    return found == nullptr;
  });
  return found;
}

// --- searching ------------------------------------------------------------------------

// Renames `name` until no other cache entry carries it (ignoring case).
void MakeNameUnique(int entry) {
  char* name = net_hostcache[entry].name;
  for (int i = 0; i < net_hostcachecount; i++) {
    if (i == entry || Str_CaseCompare(name, net_hostcache[i].name) != 0) continue;
    const int length = Str_Length(name);
    // Characters compare by their code: a letter of a high code is above '8'.
    const auto last = length > 0 ? static_cast<unsigned char>(name[length - 1]) : 0u;
    // "Arena" becomes "Arena0", then "Arena1" and so on up to "Arena9"; as '9' is above '8', the
    // next is "Arena90". From 15 characters on the name no longer grows and its last character is
    // counted up instead.
    if (length == 0 || (length < 15 && last > '8')) {
      name[length] = '0';
      name[length + 1] = 0;
    } else {
      name[length - 1]++;
    }
    // The new name may clash with an entry already passed, so the scan starts over.
    i = -1;
  }
}

void ReadSearchReplies(TNetLanDriver& lan) {
  TNetAddr self;
  lan.get_socket_addr(lan.controlsock, &self);
  uint8_t packet[NET_MAXPACKET];
  for (;;) {
    TNetAddr from;
    const int length = lan.read(lan.controlsock, packet, NET_MAXPACKET, &from);
    if (length <= 0) return;
    // Replies from this machine's own address are left out of the list.
    if (length < 4 || lan.addr_compare(&from, &self) >= 0) continue;
    // Going on rather than returning drains the waiting packets even when the cache is full.
    if (net_hostcachecount >= NET_HOSTCACHESIZE) continue;
    if (!Datagram_IsControlPacket(packet, length)) continue;
    TSizeBuf view;
    if (Datagram_StartControlRead(&view, packet, length) != CTRL_REP_SERVER_INFO) continue;

    MSG_GetString();  // the server's own idea of its address: the sender counts
    char name[NET_NAMELEN], map[NET_NAMELEN];
    Str_Copy(name, MSG_GetString());
    Str_Copy(map, MSG_GetString());
    const int users = MSG_GetByte();
    const int maxusers = MSG_GetByte();
    const int protocol = MSG_GetByte();
    // One test after the last field covers all the reads above, so nothing from a truncated reply
    // enters the cache.
    if (msg_readfailed) continue;

    bool known = false;
    for (int i = 0; i < net_hostcachecount; i++)
      known = known || (net_hostcache[i].driver == net_driverlevel &&
                        net_hostcache[i].ldriver == net_landriverlevel &&
                        lan.addr_compare(&from, &net_hostcache[i].addr) == 0);
    // The same server may answer several times, as each transmitting search asks again.
    if (known) continue;

    THostCacheEntry& h = net_hostcache[net_hostcachecount];
    h = THostCacheEntry{};
    if (protocol != NET_PROTOCOL_VERSION) {
      // The star marks a server that speaks another protocol version.
      h.name[0] = '*';
      Str_Copy(h.name + 1, name, 15);
    } else {
      Str_Copy(h.name, name);
    }
    Str_Copy(h.map, map);
    h.users = users;
    h.maxusers = maxusers;
    h.addr = from;
    h.driver = net_driverlevel;
    h.ldriver = net_landriverlevel;
    Str_Copy(h.cname, lan.addr_to_string(&from));
    // Counted only once filled in; MakeNameUnique then compares it with every other entry.
    net_hostcachecount++;
    MakeNameUnique(net_hostcachecount - 1);
  }
}

void Datagram_Search(bool transmit) {
  ForEachLanDriver([transmit](TNetLanDriver& lan) {
    if (net_hostcachecount >= NET_HOSTCACHESIZE) return false;
    // Without transmit the call only collects replies that have arrived since, so one request can
    // be followed by several gathering calls.
    if (transmit) {
      TControlMessage request(CTRL_REQ_SERVER_INFO);
      MSG_PutString(&request.buf, NET_GAMENAME);
      MSG_PutByte(&request.buf, NET_PROTOCOL_VERSION);
      // The broadcast bypasses TControlMessage::Send, so the header word has to be filled in here.
      PutBigLong(request.bytes, PKT_CONTROL | static_cast<uint32_t>(request.buf.size));
      lan.broadcast(lan.controlsock, request.bytes, request.buf.size);
    }
    ReadSearchReplies(lan);
    return true;
  });
}

// --- start and stop -------------------------------------------------------------------

int Datagram_Init() {
  // Kept so that DGRM_DriverLevel does not depend on what net_driverlevel holds later.
  dgrm_driverlevel = net_driverlevel;
  Cmd_AddCommand("net_stats", DGRM_StatsCommand);
  // The server's passwords and bans are settings of the game whether or not
  // a LAN runs now.
  Ban_Setup();
  Rcon_Register();
  if (COM_FindArg("-nolan") != 0) return -1;
  // ForEachLanDriver cannot be used here, as it visits only drivers already marked initialized.
  // One that fails stays unmarked and is passed over by later walks.
  for (net_landriverlevel = 0; net_landriverlevel < net_numlandrivers; net_landriverlevel++) {
    TNetLanDriver& lan = net_landrivers[net_landriverlevel];
    const int control = lan.init();
    if (control == -1) continue;
    lan.initialized = true;
    lan.controlsock = control;
  }
  Cmd_AddCommand("test", DGRM_TestCommand);
  Cmd_AddCommand("test2", DGRM_Test2Command);
  return 0;
}

void Datagram_Listen(bool state) {
  ForEachLanDriver([state](TNetLanDriver& lan) {
    lan.listen(state);
    return true;
  });
}

void Datagram_Shutdown() {
  ForEachLanDriver([](TNetLanDriver& lan) {
    lan.shutdown();
    lan.initialized = false;
    return true;
  });
}

}  // namespace

int DGRM_DriverLevel() { return dgrm_driverlevel; }

// The caller must have net_landriverlevel set to the driver that read the packet, as replies go
// out through it. Only a connect request can return a socket; the other requests are answered on
// the spot.
ksocket* Datagram_HandleControl(int acceptsock, const uint8_t* packet, int length, const TNetAddr* from) {
  if (!Datagram_IsControlPacket(packet, length)) return nullptr;
  TNetLanDriver& lan = net_landrivers[net_landriverlevel];
  uint8_t copy[NET_MAXPACKET];
  // The reader wants a writable buffer and packet is const. The check above has limited length to
  // NET_MAXPACKET, so the copy fits.
  std::memcpy(copy, packet, static_cast<size_t>(length));
  TSizeBuf view;
  switch (Datagram_StartControlRead(&view, copy, length)) {
    case CTRL_REQ_SERVER_INFO:
      ReplyServerInfo(lan, acceptsock, from);
      return nullptr;
    case CTRL_REQ_PLAYER_INFO:
      ReplyPlayerInfo(lan, acceptsock, from);
      return nullptr;
    case CTRL_REQ_RULE_INFO:
      ReplyRuleInfo(lan, acceptsock, from);
      return nullptr;
    case CTRL_REQ_CONNECT:
      return HandleConnectRequest(lan, acceptsock, from);
    case CTRL_REQ_RCON_CHALLENGE:
      Rcon_AnswerChallengeRequest(lan, acceptsock, from);
      return nullptr;
    case CTRL_REQ_RCON:
      Rcon_AnswerCommand(lan, acceptsock, from);
      return nullptr;
    default:
      return nullptr;
  }
}

// The length test comes first because the header word takes 4 bytes. No flag other than
// PKT_CONTROL may be set, and the stated length must be exact: a header saying 13 on a 12-byte
// packet is refused.
bool Datagram_IsControlPacket(const uint8_t* packet, int length) {
  if (length < 4 || length > NET_MAXPACKET) return false;
  const uint32_t word = GetBigLong(packet);
  if (word == 0xffffffff) return false;
  return (word & PKT_FLAGS_MASK) == PKT_CONTROL && static_cast<int>(word & PKT_LENGTH_MASK) == length;
}

int Datagram_ProcessPacket(ksocket* sock, const uint8_t* packet, int length, const TNetAddr* from) {
  // Port and host must both be the peer's, or the packet is ignored without touching the
  // connection's state.
  if (Lan(sock).addr_compare(from, &sock->addr) != 0) return DGRM_CONTINUE;
  if (length < NET_HEADERSIZE) {
    dgrm_stats.shortpackets++;
    return DGRM_CONTINUE;
  }
  const uint32_t word = GetBigLong(packet);
  const uint32_t flags = word & PKT_FLAGS_MASK;
  if (flags & PKT_CONTROL) return DGRM_CONTINUE;
  if (length > NET_MAXPACKET || static_cast<int>(word & PKT_LENGTH_MASK) != length) {
    dgrm_stats.shortpackets++;  // cut, padded or oversized: not what the header says
    return DGRM_CONTINUE;
  }
  dgrm_stats.packetsreceived++;
  const uint32_t sequence = GetBigLong(packet + 4);
  const uint8_t* body = packet + NET_HEADERSIZE;
  const int bodylength = length - NET_HEADERSIZE;

  if (flags & PKT_UNRELIABLE) {
    if (sequence < sock->unreliablerecvseq) {
      Con_DevPrint("Got a stale datagram\n");
      // An older datagram must not replace newer state, so it is dropped and reading ends for this
      // call.
      return DGRM_STOP;
    }
    if (sequence != sock->unreliablerecvseq) {
      // Expecting 10 and getting 13 means that 10, 11 and 12 are missing: 3 dropped, and 14 is
      // expected next.
      const uint32_t dropped = sequence - sock->unreliablerecvseq;
      // A counter, allowed to wrap: a peer may claim any gap.
      dgrm_stats.droppeddatagrams =
          static_cast<int>(static_cast<uint32_t>(dgrm_stats.droppeddatagrams) + dropped);
      Con_DevPrint("Dropped %u datagram(s)\n", dropped);
    }
    sock->unreliablerecvseq = sequence + 1;
    SZ_Reset(&net_incoming);
    SZ_Append(&net_incoming, body, bodylength);
    return 2;
  }

  if (flags & PKT_ACK) {
    // One fragment is in flight at a time, so only an ack for sendseq - 1 can matter.
    if (sequence != sock->sendseq - 1) {
      Con_DevPrint("Stale ACK received\n");
      return DGRM_CONTINUE;
    }
    // A second copy of the same ack passes the test above while the next fragment is unsent, but
    // ackseq has moved on. Without this test sendlen would shrink twice and a fragment would be
    // skipped.
    if (sequence != sock->ackseq) {
      Con_DevPrint("Duplicate ACK received\n");
      return DGRM_CONTINUE;
    }
    sock->ackseq++;
    if (sock->ackseq != sock->sendseq) Con_DevPrint("ack sequencing error\n");
    // A whole fragment is taken off even if the last was shorter, so zero or less means done. With
    // N for NET_MAXDATAGRAM, a message of 2N + 100 goes to N + 100, then 100, then 100 - N: three
    // fragments.
    sock->sendlen -= NET_MAXDATAGRAM;
    if (sock->sendlen > 0) {
      std::memmove(sock->sendbuf, sock->sendbuf + NET_MAXDATAGRAM, static_cast<size_t>(sock->sendlen));
      // Only marked here; Datagram_GetMessage sends it after its read loop, or Datagram_CanSend
      // does when asked.
      sock->sendnext = true;
    } else {
      sock->sendlen = 0;
      sock->cansend = true;
    }
    return DGRM_CONTINUE;
  }

  if (flags & PKT_DATA) {
    // Acknowledged before the duplicate test on purpose: if an earlier ack was lost, the peer
    // keeps repeating the old fragment and would never move on without a new one.
    WritePacket(sock, PKT_ACK, sequence, nullptr, 0);
    if (sequence != sock->recvseq) {
      dgrm_stats.receivedduplicates++;
      return DGRM_CONTINUE;
    }
    // Tested before the copy, because the peer decides how many fragments come before PKT_EOM.
    if (sock->recvlen + bodylength > NET_MAXMESSAGE) {
      Con_Write("Reliable message from %s is too long\n", sock->addrtext);
      return -1;
    }
    sock->recvseq++;
    std::memcpy(sock->recvbuf + sock->recvlen, body, static_cast<size_t>(bodylength));
    sock->recvlen += bodylength;
    // Until the last fragment arrives the parts collect in recvbuf and nothing is delivered. The
    // return value then tells a reliable message (1) from an unreliable one (2).
    if (!(flags & PKT_EOM)) return DGRM_CONTINUE;
    SZ_Reset(&net_incoming);
    SZ_Append(&net_incoming, sock->recvbuf, sock->recvlen);
    sock->recvlen = 0;
    return 1;
  }
  return DGRM_CONTINUE;
}

// The entries are positional and must follow the order of TNetDriver's fields. Some neighbours
// share a signature, such as the two send functions, so swapping them would still compile.
const TNetDriver datagram_driver = {
    "Datagram",          false,
    Datagram_Init,       Datagram_Listen,
    Datagram_Search,     Datagram_Connect,
    Datagram_Accept,     Datagram_GetMessage,
    Datagram_SendMessage, Datagram_SendDatagram,
    Datagram_CanSend,    Datagram_CanSendDatagram,
    Datagram_Close,      Datagram_Shutdown,
    0,
};
