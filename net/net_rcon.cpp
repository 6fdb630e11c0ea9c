// Passwords: the one players give to join, and remote administration.
//
// A remote administrator's command is authenticated on its own: the client
// asks the server for a challenge (random, for its address, good once and
// for a few seconds), then sends the command with the keyed hash
// HMAC-SHA-256(rcon_password, challenge "\n" command). The password never
// crosses the network, and a captured request cannot be sent again. Requests
// are limited per address, and each one is logged with its sender.
#include <cstring>
#include <string>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "kovradef.h"
#include "net_datagram.h"
#include "net_drivers.h"
#include "sha256.h"
#include "sizebuf.h"
#include "sys.h"

char dgrm_lastserver[NET_NAMELEN] = {};

namespace {

TCvar sv_password = {"password", ""};
TCvar cl_password = {"cl_password", ""};
TCvar rcon_password = {"rcon_password", ""};
TCvar rcon_address = {"rcon_address", ""};

constexpr int RCON_CHALLENGES = 16;         // outstanding at once
constexpr double RCON_CHALLENGE_LIFE = 10;  // seconds a challenge stays good
constexpr int RCON_CHALLENGE_BYTES = 16;    // random bytes, sent as hex
constexpr int RCON_SENDERS = 32;            // addresses the rate limit remembers
constexpr double RCON_BURST = 10;           // requests an address may make at once
constexpr double RCON_REFILL = 1;           // requests an address regains a second
constexpr int RCON_OUTPUTSIZE = NET_MAXDATAGRAM - 16;

struct TChallenge {
  TNetAddr addr;
  char text[2 * RCON_CHALLENGE_BYTES + 1] = {};
  double issued = -1e9;
};

struct TSender {
  TNetAddr addr;
  double tokens = RCON_BURST;
  double last = -1e9;
  bool warned = false;
};

TChallenge rcon_challenges[RCON_CHALLENGES];
TSender rcon_senders[RCON_SENDERS];

// Same host, any port: the rate limit is per machine (an IPv4 address holds
// the port in its first two bytes, the host in the next four).
bool SameHost(TNetLanDriver& lan, const TNetAddr* a, const TNetAddr* b) {
  if (a->family == NET_AF_INET && b->family == NET_AF_INET) return std::memcmp(a->data + 2, b->data + 2, 4) == 0;
  return lan.addr_compare(a, b) >= 0;
}

// Takes one request from the sender's allowance; false when it has none left.
bool Allowed(TNetLanDriver& lan, const TNetAddr* from) {
  const double now = NET_SetTime();
  TSender* slot = nullptr;
  TSender* oldest = &rcon_senders[0];
  for (TSender& s : rcon_senders) {
    if (s.last > -1e8 && SameHost(lan, &s.addr, from)) slot = &s;
    if (s.last < oldest->last) oldest = &s;
  }
  if (slot == nullptr) {
    slot = oldest;
    *slot = TSender{};
    slot->addr = *from;
  }
  slot->tokens += (now - slot->last) * RCON_REFILL;
  if (slot->tokens > RCON_BURST) slot->tokens = RCON_BURST;
  slot->last = now;
  if (slot->tokens < 1) {
    if (!slot->warned) Con_Write("rcon: too many requests from %s: ignoring them\n", lan.addr_to_string(from));
    slot->warned = true;
    return false;
  }
  slot->tokens -= 1;
  slot->warned = false;
  return true;
}

bool Enabled(TNetLanDriver& lan, int sock, const TNetAddr* from) {
  if (rcon_password.text[0] != 0) return true;
  Datagram_Reject(lan, sock, from, "Remote administration is off.\n");
  return false;
}

// The command as the log shows it: a secret variable's new value left out.
std::string Loggable(const char* command) {
  Cmd_SplitLine(command);
  const TCvar* var = Cvar_Lookup(Cmd_ArgText(0));
  if (var != nullptr && var->secret && Cmd_ArgCount() > 1) return std::string(var->name) + " (value hidden)";
  return command;
}

// What the command prints while it runs, kept for the reply.
std::string rcon_output;

void Capture(const char* text) {
  if (rcon_output.size() < RCON_OUTPUTSIZE) rcon_output += text;
}

void RunCommand(const char* command) {
  rcon_output.clear();
  Print_AddListener(Capture);
  // The command may change level, which sends to every driver: the driver
  // walk that brought this request here resumes where it was.
  const int driver = net_driverlevel, landriver = net_landriverlevel;
  Cmd_RunLine(command, CMD_FROM_BUFFER);
  net_driverlevel = driver;
  net_landriverlevel = landriver;
  Print_RemoveListener(Capture);
  if (rcon_output.size() > RCON_OUTPUTSIZE) rcon_output.resize(RCON_OUTPUTSIZE);
}

std::string Signed(const char* challenge, const char* command) {
  return std::string(challenge) + "\n" + command;
}

// --- the client's command ---------------------------------------------------------

// Sends one request and waits for its reply; the reply's command, -1 when
// none came. The reply is left for reading.
int Exchange(TNetLanDriver& lan, int sock, const TNetAddr* server, TControlMessage& request, uint8_t* packet,
             TSizeBuf* view) {
  if (request.Send(lan, sock, server) == -1) return -1;
  const int length = Datagram_AwaitReply(lan, sock, server, packet);
  if (length <= 0) return -1;
  return Datagram_StartControlRead(view, packet, length);
}

// Prints a reply that is not the one hoped for.
void ReportOther(int command) {
  if (command == CTRL_REP_REJECT) {
    Con_Write("%s", MSG_GetString());
  } else if (command == -1) {
    Con_Write("rcon: no answer from the server\n");
  } else {
    Con_Write("rcon: unexpected reply\n");
  }
}

void SendRcon(TNetLanDriver& lan, int sock, const TNetAddr* server, const char* command) {
  uint8_t packet[NET_MAXPACKET];
  TSizeBuf view;
  TControlMessage ask(CTRL_REQ_RCON_CHALLENGE);
  MSG_PutString(&ask.buf, NET_GAMENAME);
  int reply = Exchange(lan, sock, server, ask, packet, &view);
  if (reply != CTRL_REP_RCON_CHALLENGE) return ReportOther(reply);
  char challenge[64];
  Str_Copy(challenge, MSG_GetString());

  TControlMessage request(CTRL_REQ_RCON);
  MSG_PutString(&request.buf, challenge);
  MSG_PutString(&request.buf, command);
  MSG_PutString(&request.buf, SHA256_Hex(HMAC_SHA256(rcon_password.text, Signed(challenge, command))).c_str());
  if (request.buf.overflowed) {
    Con_Write("rcon: the command is too long\n");
    return;
  }
  reply = Exchange(lan, sock, server, request, packet, &view);
  if (reply != CTRL_REP_RCON) return ReportOther(reply);
  Con_Write("%s", MSG_GetString());
}

void Rcon_f() {
  if (Cmd_ArgCount() < 2) {
    Con_Write("rcon COMMAND : runs COMMAND on the server (rcon_password must be set)\n");
    return;
  }
  if (rcon_password.text[0] == 0) {
    Con_Write("rcon: set rcon_password first\n");
    return;
  }
  const char* host = rcon_address.text[0] != 0 ? rcon_address.text : dgrm_lastserver;
  if (host[0] == 0) {
    Con_Write("rcon: set rcon_address (or connect to the server) first\n");
    return;
  }
  char command[CMD_LINESIZE];
  Str_Copy(command, Cmd_ArgsLine());
  for (int i = 0; i < net_numlandrivers; i++) {
    TNetLanDriver& lan = net_landrivers[i];
    TNetAddr server;
    if (!lan.initialized || lan.get_addr_from_name(host, &server) == -1) continue;
    const int sock = lan.open_socket(0);
    if (sock == -1) break;
    SendRcon(lan, sock, &server, command);
    lan.close_socket(sock);
    return;
  }
  Con_Write("rcon: unknown host %s\n", host);
}

}  // namespace

void Rcon_Register() {
  sv_password.secret = cl_password.secret = rcon_password.secret = true;
  for (TCvar* var : {&sv_password, &cl_password, &rcon_password, &rcon_address}) Cvar_RegisterVariable(*var);
  Cmd_AddCommand("rcon", Rcon_f);
}

bool Rcon_PlayerPasswordMatches(const char* given) {
  if (sv_password.text[0] == 0) return true;
  return SHA256_SameText(sv_password.text, given);
}

const char* Rcon_ClientPassword() { return cl_password.text; }

void Rcon_AnswerChallengeRequest(TNetLanDriver& lan, int acceptsock, const TNetAddr* from) {
  if (Str_Compare(MSG_GetString(), NET_GAMENAME) != 0 || msg_readfailed) return;
  if (!Allowed(lan, from) || !Enabled(lan, acceptsock, from)) return;
  uint8_t random[RCON_CHALLENGE_BYTES];
  if (!Sys_RandomBytes(random, sizeof random)) {
    Con_Write("rcon: no random numbers for a challenge\n");
    return;
  }
  TChallenge* c = &rcon_challenges[0];
  for (TChallenge& other : rcon_challenges)
    if (other.issued < c->issued) c = &other;  // the oldest makes room
  c->addr = *from;
  c->issued = NET_SetTime();
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < RCON_CHALLENGE_BYTES; i++) {
    c->text[2 * i] = kDigits[random[i] >> 4];
    c->text[2 * i + 1] = kDigits[random[i] & 15];
  }
  TControlMessage reply(CTRL_REP_RCON_CHALLENGE);
  MSG_PutString(&reply.buf, c->text);
  reply.Send(lan, acceptsock, from);
}

void Rcon_AnswerCommand(TNetLanDriver& lan, int acceptsock, const TNetAddr* from) {
  char challenge[64], command[CMD_LINESIZE], mac[2 * SHA256_DIGESTSIZE + 1];
  Str_Copy(challenge, MSG_GetString());
  Str_Copy(command, MSG_GetString());
  Str_Copy(mac, MSG_GetString());
  if (msg_readfailed || !Allowed(lan, from) || !Enabled(lan, acceptsock, from)) return;
  char sender[NET_NAMELEN];
  Str_Copy(sender, lan.addr_to_string(from));

  // The challenge must be one this address was given, still fresh; it is
  // used up now, whatever follows, so the same request never works twice.
  TChallenge* found = nullptr;
  for (TChallenge& c : rcon_challenges)
    if (c.text[0] != 0 && lan.addr_compare(&c.addr, from) == 0 && Str_Compare(c.text, challenge) == 0) found = &c;
  const bool fresh = found != nullptr && NET_SetTime() - found->issued <= RCON_CHALLENGE_LIFE;
  if (found != nullptr) *found = TChallenge{};
  if (!fresh) {
    Con_Write("rcon from %s refused: stale or unknown challenge\n", sender);
    Datagram_Reject(lan, acceptsock, from, "rcon: stale challenge, try again.\n");
    return;
  }
  const std::string expected = SHA256_Hex(HMAC_SHA256(rcon_password.text, Signed(challenge, command)));
  if (!SHA256_SameText(expected, mac)) {
    Con_Write("rcon from %s refused: bad password\n", sender);
    Datagram_Reject(lan, acceptsock, from, "Bad rcon password.\n");
    return;
  }
  Con_Write("rcon from %s: %s\n", sender, Loggable(command).c_str());
  RunCommand(command);
  TControlMessage reply(CTRL_REP_RCON);
  reply.PutString(rcon_output.c_str(), RCON_OUTPUTSIZE);
  reply.Send(lan, acceptsock, from);
}
