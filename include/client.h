// The client: its connection to a server, the per-level state it builds from
// the server's messages, the entity table and lights the renderer reads, and
// the buttons and move commands it sends back.
//
// The client itself draws and plays nothing: what it asks of sound, renderer,
// screen, CD audio and status bar goes through cl_hooks, whose entries do
// nothing until the presentation modules install theirs. Models come from
// the model cache by default.
#pragma once

#include <cstdint>

#include "protocol.h"
#include "sizebuf.h"

struct ksocket;
struct TModel;
struct sfx_t;
struct TEntityFragment;
struct TCvar;

// --- limits -------------------------------------------------------------------

constexpr int MAX_DLIGHTS = 32;
constexpr int MAX_EFRAGS = 640;
constexpr int MAX_VISEDICTS = 256;
constexpr int MAX_DEMOS = 8;
constexpr int MAX_DEMONAME = 16;
constexpr int MAX_MAPSTRING = 2048;
constexpr int MAX_STYLESTRING = 64;
constexpr int CL_NAMESIZE = 32;
constexpr int CL_LEVELNAMESIZE = 40;
constexpr int CL_PRECACHENAMESIZE = 64;
constexpr int CL_TRANSLATIONSIZE = 64 * 256;

// Entity effect bits from updates.
enum : int {
  FX_BRIGHTFIELD = 1,
  FX_MUZZLEFLASH = 2,
  FX_BRIGHTLIGHT = 4,
  FX_DIMLIGHT = 8,
};

// Model flag bits (from the model).
enum : int {
  MDLFLAG_ROCKET = 1,
  MDLFLAG_GRENADE = 2,
  MDLFLAG_GIB = 4,
  MDLFLAG_ROTATE = 8,
  MDLFLAG_TRACER = 16,
  MDLFLAG_ZOMGIB = 32,
  MDLFLAG_TRACER2 = 64,
  MDLFLAG_TRACER3 = 128,
};

// --- records ------------------------------------------------------------------

enum TClientConnState : uint8_t {
  CS_DEDICATED = 0,  // the program is a dedicated server and has no client
  CS_DISCONNECTED = 1,
  CS_CONNECTED = 2,
};

struct TLightStyle {
  int length;
  char map[MAX_STYLESTRING];
};

struct TDynamicLight {
  float origin[3];
  float radius;
  float die;       // client time
  float decay;     // radius per second
  float minlight;
  int key;         // owning entity number, or 0
};

struct TScoreboardEntry {
  char name[CL_NAMESIZE];
  float entertime;
  int frags;
  int colors;  // top * 16 + bottom
  uint8_t translations[CL_TRANSLATIONSIZE];
};

struct TColorShift {
  int destcolor[3];
  int percent;
};
enum : int {
  CSHIFT_CONTENTS = 0,
  CSHIFT_DAMAGE = 1,
  CSHIFT_BONUS = 2,
  CSHIFT_POWERUP = 3,
  NUM_CSHIFTS = 4,
};

struct TMoveCommand {
  float viewangles[3];
  float forwardmove;
  float sidemove;
  float upmove;
};

// One entity as the renderer sees it.
struct TClientEntity {
  bool forcelink;         // do not interpolate at the next relink
  TEntityState baseline;  // values of absent update fields
  double msgtime;         // server time of the last update for it
  float msg_origins[2][3];
  float origin[3];
  float msg_angles[2][3];
  float angles[3];
  TModel* model;          // null when the slot is empty
  TEntityFragment* efrag;
  int frame;
  float syncbase;
  uint8_t* colormap;      // the shared colour map or a player's translation
  int effects;
  int skinnum;
  // renderer bookkeeping
  int visframe;
  int dlightframe;
  int dlightbits;
  int trivial_accept;
  void* topnode;
};

struct TClientStatic {
  TClientConnState state;
  char spawnparms[MAX_MAPSTRING];  // sent with "spawn" at signon stage 2
  char mapstring[MAX_MAPSTRING];   // the `map` command line
  int demonum;                     // next entry of the demo loop; -1 off
  char demos[MAX_DEMOS][MAX_DEMONAME];
  bool demorecording;
  bool demoplayback;
  bool timedemo;
  int forcetrack;  // -1 when none
  int demofile;    // file-layer handle, -1 when none
  int td_lastframe;
  int td_startframe;
  float td_starttime;
  int signon;      // 0..4
  ksocket* netcon;
  TSizeBuf message;  // reliable messages queued for the server (1024 bytes)
};

// Cleared by CL_ResetLevel whenever new server information arrives.
struct TClientState {
  int movemessages;  // moves built in this level (the first two are not sent)
  TMoveCommand cmd;  // the last move built
  int stats[MAX_CL_STATS];
  int items;
  float item_gettime[32];
  float faceanimtime;
  TColorShift cshifts[NUM_CSHIFTS];
  TColorShift prev_cshifts[NUM_CSHIFTS];
  float mviewangles[2][3];  // of the two newest messages (demo playback)
  float viewangles[3];
  float mvelocity[2][3];    // of the two newest client data messages
  float velocity[3];        // interpolated
  float punchangle[3];
  float idealpitch;
  float pitchvel;
  bool nodrift;
  float driftmove;
  double laststop;
  float viewheight;
  bool paused;
  bool onground;
  bool inwater;
  int intermission;    // 0 none, 1 intermission, 2 finale, 3 cut scene
  int completed_time;
  double mtime[2];     // server times of the newest and previous svc_time
  double time;         // client time, interpolated between them
  double oldtime;
  float last_received_message;  // real time
  TModel* model_precache[MAX_MODELS];
  sfx_t* sound_precache[MAX_SOUNDS];
  char levelname[CL_LEVELNAMESIZE];
  int viewentity;
  int maxclients;
  int gametype;        // 0 cooperative, 1 deathmatch
  TModel* worldmodel;
  TEntityFragment* free_efrags;
  int num_entities;    // highest entity number in use plus one
  int num_statics;
  TClientEntity viewent;  // the weapon model in front of the camera
  int cdtrack;
  int looptrack;
  TScoreboardEntry* scores;  // maxclients entries, level memory ("scores")
  bool nofreelook;  // the look-around-while-flying-through-walls flag
};

// A button held by up to two keys. State bits: 1 down now, 2 went down this
// frame, 4 went up this frame.
struct TButton {
  int down[2];
  int state;
};

extern TClientStatic cls;
extern TClientState cl;
extern TClientEntity cl_entities[MAX_EDICTS];
extern TClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
extern TLightStyle cl_lightstyle[MAX_LIGHTSTYLES];
extern TDynamicLight cl_dlights[MAX_DLIGHTS];
extern TClientEntity* cl_visedicts[MAX_VISEDICTS];
extern int cl_numvisedicts;
// Names of the level's precached models and sounds (index 0 unused).
extern char cl_modelnames[MAX_MODELS][CL_PRECACHENAMESIZE];
extern char cl_soundnames[MAX_SOUNDS][CL_PRECACHENAMESIZE];

extern TButton in_mlook, in_klook, in_left, in_right, in_forward, in_back;
extern TButton in_lookup, in_lookdown, in_moveleft, in_moveright;
extern TButton in_strafe, in_speed, in_use, in_jump, in_attack, in_up, in_down;
extern int in_impulse;

extern TCvar cl_name;  // "_cl_name"
extern TCvar cl_color;  // "_cl_color"
extern TCvar cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey;
extern TCvar cl_yawspeed, cl_pitchspeed, cl_anglespeedkey;
extern TCvar cl_shownet, cl_nolerp;
extern TCvar lookspring, lookstrafe, sensitivity, m_pitch, m_yaw, m_forward, m_side;

// --- what the client asks of the other subsystems ------------------------------

// Every entry has a default: the model entries use the model cache, all
// others do nothing. Installers replace the entries they provide.
struct TClientHooks {
  // models (the model cache)
  TModel* (*loadmodel)(const char* name);  // null when not found
  void (*touchmodel)(const char* name);
  int (*modelflags)(const TModel* model);  // MDLFLAG_ bits
  bool (*modelrandomsync)(const TModel* model);
  const char* (*modelname)(const TModel* model);
  // sound
  sfx_t* (*precachesound)(const char* name);
  void (*touchsound)(const char* name);
  void (*beginsoundprecache)();
  void (*endsoundprecache)();
  void (*startsound)(int entity, int channel, sfx_t* sfx, const float* origin, float volume,
                     float attenuation);
  void (*stopsound)(int entity, int channel);
  void (*staticsound)(sfx_t* sfx, const float* origin, int volume, int attenuation);
  void (*stopallsounds)();
  void (*localsound)(const char* name);  // menus, the talk sound
  void (*blocksound)();                  // window activation
  void (*unblocksound)();
  // renderer
  void (*newmap)();
  void (*clearlevel)();  // entity fragments, temporary entities and beams
  void (*translateplayerskin)(int slot);
  void (*addstatic)(TClientEntity* ent);  // links a static entity into the world
  void (*removeefrags)(TClientEntity* ent);
  void (*entityglow)(TClientEntity* ent);
  void (*trail)(const float* start, const float* end, int type);
  void (*particles)(const TParticleMessage& particle);
  // temporary entities and beams
  void (*tempentity)(const TTempEntity& temp);
  void (*updatetempentities)();
  // view, screen, status bar
  void (*damage)(const TDamageMessage& damage);
  void (*centerprint)(const char* text);
  void (*recomputeview)();
  void (*beginloading)();
  void (*endloading)();
  void (*updatescreen)();
  void (*startpitchdrift)();
  void (*stoppitchdrift)();
  // input devices: add mouse and joystick motion to the move
  void (*applymotion)(TMoveCommand* cmd);
  // CD audio and the video layer
  void (*cdplay)(int track, bool looping);
  void (*cdpause)();
  void (*cdresume)();
  void (*setpaused)(bool paused);
  // the `help` command of the sell screen goes through the command system
};
extern TClientHooks cl_hooks;
// Puts the no-op defaults back into every entry.
void CL_ResetHooks();
// The shared colour map entities start with (null without video).
extern uint8_t* cl_colormap;

// --- connection and frame (client/cl_main.cpp) ----------------------------------

void CL_Setup();
void CL_ResetLevel();
void CL_EstablishConnection(const char* host);
void CL_DropConnection();
void CL_DisconnectCommand();
void CL_SignonReply();
void CL_AdvanceDemoLoop();
void CL_ReadFromServer();
void CL_SendCommands();
TDynamicLight* CL_NewDynamicLight(int key);
void CL_FadeDynamicLights();
float CL_InterpolationFraction();
void CL_PlaceEntities();
// Queues a clc_command text in the outgoing message; false (with a message)
// when it does not fit.
bool CL_QueueCommand(const char* text);

// --- server messages (client/cl_parse.cpp) ---------------------------------------

void CL_ParseServerMessage();
void CL_ReadServerInfo();
void CL_ReadEntityUpdate(int bits);
void CL_ReadClientData();
void CL_ReadBaseline(TClientEntity* ent);
void CL_ReadStaticEntity();
void CL_ReadStaticSound();
void CL_ParseStartSoundPacket();
void CL_NewTranslation(int slot);
TClientEntity* CL_EntityNum(int number);
void CL_KeepaliveMessage();

// --- input and moves (client/cl_input.cpp) ---------------------------------------

void CL_SetupInput();
void KeyDown(TButton* b);
void KeyUp(TButton* b);
float CL_ButtonFraction(TButton* b);
void CL_TurnByKeys();
void CL_MoveFromButtons(TMoveCommand* cmd);
void CL_SendMove(const TMoveCommand* cmd);

// --- demos (client/cl_demo.cpp) ------------------------------------------------

// The client's next server message, from the connection or a demo:
// -1 error, 0 nothing, 1 reliable, 2 unreliable (in net_incoming).
int CL_GetMessage();
void CL_StoreDemoMessage();
void CL_EndDemoPlayback();
void CL_StopRecording();  // the `stop` command's work
void CL_SetupDemo();      // registers record, stop, playdemo, timedemo
