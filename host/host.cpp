// The host: brings the subsystems up in their order, runs the frame,
// abandons a game on error and shuts down once.
#include "host.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "cdaudio.h"
#include "cl_tent.h"
#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "draw.h"
#include "files.h"
#include "input.h"
#include "keys.h"
#include "kovradef.h"
#include "mathlib.h"
#include "menu.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "render.h"
#include "sbar.h"
#include "screen.h"
#include "server.h"
#include "sound.h"
#include "sys.h"
#include "vid.h"
#include "view.h"
#include "wad.h"
#include "zone.h"

TSysParms host_startparms;
double host_realtime = 0.0;
double host_frameinterval = 0.0;
double host_clock = 1.0;
int host_framesrun = 0;
TFramePacer host_pacer;
// Zero means that Host_Init has not yet taken the mark, and Host_ResetMemory then frees nothing.
int host_hunkmark = 0;
unsigned char* host_palette = nullptr;
unsigned char* host_colormap = nullptr;
int host_maxclients = 1;
int host_maxclientslimit = 4;

TCvar host_framerate = {"host_framerate", "0"};
TCvar host_speeds = {"host_speeds", "0"};
TCvar sys_ticrate = {"sys_ticrate", "0.05"};
TCvar serverprofile = {"serverprofile", "0"};
TCvar fraglimit = {"fraglimit", "0", false, true};
TCvar timelimit = {"timelimit", "0", false, true};
TCvar teamplay = {"teamplay", "0", false, true};
TCvar samelevel = {"samelevel", "0"};
TCvar noexit = {"noexit", "0", false, true};
TCvar skill = {"skill", "1"};
TCvar deathmatch = {"deathmatch", "0"};
TCvar coop = {"coop", "0"};
TCvar pausable = {"pausable", "1"};
TCvar temp1 = {"temp1", "0"};

namespace {

THostTiming host_timing;
// True while Host_Error is cleaning up; a second error in that time is fatal instead of recursing.
bool host_inerror = false;
bool host_stopped = false;

// host_speeds: the end of the previous frame.
double host_time3 = 0.0;
// serverprofile: total seconds and frames measured so far.
double host_profiletotal = 0.0;
int host_profileframes = 0;

constexpr int HOST_PROFILEFRAMES = 1000;

// A variable defined above must also be listed here, or it is never passed to
// Cvar_RegisterVariable by this code.
void RegisterVariables() {
  for (TCvar* var : {&host_framerate, &host_speeds, &sys_ticrate, &serverprofile, &fraglimit, &timelimit,
                     &teamplay, &samelevel, &noexit, &skill, &developer, &deathmatch, &coop, &pausable, &temp1})
    Cvar_RegisterVariable(*var);
}

void Host_SetMaxClients() {
  const THostClientCount count = Host_ClientCount();
  if (count.conflict) Sys_Fatal("Only one of -dedicated or -listen can be specified");
  cls.state = count.dedicated ? CS_DEDICATED : CS_DISCONNECTED;
  host_maxclients = count.maxclients;
  host_maxclientslimit = count.maxclientslimit;
  svs.maxclients = host_maxclients;
  svs.maxclientslimit = host_maxclientslimit;
  svs.clients = static_cast<TClientSlot*>(
      Hunk_Alloc(host_maxclientslimit * static_cast<int>(sizeof(TClientSlot)), "clients"));
  for (int i = 0; i < host_maxclientslimit; i++) new (&svs.clients[i]) TClientSlot{};
  if (count.refused != 0)
    Con_Write("%d players asked for: %d is the most a server takes; it has room for %d\n", count.refused,
              MAX_SCOREBOARD, MAX_SCOREBOARD);
  Cvar_SetNumber("deathmatch", host_maxclients > 1 ? 1.0f : 0.0f);
  // Nobody in particular may stop a server that strangers share.
  if (count.dedicated) Cvar_Set("pausable", "0");
  if (count.dedicated && host_maxclients > 1)
    Con_Write("Dedicated server with %d slots: deathmatch 1: monsters are not spawned (-dedicated 1 for a "
              "single-player game)\n",
              host_maxclients);
}

// Registration has to come before Host_SetMaxClients, which sets deathmatch by its name.
void Host_SetupLocals() {
  Host_RegisterCommands();
  RegisterVariables();
  Host_SetMaxClients();
  host_clock = 1.0;
}

// The heap check of the first start-up step.
void CheckMemory(TSysParms& parms) {
  const int minimum = (com_taldrine || com_sefra) ? HOST_MINMEMORY_MISSIONPACK : HOST_MINMEMORY_STANDARD;
  // Asking for the minimum sets the size to exactly that value, so the check below passes. The
  // copy in host_startparms is taken after this change, and Memory_Init uses that copy.
  if (COM_FindArg("-minmemory") != 0) parms.memsize = minimum;
  host_startparms = parms;
  if (parms.memsize < minimum)
    Sys_Fatal("Only %4.1f megs of memory available, can't execute game", parms.memsize / 1048576.0);
}

// The network recorder: -playback replaces the arguments with the recorded ones.
void StartRecorder() {
  if (COM_FindArg("-playback") == 0 && COM_FindArg("-record") == 0) return;
  int argc = host_startparms.argc;
  const char** argv = host_startparms.argv;
  VCR_Startup(&argc, &argv);
  if (argv != host_startparms.argv) {
    host_startparms.argc = argc;
    host_startparms.argv = argv;
    COM_SetArguments(argc, argv);
    // A recorded dedicated server replays as one.
    sys_dedicated = COM_FindArg("-dedicated") != 0;
    sys_textconsole = sys_dedicated || COM_FindArg("-nowindow") != 0;
    if (sys_textconsole) Sys_ConsoleOpen();
  }
}

constexpr const char* HOST_SERVERCONFIG = "server.cfg";

// A dedicated server keeps the settings its operator made in server.cfg
// beside config.cfg, readable by its owner only (it may hold passwords).
void Host_SaveServerConfig() {
  char path[MAX_OSPATH];
  Str_Format(path, sizeof path, "%s/%s", fs_gamedir, HOST_SERVERCONFIG);
  const std::string settings = Cvar_UserSettings();
  // Nothing set and nothing kept from before: no file to write.
  if (settings.empty() && Sys_FileExists(path) != 1) return;
  const std::string text =
      "// The settings this dedicated server's operator made, written at quit and read at start.\n" + settings;
  if (!Sys_WritePrivateFile(path, text.data(), static_cast<int>(text.size())))
    Con_Write("Couldn't write %s.\n", HOST_SERVERCONFIG);
}

// Queues server.cfg (when the game directory holds one) before the start-up
// script, so that the command line's settings (run by the script) win over
// the saved ones.
void Host_QueueServerConfig() {
  char path[MAX_OSPATH];
  Str_Format(path, sizeof path, "%s/%s", fs_gamedir, HOST_SERVERCONFIG);
  if (Sys_FileExists(path) == 1) Cbuf_PrependText(COM_Format("exec %s\n", HOST_SERVERCONFIG));
}

void LoadPalette() {
  host_palette = FS_LoadToHunk("gfx/palette.lmp");
  if (host_palette == nullptr) Sys_Fatal("Couldn't load gfx/palette.lmp");
  host_colormap = FS_LoadToHunk("gfx/colormap.lmp");
  if (host_colormap == nullptr) Sys_Fatal("Couldn't load gfx/colormap.lmp");
}

// The listener is the view: the view entity's eyes looking along the view
// angles once signed on, else the origin with no direction.
void UpdateSound() {
  float origin[3] = {}, forward[3] = {}, right[3] = {}, up[3] = {};
  if (cls.signon == SIGNON_STAGES && cl.viewentity >= 0 && cl.viewentity < MAX_EDICTS) {
    Vec_Copy(cl_entities[cl.viewentity].origin, origin);
    origin[2] += cl.viewheight;
    AngleToVectors(cl.viewangles, forward, right, up);
  }
  S_Frame(origin, forward, right, up, host_frameinterval);
}

void Host_FrameBody(float time) {
  Sys_Random();  // keeps the sequence moving with real time
  const bool due = Host_TakeTime(host_timing, time, host_framerate.value, cls.timedemo);
  host_realtime = host_timing.realtime;  // real time gathers on every call
  if (!due) return;
  host_frameinterval = host_timing.frameinterval;

  Sys_PumpMessages();
  if (!sys_dedicated) IN_PollButtons();
  Cbuf_Run();
  NET_RunPolls();
  if (sv.active) CL_SendCommands();
  Host_PollConsoleInput();
  if (sv.active) Host_RunServerFrame();
  if (!sv.active) CL_SendCommands();
  host_clock += host_frameinterval;
  if (cls.state == CS_CONNECTED) CL_ReadFromServer();

  double time1 = 0.0, time2 = 0.0;
  if (host_speeds.value != 0) time1 = Sys_Seconds();
  cl_hooks.updatescreen();
  if (host_speeds.value != 0) time2 = Sys_Seconds();
  // Sound update with the listener, then the dynamic light decay and the CD update.
  UpdateSound();
  if (cls.signon == SIGNON_STAGES) CL_FadeDynamicLights();
  CDAudio_Frame();

  if (host_speeds.value != 0) {
    const int pass1 = Math_Round((time1 - host_time3) * 1000);
    host_time3 = Sys_Seconds();
    const int pass2 = Math_Round((time2 - time1) * 1000);
    const int pass3 = Math_Round((host_time3 - time2) * 1000);
    Con_Write("%3d tot %3d server %3d gfx %3d snd\n", pass1 + pass2 + pass3, pass1, pass2, pass3);
  }
  ++host_framesrun;
}

// Averages over HOST_PROFILEFRAMES calls, including those that return early because no frame was
// due. A total of 4 seconds over 1000 calls prints 4 msec. A frame left by an exception adds
// neither time nor count.
void ProfiledFrame(float time) {
  const double start = Sys_Seconds();
  Host_FrameBody(time);
  host_profiletotal += Sys_Seconds() - start;
  if (++host_profileframes < HOST_PROFILEFRAMES) return;
  const int msec = Math_Round(host_profiletotal * 1000 / HOST_PROFILEFRAMES);
  host_profiletotal = 0.0;
  host_profileframes = 0;
  int active = 0;
  for (int i = 0; i < svs.maxclients; i++)
    if (svs.clients[i].active) active++;
  Con_Write("serverprofile: %2d clients %2d msec\n", active, msec);
}

}  // namespace

bool Host_TakeTime(THostTiming& timing, double t, double framerate, bool timedemo) {
  timing.realtime += t;
  if (!timedemo && timing.realtime - timing.oldrealtime < HOST_MINFRAME - HOST_FRAMESLACK) return false;
  timing.frameinterval = timing.realtime - timing.oldrealtime;
  timing.oldrealtime = timing.realtime;
  if (framerate > 0) {
    timing.frameinterval = framerate;
  } else if (timing.frameinterval > 0.1) {
    timing.frameinterval = 0.1;
  } else if (timing.frameinterval < 0.001) {
    timing.frameinterval = 0.001;
  }
  return true;
}

double Host_FramePeriod() {
  if (cls.timedemo) return 0.0;
  if (sys_dedicated && sys_ticrate.value > HOST_MINFRAME) return sys_ticrate.value;
  return HOST_MINFRAME;
}

THostClientCount Host_ClientCount() {
  THostClientCount count;
  const int dedicated = COM_FindArg("-dedicated");
  if (dedicated != 0) {
    count.dedicated = true;
    count.maxclients = dedicated == com_argcount - 1 ? MAX_SCOREBOARD : Str_ToInt(com_args[dedicated + 1]);
  }
  const int listen = COM_FindArg("-listen");
  if (listen != 0) {
    if (count.dedicated) count.conflict = true;
    count.maxclients = listen == com_argcount - 1 ? MAX_SCOREBOARD : Str_ToInt(com_args[listen + 1]);
  }
  if (count.maxclients < 1 || count.maxclients > MAX_SCOREBOARD) {
    if (count.maxclients > MAX_SCOREBOARD) count.refused = count.maxclients;
    count.maxclients = MAX_SCOREBOARD;
  }
  count.maxclientslimit = count.maxclients < MIN_SCOREBOARD ? MIN_SCOREBOARD : count.maxclients;
  return count;
}

void Host_Init(const TSysParms& parms) {
  Sys_SetShutdown(Host_Stop);
  TSysParms record = parms;
  CheckMemory(record);
  Memory_Init(host_startparms.membase, host_startparms.memsize);
  Cbuf_Setup();
  Cmd_Setup();
  V_Setup();
  Chase_Setup();
  StartRecorder();
  COM_Setup(host_startparms.basedir);
  Host_SetupLocals();
  W_LoadWadFile("gfx.wad");
  Key_Setup();
  Con_Setup();
  // -nowindow: a client with no window (no menus, video, 2D, screen,
  // renderer, status bar or input devices), for scripted runs on machines
  // without a display.
  const bool window = COM_FindArg("-nowindow") == 0;
  if (window) M_Setup();
  // Then game program, models, network and the server, in this order.
  PR_Setup();
  Mod_Initialize();
  SV_ConnectNetwork();
  NET_Init();
  SV_Setup();
  Con_Write("Kovra version %4.2f\n", static_cast<double>(KOVRA_VERSION));
  Con_Write("Exe: %s %s\n", KOVRA_BUILD_TIME, KOVRA_BUILD_DATE);
  Con_Write("%4.1f megabyte heap\n", host_startparms.memsize / 1048576.0);
  // The player's buttons exist on a dedicated server too (doing nothing), so
  // the shared default.cfg runs there without complaint.
  if (sys_dedicated) CL_SetupInput();
  if (!sys_dedicated) {
    R_InitPlaceholderTexture();
    LoadPalette();
    if (window) {
      VID_Initialize(host_palette);
      Draw_Initialize();
      SCR_Setup();
      R_Initialize();
    }
    S_Setup(host_startparms.memsize);
    CDAudio_Init();
    if (window) Sbar_Setup();
    cl_colormap = host_colormap;
    CL_Setup();
    CL_SetupTempEntities();
    if (window) IN_Setup();
  }
  Cbuf_PrependText("exec kovra.rc\n");
  if (sys_dedicated) Host_QueueServerConfig();
  Hunk_Alloc(0, "-HOST_HUNKLEVEL-");
  host_hunkmark = Hunk_GetLowMark();
  host_ready = true;
  Sys_Print("========Kovra Initialized=========\n");
}

void Host_RunFrame(float time) {
  try {
    if (serverprofile.value == 0) {
      Host_FrameBody(time);
    } else {
      ProfiledFrame(time);
    }
  } catch (const THostError&) {
    // Host_Error has already ended the game (and is fatal when dedicated):
    // the program carries on at the console.
  } catch (const std::exception& error) {
    // Other standard exceptions end the program, since nothing has cleaned up after them as
    // Host_Error does.
    Sys_Fatal("%s", error.what());
  }
}

namespace {

// Lines typed between frames, held for their place in the next frame.
char host_typed[CBUF_SIZE];
int host_typedlength = 0;

}  // namespace

void Host_ReadConsoleBetweenFrames() {
  // As for the frame's own reading: no more than the buffer could take.
  while (Cbuf_Size() + host_typedlength + 2 * (SYS_LINESIZE + 1) < CBUF_SIZE) {
    const char* line = Sys_ReadConsoleLine();
    if (line == nullptr) return;
    const int length = Str_Length(line);  // at most SYS_LINESIZE - 1: the check above leaves room
    std::memcpy(host_typed + host_typedlength, line, static_cast<size_t>(length));
    host_typedlength += length;
    host_typed[host_typedlength++] = '\n';
    host_typed[host_typedlength] = 0;
  }
}

void Host_PollConsoleInput() {
  if (host_typedlength > 0) {
    Cbuf_AddText(host_typed);
    host_typedlength = 0;
    host_typed[0] = 0;
  }
  // Reading stops while the command buffer could not take another line, so
  // a long script piped in is run a buffer at a time rather than dropped.
  while (Cbuf_Size() + SYS_LINESIZE + 1 < CBUF_SIZE) {
    const char* line = Sys_ReadConsoleLine();
    if (line == nullptr) return;
    // Each line gets its own end, so lines read in one frame stay apart.
    Cbuf_AddText(line);
    Cbuf_AddText("\n");
  }
}

// Never returns normally: it throws THostError for Host_RunFrame to catch, or ends in Sys_Fatal on
// a dedicated server.
void Host_Error(const char* fmt, ...) {
  if (host_inerror) Sys_Fatal("Host_Error: recursively entered");
  host_inerror = true;
  cl_hooks.endloading();
  char text[1024];
  va_list args;
  va_start(args, fmt);
  Str_FormatV(text, sizeof text, fmt, args);
  va_end(args);
  Con_Write("Host_Error: %s\n", text);
  Host_ShutdownServer(false);
  if (sys_dedicated) Sys_Fatal("Host_Error: %s\n", text);
  CL_DropConnection();
  // With -1 here, a later Host_EndGame drops the connection instead of advancing the demo loop.
  cls.demonum = -1;
  // Must be cleared before the throw, or the next unrelated error would be taken for a recursive
  // one.
  host_inerror = false;
  THostError error;
  error.message = COM_Format("Host_Error: %s\n", text);
  throw error;
}

void Host_EndGame(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  Str_FormatV(text, sizeof text, fmt, args);
  va_end(args);
  Con_DevPrint("Host_EndGame: %s\n", text);
  Host_ShutdownServer(false);
  if (sys_dedicated) Sys_Fatal("Host_EndGame: %s", text);
  if (cls.demonum != -1)
    CL_AdvanceDemoLoop();
  else
    CL_DropConnection();
}

void Host_ShutdownServer(bool crash) {
  if (!sv.active) return;
  sv.active = false;
  if (cls.state == CS_CONNECTED) CL_DropConnection();

  // Let every reliable message go out, for at most three seconds.
  const double start = Sys_Seconds();
  int count;
  do {
    count = 0;
    for (int i = 0; i < svs.maxclients; i++) {
      TClientSlot* client = &svs.clients[i];
      if (!client->active || client->message.size == 0) continue;
      if (NET_CanSend(client->netconnection)) {
        NET_SendMessage(client->netconnection, &client->message);
        SZ_Reset(&client->message);
      } else {
        NET_GetMessage(client->netconnection);
        count++;
      }
    }
  } while (count && Sys_Seconds() - start <= 3.0);

  std::uint8_t data[4];
  TSizeBuf buf;
  buf.data = data;
  buf.capacity = sizeof data;
  MSG_PutByte(&buf, svc_disconnect);
  const int failed = NET_SendToAll(&buf, 5);
  if (failed) Con_Write("Host_ShutdownServer: NET_SendToAll failed for %u clients\n", static_cast<unsigned>(failed));

  for (int i = 0; i < svs.maxclients; i++) {
    host_currentslot = &svs.clients[i];
    if (!host_currentslot->active) continue;
    sv_dropreason = "the server shut down";
    SV_RemoveClient(crash);
  }
  sv = TServer{};
  for (int i = 0; i < svs.maxclientslimit; i++) svs.clients[i] = TClientSlot{};
}

void Host_RunServerFrame() {
  G_Float(glob_frame_length) = static_cast<float>(host_frameinterval);
  SV_ResetDatagram();
  Host_CheckForNewClients();
  SV_ReadAllClients();
  // Without a hook, input counts as going to the game. A single-player game skips physics while
  // input goes elsewhere, but messages are still sent; with more than one client allowed, only a
  // pause stops physics.
  const bool inputtogame = !sv_uihooks.inputtogame || sv_uihooks.inputtogame();
  if (!sv.paused && (svs.maxclients > 1 || inputtogame)) SV_Physics();
  SV_SendToClients();
}

void SV_RemoveClient(bool crash) {
  TClientSlot* client = host_currentslot;
  if (!crash) {
    if (NET_CanSend(client->netconnection)) {
      MSG_PutByte(&client->message, svc_disconnect);
      NET_SendMessage(client->netconnection, &client->message);
    }
    if (client->entity && client->spawned) {
      const int32_t self = G_Int(glob_self);
      G_Int(glob_self) = EDICT_TO_PROG(client->entity);
      PR_ExecuteProgram(G_Int(glob_fn_client_left));
      G_Int(glob_self) = self;
    }
  }
  Host_EndPauseOf(client);
  // Every drop is logged with its reason, a crash too.
  const char* reason = sv_dropreason != nullptr ? sv_dropreason : crash ? "connection failed" : "left";
  Con_Log("Client %s removed (%s): %s\n", client->name, client->netconnection ? client->netconnection->addrtext : "",
          reason);
  sv_dropreason = nullptr;
  NET_CloseConnection(client->netconnection);
  client->netconnection = nullptr;
  client->active = false;
  client->name[0] = 0;
  client->old_frags = -999999;
  net_activeconnections--;

  const int slot = static_cast<int>(client - svs.clients);
  for (int i = 0; i < svs.maxclients; i++) {
    TSizeBuf* msg = &svs.clients[i].message;
    if (!svs.clients[i].active) continue;
    MSG_PutByte(msg, svc_updatename);
    MSG_PutByte(msg, slot);
    MSG_PutString(msg, "");
    MSG_PutByte(msg, svc_updatefrags);
    MSG_PutByte(msg, slot);
    MSG_PutShort(msg, 0);
    MSG_PutByte(msg, svc_updatecolors);
    MSG_PutByte(msg, slot);
    MSG_PutByte(msg, 0);
  }
}

namespace {

// Formats (1024 bytes) and appends a print or stuff-text record to a client.
void SendText(TClientSlot* client, int command, const char* fmt, va_list args) {
  char text[1024];
  Str_FormatV(text, sizeof text, fmt, args);
  MSG_PutByte(&client->message, command);
  MSG_PutString(&client->message, text);
}

}  // namespace

void SV_PrintToClient(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  SendText(host_currentslot, svc_print, fmt, args);
  va_end(args);
}

void SV_PrintToAll(const char* fmt, ...) {
  for (int i = 0; i < svs.maxclients; i++) {
    TClientSlot* client = &svs.clients[i];
    if (!client->active || !client->spawned) continue;
    va_list args;
    // Formatting uses up the argument list, so it is started afresh for each client.
    va_start(args, fmt);
    SendText(client, svc_print, fmt, args);
    va_end(args);
  }
}

// The text is only appended to the current client's message buffer; it leaves with a later send.
void Host_StuffClient(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  SendText(host_currentslot, svc_stufftext, fmt, args);
  va_end(args);
}

// The client slots in svs lie below the mark and are kept; only the server, the client state and
// the sign-on stage start anew.
void Host_ResetMemory() {
  Con_DevPrint("Clearing memory\n");
  Mod_ForgetAll();
  if (host_hunkmark != 0) Hunk_FreeToLowMark(host_hunkmark);
  sv = TServer{};
  cls.signon = 0;
  cl = TClientState{};
}

void Host_SaveConfig() {
  if (!host_ready) return;
  if (sys_dedicated) return Host_SaveServerConfig();
  char path[MAX_OSPATH];
  Str_Format(path, sizeof path, "%s/config.cfg", fs_gamedir);
  int file = Text_OpenReplace(path);
  if (file < 0) {
    Con_Write("Couldn't write config.cfg.\n");
    return;
  }
  Key_SaveBindings(file);
  Cvar_SaveArchived(file);
  if (!Text_Finish(&file)) Con_Write("Couldn't write config.cfg; the one there before is kept.\n");
}

void Host_Stop() {
  if (host_stopped) return;
  host_stopped = true;
  scr_disabled = true;
  Host_SaveConfig();
  CDAudio_Shutdown();
  NET_Quit();
  S_Shutdown();
  if (!sys_dedicated) VID_Close();  // the input devices with it
}
