// Host commands: the console commands that start, join, change and save
// games and act on players.
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "host.h"
#include "kovradef.h"
#include "server.h"
#include "sys.h"

namespace {

void Host_Quit_f() {
  // Outside dedicated mode, with keyboard input on the game, the quit menu
  // opens here instead once the menus exist.
  // The client disconnects here once it exists.
  Host_ShutdownServer(false);
  Sys_Exit();
}

void Host_Version_f() {
  Con_Write("Version %4.2f\n", KOVRA_VERSION);
  Con_Write("Exe: %s %s\n", KOVRA_BUILD_TIME, KOVRA_BUILD_DATE);
}

}  // namespace

void Host_RegisterCommands() {
  // In the listing order: status, quit, god, notarget, fly, map, restart,
  // changelevel, connect, reconnect, name, noclip, version, say, say_team,
  // tell, color, kill, pause, spawn, begin, prespawn, kick, ping, load, save,
  // give, startdemos, demos, stopdemo, viewmodel, viewframe, viewnext,
  // viewprev, mcache; each joins in its place as its subsystem lands.
  Cmd_AddCommand("quit", Host_Quit_f);
  Cmd_AddCommand("version", Host_Version_f);
}
