// The network layer's own wiring: the drivers' entry points and the
// recorder's hooks, shared by the files of net/ only.
#pragma once

#include <cstdint>

#include "net.h"

constexpr int NET_MAXDRIVERS = 2;
constexpr int NET_MAXLANDRIVERS = 2;

// Fills net_drivers (loopback and datagram, or the recorder's playback alone)
// and net_landrivers (UDP and IPX).
void NET_InstallDrivers(bool playback);

// --- loopback (net_loop.cpp) --------------------------------------------------

extern const TNetDriver loop_driver;

// --- datagram (net_dgrm.cpp) --------------------------------------------------

extern const TNetDriver datagram_driver;

// The datagram header (big-endian on the wire).
enum : uint32_t {
  PKT_LENGTH_MASK = 0x0000ffff,
  PKT_FLAGS_MASK = 0xffff0000,
  PKT_DATA = 0x00010000,
  PKT_ACK = 0x00020000,
  PKT_NAK = 0x00040000,
  PKT_EOM = 0x00080000,
  PKT_UNRELIABLE = 0x00100000,
  PKT_CONTROL = 0x80000000,
};

enum : int {
  CTRL_REQ_CONNECT = 0x01,
  CTRL_REQ_SERVER_INFO = 0x02,
  CTRL_REQ_PLAYER_INFO = 0x03,
  CTRL_REQ_RULE_INFO = 0x04,
  CTRL_REQ_RCON_CHALLENGE = 0x05,  // string game name
  CTRL_REQ_RCON = 0x06,            // string challenge, string command, string keyed hash
  CTRL_REP_ACCEPT = 0x81,
  CTRL_REP_REJECT = 0x82,
  CTRL_REP_SERVER_INFO = 0x83,
  CTRL_REP_PLAYER_INFO = 0x84,
  CTRL_REP_RULE_INFO = 0x85,
  CTRL_REP_RCON_CHALLENGE = 0x86,  // string challenge
  CTRL_REP_RCON = 0x87,            // string the command's output
};

constexpr const char* NET_GAMENAME = "KOVRA";
constexpr int NET_PROTOCOL_VERSION = 3;

// Datagram counters (printed by net_stats).
struct TDatagramStats {
  int packetssent;
  int packetsresent;
  int packetsreceived;
  int receivedduplicates;
  int shortpackets;
  int droppeddatagrams;
};
extern TDatagramStats dgrm_stats;

// Handles one packet that arrived for `sock` (the bytes and the sender), as
// the receive loop of get_message does: -1 error, 0 nothing delivered yet,
// 1 or 2 a message in net_incoming. Exposed for the packet fuzz target.
int Datagram_ProcessPacket(ksocket* sock, const uint8_t* packet, int length, const TNetAddr* from);
// Answers one control packet that arrived on the current LAN driver's
// `acceptsock` from `from`: a new connection, or null. Exposed for the
// packet fuzz target.
ksocket* Datagram_HandleControl(int acceptsock, const uint8_t* packet, int length, const TNetAddr* from);
// Checks a received control packet: length at least 4, first word not -1,
// flags exactly PKT_CONTROL and the length field equal to the bytes received.
bool Datagram_IsControlPacket(const uint8_t* packet, int length);

// --- LAN drivers ------------------------------------------------------------

extern const TNetLanDriver udp_landriver;
extern const TNetLanDriver ipx_landriver;

// Address text and parsing shared by the LAN drivers and `ban`.
// Dotted IPv4 ("a.b.c.d"), all four numbers below 256 and nothing after them.
bool NET_ParseDotted(const char* text, uint32_t* ip);
// While `hostname` is "UNNAMED": the machine's name up to its first dot
// (looked for in the first 15 characters), a dotted number whole.
void NET_SetHostnameFromMachine(const char* machine);

// --- recorder (net_vcr.cpp) ---------------------------------------------------

extern const TNetDriver vcr_playback_driver;

void VCR_RecordConnect(const ksocket* sock);
void VCR_RecordGetMessage(uint32_t key, int result);
void VCR_RecordSend(uint32_t key, int result);
void VCR_RecordCanSend(uint32_t key, bool result);
void VCR_Close();
