// The datagram driver's console commands: net_stats, ban, and the player and
// rule queries test and test2.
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

namespace {

// --- net_stats ------------------------------------------------------------------

void PrintSocket(const ksocket* s) {
  // Stored as a flag, printed as 1 or 0 so it lines up with the two sequence numbers.
  Con_Write("canSend = %4u   \n", s->cansend ? 1u : 0u);
  Con_Write("sendSeq = %4u   ", s->sendseq);
  Con_Write("recvSeq = %4u   \n", s->recvseq);
  Con_Write("\n");
}

// Calls fn for every socket of the pool, active ones first.
template <typename Fn>
void ForEachSocket(Fn fn) {
  // Walks both lists, so closed sockets are visited too. There is no early exit: a caller that
  // wants just one socket has to ignore the rest itself.
  for (const ksocket* s = net_activesockets; s != nullptr; s = s->next) fn(s);
  for (const ksocket* s = net_freesockets; s != nullptr; s = s->next) fn(s);
}

// --- test and test2 -------------------------------------------------------------

struct TQuery {
  bool inprogress = false;
  int landriver = 0;
  // -1 means no socket is open; EndQuery relies on this to skip the close.
  int socket = -1;
  TNetAddr addr;
  int pollcount = 0;
  // Stamped by SendControl on each packet it sends; Test2Poll measures its reply timeout from
  // here.
  double lastrequest = 0.0;
  int rules = 0;
  TPollProcedure poll;
};

// With polls 0.1 seconds apart, test collects replies for about 2 seconds before it closes its
// socket.
constexpr int TEST_POLLS = 20;
constexpr double TEST_POLLINTERVAL = 0.1;
constexpr double TEST2_POLLINTERVAL = 0.05;
constexpr double TEST2_REPLYLIMIT = 2.0;  // seconds to wait for each rule
constexpr int TEST2_MAXRULES = 512;

// One static state per command, because polls run after the command has returned and still need
// the socket, the address and the poll entry. It also lets a test and a test2 run side by side,
// but not two of the same kind.
TQuery test_query;
TQuery test2_query;

TNetLanDriver& QueryLan(const TQuery& q) { return net_landrivers[q.landriver]; }

// Finds the address of `host` for a query: the host cache first (entries of
// this driver only), then the first LAN driver that resolves it. Returns the
// number of players to ask, or 0 when the host is unknown.
int ResolveQueryHost(const char* host, TQuery& q) {
  for (int i = 0; i < net_hostcachecount; i++) {
    const THostCacheEntry& h = net_hostcache[i];
    // The cached ldriver and addr are used only with this driver's own LAN driver table, so
    // entries of other drivers, such as loopback, are passed over.
    if (h.driver != DGRM_DriverLevel() || Str_CaseCompare(host, h.name) != 0) continue;
    q.landriver = h.ldriver;
    q.addr = h.addr;
    // A cached entry without a positive maxusers also gives 0, and StartQuery then stops without
    // printing anything.
    return h.maxusers > 0 ? h.maxusers : 0;
  }
  for (int i = 0; i < net_numlandrivers; i++) {
    if (!net_landrivers[i].initialized) continue;
    if (net_landrivers[i].get_addr_from_name(host, &q.addr) == -1) continue;
    q.landriver = i;
    // Nothing is known yet about a host found by name, so every possible player slot is asked.
    return MAX_SCOREBOARD;
  }
  Con_Write("Unknown host %s\n", host);
  return 0;
}

// Builds and sends one control packet: header word, command byte, then an optional string and an
// optional byte. A null text or a negative number leaves that part out, while number 0 is sent,
// being the first player slot.
void SendControl(TQuery& q, int command, const char* text, int number) {
  uint8_t bytes[NET_MAXPACKET];
  TSizeBuf buf;
  buf.data = bytes;
  buf.capacity = NET_MAXPACKET;
  buf.allowoverflow = true;
  // Holds the place of the header, which can be filled in only once the final size is known.
  MSG_PutLong(&buf, 0);
  MSG_PutByte(&buf, command);
  if (text != nullptr) MSG_PutString(&buf, text);
  if (number >= 0) MSG_PutByte(&buf, number);
  if (buf.overflowed) return;
  // The length counts the header itself. A player request is 4 + 1 + 1 = 6 bytes, so the word is
  // 0x80000006 and goes out as 80 00 00 06, high byte first.
  const uint32_t word = PKT_CONTROL | static_cast<uint32_t>(buf.size);
  bytes[0] = static_cast<uint8_t>(word >> 24);
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
  QueryLan(q).write(q.socket, bytes, buf.size, &q.addr);
  q.lastrequest = NET_SetTime();
}

// Clearing inprogress allows the next StartQuery to reset the poll entry, so a poll procedure that
// calls this must return without scheduling itself again.
void EndQuery(TQuery& q) {
  if (q.socket != -1) QueryLan(q).close_socket(q.socket);
  q.socket = -1;
  q.inprogress = false;
}

// Reads the next valid control reply from the queried address into packet;
// its command, or -1 when there is none.
int ReadQueryReply(TQuery& q, uint8_t* packet, TSizeBuf* view) {
  // Packets from other senders and malformed ones are dropped and the next is tried, so a stray
  // packet can't hide a good reply queued behind it. A read of zero or less ends the search.
  for (;;) {
    TNetAddr from;
    const int length = QueryLan(q).read(q.socket, packet, NET_MAXPACKET, &from);
    if (length <= 0) return -1;
    if (QueryLan(q).addr_compare(&from, &q.addr) != 0) continue;
    if (!Datagram_IsControlPacket(packet, length)) continue;
    // The view points into the caller's packet, and the MSG_Get calls that follow read through it.
    // Both must stay alive until the reply has been parsed.
    view->data = packet;
    view->capacity = length;
    view->size = length;
    MSG_StartReading(view);
    // Steps over the header word, already checked by Datagram_IsControlPacket, to reach the
    // command byte.
    MSG_GetLong();
    return MSG_GetByte();
  }
}

void PrintPlayerInfo() {
  const int number = MSG_GetByte();
  char name[CLIENT_NAMESIZE];
  // Copied at once, since a second string is read further down before this one is printed.
  Str_Copy(name, MSG_GetString());
  const int colors = MSG_GetLong();
  const int frags = MSG_GetLong();
  const int seconds = MSG_GetLong();
  char address[NET_NAMELEN];
  Str_Copy(address, MSG_GetString());
  // Tested once after all the fields, so a reply that was cut short prints nothing rather than a
  // partial line.
  if (msg_readfailed) return;
  // The two colors share one byte: 0x4d prints as 4 and 13. Time is in whole minutes, so 125
  // seconds prints as 2.
  Con_Write("%s (Player number = %d)\n  frags:%3d  colors:%u %u  time:%u\n  %s\n", name, number, frags,
            static_cast<unsigned>(colors >> 4) & 15u, static_cast<unsigned>(colors) & 15u,
            static_cast<unsigned>(seconds / 60), address);
}

void TestPoll(void*) {
  TQuery& q = test_query;
  uint8_t packet[NET_MAXPACKET];
  TSizeBuf view;
  // Drains every reply waiting at this poll, as the requests were all sent together and several
  // answers may have arrived.
  for (int command; (command = ReadQueryReply(q, packet, &view)) != -1;) {
    if (command != CTRL_REP_PLAYER_INFO) {
      Con_Write("Unexpected repsonse to Player Info request\n");
      EndQuery(q);
      return;
    }
    PrintPlayerInfo();
  }
  if (++q.pollcount < TEST_POLLS) {
    NET_SchedulePoll(&q.poll, TEST_POLLINTERVAL);
    return;
  }
  EndQuery(q);
}

// Handles one rule reply; false when the query is over.
bool HandleRuleReply(TQuery& q, int command) {
  if (command != CTRL_REP_RULE_INFO) {
    Con_Write("Unexpected repsonse to Rule Info request\n");
    return false;
  }
  char name[NET_MAXDATAGRAM], value[NET_MAXDATAGRAM];
  Str_Copy(name, MSG_GetString());
  // An empty name ends the list, and so does a reply too short to hold a name.
  if (name[0] == 0 || msg_readfailed) return false;  // no more rules
  Str_Copy(value, MSG_GetString());
  Con_Write("%-16.16s  %-16.16s\n", name, value);
  // Caps the exchange at 512 rules, so a server that never sends an empty name can't keep the
  // query running forever.
  if (++q.rules >= TEST2_MAXRULES) return false;
  // The name just received goes into the next request, marking how far the listing has come.
  SendControl(q, CTRL_REQ_RULE_INFO, name, -1);
  return true;
}

void Test2Poll(void*) {
  TQuery& q = test2_query;
  uint8_t packet[NET_MAXPACKET];
  TSizeBuf view;
  // One reply per poll is enough, because test2 has a single request outstanding at a time.
  const int command = ReadQueryReply(q, packet, &view);
  if (command != -1) {
    if (!HandleRuleReply(q, command)) {
      EndQuery(q);
      return;
    }
  } else if (NET_SetTime() - q.lastrequest > TEST2_REPLYLIMIT) {
    Con_Write("No answer to Rule Info request\n");
    EndQuery(q);
    return;
  }
  NET_SchedulePoll(&q.poll, TEST2_POLLINTERVAL);
}

// Common start of test and test2: false when the query cannot start.
bool StartQuery(TQuery& q, const char* host, int* players, void (*poll)(void*)) {
  // While a query runs, its poll entry may still be scheduled, so it must not be reset here.
  if (q.inprogress) return false;
  *players = ResolveQueryHost(host, q);
  if (*players == 0) return false;
  q.socket = QueryLan(q).open_socket(0);
  if (q.socket == -1) return false;
  // Set only once the socket is open, so a failed start leaves the query free for another try.
  q.inprogress = true;
  q.pollcount = 0;
  q.rules = 0;
  q.poll = TPollProcedure{nullptr, 0.0, poll, nullptr};
  return true;
}

}  // namespace

void DGRM_StatsCommand() {
  if (Cmd_ArgCount() == 1) {
    Con_Write("unreliable messages sent   = %d\n", net_unreliablemessagessent);
    Con_Write("unreliable messages recv   = %d\n", net_unreliablemessagesreceived);
    Con_Write("reliable messages sent     = %d\n", net_messagessent);
    Con_Write("reliable messages received = %d\n", net_messagesreceived);
    Con_Write("packetsSent                = %d\n", dgrm_stats.packetssent);
    Con_Write("packetsReSent              = %d\n", dgrm_stats.packetsresent);
    Con_Write("packetsReceived            = %d\n", dgrm_stats.packetsreceived);
    Con_Write("receivedDuplicateCount     = %d\n", dgrm_stats.receivedduplicates);
    Con_Write("shortPacketCount           = %d\n", dgrm_stats.shortpackets);
    Con_Write("droppedDatagrams           = %d\n", dgrm_stats.droppeddatagrams);
    return;
  }
  if (Str_Compare(Cmd_ArgText(1), "*") == 0) {
    ForEachSocket(PrintSocket);
    return;
  }
  bool shown = false;
  // Active sockets come first, so a live connection wins over a free socket that still carries the
  // same address text.
  ForEachSocket([&shown](const ksocket* s) {
    if (shown || Str_CaseCompare(Cmd_ArgText(1), s->addrtext) != 0) return;
    PrintSocket(s);
    shown = true;
  });
}

void DGRM_TestCommand() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("test <host> : list the players of a server\n");
    return;
  }
  TQuery& q = test_query;
  int players = 0;
  if (!StartQuery(q, Cmd_ArgText(1), &players, TestPoll)) return;
  // One request per slot, sent in a burst and not repeated; TestPoll gathers the answers.
  for (int n = 0; n < players; n++) SendControl(q, CTRL_REQ_PLAYER_INFO, nullptr, n);
  NET_SchedulePoll(&q.poll, TEST_POLLINTERVAL);
}

void DGRM_Test2Command() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("test2 <host> : list the rules of a server\n");
    return;
  }
  TQuery& q = test2_query;
  int players = 0;
  if (!StartQuery(q, Cmd_ArgText(1), &players, Test2Poll)) return;
  // Only the first request is sent here; HandleRuleReply sends each later one when an answer
  // arrives.
  SendControl(q, CTRL_REQ_RULE_INFO, "", -1);
  NET_SchedulePoll(&q.poll, TEST2_POLLINTERVAL);
}
