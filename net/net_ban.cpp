// The ban list: IPv4 addresses with masks whose players are refused, kept in
// "banlist.cfg" in the game directory so that it outlasts the server.
//
//   ban                      lists the entries
//   ban ADDRESS [MASK]       adds one (mask 255.255.255.255 when left out)
//   ban # SLOT | ban NAME    bans that player's address
//   ban off                  empties the list
//   unban ADDRESS | # N      takes entries away
//
// A player on a banned address is dropped at once.
#include <cstring>
#include <string>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "files.h"
#include "kovradef.h"
#include "net_datagram.h"
#include "net_drivers.h"
#include "sys.h"

namespace {

constexpr int BAN_MAXENTRIES = 256;
constexpr const char* BAN_FILENAME = "banlist.cfg";

// Address and mask in network byte order, as the sockets give them.
struct TBan {
  uint32_t addr;
  uint32_t mask;
};

TBan ban_list[BAN_MAXENTRIES];
int ban_count = 0;

void (*ban_print)(const char*, ...) = Con_Write;

const char* DottedText(uint32_t networkorder) {
  uint8_t b[4];
  std::memcpy(b, &networkorder, 4);
  return COM_Format("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

uint32_t ToNetworkOrder(uint32_t ip) {
  const uint8_t b[4] = {static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                        static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip)};
  uint32_t v = 0;
  std::memcpy(&v, b, 4);
  return v;
}

// The IPv4 host of an address in network order; false for another family.
bool HostOf(const TNetAddr* addr, uint32_t* ip) {
  if (addr->family != NET_AF_INET) return false;
  std::memcpy(ip, addr->data + 2, 4);
  return true;
}

bool Matches(const TBan& ban, uint32_t ip) { return (ip & ban.mask) == (ban.addr & ban.mask); }

std::string EntryText(const TBan& ban) {
  std::string text = DottedText(ban.addr);
  return text + " " + DottedText(ban.mask);
}

bool BanPath(char* out, size_t size) { return FS_GamePath(BAN_FILENAME, out, size); }

void Save() {
  char path[FS_PATHSIZE];
  if (!BanPath(path, sizeof path)) return;
  int file = Text_Open(path, "w");
  if (file < 0) {
    Con_Write("Couldn't write %s\n", path);
    return;
  }
  for (int i = 0; i < ban_count; i++) Text_Print(file, "%s\n", EntryText(ban_list[i]).c_str());
  Text_Close(&file);
}

// Drops every connected player whose address the entry covers.
void DropCovered(const TBan& ban) {
  TNetPlayer player;
  for (int i = 0; i < net_host.maxclients() && net_host.player(i, &player); i++) {
    uint32_t ip = 0;
    if (!player.active || player.connection == nullptr || !HostOf(&player.connection->addr, &ip)) continue;
    if (Matches(ban, ip)) net_host.drop(i, "You have been banned.\n", "banned");
  }
}

bool Add(uint32_t addr, uint32_t mask, const char* who) {
  const TBan ban = {addr & mask, mask};
  for (int i = 0; i < ban_count; i++)
    if (ban_list[i].addr == ban.addr && ban_list[i].mask == ban.mask) return true;
  if (ban_count == BAN_MAXENTRIES) {
    ban_print("The ban list is full (%d entries): unban some first\n", BAN_MAXENTRIES);
    return false;
  }
  ban_list[ban_count++] = ban;
  Con_Log("Ban of %s added by %s\n", EntryText(ban).c_str(), who);
  Save();
  DropCovered(ban);
  return true;
}

void RemoveAt(int index, const char* who) {
  Con_Log("Ban of %s removed by %s\n", EntryText(ban_list[index]).c_str(), who);
  std::memmove(ban_list + index, ban_list + index + 1, sizeof(TBan) * static_cast<size_t>(ban_count - index - 1));
  ban_count--;
}

// Text that is meant as an address: digits and dots only.
bool LooksLikeAddress(const char* text) {
  if (text[0] == 0) return false;
  for (const char* p = text; *p; p++)
    if (!(*p == '.' || (*p >= '0' && *p <= '9'))) return false;
  return true;
}

// The slot of the player given as "# N" (tokens first, first + 1) or by
// name (token first); -1 with a message when there is none.
int FindPlayer(int first) {
  TNetPlayer player;
  const bool numbered = Str_Compare(Cmd_ArgText(first), "#") == 0;
  const int wanted = numbered ? Str_ToIntStrict(Cmd_ArgText(first + 1)) - 1 : -1;
  for (int i = 0; i < net_host.maxclients() && net_host.player(i, &player); i++) {
    if (!player.active || player.connection == nullptr) continue;
    if (numbered ? i == wanted : Str_CaseCompare(player.name, Cmd_ArgText(first)) == 0) return i;
  }
  if (numbered)
    ban_print("No player in slot %s\n", Cmd_ArgText(first + 1));
  else
    ban_print("No player named %s\n", Cmd_ArgText(first));
  return -1;
}

void BanPlayer(const char* who) {
  const int slot = FindPlayer(1);
  TNetPlayer player;
  if (slot < 0 || !net_host.player(slot, &player)) return;
  uint32_t ip = 0;
  if (!HostOf(&player.connection->addr, &ip)) {
    ban_print("%s has no address that can be banned\n", player.name);
    return;
  }
  ban_print("Banning %s (%s)\n", player.name, DottedText(ip));
  Add(ip, 0xffffffff, who);
}

void List() {
  if (ban_count == 0) {
    ban_print("Banning not active\n");
    return;
  }
  for (int i = 0; i < ban_count; i++) {
    char address[32];
    Str_Copy(address, DottedText(ban_list[i].addr));
    ban_print("Banning %s [%s]\n", address, DottedText(ban_list[i].mask));
  }
}

// Who runs the command, for the log.
const char* Caller() {
  if (cmd_origin == CMD_FROM_BUFFER) return "Console";
  return net_host.callername();
}

// The command may run here: typed on a machine without a server it goes to
// the server; from a player only when the server made it privileged. Sets
// where the answers go.
bool MayRun() {
  ban_print = Con_Write;
  if (cmd_origin == CMD_FROM_BUFFER) {
    if (net_host.active()) return true;
    Cmd_SendToServer();
    return false;
  }
  if (!net_host.callerprivileged()) return false;
  ban_print = net_host.printtocaller;
  return true;
}

void Ban_f() {
  if (!MayRun()) return;
  const int count = Cmd_ArgCount();
  uint32_t addr = 0, mask = 0xffffffff;
  if (count == 1) return List();
  if (count == 2 && Str_CaseCompare(Cmd_ArgText(1), "off") == 0) {
    if (ban_count > 0) Con_Log("Ban list emptied by %s\n", Caller());
    ban_count = 0;
    Save();
    return;
  }
  if (Str_Compare(Cmd_ArgText(1), "#") == 0 ? count == 3 : count == 2 && !LooksLikeAddress(Cmd_ArgText(1)))
    return BanPlayer(Caller());
  if ((count == 2 || count == 3) && NET_ParseDotted(Cmd_ArgText(1), &addr) &&
      (count == 2 || NET_ParseDotted(Cmd_ArgText(2), &mask))) {
    Add(ToNetworkOrder(addr), count == 3 ? ToNetworkOrder(mask) : 0xffffffff, Caller());
    return;
  }
  ban_print("BAN ip_address [mask]\n");
}

void Unban_f() {
  if (!MayRun()) return;
  uint32_t addr = 0;
  if (Cmd_ArgCount() == 3 && Str_Compare(Cmd_ArgText(1), "#") == 0) {
    const int n = Str_ToIntStrict(Cmd_ArgText(2));
    if (n < 1 || n > ban_count) {
      ban_print("No ban number %s\n", Cmd_ArgText(2));
      return;
    }
    RemoveAt(n - 1, Caller());
  } else if (Cmd_ArgCount() == 2 && NET_ParseDotted(Cmd_ArgText(1), &addr)) {
    const uint32_t ip = ToNetworkOrder(addr);
    const int before = ban_count;
    for (int i = ban_count - 1; i >= 0; i--)
      if (ban_list[i].addr == ip) RemoveAt(i, Caller());
    if (ban_count == before) ban_print("%s is not banned\n", Cmd_ArgText(1));
  } else {
    ban_print("unban ip_address | unban # number\n");
    return;
  }
  Save();
}

// Reads the list kept by an earlier run: one "ADDRESS MASK" a line; lines
// that do not read so are reported and left out.
void Load() {
  char path[FS_PATHSIZE];
  if (!BanPath(path, sizeof path)) return;
  int file = Text_Open(path, "r");
  if (file < 0) return;
  char line[256];
  int number = 0;
  while (Text_ReadLine(file, line, sizeof line)) {
    number++;
    Cmd_SplitLine(line);
    if (Cmd_ArgCount() == 0) continue;
    uint32_t addr = 0, mask = 0xffffffff;
    const bool ok = Cmd_ArgCount() <= 2 && NET_ParseDotted(Cmd_ArgText(0), &addr) &&
                    (Cmd_ArgCount() == 1 || NET_ParseDotted(Cmd_ArgText(1), &mask));
    if (!ok) {
      Con_Write("%s line %d is not an address and mask: left out\n", BAN_FILENAME, number);
      continue;
    }
    if (ban_count == BAN_MAXENTRIES) {
      Con_Write("%s holds more than %d bans: the rest are left out\n", BAN_FILENAME, BAN_MAXENTRIES);
      break;
    }
    ban_list[ban_count++] = {ToNetworkOrder(addr) & ToNetworkOrder(mask), ToNetworkOrder(mask)};
  }
  Text_Close(&file);
  if (ban_count > 0) Con_Write("%d ban(s) read from %s\n", ban_count, BAN_FILENAME);
}

}  // namespace

void Ban_Setup() {
  ban_count = 0;
  Load();
  Cmd_AddCommand("ban", Ban_f);
  Cmd_AddCommand("unban", Unban_f);
}

bool Ban_Refuses(const TNetAddr* addr) {
  uint32_t ip = 0;
  if (!HostOf(addr, &ip)) return false;
  for (int i = 0; i < ban_count; i++)
    if (Matches(ban_list[i], ip)) return true;
  return false;
}
