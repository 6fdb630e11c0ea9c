// Shared between the datagram driver and its console commands.
#pragma once

#include <cstdint>

#include "net.h"
#include "sizebuf.h"


// Outcomes of Datagram_ProcessPacket besides -1, 1 and 2.
constexpr int DGRM_CONTINUE = 0;  // nothing delivered: read the next packet
constexpr int DGRM_STOP = -2;     // a stale datagram: stop reading for this call

// --- the ban list (net_ban.cpp) ---------------------------------------------

// Reads banlist.cfg from the game directory and registers `ban` and `unban`.
void Ban_Setup();
// The sender matches an entry of the ban list.
bool Ban_Refuses(const TNetAddr* addr);

// The datagram driver's index in the driver table.
int DGRM_DriverLevel();

void DGRM_StatsCommand();
void DGRM_TestCommand();
void DGRM_Test2Command();

// A control message being built: the header word is filled in by Send.
struct TControlMessage {
  uint8_t bytes[NET_MAXPACKET];
  TSizeBuf buf;

  explicit TControlMessage(int command);
  // Strings from outside (cvar values, names) are cut so that a reply fits.
  void PutString(const char* text, int maxlength);
  int Send(TNetLanDriver& lan, int sock, const TNetAddr* to);
};

// Starts reading a received control packet held in `bytes`; returns the command.
int Datagram_StartControlRead(TSizeBuf* view, uint8_t* bytes, int length);
void Datagram_Reject(TNetLanDriver& lan, int sock, const TNetAddr* to, const char* reason);
// Waits for a valid control packet from `server`: its length, 0 when none
// came in time, -1 on a read error.
int Datagram_AwaitReply(TNetLanDriver& lan, int sock, const TNetAddr* server, uint8_t* packet);

// --- passwords and remote administration (net_rcon.cpp) ----------------------

// `password` (players give it to connect), `cl_password` (what this client
// gives), `rcon_password` and `rcon_address`; the `rcon` command.
void Rcon_Register();
// The connecting player's password field is right: true when the server has
// no password or the text equals it.
bool Rcon_PlayerPasswordMatches(const char* given);
// The text this client gives when it connects.
const char* Rcon_ClientPassword();
// The server's answers to the remote administration requests that arrived on
// `acceptsock` (the packet's reading has begun after the command byte).
void Rcon_AnswerChallengeRequest(TNetLanDriver& lan, int acceptsock, const TNetAddr* from);
void Rcon_AnswerCommand(TNetLanDriver& lan, int acceptsock, const TNetAddr* from);
// The server this client last connected to, where `rcon` goes when
// `rcon_address` is empty.
extern char dgrm_lastserver[NET_NAMELEN];
