// The server: the state of the running level (TServer), the state kept across
// levels with the client slots (TServerStatic, TClientSlot), and the entry
// points of the server frame, spawning, physics, client and monster movement.
//
// The host allocates the slot array in its client-count handling and fills
// svs.maxclients, svs.maxclientslimit and svs.clients; it keeps
// host_currentslot pointing at the slot being worked on while it prints to,
// stuffs or drops a client. Everything else here is the server's.
#pragma once

#include <cstdint>

#include "protocol.h"
#include "sizebuf.h"
#include "world.h"

struct TModel;
struct edict;
struct ksocket;
struct TCvar;

// Movement kinds (fld_move_kind); MOVETYPE_PUSH comes with the world links.
constexpr int MOVETYPE_STATIC = 0;    // think only
constexpr int MOVETYPE_WALKING = 3;   // clients: gravity, steps, water
constexpr int MOVETYPE_STEPPING = 4;  // monsters: gravity when unsupported
constexpr int MOVETYPE_FLYING = 5;
constexpr int MOVETYPE_TOSSED = 6;
constexpr int MOVETYPE_GHOST = 8;     // moves through everything
constexpr int MOVETYPE_MISSILE = 9;
constexpr int MOVETYPE_BOUNCING = 10;

// --- records ----------------------------------------------------------------

// The last move a client sent.
struct TUserCmd {
  float viewangles[3] = {0, 0, 0};
  float forwardmove = 0;
  float sidemove = 0;
  float upmove = 0;
};

constexpr int NUM_PING_TIMES = 16;
constexpr int NUM_SPAWN_PARMS = 16;

struct TClientSlot {
  bool active = false;       // connected
  bool spawned = false;      // in the game (after "begin")
  bool dropasap = false;     // drop as soon as the connection can take it
  bool privileged = false;   // may run any command
  bool sendsignon = false;   // reliable signon data waiting
  // "prespawn" arrived while the reliable buffer had no room for the signon
  // data; it is copied in once the buffer has been sent.
  bool prespawnpending = false;
  double last_message = 0;   // real time of the last message sent
  double signonstart = 0;    // real time the current sign-on began (connection or level change)
  ksocket* netconnection = nullptr;
  TUserCmd cmd;
  float wishdir[3] = {0, 0, 0};
  TSizeBuf message;          // reliable, overflow allowed: an overflow drops the client
  std::uint8_t msgbuf[CLIENT_RELIABLE_SIZE] = {};
  edict* entity = nullptr;   // edict number slot + 1
  char name[CLIENT_NAMESIZE] = {};
  int colors = 0;
  float ping_times[NUM_PING_TIMES] = {};
  int num_pings = 0;
  float spawn_parms[NUM_SPAWN_PARMS] = {};
  int old_frags = 0;
};

// A remote player's slot is given up when nothing came from it for this long
// (a client in the game sends every frame; one loading a level every few
// seconds) ...
constexpr double SV_SILENCE_LIMIT = 15.0;
// ... or when its sign-on has not finished this long after it began.
constexpr double SV_SIGNON_LIMIT = 30.0;

struct TServerStatic {
  int maxclients = 1;
  int maxclientslimit = 4;
  TClientSlot* clients = nullptr;  // maxclientslimit records
  int serverflags = 0;             // glob_level_flags kept between levels
  bool changelevel_issued = false; // set by the change-level builtin
  bool noclipanglehack = false;    // set by noclip
};

enum : int {
  SS_LOADING = 0,  // spawning: precaching allowed
  SS_ACTIVE = 1,
};

// The level; cleared whole at every spawn.
struct TServer {
  bool active = false;
  bool paused = false;
  int pausedby = -1;      // the slot whose player paused, or -1 (the console, a loaded game)
  bool loadgame = false;  // started from a saved game
  double time = 0;
  int lastcheck = 0;         // check-client candidate
  double lastchecktime = 0;
  char name[64] = {};        // map name
  char modelname[64] = {};   // "maps/%s.bsp"
  TModel* worldmodel = nullptr;
  const char* model_precache[MAX_MODELS] = {};
  TModel* models[MAX_MODELS] = {};
  const char* sound_precache[MAX_SOUNDS] = {};
  const char* lightstyles[MAX_LIGHTSTYLES] = {};
  int num_edicts = 0;
  int max_edicts = 0;
  edict* edicts = nullptr;
  int state = SS_LOADING;

  TSizeBuf datagram;           // unreliable, shared by all clients
  std::uint8_t datagram_buf[SERVER_DATAGRAM_SIZE] = {};
  TSizeBuf reliable_datagram;  // appended to every client's reliable buffer
  std::uint8_t reliable_datagram_buf[SERVER_DATAGRAM_SIZE] = {};
  TSizeBuf signon;             // baselines, statics, static sounds
  std::uint8_t signon_buf[SIGNON_BUFFER_SIZE] = {};

  // Visibility rows sized from the world's leaf count at spawn (hunk).
  int visrowbytes = 0;                  // (leaf count + 31) / 8
  std::uint8_t* eyevis = nullptr;       // SV_EyeVisibility's row
  std::uint8_t* checkpvs = nullptr;     // the check client's row

  // "packet overflow" has been reported for the slot on this level.
  bool overflowreported[MAX_SCOREBOARD] = {};
  // Entity updates that did not fit a frame datagram this level, and which
  // clients have been told so.
  long entities_left_out = 0;
  bool overflow_told[MAX_SCOREBOARD] = {};
};

extern TServer sv;
extern TServerStatic svs;
// The slot being worked on (defined with the server state).
extern TClientSlot* host_currentslot;
// Why the next SV_RemoveClient drops its client, for the log (a static
// text; the removal clears it).
extern const char* sv_dropreason;

// The skill taken when the level was spawned (0..3).
extern int sv_currentskill;

// What the server asks of the local user interface. Null entries give a
// dedicated server's answers: input goes to the game, there is no menu.
struct TServerUiHooks {
  bool (*inputtogame)();     // keyboard input is directed at the game
  bool (*inputtoconsole)();  // keyboard input is directed at the console
  void (*setinputtogame)();
  void (*openquitmenu)();
  void (*clearcenterprint)();  // a new level ends the centre print on screen
};
extern TServerUiHooks sv_uihooks;

// Names "*0" .. "*511" of the world's inline brush models.
extern char sv_localmodels[MAX_MODELS][8];

// maplist: names of maps separated by blanks; a deathmatch level that ends
// goes on to the map after the current one in it (the first after the last,
// and the first when the current one is not listed).
extern TCvar sv_maplist;
// The map a finished deathmatch level goes to: the next one of the map list
// that can be found, or `requested` when the list is empty or none can be.
// The result stays valid until the next call.
const char* SV_NextMap(const char* requested);

extern TCvar sv_maxvelocity;
extern TCvar sv_gravity;
extern TCvar sv_friction;
extern TCvar sv_edgefriction;  // "edgefriction"
extern TCvar sv_stopspeed;
extern TCvar sv_maxspeed;
extern TCvar sv_accelerate;
extern TCvar sv_idealpitchscale;
extern TCvar sv_aim;
extern TCvar sv_nostep;
// Whether clients may use the cheat commands outside single player.
extern TCvar sv_cheats;

// --- frame, spawning and clients (server/sv_main.cpp) -----------------------

// Registers the variables and makes the local model names.
void SV_Setup();
void SV_SpawnMap(const char* mapname);
void Host_CheckForNewClients();
void SV_ResetDatagram();
void SV_SendToClients();
// Fatal on bad parameters; a sound not precached is only reported.
void SV_StartSound(edict* entity, int channel, const char* sample, int volume, float attenuation);
void SV_SendParticle(const float* origin, const float* direction, int color, int count);
int SV_ModelIndex(const char* name);
void SV_KeepSpawnParms();
// Writes svc_clientdata (with svc_damage and svc_setangle before it) for ent.
void SV_WriteClientState(edict* ent, TSizeBuf* msg);
// The updates of every entity visible from the client's eye, against their
// baselines, while they fit; returns how many in view had no room (0 when
// all were sent).
int SV_WriteEntityUpdates(edict* clent, TSizeBuf* msg);
// The row of leaves visible from origin, in sv.eyevis.
std::uint8_t* SV_EyeVisibility(const float* origin);
// The baselines of every edict in use into the signon buffer (spawning's
// step after the settling frames); those that no longer fit are left out
// with a console line and stay all zero, as the client has them.
void SV_BuildBaselines();
// Copies the signon buffer into the slot's reliable buffer with the
// svc_signonnum 2 that follows it, when both fit; false when not (yet).
bool SV_SendSignonData(TClientSlot* client);

// --- client input (server/sv_user.cpp) ----------------------------------------

void SV_ReadAllClients();
// Turns the slot's last move into its player's velocity and view.
void SV_PlayerControl(TClientSlot* client);
void SV_UpdateIdealPitch(edict* player);
// Reads all pending messages of host_currentslot; false drops it.
bool SV_ReadClientMessage();
// Runs the commands of the received message (net_incoming) for the client,
// which must be host_currentslot; false when the client is to be dropped.
bool SV_ParseClientMessage(TClientSlot* client);
// Runs one clc_command text for host_currentslot (exposed for the fuzz target
// and tests): true when it was accepted as an allowed command.
bool SV_RunClientCommand(const char* text);

// --- physics (server/sv_phys.cpp) -----------------------------------------------

void SV_Physics();
int SV_FlyMove(edict* ent, float time, TTraceResult* steptrace);
void SV_ApplyGravity(edict* ent);
// Moves the edict by push (a missile's trace for missiles), relinks it with
// touches and runs the touch pair with what it hit.
TTraceResult SV_ShoveEntity(edict* ent, const float* push);
void SV_ClampVelocity(edict* ent);
bool SV_DoThink(edict* ent);
void SV_TouchPair(edict* a, edict* b);

// --- monster movement (server/sv_move.cpp) ------------------------------------

bool SV_CheckGroundBelow(edict* ent);
bool SV_StepMove(edict* ent, const float* move, bool relink);
// The level step of dist along yaw (degrees), as a walker or a walking builtin moves.
void SV_StepVector(float yaw, float dist, float* move);
// Builtin 67's work: steps glob_self toward its goal by dist.
void SV_MoveTowardGoal(float dist);

// --- builtins (progs/pr_cmds.cpp) -------------------------------------------------

// Fills the interpreter's builtin table (done by SV_Setup).
void PR_InstallBuiltins();
// Builtin 49: turns glob_self toward its target yaw by at most its turn speed.
void PF_ChangeYaw();

// --- host side (host/host.cpp) --------------------------------------------------

// One server frame: new clients, their messages, physics unless paused,
// then everything sent.
void Host_RunServerFrame();
void SV_RemoveClient(bool crash);
// Installs the server's answers to the network layer (before NET_Init).
void SV_ConnectNetwork();
void SV_PrintToClient(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void SV_PrintToAll(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Host_StuffClient(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- host commands (host/host_cmd.cpp) --------------------------------------------

// Registers every host command, in the order the console lists them.
void Host_RegisterCommands();
// Saved games (host/host_save.cpp).
void Host_Savegame_f();
void Host_Loadgame_f();
// The 39-character comment of a saved game, terminated (40 bytes).
void Host_SaveComment(char* text);
