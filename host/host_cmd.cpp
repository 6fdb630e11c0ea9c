// Host commands: the console commands that start, join, change and save
// games and act on players.
//
// Many run in two places: typed here (CMD_FROM_BUFFER) and, when this machine
// is only a client, forwarded to the server, which runs the same command for
// the client that sent it (CMD_FROM_CLIENT) with host_currentslot set to it.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "kovradef.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "sys.h"

namespace {

// Counted without the terminator; Host_Name_f sizes its buffer one larger.
constexpr int NAME_MAX_CHARS = 15;
// A chat line's header and message fit in these many characters, then the
// line end is added.
constexpr int SAY_FIT = 63;
// One less than SAY_FIT: a say line spends one character on the colour byte and a tell line has
// none, so both leave 62 visible characters.
constexpr int TELL_FIT = 62;
constexpr int CHAT_SIZE = SAY_FIT + 2;  // with the line end and terminator
// Goes first in a say line; Say skips it again when it echoes the line to the server's own output.
constexpr char CHAT_COLOUR = 1;

bool FromClient() { return cmd_origin == CMD_FROM_CLIENT; }

// Valid only while host_currentslot is the sender, so callers first make sure that the command
// runs for a client.
edict* Player() { return host_currentslot->entity; }

// Zero-based, from the distance between pointers, so client must point into svs.clients. The
// slot's entity number is one higher, as Host_Spawn_f uses it.
int SlotNumber(const TClientSlot* client) { return static_cast<int>(client - svs.clients); }

// The answer of a command: on the console when typed here, to the client
// when run for one.
void Reply(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted first and then passed on through "%s", so a percent sign in a player or
// host name is not read as a format again.
void Reply(const char* fmt, ...) {
  char text[COM_FORMATSIZE];
  va_list args;
  va_start(args, fmt);
  Str_FormatV(text, sizeof text, fmt, args);
  va_end(args);
  if (FromClient())
    SV_PrintToClient("%s", text);
  else
    Con_Write("%s", text);
}

// A command that acts on the sender's player: typed here it goes to the
// server; true when it should run now.
bool RunsForClient() {
  // On false the command has already been forwarded and the caller must just return. The server
  // then runs the same handler with CMD_FROM_CLIENT and passes this test.
  if (FromClient()) return true;
  Cmd_SendToServer();
  return false;
}

// The one check of every cheat command from a client: allowed in single
// player, or where the server's operator turned sv_cheats on; refused
// silently otherwise.
bool CheatsAllowed() { return svs.maxclients == 1 || sv_cheats.value != 0; }

// Room in the shared reliable datagram for an announcement; a client that
// floods it is refused instead.
bool ReliableRoom(int bytes) {
  // Callers pass the full size of the message they are about to write and ask before changing any
  // state, so a refusal leaves name, colours and pause as they were. Filling the buffer exactly is
  // allowed.
  if (sv.reliable_datagram.size + bytes <= sv.reliable_datagram.capacity) return true;
  SV_PrintToClient("Too many changes at once: try again\n");
  return false;
}

// Program fields hold flags as a float, so they are converted to an integer before any bit work.
int Flags(edict* e) { return static_cast<int>(E_Float(e, fld_flags)); }

// Toggles a flag bit of the player and reports it.
void ToggleFlag(int flag, const char* what) {
  // The order matters: CheatsAllowed reads host_currentslot, which is the sender only once
  // RunsForClient has returned true.
  if (!RunsForClient() || !CheatsAllowed()) return;
  // The exclusive or changes this one bit and keeps the rest: with flag 64, flags 8 become 72, and
  // the next call brings back 8.
  E_Float(Player(), fld_flags) = static_cast<float>(Flags(Player()) ^ flag);
  SV_PrintToClient("%s %s\n", what, (Flags(Player()) & flag) ? "ON" : "OFF");
}

// Switches the player between a movement kind and walking.
void ToggleMoveKind(int kind, const char* what) {
  if (!RunsForClient() || !CheatsAllowed()) return;
  float& movekind = E_Float(Player(), fld_move_kind);
  // Any other kind counts as off, so `fly` during noclip (8) switches to flying (5), and a second
  // `fly` goes to walking (3), not back to noclip.
  const bool on = movekind != kind;
  movekind = static_cast<float>(on ? kind : 3);
  SV_PrintToClient("%s %s\n", what, on ? "ON" : "OFF");
}

// The argument line without the enclosing quotes of `say`, into out.
void UnquotedArgs(char* out, size_t size) {
  Str_Copy(out, Cmd_ArgsLine(), size);
  if (out[0] != '"') return;
  const size_t length = std::strlen(out);
  // A line that is just one quote has length 1 and skips this; the move below then leaves an empty
  // string.
  if (length >= 2) out[length - 1] = 0;  // the closing quote (the line's last character)
  // The ranges overlap, hence memmove; the extra 1 carries the terminator along. For "hi" in
  // quotes, the closing quote at index 3 is zeroed and then h, i and the zero move down one place.
  std::memmove(out, out + 1, std::strlen(out + 1) + 1);
}

// --- status and cheats ---------------------------------------------------------

// Reports the frame pacing since the last report (or the start): how many
// frames the host started, how evenly and how late.
void Host_Pacing_f() {
  const TPaceReport r = Pace_TakeReport(host_pacer);
  const double rate = r.seconds > 0 ? (r.frames - 1) / r.seconds : 0.0;
  Con_Write("pacing: %d frames in %.3f s (%.2f a second); interval %.3f ms; spread %.3f ms; latest %.3f ms late; %d restarts\n",
            r.frames, r.seconds, rate, r.meaninterval * 1000, r.spread * 1000, r.maxlate * 1000, r.resyncs);
}

// The mean of the slot's ping samples, in milliseconds.
int AveragePing(const TClientSlot* client) {
  float total = 0;
  for (float sample : client->ping_times) total += sample;
  return Math_Round(total / NUM_PING_TIMES * 1000);
}

void Host_Status_f() {
  if (!FromClient() && !sv.active) {
    Cmd_SendToServer();
    return;
  }
  Reply("host:    %s\n", hostname.text);
  Reply("version: %4.2f\n", static_cast<double>(KOVRA_VERSION));
  if (net_tcpipavailable) Reply("tcp/ip:  %s\n", net_mytcpipaddress);
  if (net_ipxavailable) Reply("ipx:     %s\n", net_myipxaddress);
  Reply("map:     %s\n", sv.name);
  Reply("players: %d active (%d max)\n\n", net_activeconnections, svs.maxclients);
  for (int j = 0; j < svs.maxclients; j++) {
    const TClientSlot* client = &svs.clients[j];
    if (!client->active) continue;
    int seconds = Math_Round(net_time - client->netconnection->connecttime);
    int minutes = seconds / 60;
    int hours = 0;
    if (minutes) {
      seconds -= minutes * 60;
      hours = minutes / 60;
      if (hours) minutes -= hours * 60;
    }
    Reply("#%-2u %-16.16s  %3d  %2d:%02d:%02d  %4d ms\n", j + 1, client->name,
          Math_Round(E_Float(client->entity, fld_frags)), hours, minutes, seconds, AveragePing(client));
    Reply("   %s\n", client->netconnection->addrtext);
  }
}

void Host_God_f() { ToggleFlag(64, "godmode"); }
void Host_Notarget_f() { ToggleFlag(FLAG_UNTARGETABLE, "notarget"); }

void Host_Noclip_f() {
  if (!RunsForClient() || !CheatsAllowed()) return;
  float& movekind = E_Float(Player(), fld_move_kind);
  // The flag belongs to the whole server, not to one player: it follows whichever player toggled
  // noclip last, and the movement kind and the message below are taken from it.
  svs.noclipanglehack = movekind != 8;
  movekind = svs.noclipanglehack ? 8 : 3;
  SV_PrintToClient("noclip %s\n", svs.noclipanglehack ? "ON" : "OFF");
}

void Host_Fly_f() { ToggleMoveKind(5, "flymode"); }

// Reads arguments first..first+2 as a point; false (with the usage) unless
// all three are numbers.
bool PointArgs(int first, TVec3 out, const char* usage) {
  for (int i = 0; i < 3; i++) {
    const char* text = Cmd_ArgText(first + i);
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(v) || std::fabs(v) > 32767) {
      SV_PrintToClient("%s", usage);
      return false;
    }
    out[i] = static_cast<float>(v);
  }
  return true;
}

// Turns the player's view to the given angles (sent to the client at once).
void SetViewAngles(edict* e, const TVec3 angles) {
  for (int i = 0; i < 3; i++) {
    E_Vector(e, fld_angles)[i] = angles[i];
    E_Vector(e, fld_view_angles)[i] = angles[i];
  }
  E_Float(e, fld_fix_view_angle) = 1;
}

// Moves the player to a point (at rest), optionally facing the given angles;
// triggers at the new place are touched as if walked into.
void Host_Setpos_f() {
  if (!RunsForClient() || !CheatsAllowed()) return;
  static const char usage[] = "setpos <x> <y> <z> [<pitch> <yaw> <roll>]\n";
  const int count = Cmd_ArgCount();
  TVec3 where, angles;
  if (count != 4 && count != 7) {
    SV_PrintToClient("%s", usage);
    return;
  }
  if (!PointArgs(1, where, usage)) return;
  if (count == 7 && !PointArgs(4, angles, usage)) return;
  edict* e = Player();
  for (int i = 0; i < 3; i++) {
    E_Vector(e, fld_position)[i] = where[i];
    E_Vector(e, fld_velocity)[i] = 0;
  }
  if (count == 7) SetViewAngles(e, angles);
  SV_LinkEntity(e, true);
}

// Turns the player's view towards a point, from the eyes.
void Host_Face_f() {
  if (!RunsForClient() || !CheatsAllowed()) return;
  static const char usage[] = "face <x> <y> <z>\n";
  TVec3 target;
  if (Cmd_ArgCount() != 4) {
    SV_PrintToClient("%s", usage);
    return;
  }
  if (!PointArgs(1, target, usage)) return;
  edict* e = Player();
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = target[i] - E_Vector(e, fld_position)[i] - E_Vector(e, fld_eye_offset)[i];
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  const double flat = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1]);
  TVec3 angles = {0, 0, 0};
  if (flat > 0 || d[2] != 0) {
    // The view looks down at positive pitch (and level is 0, not -0).
    angles[0] = static_cast<float>(-std::atan2(double(d[2]), flat) * kDegrees) + 0.0f;
    angles[1] = flat > 0 ? static_cast<float>(std::atan2(double(d[1]), double(d[0])) * kDegrees) : E_Vector(e, fld_view_angles)[1];
  }
  SetViewAngles(e, angles);
}

// Prints where the player stands and looks.
void Host_Viewpos_f() {
  if (!RunsForClient()) return;
  edict* e = Player();
  const float* p = E_Vector(e, fld_position);
  const float* a = E_Vector(e, fld_view_angles);
  SV_PrintToClient("position %.1f %.1f %.1f angles %.1f %.1f %.1f\n", static_cast<double>(p[0]), static_cast<double>(p[1]),
                   static_cast<double>(p[2]), static_cast<double>(a[0]), static_cast<double>(a[1]), static_cast<double>(a[2]));
}

void Host_Ping_f() {
  if (!RunsForClient()) return;
  SV_PrintToClient("Client ping times:\n");
  for (int i = 0; i < svs.maxclients; i++) {
    const TClientSlot* client = &svs.clients[i];
    if (!client->active) continue;
    SV_PrintToClient("%4d %s\n", AveragePing(client), client->name);
  }
}

// --- starting and changing games ----------------------------------------------

void Host_Reconnect_f() {
  // The interface hooks may be unset, so they are tested before each call.
  if (cl_hooks.beginloading) cl_hooks.beginloading();
  cls.signon = 0;
}

// A level is let go only for one that can be found and whose file looks like
// a map: a mistyped name or a broken file leaves the running level (and its
// players) as they were.
bool MapFound(const char* name) {
  char path[sizeof sv.modelname];
  Str_Format(path, sizeof path, "maps/%s.bsp", name);
  int handle = -1;
  const int length = FS_IsSafeName(name) ? FS_OpenHandle(path, &handle) : -1;
  if (length < 0) {
    Con_Write("Couldn't spawn server %s\n", path);
    return false;
  }
  std::uint8_t header[BSP_HEADER_SIZE];
  const int count = Sys_ReadFile(handle, header, length < BSP_HEADER_SIZE ? length : BSP_HEADER_SIZE);
  FS_CloseHandle(handle);
  std::string why;
  if (Mod_CheckMapHeader(path, header, count < 0 ? 0 : count, length, &why)) return true;
  Con_Write("Couldn't spawn server %s: %s\n", path, why.c_str());
  return false;
}

// Set once a level was asked for by name: a dedicated server whose first map
// failed says so rather than starting the default level in its place.
bool host_mapasked = false;

void Host_Map_f() {
  if (FromClient()) return;
  if (Cmd_ArgCount() < 2) {
    Con_Write("map <levelname> : start a new game\n");
    return;
  }
  host_mapasked = true;
  char name[sizeof sv.name];
  Str_Copy(name, Cmd_ArgText(1));
  if (!MapFound(name)) return;
  cls.demonum = -1;
  CL_DropConnection();
  Host_ShutdownServer(false);
  if (sv_uihooks.setinputtogame) sv_uihooks.setinputtogame();
  if (cl_hooks.beginloading) cl_hooks.beginloading();

  cls.mapstring[0] = 0;
  for (int i = 0; i < Cmd_ArgCount(); i++) {
    Str_Append(cls.mapstring, Cmd_ArgText(i));
    Str_Append(cls.mapstring, " ");
  }
  Str_Append(cls.mapstring, "\n");

  svs.serverflags = 0;
  SV_SpawnMap(name);
  if (!sv.active || sys_dedicated) return;

  cls.spawnparms[0] = 0;
  for (int i = 2; i < Cmd_ArgCount(); i++) {
    Str_Append(cls.spawnparms, Cmd_ArgText(i));
    Str_Append(cls.spawnparms, " ");
  }
  Cmd_RunLine("connect local", CMD_FROM_BUFFER);
}

void Host_Changelevel_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("changelevel <levelname> : continue game on a new level\n");
    return;
  }
  if (!sv.active || cls.demoplayback) {
    Con_Write("Only the server may changelevel\n");
    return;
  }
  char name[sizeof sv.name];
  Str_Copy(name, Cmd_ArgText(1));
  if (!MapFound(name)) return;
  SV_KeepSpawnParms();
  SV_SpawnMap(name);
}

void Host_Restart_f() {
  if (cls.demoplayback || !sv.active || FromClient()) return;
  char name[sizeof sv.name];
  Str_Copy(name, sv.name);  // the spawn clears sv
  SV_SpawnMap(name);
}

void Host_Connect_f() {
  if (Cmd_ArgCount() < 2) {
    Con_Write("connect <server> : join a game\n");
    return;
  }
  cls.demonum = -1;
  if (cls.demoplayback) {
    CL_EndDemoPlayback();
    CL_DropConnection();
  }
  char name[NET_NAMELEN];
  Str_Copy(name, Cmd_ArgText(1));
  CL_EstablishConnection(name);
  Host_Reconnect_f();
}

// --- names, colours, chat --------------------------------------------------------

void Host_Name_f() {
  if (Cmd_ArgCount() == 1) {
    Con_Write("\"name\" is \"%s\"\n", cl_name.text);
    return;
  }
  char newname[NAME_MAX_CHARS + 1];
  // A name of several words may be typed without quotes: `name big dog` has three arguments, so
  // the whole line "big dog" is taken.
  Str_Copy(newname, Cmd_ArgCount() == 2 ? Cmd_ArgText(1) : Cmd_ArgsLine());

  // Typed here, the name goes into the cvar even when not connected. When connected it is also
  // forwarded, and the server runs the part below for this client.
  if (!FromClient()) {
    if (Str_Compare(cl_name.text, newname) == 0) return;
    Cvar_Set("_cl_name", newname);
    if (cls.state == CS_CONNECTED) Cmd_SendToServer();
    return;
  }
  TClientSlot* client = host_currentslot;
  // The message byte, the slot byte, the text and its terminator: "bob" needs 2 + 3 + 1 = 6.
  if (!ReliableRoom(2 + Str_Length(newname) + 1)) return;
  // A first name, one replacing the placeholder "unconnected" and an unchanged one are not logged
  // as renames.
  if (client->name[0] && Str_Compare(client->name, "unconnected") != 0 && Str_Compare(client->name, newname) != 0)
    Con_Write("%s renamed to %s\n", client->name, newname);
  Str_Copy(client->name, newname);
  // The slot must hold the new name before the program's string is made from it. Host_Spawn_f sets
  // this field again because it clears the entity.
  E_Int(Player(), fld_player_name) = PR_SetEngineString(client->name);
  MSG_PutByte(&sv.reliable_datagram, svc_updatename);
  MSG_PutByte(&sv.reliable_datagram, SlotNumber(client));
  MSG_PutString(&sv.reliable_datagram, client->name);
}

// A colour value 0..13.
int ColourValue(const char* text) {
  // The mask keeps the low four bits, so 16 becomes 0 and 20 becomes 4; what is left of 14 and 15
  // is lowered to 13.
  int value = Str_ToIntStrict(text) & 15;
  return value > 13 ? 13 : value;
}

void Host_Color_f() {
  if (Cmd_ArgCount() == 1) {
    const int colour = Math_Round(cl_color.value);
    // Undoes the packing done below: 77 is shown as 4 and 13.
    Con_Write("\"color\" is \"%d %d\"\n", colour / 16, colour & 15);
    Con_Write("color <0-13> [0-13]\n");
    return;
  }
  const int top = ColourValue(Cmd_ArgText(1));
  const int bottom = Cmd_ArgCount() == 2 ? top : ColourValue(Cmd_ArgText(2));
  // Both colours travel in one byte, the top one in the high four bits: `color 4 13` gives 4 * 16
  // + 13 = 77.
  const int colour = top * 16 + bottom;

  if (!FromClient()) {
    Cvar_SetNumber("_cl_color", static_cast<float>(colour));
    if (cls.state == CS_CONNECTED) Cmd_SendToServer();
    return;
  }
  if (!ReliableRoom(3)) return;
  host_currentslot->colors = colour;
  // The team follows the lower colour and runs from 1 to 14, so 0 is not a team set here.
  // Host_Spawn_f uses the same rule.
  E_Float(Player(), fld_team) = static_cast<float>(bottom + 1);
  MSG_PutByte(&sv.reliable_datagram, svc_updatecolors);
  MSG_PutByte(&sv.reliable_datagram, SlotNumber(host_currentslot));
  MSG_PutByte(&sv.reliable_datagram, colour);
}

// The chat line: the header, then the argument line without its quotes, cut
// so that both fit in `fit` characters, then "\n".
void ChatLine(char (&text)[CHAT_SIZE], const char* header, int fit) {
  char message[CMD_LINESIZE];
  UnquotedArgs(message, sizeof message);
  // The sizes include the terminator, hence the 1. With a fit of 63, the text, line end and
  // terminator fill all 65 bytes of CHAT_SIZE.
  Str_Copy(text, header, static_cast<size_t>(fit) + 1);
  Str_Append(text, message, static_cast<size_t>(fit) + 1);
  // Added after the cut, so a shortened message still ends its line.
  Str_Append(text, "\n");
}

// Prints text to the spawned clients that `wants` takes, or to the first of
// them only.
template <typename F>
void PrintToSpawned(const char* text, bool firstonly, F wants) {
  // SV_PrintToClient writes to host_currentslot, so the loop points it at each receiver in turn.
  // It must be put back at the end, since callers and later code take it as the sender.
  TClientSlot* sender = host_currentslot;
  for (int j = 0; j < svs.maxclients; j++) {
    TClientSlot* client = &svs.clients[j];
    // `wants` comes last, so it sees only clients that are in the game and have an entity to
    // compare.
    if (!client->active || !client->spawned || !wants(client)) continue;
    host_currentslot = client;
    SV_PrintToClient("%s", text);
    if (firstonly) break;
  }
  host_currentslot = sender;
}

void Say(bool teamonly) {
  bool fromserver = false;
  if (!FromClient()) {
    if (!sys_dedicated) {
      Cmd_SendToServer();
      return;
    }
    fromserver = true;
    teamonly = false;
  }
  if (Cmd_ArgCount() < 2) {
    Reply("%s <message>\n", Cmd_ArgText(0));
    return;
  }

  char header[CHAT_SIZE];
  if (fromserver)
    Str_Format(header, sizeof header, "%c<%s> ", CHAT_COLOUR, hostname.text);
  else
    Str_Format(header, sizeof header, "%c%s: ", CHAT_COLOUR, host_currentslot->name);
  char text[CHAT_SIZE];
  ChatLine(text, header, SAY_FIT);

  const TClientSlot* sender = host_currentslot;
  PrintToSpawned(text, false, [&](const TClientSlot* client) {
    return teamplay.value == 0 || !teamonly || fromserver ||
           E_Float(client->entity, fld_team) == E_Float(sender->entity, fld_team);
  });
  Con_Log("%s", text + 1);
}

void Host_Say_f() { Say(false); }
void Host_SayTeam_f() { Say(true); }

void Host_Tell_f() {
  // The dedicated server's console speaks to one player as the server does
  // to all (`say`); elsewhere typed text goes to the server.
  const bool fromserver = !FromClient() && sys_dedicated;
  if (!fromserver && !RunsForClient()) return;
  if (Cmd_ArgCount() < 3) {
    Reply("tell <name> <message>\n");
    return;
  }
  char header[CHAT_SIZE];
  if (fromserver)
    Str_Format(header, sizeof header, "<%s> ", hostname.text);
  else
    Str_Format(header, sizeof header, "%s: ", host_currentslot->name);
  char text[CHAT_SIZE];
  ChatLine(text, header, TELL_FIT);
  bool found = false;
  PrintToSpawned(text, true, [&found](const TClientSlot* client) {
    found = found || Str_CaseCompare(client->name, Cmd_ArgText(1)) == 0;
    return found;
  });
  if (!found) {
    Reply("No player named %s\n", Cmd_ArgText(1));
    return;
  }
  if (fromserver) Con_Log("to %s: %s", Cmd_ArgText(1), text);
}

// --- the player ---------------------------------------------------------------------

void Host_Kill_f() {
  if (!RunsForClient()) return;
  if (E_Float(Player(), fld_health) <= 0) {
    SV_PrintToClient("Can't suicide -- allready dead!\n");
    return;
  }
  // The program function takes no arguments: it finds the player and the time in these globals, so
  // they must be set before the call.
  G_Float(glob_time) = static_cast<float>(sv.time);
  G_Int(glob_self) = EDICT_TO_PROG(Player());
  PR_ExecuteProgram(G_Int(glob_fn_client_suicide));
}

// Pauses or resumes the game for everybody, saying who did it.
void SetPaused(bool paused, const char* who, int pausedby) {
  sv.paused = paused;
  sv.pausedby = paused ? pausedby : -1;
  SV_PrintToAll("%s %s the game\n", who, paused ? "paused" : "unpaused");
  Con_Log("%s %s the game\n", who, paused ? "paused" : "unpaused");
  if (sv.reliable_datagram.size + 2 > sv.reliable_datagram.capacity) return;  // the prints still tell
  MSG_PutByte(&sv.reliable_datagram, svc_setpause);
  MSG_PutByte(&sv.reliable_datagram, paused ? 255 : 0);
}

// The server's own console pauses and resumes whatever `pausable` says; a
// player only where it allows, and never out of the console's pause.
void Host_Pause_f() {
  if (!FromClient() && sv.active && cls.state != CS_CONNECTED) {
    SetPaused(!sv.paused, "Console", -1);
    return;
  }
  if (!RunsForClient()) return;
  if (pausable.value == 0) {
    SV_PrintToClient("Pause not allowed.\n");
    return;
  }
  if (sv.paused && sv.pausedby < 0 && !sv.loadgame) {
    SV_PrintToClient("The server's console paused the game.\n");
    return;
  }
  if (!ReliableRoom(2)) return;
  SetPaused(!sv.paused, PR_GetString(E_Int(Player(), fld_player_name)), SlotNumber(host_currentslot));
}

// Writes value into the program field of that name when the program has it.
bool SetNamedField(edict* e, const char* name, float value) {
  TCell* cell = ED_FieldValueByName(e, name);
  if (!cell) return false;
  cell->f = value;
  return true;
}

// Only adds items. A float holds whole numbers exactly up to 1 << 24, so even bit 0x800000
// survives the way there and back.
void OrItems(edict* e, int bits) { E_Float(e, fld_items) = static_cast<float>(Math_Round(E_Float(e, fld_items)) | bits); }

// `give` of one item letter or digit with its value.
void GiveItem(edict* p, const char* item, int value) {
  const float v = static_cast<float>(value);
  const char c = item[0];
  if (c >= '0' && c <= '9') {
    // Only 0, 6 and 9 differ here; the other digits go on to the standard rule below.
    if (com_taldrine) {
      if (c == '0') return OrItems(p, 128);
      if (c == '9') return OrItems(p, 0x800000);
      // `6a` gives 0x10000, while plain `6` gives 16, the same bit as the standard rule.
      if (c == '6') return OrItems(p, item[1] == 'a' ? 0x10000 : 1 << 4);
    }
    // 2 gives bit 1, 3 gives 2, and so on up to 8, which gives 64. 0 and 1 do nothing.
    if (c >= '2') OrItems(p, 1 << (c - '2'));
    return;
  }
  const bool lowweapon = E_Float(p, fld_weapon) <= 64;
  // The mission pack's second ammunition of each kind, and the engine cell it
  // mirrors while that kind's weapon is the one in hand.
  struct TAmmo {
    char letter;
    const char* field;
    // Two letters share each cell, one for low weapons and one for high, so the cell shows the
    // count for the weapon in hand.
    int cell;
    bool standard;  // also in the standard game
    bool highweapon;  // mirrored while the weapon is above 64
  };
  static constexpr TAmmo ammo[] = {
      {'n', "ammo_nails1", fld_ammo_2, true, false},      {'r', "ammo_rockets1", fld_ammo_3, true, false},
      {'c', "ammo_cells1", fld_ammo_4, true, false},      {'l', "ammo_lava_nails", fld_ammo_2, false, true},
      {'m', "ammo_multi_rockets", fld_ammo_3, false, true}, {'p', "ammo_plasma", fld_ammo_4, false, true},
  };
  switch (c) {
    case 's':
      // Shells have no second kind, so the engine cell is written whatever the weapon.
      if (com_sefra) SetNamedField(p, "ammo_shells1", v);
      E_Float(p, fld_ammo_1) = v;
      return;
    case 'h':
      E_Float(p, fld_health) = v;
      return;
    default:
      break;
  }
  for (const TAmmo& a : ammo) {
    if (a.letter != c) continue;
    // Without the mission pack, n, r and c write the engine cell directly and l, m and p are
    // ignored.
    if (!com_sefra) {
      if (a.standard) E_Float(p, a.cell) = v;
      return;
    }
    // The count is stored in the program's own field first; without that field nothing is
    // mirrored. With weapon 4, `n` also sets the engine cell (true != false) but `l` does not
    // (true != true); with weapon 128 it is the other way round.
    if (SetNamedField(p, a.field, v) && lowweapon != a.highweapon) E_Float(p, a.cell) = v;
    return;
  }
}

void Host_Give_f() {
  if (!RunsForClient() || !CheatsAllowed()) return;
  if (Cmd_ArgCount() < 2) {
    SV_PrintToClient("give <item> [value]\n");
    return;
  }
  const char* item = Cmd_ArgText(1);
  const int value = Str_ToIntStrict(Cmd_ArgText(2));
  GiveItem(Player(), item, value);
}

// --- signon ---------------------------------------------------------------------------

void Host_PreSpawn_f() {
  if (!FromClient()) {
    Con_Write("prespawn is not valid from the console\n");
    return;
  }
  // `spawned` is set only by Host_Begin_f, so signon data is refused once the client is in the
  // game.
  if (host_currentslot->spawned) {
    Con_Write("prespawn not valid -- allready spawned\n");
    return;
  }
  SV_SendSignonData(host_currentslot);
}

void Host_Spawn_f() {
  if (!FromClient()) {
    Con_Write("spawn is not valid from the console\n");
    return;
  }
  TClientSlot* client = host_currentslot;
  if (client->spawned) {
    Con_Write("Spawn not valid -- allready spawned\n");
    return;
  }
  edict* player = Player();
  if (sv.loadgame) {
    sv.paused = false;
  } else {
    std::memset(ED_Fields(player), 0, static_cast<size_t>(pr_edict_size) - sizeof(edict));
    E_Float(player, fld_color_map) = static_cast<float>(NUM_FOR_EDICT(player));
    E_Float(player, fld_team) = static_cast<float>((client->colors & 15) + 1);
    E_Int(player, fld_player_name) = PR_SetEngineString(client->name);
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) G_Float(glob_spawn_parms + i) = client->spawn_parms[i];
    G_Float(glob_time) = static_cast<float>(sv.time);
    G_Int(glob_self) = EDICT_TO_PROG(player);
    PR_ExecuteProgram(G_Int(glob_fn_client_joined));
    if (Sys_Seconds() - client->netconnection->connecttime <= sv.time)
      Con_Log("%s (%s) entered the game\n", client->name, client->netconnection->addrtext);
    PR_ExecuteProgram(G_Int(glob_fn_client_enter));
  }

  TSizeBuf* msg = &client->message;
  SZ_Reset(msg);
  MSG_PutByte(msg, svc_time);
  MSG_PutFloat(msg, static_cast<float>(sv.time));
  for (int i = 0; i < svs.maxclients; i++) {
    const TClientSlot* other = &svs.clients[i];
    MSG_PutByte(msg, svc_updatename);
    MSG_PutByte(msg, i);
    MSG_PutString(msg, other->name);
    MSG_PutByte(msg, svc_updatefrags);
    MSG_PutByte(msg, i);
    MSG_PutShort(msg, other->old_frags);
    MSG_PutByte(msg, svc_updatecolors);
    MSG_PutByte(msg, i);
    MSG_PutByte(msg, other->colors);
  }
  for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
    MSG_PutByte(msg, svc_lightstyle);
    MSG_PutByte(msg, i);
    MSG_PutString(msg, sv.lightstyles[i]);
  }
  const int stats[4][2] = {{ST_TOTALSECRETS, glob_secrets_total},
                           {ST_TOTALMONSTERS, glob_monsters_total},
                           {ST_SECRETS, glob_secrets_found},
                           {ST_MONSTERS, glob_monsters_killed}};
  for (const auto& stat : stats) {
    MSG_PutByte(msg, svc_updatestat);
    MSG_PutByte(msg, stat[0]);
    MSG_PutLong(msg, Math_Round(G_Float(stat[1])));
  }
  edict* view = EDICT_NUM(1 + SlotNumber(client));
  MSG_PutByte(msg, svc_setangle);
  MSG_PutAngle(msg, E_Vector(view, fld_angles)[0]);
  MSG_PutAngle(msg, E_Vector(view, fld_angles)[1]);
  MSG_PutAngle(msg, 0);
  SV_WriteClientState(player, msg);
  MSG_PutByte(msg, svc_signonnum);
  MSG_PutByte(msg, 3);
  client->sendsignon = true;
}

void Host_Begin_f() {
  if (!FromClient()) {
    Con_Write("begin is not valid from the console\n");
    return;
  }
  // From here on chat reaches the client, and `prespawn` and `spawn` are refused.
  host_currentslot->spawned = true;
}

// --- kicking ------------------------------------------------------------------------

// The reason of a kick: the argument line after the target.
const char* KickReason(bool bynumber) {
  const char* p = Cmd_ArgsLine();
  while (*p == ' ') p++;
  if (bynumber) {
    if (*p == '#') p++;
    while (*p == ' ') p++;
    // For `kick # 2 bad talk` the '#' and the blank are already skipped; this steps over as many
    // characters as the number has, and "bad talk" remains.
    for (int n = Str_Length(Cmd_ArgText(2)); n > 0 && *p; n--) p++;  // the number
  } else {
    // Past the first token (the name, perhaps quoted).
    const char* rest = COM_NextToken(p);
    // A null rest becomes an empty string, so the caller can read the first character without a
    // test.
    p = rest ? rest : "";
  }
  while (*p == ' ') p++;
  return p;
}

void Host_Kick_f() {
  if (!FromClient()) {
    if (!sv.active) {
      Cmd_SendToServer();
      return;
    }
  } else if (!host_currentslot->privileged) {
    // Only the server's operator removes players.
    SV_PrintToClient("Only the server's operator can kick.\n");
    return;
  }
  const bool numbered = Str_Compare(Cmd_ArgText(1), "#") == 0;
  if (Cmd_ArgCount() < 2 || (numbered && Cmd_ArgCount() < 3)) {
    Reply("kick <name> [reason] or kick # <number> [reason]\n");
    return;
  }
  TClientSlot* sender = host_currentslot;
  TClientSlot* target = nullptr;
  bool bynumber = false;
  if (numbered) {
    const int i = Math_Round(Str_ToFloat(Cmd_ArgText(2))) - 1;
    if (i < 0 || i >= svs.maxclients || !svs.clients[i].active) {
      Reply("No player in slot %s\n", Cmd_ArgText(2));
      return;
    }
    target = &svs.clients[i];
    bynumber = true;
  } else {
    for (int i = 0; i < svs.maxclients && !target; i++)
      if (svs.clients[i].active && Str_CaseCompare(svs.clients[i].name, Cmd_ArgText(1)) == 0)
        target = &svs.clients[i];
  }
  if (!target) {
    Reply("No player named %s\n", Cmd_ArgText(1));
    return;
  }
  if (FromClient() && target == sender) return;  // nobody kicks himself

  const char* who = FromClient() ? sender->name : sys_dedicated ? "Console" : cl_name.text;
  const char* reason = Cmd_ArgCount() > 2 ? KickReason(bynumber) : "";
  host_currentslot = target;
  if (reason[0])
    SV_PrintToClient("Kicked by %s: %s\n", who, reason);
  else
    SV_PrintToClient("Kicked by %s\n", who);
  static char logged[CHAT_SIZE + CLIENT_NAMESIZE + 16];
  Str_Format(logged, sizeof logged, reason[0] ? "kicked by %s: %s" : "kicked by %s", who, reason);
  sv_dropreason = logged;
  SV_RemoveClient(false);
  host_currentslot = sender;
}

// --- demos --------------------------------------------------------------------------

void Host_Startdemos_f() {
  if (sys_dedicated) {
    if (sv.active) return;
    if (host_mapasked)
      Con_Write("No level is running: \"map <levelname>\" starts one\n");
    else
      Cbuf_AddText("map start\n");
    return;
  }
  int count = Cmd_ArgCount() - 1;
  if (count > MAX_DEMOS) {
    Con_Write("Max %d demos in demoloop\n", MAX_DEMOS);
    count = MAX_DEMOS;
  }
  Con_Write("%d demo(s) in loop\n", count);
  for (int i = 1; i <= count; i++) Str_Copy(cls.demos[i - 1], Cmd_ArgText(i), MAX_DEMONAME);
  if (!sv.active && cls.demonum != -1 && !cls.demoplayback) {
    cls.demonum = 0;
    CL_AdvanceDemoLoop();
  } else {
    cls.demonum = -1;
  }
}

void Host_Demos_f() {
  if (sys_dedicated) return;
  // -1 means off and is not a place in the list, so it is replaced before the loop moves on.
  if (cls.demonum == -1) cls.demonum = 1;
  CL_DropConnection();
  CL_AdvanceDemoLoop();
}

void Host_Stopdemo_f() {
  if (sys_dedicated || !cls.demoplayback) return;
  CL_EndDemoPlayback();
  CL_DropConnection();
}

// --- model viewing --------------------------------------------------------------------

edict* FindViewthing() {
  // Testing sv.active in the loop condition skips the search when no server runs, and the message
  // below is printed.
  for (int i = 0; sv.active && i < sv.num_edicts; i++) {
    edict* e = EDICT_NUM(i);
    if (!e->free && Str_Compare(PR_StringOrNull(E_Int(e, fld_class_name)), "viewthing") == 0) return e;
  }
  Con_Write("No viewthing on map\n");
  return nullptr;
}

// The client's model at the viewing entity's number, or null.
TModel* ViewedModel(edict* e) {
  // The number is a float set by the program, so it is checked against the table before use. An
  // empty entry gives null as well, and callers test for it.
  const int n = Math_Round(E_Float(e, fld_model_number));
  return n >= 0 && n < MAX_MODELS ? cl.model_precache[n] : nullptr;
}

void Host_Viewmodel_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("viewmodel <model> : show a model on the viewing entity\n");
    return;
  }
  edict* e = FindViewthing();
  if (!e) return;
  TModel* m = Mod_ForNameQuietly(Cmd_ArgText(1));
  if (!m) return;
  const int n = Math_Round(E_Float(e, fld_model_number));
  if (n < 0 || n >= MAX_MODELS) return;
  E_Float(e, fld_frame) = 0;
  cl.model_precache[n] = m;
}

void Host_Viewframe_f() {
  if (Cmd_ArgCount() != 2) {
    Con_Write("viewframe <frame> : show that frame of the viewed model\n");
    return;
  }
  edict* e = FindViewthing();
  if (!e) return;
  TModel* m = ViewedModel(e);
  if (!m) return;
  int f = Str_ToIntStrict(Cmd_ArgText(1));
  if (f >= m->numframes) f = m->numframes - 1;
  if (f < 0) f = 0;
  E_Float(e, fld_frame) = static_cast<float>(f);
}

void StepFrame(int step) {
  edict* e = FindViewthing();
  if (!e) return;
  TModel* m = ViewedModel(e);
  if (!m) return;
  // The cast to TAliasHeader below holds only for this type, so the check must come before it.
  if (m->type != mod_alias) {
    Con_Write("%s is not an alias model\n", m->name);
    return;
  }
  int frame = Math_Round(E_Float(e, fld_frame)) + step;
  // Stops at either end without wrapping: with 10 frames, a step on from 9 stays at 9 and a step
  // back from 0 stays at 0.
  if (frame >= m->numframes) frame = m->numframes - 1;
  if (frame < 0) frame = 0;
  E_Float(e, fld_frame) = static_cast<float>(frame);
  const TAliasHeader* header = static_cast<const TAliasHeader*>(Mod_Extradata(m));
  Con_Write("frame %d: %s\n", frame, header->frames[frame].name);
}

void Host_Viewnext_f() { StepFrame(1); }
void Host_Viewprev_f() { StepFrame(-1); }

// --- leaving --------------------------------------------------------------------------

void Host_Quit_f() {
  if (!sys_dedicated && sv_uihooks.inputtoconsole && !sv_uihooks.inputtoconsole() && sv_uihooks.openquitmenu) {
    sv_uihooks.openquitmenu();
    return;
  }
  Host_Quit();
}

void Host_Version_f() {
  Con_Write("Version %4.2f\n", KOVRA_VERSION);
  Con_Write("Exe: %s %s\n", KOVRA_BUILD_TIME, KOVRA_BUILD_DATE);
}

}  // namespace

void Host_EndPauseOf(const TClientSlot* client) {
  if (!sv.paused || sv.pausedby < 0 || &svs.clients[sv.pausedby] != client) return;
  char who[sizeof client->name + 16];
  Str_Format(who, sizeof who, "%s (leaving)", client->name);
  SetPaused(false, who, -1);
}

void Host_Quit() {
  CL_DropConnection();
  Host_ShutdownServer(false);
  Sys_Exit();
}

void Host_RegisterCommands() {
  Cmd_AddCommand("status", Host_Status_f);
  Cmd_AddCommand("pacing", Host_Pacing_f);
  Cmd_AddCommand("quit", Host_Quit_f);
  Cmd_AddCommand("god", Host_God_f);
  Cmd_AddCommand("notarget", Host_Notarget_f);
  Cmd_AddCommand("fly", Host_Fly_f);
  Cmd_AddCommand("map", Host_Map_f);
  Cmd_AddCommand("restart", Host_Restart_f);
  Cmd_AddCommand("changelevel", Host_Changelevel_f);
  Cmd_AddCommand("connect", Host_Connect_f);
  Cmd_AddCommand("reconnect", Host_Reconnect_f);
  Cmd_AddCommand("name", Host_Name_f);
  Cmd_AddCommand("noclip", Host_Noclip_f);
  Cmd_AddCommand("setpos", Host_Setpos_f);
  Cmd_AddCommand("face", Host_Face_f);
  Cmd_AddCommand("viewpos", Host_Viewpos_f);
  Cmd_AddCommand("version", Host_Version_f);
  Cmd_AddCommand("say", Host_Say_f);
  Cmd_AddCommand("say_team", Host_SayTeam_f);
  Cmd_AddCommand("tell", Host_Tell_f);
  Cmd_AddCommand("color", Host_Color_f);
  Cmd_AddCommand("kill", Host_Kill_f);
  Cmd_AddCommand("pause", Host_Pause_f);
  Cmd_AddCommand("spawn", Host_Spawn_f);
  Cmd_AddCommand("begin", Host_Begin_f);
  Cmd_AddCommand("prespawn", Host_PreSpawn_f);
  Cmd_AddCommand("kick", Host_Kick_f);
  Cmd_AddCommand("ping", Host_Ping_f);
  Cmd_AddCommand("load", Host_Loadgame_f);
  Cmd_AddCommand("save", Host_Savegame_f);
  Cmd_AddCommand("give", Host_Give_f);
  Cmd_AddCommand("startdemos", Host_Startdemos_f);
  Cmd_AddCommand("demos", Host_Demos_f);
  Cmd_AddCommand("stopdemo", Host_Stopdemo_f);
  Cmd_AddCommand("viewmodel", Host_Viewmodel_f);
  Cmd_AddCommand("viewframe", Host_Viewframe_f);
  Cmd_AddCommand("viewnext", Host_Viewnext_f);
  Cmd_AddCommand("viewprev", Host_Viewprev_f);
  Cmd_AddCommand("mcache", Mod_PrintCache);
}
