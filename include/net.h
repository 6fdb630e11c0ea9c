// The network layer: one connection abstraction (ksocket) for server and
// client, whatever carries the bytes.
//
// A fixed pool of sockets, a table of drivers (the in-process loopback and the
// datagram protocol, which runs over LAN drivers: UDP and our IPX layer), the
// shared buffer every received message is delivered into, the network clock,
// a small scheduler of poll procedures and the server-list search with its
// host cache. Every entry point refreshes the clock first; every operation on
// a socket goes to the driver that created it.
#pragma once

#include <cstdint>

struct TSizeBuf;
struct TCvar;

constexpr int NET_NAMELEN = 64;        // address texts, with terminator
constexpr int NET_MAXMESSAGE = 8192;   // largest reliable message
constexpr int NET_MAXDATAGRAM = 1024;  // largest unreliable message and fragment
constexpr int NET_HEADERSIZE = 8;      // datagram header: flags|length, sequence
constexpr int NET_MAXPACKET = NET_HEADERSIZE + NET_MAXDATAGRAM;  // 1032
constexpr int NET_DEFAULTPORT = 26000;
constexpr int NET_HOSTCACHESIZE = 8;
constexpr int NET_ADDRSIZE = 16;

// Address families of TNetAddr.
constexpr uint16_t NET_AF_INET = 2;
constexpr uint16_t NET_AF_IPX = 6;

// A LAN driver's address in the 16-byte socket-address form. Multi-byte
// fields inside `data` are in network byte order.
//   UDP: data[0..1] port, data[2..5] IPv4 address, the rest zero.
//   IPX: data[0..3] network, data[4..9] node, data[10..11] port.
struct TNetAddr {
  uint16_t family = 0;
  uint8_t data[14] = {};
};
static_assert(sizeof(TNetAddr) == NET_ADDRSIZE);

// One connection. The pool is allocated once at start-up.
struct ksocket {
  ksocket* next;
  double connecttime;      // network clock when handed out
  double lastmessagetime;  // last message received (drives the time-out)
  double lastsendtime;     // last reliable packet sent (drives retransmission)
  bool disconnected;       // on the free list
  bool cansend;            // no reliable message outstanding
  bool sendnext;           // the next fragment of a reliable message is due
  int driver;              // index in net_drivers
  int landriver;           // index in net_landrivers (datagram driver only)
  int socket;              // LAN-driver socket handle
  void* driverdata;        // loopback: the peer socket
  uint32_t ackseq;         // next reliable fragment expected to be acknowledged
  uint32_t sendseq;        // next reliable fragment number to send
  uint32_t unreliablesendseq;
  int sendlen;             // bytes still held in sendbuf
  uint8_t sendbuf[NET_MAXMESSAGE];
  uint32_t recvseq;        // next reliable fragment number expected
  uint32_t unreliablerecvseq;
  int recvlen;             // bytes held in recvbuf
  uint8_t recvbuf[NET_MAXMESSAGE];  // loopback: the queue of pending messages
  TNetAddr addr;           // the peer
  char addrtext[NET_NAMELEN];  // "UNSET ADDRESS" until the driver fills it
  uint32_t vcrkey;         // recorder's identifier, unique while the socket lives
};

// A driver of the connection model (entries of net_drivers).
struct TNetDriver {
  const char* name;
  bool initialized;
  int (*init)();  // control-socket handle, or -1 when the driver cannot run
  void (*listen)(bool state);
  void (*search)(bool transmit);
  ksocket* (*connect)(const char* host);
  ksocket* (*accept)();
  // -1 error, 0 nothing, 1 reliable message, 2 unreliable message (into net_incoming)
  int (*get_message)(ksocket* sock);
  // 1 sent, 0 not sent, -1 error
  int (*send_message)(ksocket* sock, const TSizeBuf* data);
  int (*send_datagram)(ksocket* sock, const TSizeBuf* data);
  bool (*can_send)(ksocket* sock);
  bool (*can_send_datagram)(ksocket* sock);
  void (*close)(ksocket* sock);
  void (*shutdown)();
  int controlsock;
};

// A packet service under the datagram driver (entries of net_landrivers).
struct TNetLanDriver {
  const char* name;
  bool initialized;
  int controlsock;
  int (*init)();
  void (*shutdown)();
  void (*listen)(bool state);
  int (*open_socket)(int port);  // handle or -1
  int (*close_socket)(int sock);
  int (*connect)(int sock, const TNetAddr* addr);
  int (*check_new_connections)();  // handle with a packet waiting, or -1
  // bytes, 0 when nothing is waiting, -1 on error
  int (*read)(int sock, uint8_t* buf, int len, TNetAddr* addr);
  int (*write)(int sock, const uint8_t* buf, int len, const TNetAddr* addr);
  int (*broadcast)(int sock, const uint8_t* buf, int len);
  const char* (*addr_to_string)(const TNetAddr* addr);  // overwritten by the next call
  int (*string_to_addr)(const char* text, TNetAddr* addr);  // 0 or -1
  int (*get_socket_addr)(int sock, TNetAddr* addr);
  int (*get_name_from_addr)(const TNetAddr* addr, char* name);  // name: NET_NAMELEN
  int (*get_addr_from_name)(const char* name, TNetAddr* addr);
  int (*addr_compare)(const TNetAddr* a, const TNetAddr* b);  // 0 same, 1 same host, -1 other
  int (*get_socket_port)(const TNetAddr* addr);
  int (*set_socket_port)(TNetAddr* addr, int port);
};

// A server found by a search.
struct THostCacheEntry {
  char name[16];
  char map[16];
  char cname[32];  // what `connect` accepts: address text or "local"
  int users;
  int maxusers;
  int driver;
  int ldriver;
  TNetAddr addr;
};

// A scheduled procedure.
struct TPollProcedure {
  TPollProcedure* next;
  double nexttime;
  void (*procedure)(void* arg);
  void* arg;
};

// --- shared state -------------------------------------------------------------

extern TNetDriver net_drivers[];
extern int net_numdrivers;
extern TNetLanDriver net_landrivers[];
extern int net_numlandrivers;
extern int net_driverlevel;     // driver being asked right now
extern int net_landriverlevel;  // LAN driver being asked right now

extern double net_time;           // network clock, refreshed by every entry point
extern TSizeBuf net_incoming;     // every received message lands here (8192 bytes)
extern ksocket* net_activesockets;
extern ksocket* net_freesockets;
extern int net_numsockets;
extern bool net_listening;
extern int net_hostport;
extern int net_defaulthostport;
extern int net_activeconnections;  // raised by the server per accepted client
extern bool net_recording;         // -record
extern char net_mytcpipaddress[NET_NAMELEN];
extern char net_myipxaddress[NET_NAMELEN];
extern bool net_tcpipavailable;
extern bool net_ipxavailable;

// Counted for sockets of drivers other than the loopback.
extern int net_messagessent;
extern int net_messagesreceived;
extern int net_unreliablemessagessent;
extern int net_unreliablemessagesreceived;

extern THostCacheEntry net_hostcache[NET_HOSTCACHESIZE];
extern int net_hostcachecount;
extern bool net_slistinprogress;
extern bool net_slistsilent;
extern bool net_slistlocal;  // the loopback is included in the search

extern TCvar net_messagetimeout;
extern TCvar hostname;

// --- what the layer asks of the server it serves -----------------------------

// One player slot as the server-info queries and NET_SendToAll see it.
struct TNetPlayer {
  bool active = false;
  const char* name = "";
  int colors = 0;
  int frags = 0;  // the count last sent to the players
  ksocket* connection = nullptr;
};

// Installed by the server (SV_ConnectNetwork) before NET_Init; entries left
// null answer as no server would (not active, no slots).
struct TNetHost {
  bool (*active)();           // a game is running
  const char* (*mapname)();   // the running map's name
  int (*maxclients)();        // slots offered
  int (*maxclientslimit)();   // slots allocated
  void (*setmaxclients)(int count);  // the `maxplayers` command
  // The slot's player; false past the slots.
  bool (*player)(int slot, TNetPlayer* out);
  // The player whose command runs now may use `ban`.
  bool (*callerprivileged)();
  // Prints to the player whose command runs now.
  void (*printtocaller)(const char* fmt, ...);
  // Drops the slot's player at once, telling it why (a ban).
  void (*drop)(int slot, const char* message, const char* logreason);
  // The name of the player whose command runs now.
  const char* (*callername)();
};
extern TNetHost net_host;
void NET_SetHost(const TNetHost& host);

// --- the layer ----------------------------------------------------------------

void NET_Init();
void NET_Quit();
// Refreshes and returns net_time.
double NET_SetTime();

ksocket* NET_AllocKSocket();
void NET_FreeKSocket(ksocket* sock);

// "local", a server name from the host cache, an address text, or empty (the
// one server a search finds).
ksocket* NET_OpenConnection(const char* host);
ksocket* NET_AcceptConnections();
void NET_CloseConnection(ksocket* sock);

int NET_GetMessage(ksocket* sock);
int NET_SendMessage(ksocket* sock, const TSizeBuf* data);
int NET_SendDatagram(ksocket* sock, const TSizeBuf* data);
bool NET_CanSend(ksocket* sock);
// Seconds since the peer last sent a message (reliable or not); -1 for the
// loopback, whose peer is this program and never falls silent.
double NET_SilentFor(const ksocket* sock);
// Sends one reliable message to every connected player slot; returns the
// number of slots that did not complete within the time limit.
int NET_SendToAll(const TSizeBuf* data, double timelimit);

// Poll procedures: run those that are due, schedule one.
void NET_RunPolls();
void NET_SchedulePoll(TPollProcedure* proc, double delay);

// Server-list search (the `slist` command; the menus start a silent one with
// the loopback left out). Ends on its own after 1.5 seconds of polling.
void NET_StartSearch(bool silent, bool includelocal);
// Prints the host-cache entries found so far that were not shown yet.
void NET_PrintNewHosts();

// The datagram driver's last connect failure, cut for the menus (31 chars).
extern char net_connectfailure[32];

// Set while `connect` waits, so that the screen can show "trying...".
extern void (*net_onwait)();

// --- the network recorder -------------------------------------------------------

constexpr uint32_t VCR_SIGNATURE = 0x56435231;
constexpr const char* VCR_FILENAME = "kovra.vcr";
enum : int {
  VCR_EV_CONNECT = 1,
  VCR_EV_GETMESSAGE = 2,
  VCR_EV_SENDMESSAGE = 3,
  VCR_EV_CANSEND = 4,
};
// Open recorder file handle (the host's file table), -1 when none.
extern int vcr_file;

// The recorder's start-up (the host's, host/host_vcr.cpp), called by
// Host_Init before anything else reads the command line. With -playback: checks the arguments, opens the file, checks
// the signature and replaces the argument list with the stored one (the new
// list stays valid for the whole run). With -record: creates the file and
// writes the header. Fatal errors as the recorder defines them.
void VCR_Startup(int* argc, const char*** argv);
