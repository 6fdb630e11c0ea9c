// The network layer: socket pool, driver table, polling, the server list and
// the layer's console commands and variables.
#include "net.h"

#include <algorithm>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "kovradef.h"
#include "net_drivers.h"
#include "sizebuf.h"
#include "sys.h"
#include "zone.h"

// Routes the game's network calls to a table of drivers. A socket comes from a fixed pool and
// stores the index of the driver that opened it, so later reads, sends and closes go through
// net_drivers[sock->driver]. The walks that connect, accept or search count with the global
// net_driverlevel, and NET_AllocKSocket copies it into the new socket, so a driver has to allocate
// while the walk stands on it. NET_Init has to run first, since it fills the table and the pool.
// The server search runs on timed polls that advance when NET_RunPolls is called, and
// NET_OpenConnection uses the host cache to turn a listed name into an address.
TNetDriver net_drivers[NET_MAXDRIVERS];
int net_numdrivers = 0;
int net_driverlevel = 0;
TNetLanDriver net_landrivers[NET_MAXLANDRIVERS];
int net_numlandrivers = 0;
int net_landriverlevel = 0;

// The time as of the last NET_SetTime call. Timeouts and new sockets' timestamps read this copy,
// so entry points refresh it before they use it.
double net_time = 0.0;
TSizeBuf net_incoming;
// Both lists are singly linked through ksocket::next, so a socket can be on one of them at a time;
// NET_AllocKSocket and NET_FreeKSocket move it across.
ksocket* net_activesockets = nullptr;
ksocket* net_freesockets = nullptr;
int net_numsockets = 0;
bool net_listening = false;
int net_hostport = NET_DEFAULTPORT;
int net_defaulthostport = NET_DEFAULTPORT;
int net_activeconnections = 0;
bool net_recording = false;
char net_mytcpipaddress[NET_NAMELEN];
char net_myipxaddress[NET_NAMELEN];
bool net_tcpipavailable = false;
bool net_ipxavailable = false;

int net_messagessent = 0;
int net_messagesreceived = 0;
int net_unreliablemessagessent = 0;
int net_unreliablemessagesreceived = 0;

// Valid up to net_hostcachecount; a new search resets the count and leaves the old entries in
// place.
THostCacheEntry net_hostcache[NET_HOSTCACHESIZE];
int net_hostcachecount = 0;
bool net_slistinprogress = false;
bool net_slistsilent = false;
bool net_slistlocal = true;

char net_connectfailure[32];
void (*net_onwait)() = nullptr;

// --- the server's answers ------------------------------------------------------------

namespace {

// Also the default for callerprivileged, so with no host installed a caller counts as
// unprivileged.
bool NoServer() { return false; }
const char* NoMap() { return ""; }
// A limit of 0 makes NET_AllocKSocket refuse: with no active connections its test is already 0 >=
// 0.
int NoSlots() { return 0; }
void NoSetSlots(int) {}
bool NoPlayer(int, TNetPlayer*) { return false; }
void NoPrint(const char*, ...) {}
void NoDrop(int, const char*, const char*) {}

// Fills what the installer left out, so callers never test for null.
void FillDefaults(TNetHost& host) {
  if (host.active == nullptr) host.active = NoServer;
  if (host.mapname == nullptr) host.mapname = NoMap;
  if (host.maxclients == nullptr) host.maxclients = NoSlots;
  if (host.maxclientslimit == nullptr) host.maxclientslimit = NoSlots;
  if (host.setmaxclients == nullptr) host.setmaxclients = NoSetSlots;
  if (host.player == nullptr) host.player = NoPlayer;
  if (host.callerprivileged == nullptr) host.callerprivileged = NoServer;
  if (host.printtocaller == nullptr) host.printtocaller = NoPrint;
  if (host.drop == nullptr) host.drop = NoDrop;
  if (host.callername == nullptr) host.callername = NoMap;
}

}  // namespace

// Filled statically so that calls made before NET_SetHost still reach a function.
TNetHost net_host = {NoServer, NoMap, NoSlots, NoSlots, NoSetSlots, NoPlayer, NoServer, NoPrint, NoDrop, NoMap};

// The table is copied, so the caller's struct may go away afterwards. Install the host before
// NET_Init, which sizes the socket pool from maxclientslimit once.
void NET_SetHost(const TNetHost& host) {
  net_host = host;
  FillDefaults(net_host);
}

// Seconds without a message before NET_GetMessage closes a socket that is not loopback.
TCvar net_messagetimeout = {"net_messagetimeout", "300"};
TCvar hostname = {"hostname", "UNNAMED"};

namespace {

TCvar config_com_port = {"_config_com_port", "1016", true};
TCvar config_com_irq = {"_config_com_irq", "4", true};
TCvar config_com_baud = {"_config_com_baud", "57600", true};
TCvar config_com_modem = {"_config_com_modem", "1", true};
TCvar config_modem_dialtype = {"_config_modem_dialtype", "T", true};
TCvar config_modem_clear = {"_config_modem_clear", "ATZ", true};
TCvar config_modem_init = {"_config_modem_init", "", true};
TCvar config_modem_hangup = {"_config_modem_hangup", "AT H", true};

// Sorted by nexttime, earliest first, which lets NET_RunPolls stop at the first entry that is not
// yet due.
TPollProcedure* net_polls = nullptr;
double slist_starttime = 0.0;
// Index of the first cache entry not yet printed; it has to go back to 0 whenever the cache is
// emptied or is to be listed again.
int slist_lastshown = 0;
uint32_t net_nextvcrkey = 1;

// Relies on the order set in NET_InstallDrivers. During playback index 0 is the playback driver,
// so its sockets skip the timeout and the message counters too.
bool IsLoopback(const ksocket* sock) { return sock->driver == 0; }

// Calls fn(driver) for every initialized driver, with net_driverlevel set.
template <typename Fn>
void ForEachDriver(Fn fn) {
  // The loop counter is the global itself, so a callback that starts another driver walk has to
  // restore it. After the loop it equals net_numdrivers, which is not a valid index.
  for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
    if (net_drivers[net_driverlevel].initialized) fn(net_drivers[net_driverlevel]);
  }
}

// --- server list ------------------------------------------------------------------

void SearchDrivers(bool transmit) {
  ForEachDriver([transmit](TNetDriver& d) {
    if (net_driverlevel == 0 && !net_slistlocal) return;
    d.search(transmit);
  });
}

void Slist_Send(void*);
void Slist_Poll(void*);
// There is one static node for each procedure, and linking a node twice would corrupt the poll
// list; net_slistinprogress prevents a second search from doing so.
TPollProcedure slist_sendproc = {nullptr, 0.0, Slist_Send, nullptr};
TPollProcedure slist_pollproc = {nullptr, 0.0, Slist_Poll, nullptr};

void Slist_Send(void*) {
  SearchDrivers(true);
  // The first query goes out at about 0 s and schedules another 0.75 s later; by then 0.75 < 0.5
  // fails, so a normal search sends two queries.
  if (Sys_Seconds() - slist_starttime < 0.5) NET_SchedulePoll(&slist_sendproc, 0.75);
}

// Collects answers about every 0.1 s until 1.5 s have passed since the start. Answers are gathered
// before printing, so new hosts show up in the same pass.
void Slist_Poll(void*) {
  SearchDrivers(false);
  if (!net_slistsilent) NET_PrintNewHosts();
  if (Sys_Seconds() - slist_starttime < 1.5) {
    NET_SchedulePoll(&slist_pollproc, 0.1);
    return;
  }
  if (!net_slistsilent) {
    if (net_hostcachecount > 0)
      Con_Write("== end list ==\n\n");
    else
      Con_Write("No Kovra servers found.\n\n");
  }
  // Clearing this flag ends the wait loop in NET_OpenConnection and allows the next search; the
  // other two flags return to their defaults.
  net_slistinprogress = false;
  net_slistsilent = false;
  net_slistlocal = true;
}

void PrintListHeader() {
  Con_Write("Server          Map             Users\n");
  Con_Write("--------------- --------------- -----\n");
}

// --- commands -----------------------------------------------------------------

void Cmd_Slist() {
  if (net_slistinprogress) return;
  NET_StartSearch(false, true);
}

void Cmd_Listen() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
    return;
  }
  net_listening = Str_ToInt(Cmd_ArgText(1)) != 0;
  ForEachDriver([](TNetDriver& d) { d.listen(net_listening); });
}

void Cmd_MaxPlayers() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("\"maxplayers\" is \"%u\"\n", static_cast<unsigned>(net_host.maxclients()));
    return;
  }
  if (net_host.active()) {
    Con_Write("maxplayers can not be changed while a server is running.\n");
    return;
  }
  int n = Str_ToInt(Cmd_ArgText(1));
  if (n < 1) n = 1;
  if (n > net_host.maxclientslimit()) {
    n = net_host.maxclientslimit();
    Con_Write("\"maxplayers\" set to \"%u\"\n", static_cast<unsigned>(n));
  }
  // The listen commands are queued, not run here, so net_listening still has its old value when
  // this function returns. For example, "maxplayers 1" on a listening host queues "listen 0" and
  // sets deathmatch to 0.
  if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
  if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
  net_host.setmaxclients(n);
  Cvar_Set("deathmatch", n == 1 ? "0" : "1");
}

void Cmd_Port() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("\"port\" is \"%u\"\n", static_cast<unsigned>(net_hostport));
    return;
  }
  const int n = Str_ToInt(Cmd_ArgText(1));
  if (n < 1 || n > 65534) {
    Con_Write("Bad value, must be between 1 and 65534\n");
    return;
  }
  net_defaulthostport = n;
  net_hostport = n;
  // Listening has to go off and on again for the new port to count: the UDP driver binds its
  // accept socket to net_hostport when listening starts, and ignores a second start while that
  // socket is open.
  if (net_listening) {
    Cbuf_AddText("listen 0\n");
    Cbuf_AddText("listen 1\n");
  }
}

// The number after -port, -udpport or -ipxport (the first found).
void ReadPortSwitch() {
  // The order of this list decides, not the order on the command line: "-udpport 5000 -port 6000"
  // gives 6000.
  for (const char* sw : {"-port", "-udpport", "-ipxport"}) {
    const int i = COM_FindArg(sw);
    if (i == 0) continue;
    if (i + 1 >= com_argcount) Sys_Fatal("NET_Init: you must specify a number after -port");
    const int port = Str_ToInt(com_args[i + 1]);
    if (port < 1 || port > 65534) Sys_Fatal("NET_Init: %s is not a port between 1 and 65534", com_args[i + 1]);
    net_defaulthostport = port;
    return;
  }
}

void AllocateSockets() {
  // A limit of 16 gives 17 sockets, or 16 on a dedicated server.
  net_numsockets = net_host.maxclientslimit() + (sys_dedicated ? 0 : 1);
  auto* pool = static_cast<ksocket*>(Hunk_Alloc(net_numsockets * static_cast<int>(sizeof(ksocket)), "ksocket"));
  net_freesockets = nullptr;
  // Running backwards leaves pool[0] at the head of the free list. Marking the sockets
  // disconnected makes the message functions reject one that was not allocated.
  for (int i = net_numsockets - 1; i >= 0; i--) {
    pool[i].next = net_freesockets;
    pool[i].disconnected = true;
    net_freesockets = &pool[i];
  }
}

void RegisterVariables() {
  for (TCvar* v : {&net_messagetimeout, &hostname, &config_com_port, &config_com_irq,
                   &config_com_baud, &config_com_modem, &config_modem_dialtype,
                   &config_modem_clear, &config_modem_init, &config_modem_hangup})
    Cvar_RegisterVariable(*v);
  Cmd_AddCommand("slist", Cmd_Slist);
  Cmd_AddCommand("listen", Cmd_Listen);
  Cmd_AddCommand("maxplayers", Cmd_MaxPlayers);
  Cmd_AddCommand("port", Cmd_Port);
}

// Matches the displayed name without regard to case and returns the first hit, so of two servers
// with the same name the earlier one is found. The address to connect to is in cname.
int FindCachedHost(const char* host) {
  for (int i = 0; i < net_hostcachecount; i++)
    if (Str_CaseCompare(host, net_hostcache[i].name) == 0) return i;
  return -1;
}

void PrintHostCache() {
  PrintListHeader();
  // Starting again from 0 prints the whole cache, not just what arrived since the last print.
  slist_lastshown = 0;
  NET_PrintNewHosts();
  Con_Write("== end list ==\n\n");
}

}  // namespace

// --- clock, pool ----------------------------------------------------------------------

double NET_SetTime() {
  net_time = Sys_Seconds();
  return net_time;
}

// Returns null when the pool is empty or the server's client limit is reached. Both tests come
// before the lists are touched, so a refusal changes nothing.
ksocket* NET_AllocKSocket() {
  ksocket* sock = net_freesockets;
  if (sock == nullptr) return nullptr;
  if (net_activeconnections >= net_host.maxclients()) return nullptr;
  net_freesockets = sock->next;
  sock->next = net_activesockets;
  net_activesockets = sock;

  sock->disconnected = false;
  // Uses the cached time, so the caller should have called NET_SetTime shortly before; otherwise
  // the silence timeout starts counting too early.
  sock->connecttime = net_time;
  sock->lastmessagetime = net_time;
  sock->lastsendtime = 0.0;
  Str_Copy(sock->addrtext, "UNSET ADDRESS");
  sock->driver = net_driverlevel;
  sock->landriver = 0;
  sock->socket = 0;
  sock->driverdata = nullptr;
  sock->addr = TNetAddr{};
  sock->cansend = true;
  sock->sendnext = false;
  sock->ackseq = 0;
  sock->sendseq = 0;
  sock->unreliablesendseq = 0;
  sock->sendlen = 0;
  sock->recvseq = 0;
  sock->unreliablerecvseq = 0;
  sock->recvlen = 0;
  sock->vcrkey = net_nextvcrkey++;
  // The key wraps from 4294967295 to 0, and 0 is skipped, so no socket gets key 0.
  if (net_nextvcrkey == 0) net_nextvcrkey = 1;
  return sock;
}

// Does not tell the driver; NET_CloseConnection does that first. Walking by the address of the
// link lets the head of the list be removed like any other entry.
void NET_FreeKSocket(ksocket* sock) {
  ksocket** link = &net_activesockets;
  while (*link != nullptr && *link != sock) link = &(*link)->next;
  if (*link == nullptr) Sys_Fatal("NET_FreeKSocket: not active\n");
  *link = sock->next;
  sock->next = net_freesockets;
  net_freesockets = sock;
  sock->disconnected = true;
}

// --- polls ----------------------------------------------------------------------------

void NET_RunPolls() {
  // The clock is read once per call, so a poll that falls due while others run waits for the next
  // call.
  NET_SetTime();
  while (net_polls != nullptr && net_polls->nexttime <= net_time) {
    TPollProcedure* due = net_polls;
    // Unlinked before the call, because the procedure may schedule this same node again, which
    // overwrites its next pointer.
    net_polls = due->next;
    due->procedure(due->arg);
  }
}

// Links the caller's own node without copying it, so it has to stay alive until it runs and must
// not already be queued. With equal times the new node goes ahead of the older one.
void NET_SchedulePoll(TPollProcedure* proc, double delay) {
  proc->nexttime = Sys_Seconds() + delay;
  TPollProcedure** link = &net_polls;
  while (*link != nullptr && (*link)->nexttime < proc->nexttime) link = &(*link)->next;
  proc->next = *link;
  *link = proc;
}

// --- server list ----------------------------------------------------------------------

void NET_StartSearch(bool silent, bool includelocal) {
  // A request made during a search is dropped, and the running search keeps its own silent and
  // local settings.
  if (net_slistinprogress) return;
  net_slistsilent = silent;
  net_slistlocal = includelocal;
  if (!silent) {
    Con_Write("Looking for Kovra servers...\n");
    PrintListHeader();
  }
  net_slistinprogress = true;
  slist_starttime = Sys_Seconds();
  slist_lastshown = 0;
  // Queued ahead of the first poll at 0.1 s, so the query is out before answers are looked for.
  NET_SchedulePoll(&slist_sendproc, 0.0);
  NET_SchedulePoll(&slist_pollproc, 0.1);
  net_hostcachecount = 0;
}

void NET_PrintNewHosts() {
  // Continues where the last call stopped, so repeated calls print a host once. Names are cut to
  // 15 characters, and a host with maxusers 0 is shown without user counts.
  for (; slist_lastshown < net_hostcachecount; slist_lastshown++) {
    const THostCacheEntry& h = net_hostcache[slist_lastshown];
    if (h.maxusers != 0)
      Con_Write("%-15.15s %-15.15s %2u/%2u\n", h.name, h.map, static_cast<unsigned>(h.users),
                static_cast<unsigned>(h.maxusers));
    else
      Con_Write("%-15.15s %-15.15s\n", h.name, h.map);
  }
}

// --- connections ----------------------------------------------------------------------

ksocket* NET_OpenConnection(const char* host) {
  // Resolves the name in steps: "local", then the cache, then a fresh search that blocks for about
  // 1.5 s. A null or empty host means "connect to whatever the search finds".
  NET_SetTime();
  char name[NET_NAMELEN] = {};
  if (host != nullptr) Str_Copy(name, host);
  const bool named = name[0] != 0;
  int numdrivers = net_numdrivers;

  if (named && Str_CaseCompare(name, "local") == 0) {
    // Limits the walk below to driver 0.
    numdrivers = 1;
  } else if (named && net_hostcachecount > 0 && FindCachedHost(name) >= 0) {
    Str_Copy(name, net_hostcache[FindCachedHost(name)].cname);
  } else {
    // A named search is silent, since its list is only needed if the connection fails; an unnamed
    // one prints hosts as they arrive.
    NET_StartSearch(named, true);
    while (net_slistinprogress) {
      NET_RunPolls();
      Sys_Nap();
    }
    if (!named) {
      // Without a name the choice has to be unambiguous, so no server or several servers both give
      // null.
      if (net_hostcachecount != 1) return nullptr;
      Str_Copy(name, net_hostcache[0].cname);
      Con_Write("Connecting to...\n%s @ %s\n\n", net_hostcache[0].name, name);
    }
    // The search may have found the name by now. If not, it is passed to the drivers as typed, so
    // a plain address works as well.
    const int cached = FindCachedHost(name);
    if (cached >= 0) Str_Copy(name, net_hostcache[cached].cname);
  }

  // The first driver to return a socket wins. The global counter has to be used here, because
  // NET_AllocKSocket takes the socket's driver from it.
  for (net_driverlevel = 0; net_driverlevel < numdrivers; net_driverlevel++) {
    if (!net_drivers[net_driverlevel].initialized) continue;
    ksocket* sock = net_drivers[net_driverlevel].connect(name);
    if (sock != nullptr) return sock;
  }
  if (named) {
    Con_Write("\n");
    PrintHostCache();
  }
  return nullptr;
}

ksocket* NET_AcceptConnections() {
  NET_SetTime();
  ksocket* found = nullptr;
  for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
    TNetDriver& d = net_drivers[net_driverlevel];
    if (!d.initialized) continue;
    // Driver 0 is asked even when not listening, so a local game can connect without opening the
    // host to the network.
    if (net_driverlevel != 0 && !net_listening) continue;
    found = d.accept();
    if (found != nullptr) break;
  }
  // Polls that found nobody are recorded too, with a null socket.
  if (net_recording) VCR_RecordConnect(found);
  return found;
}

void NET_CloseConnection(ksocket* sock) {
  // Makes a repeated close a no-op, as long as the socket has not been handed out again in
  // between.
  if (sock == nullptr || sock->disconnected) return;
  NET_SetTime();
  // The driver closes first, while the socket is still on the active list and its fields are
  // intact.
  net_drivers[sock->driver].close(sock);
  NET_FreeKSocket(sock);
}

int NET_GetMessage(ksocket* sock) {
  // Returns -1 on a closed or failed connection, 0 when nothing is waiting, 1 for a reliable
  // message and a higher value for an unreliable one.
  if (sock == nullptr) return -1;
  if (sock->disconnected) {
    Con_Write("NET_GetMessage: disconnected socket\n");
    return -1;
  }
  NET_SetTime();
  // Saved up front because the socket may go back to the free list below, while the recording
  // still needs its key.
  const uint32_t key = sock->vcrkey;
  int result = net_drivers[sock->driver].get_message(sock);
  // Silence is judged only when this read brought nothing. At the default of 300, a socket last
  // heard from 301 s ago is closed and the caller gets -1.
  if (result == 0 && !IsLoopback(sock) &&
      net_time - sock->lastmessagetime > net_messagetimeout.value) {
    NET_CloseConnection(sock);
    result = -1;
  }
  if (result > 0 && !IsLoopback(sock)) {
    sock->lastmessagetime = net_time;
    if (result == 1)
      net_messagesreceived++;
    else
      net_unreliablemessagesreceived++;
  }
  if (net_recording) VCR_RecordGetMessage(key, result);
  return result;
}

namespace {

// The checks shared by both sends; true when the socket may be used.
bool CheckSendSocket(const ksocket* sock, int* result) {
  *result = -1;
  if (sock == nullptr) return false;
  if (sock->disconnected) {
    Con_Write("NET_SendMessage: disconnected socket\n");
    return false;
  }
  NET_SetTime();
  return true;
}

}  // namespace

int NET_SendMessage(ksocket* sock, const TSizeBuf* data) {
  int result = -1;
  if (!CheckSendSocket(sock, &result)) return result;
  result = net_drivers[sock->driver].send_message(sock, data);
  if (result == 1 && !IsLoopback(sock)) net_messagessent++;
  if (net_recording) VCR_RecordSend(sock->vcrkey, result);
  return result;
}

int NET_SendDatagram(ksocket* sock, const TSizeBuf* data) {
  int result = -1;
  if (!CheckSendSocket(sock, &result)) return result;
  result = net_drivers[sock->driver].send_datagram(sock, data);
  if (result == 1 && !IsLoopback(sock)) net_unreliablemessagessent++;
  if (net_recording) VCR_RecordSend(sock->vcrkey, result);
  return result;
}

// -1.0 means that silence does not apply, for a null or loopback socket; otherwise the result is
// in seconds.
double NET_SilentFor(const ksocket* sock) {
  if (sock == nullptr || IsLoopback(sock)) return -1.0;
  return NET_SetTime() - sock->lastmessagetime;
}

bool NET_CanSend(ksocket* sock) {
  if (sock == nullptr || sock->disconnected) return false;
  NET_SetTime();
  const bool result = net_drivers[sock->driver].can_send(sock);
  if (net_recording) VCR_RecordCanSend(sock->vcrkey, result);
  return result;
}

// Sends a reliable message to the active players and waits until they have taken it or timelimit
// seconds pass. Returns how many slots were still pending in the last pass, so 0 means none were
// left.
int NET_SendToAll(const TSizeBuf* data, double timelimit) {
  struct TPending {
    bool pending;
    bool sent;
    bool acked;
  };
  TPending state[MAX_SCOREBOARD] = {};
  int count = 0;
  ksocket* connections[MAX_SCOREBOARD] = {};
  // The local arrays hold MAX_SCOREBOARD entries, so a larger client count is cut to fit.
  const int slots = std::min(net_host.maxclients(), static_cast<int>(MAX_SCOREBOARD));
  for (int i = 0; i < slots; i++) {
    TNetPlayer player;
    if (!net_host.player(i, &player) || player.connection == nullptr || !player.active) continue;
    connections[i] = player.connection;
    if (IsLoopback(player.connection)) {
      // Loopback is sent to at once and is not waited for.
      NET_SendMessage(player.connection, data);
      continue;
    }
    state[i].pending = true;
    count++;
  }

  const double start = Sys_Seconds();
  while (count > 0) {
    // Counted afresh in each pass. At best a slot is sent to in the first pass, found able to send
    // again in the second and dropped in the third, which brings the count to 0.
    count = 0;
    for (int i = 0; i < slots; i++) {
      if (!state[i].pending) continue;
      ksocket* sock = connections[i];
      if (!state[i].sent) {
        if (NET_CanSend(sock)) {
          state[i].sent = true;
          NET_SendMessage(sock, data);
        } else {
          // Reading gives the driver a chance to process incoming traffic while the socket is
          // blocked; a message received here is discarded.
          NET_GetMessage(sock);
        }
        count++;
        continue;
      }
      if (!state[i].acked) {
        // Being able to send again is taken as the sign that the message was acknowledged.
        if (NET_CanSend(sock))
          state[i].acked = true;
        else
          NET_GetMessage(sock);
        count++;
        continue;
      }
      state[i].pending = false;
    }
    // Tested after a pass, so even a limit of 0 makes one attempt for each waiting slot.
    if (Sys_Seconds() - start > timelimit) break;
    if (count > 0) Sys_Nap();
  }
  return count;
}

// --- start and stop -------------------------------------------------------------------

void NET_InstallDrivers(bool playback) {
  net_numdrivers = 0;
  if (playback) {
    net_drivers[net_numdrivers++] = vcr_playback_driver;
  } else {
    // The loop driver has to be first: IsLoopback, the "local" host name and the accept rule for
    // non-listening hosts all depend on index 0.
    net_drivers[net_numdrivers++] = loop_driver;
    net_drivers[net_numdrivers++] = datagram_driver;
  }
  net_numlandrivers = 0;
  net_landrivers[net_numlandrivers++] = udp_landriver;
  net_landrivers[net_numlandrivers++] = ipx_landriver;
}

void NET_Init() {
  NET_InstallDrivers(COM_FindArg("-playback") != 0);
  if (COM_FindArg("-record") != 0) net_recording = true;
  ReadPortSwitch();
  // Copied after the switches are read and before the drivers start, because a driver that begins
  // listening below binds to net_hostport.
  net_hostport = net_defaulthostport;
  if (COM_FindArg("-listen") != 0 || sys_dedicated) net_listening = true;

  AllocateSockets();
  SZ_Create(&net_incoming, NET_MAXMESSAGE);
  RegisterVariables();

  NET_SetTime();
  for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
    TNetDriver& d = net_drivers[net_driverlevel];
    const int control = d.init();
    // A driver that fails to start stays in the table with initialized unset, so indices do not
    // shift and the driver walks pass over it.
    if (control == -1) continue;
    d.initialized = true;
    d.controlsock = control;
    if (net_listening) d.listen(true);
  }
  if (net_myipxaddress[0] != 0) Con_DevPrint("IPX address %s\n", net_myipxaddress);
  if (net_mytcpipaddress[0] != 0) Con_DevPrint("TCP/IP address %s\n", net_mytcpipaddress);
}

void NET_Quit() {
  // Connections are closed before the drivers shut down, since closing a socket calls into its
  // driver.
  NET_SetTime();
  while (net_activesockets != nullptr) NET_CloseConnection(net_activesockets);
  for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
    TNetDriver& d = net_drivers[net_driverlevel];
    if (!d.initialized) continue;
    d.shutdown();
    d.initialized = false;
  }
  VCR_Close();
}
