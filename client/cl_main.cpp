// The client's connection and frame: connecting and disconnecting, the
// signon answers, reading the server every frame, and turning the two newest
// server snapshots into interpolated entities, effects and lights.
#include "client.h"

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "mathlib.h"
#include "model.h"
#include "net.h"
#include "server.h"
#include "sys.h"
#include "zone.h"

// cls holds what outlasts a level, such as the connection, signon stage and demo state; cl is
// wiped by CL_ResetLevel.
TClientStatic cls;
TClientState cl;
TClientEntity cl_entities[MAX_EDICTS];
TClientEntity cl_static_entities[MAX_STATIC_ENTITIES];
TLightStyle cl_lightstyle[MAX_LIGHTSTYLES];
TDynamicLight cl_dlights[MAX_DLIGHTS];
// Pointers into cl_entities for the entities to draw, rebuilt from empty by CL_PlaceEntities.
TClientEntity* cl_visedicts[MAX_VISEDICTS];
int cl_numvisedicts = 0;
char cl_modelnames[MAX_MODELS][CL_PRECACHENAMESIZE];
char cl_soundnames[MAX_SOUNDS][CL_PRECACHENAMESIZE];
uint8_t* cl_colormap = nullptr;

TCvar cl_name = {"_cl_name", "player", true};
TCvar cl_color = {"_cl_color", "0", true};
TCvar cl_upspeed = {"cl_upspeed", "200"};
TCvar cl_forwardspeed = {"cl_forwardspeed", "200", true};
TCvar cl_backspeed = {"cl_backspeed", "200", true};
TCvar cl_sidespeed = {"cl_sidespeed", "350"};
TCvar cl_movespeedkey = {"cl_movespeedkey", "2.0"};
TCvar cl_yawspeed = {"cl_yawspeed", "140"};
TCvar cl_pitchspeed = {"cl_pitchspeed", "150"};
TCvar cl_anglespeedkey = {"cl_anglespeedkey", "1.5"};
TCvar cl_shownet = {"cl_shownet", "0"};
TCvar cl_nolerp = {"cl_nolerp", "0"};
TCvar lookspring = {"lookspring", "0", true};
TCvar lookstrafe = {"lookstrafe", "0", true};
TCvar sensitivity = {"sensitivity", "3", true};
TCvar m_pitch = {"m_pitch", "0.022", true};
TCvar m_yaw = {"m_yaw", "0.022", true};
TCvar m_forward = {"m_forward", "1", true};
TCvar m_side = {"m_side", "0.8", true};


namespace {

// --- hooks' defaults --------------------------------------------------------------

// Models come from the model cache.
TModel* LoadModel(const char* name) { return Mod_ForName(name, false); }
int ModelFlags(const TModel* model) { return model->flags; }
bool RandomSync(const TModel* model) { return model->synctype == ST_RAND; }
const char* ModelName(const TModel* model) { return model->name; }

void NoName(const char*) {}
sfx_t* NoSound(const char*) { return nullptr; }
void Nothing() {}
void NoStart(int, int, sfx_t*, const float*, float, float) {}
void NoStop(int, int) {}
void NoStatic(sfx_t*, const float*, int, int) {}
void NoSlot(int) {}
void NoEntity(TClientEntity*) {}
void NoTrail(const float*, const float*, int) {}
void NoParticles(const TParticleMessage&) {}
void NoTemp(const TTempEntity&) {}
void NoDamage(const TDamageMessage&) {}
void NoMotion(TMoveCommand*) {}
void NoTrack(int, bool) {}
void NoPause(bool) {}

// The model hooks work through the model cache and the others do nothing, so callers can invoke a
// hook without testing for null. The default precachesound returns null, which leaves the sound
// hooks without a sound to handle.
constexpr TClientHooks kDefaultHooks = {
    .loadmodel = LoadModel,
    .touchmodel = Mod_Touch,
    .modelflags = ModelFlags,
    .modelrandomsync = RandomSync,
    .modelname = ModelName,
    .precachesound = NoSound,
    .touchsound = NoName,
    .beginsoundprecache = Nothing,
    .endsoundprecache = Nothing,
    .startsound = NoStart,
    .stopsound = NoStop,
    .staticsound = NoStatic,
    .stopallsounds = Nothing,
    .localsound = NoName,
    .blocksound = Nothing,
    .unblocksound = Nothing,
    .newmap = Nothing,
    .clearlevel = Nothing,
    .translateplayerskin = NoSlot,
    .addstatic = NoEntity,
    .removeefrags = NoEntity,
    .entityglow = NoEntity,
    .trail = NoTrail,
    .particles = NoParticles,
    .tempentity = NoTemp,
    .updatetempentities = Nothing,
    .damage = NoDamage,
    .centerprint = NoName,
    .recomputeview = Nothing,
    .beginloading = Nothing,
    .endloading = Nothing,
    .updatescreen = Nothing,
    .startpitchdrift = Nothing,
    .stoppitchdrift = Nothing,
    .applymotion = NoMotion,
    .cdplay = NoTrack,
    .cdpause = Nothing,
    .cdresume = Nothing,
    .setpaused = NoPause,
};

// --- commands ---------------------------------------------------------------------

void Cmd_Entities() {
  for (int i = 0; i < cl.num_entities; i++) {
    const TClientEntity& e = cl_entities[i];
    Con_Write("%3d:", i);
    if (e.model == nullptr) {
      Con_Write("EMPTY\n");
      continue;
    }
    // Adding zero turns a negative zero (a level pitch the view negated) into
    // the zero it equals, so equal states list alike.
    Con_Write("%s:%2d  (%5.1f,%5.1f,%5.1f) [%5.1f %5.1f %5.1f]\n", cl_hooks.modelname(e.model), e.frame,
              e.origin[0] + 0.0f, e.origin[1] + 0.0f, e.origin[2] + 0.0f, e.angles[0] + 0.0f, e.angles[1] + 0.0f,
              e.angles[2] + 0.0f);
  }
}

bool LinkConnected() { return cls.state == CS_CONNECTED; }
bool LinkPlayingDemo() { return cls.demoplayback; }

void RegisterVariables() {
  for (TCvar* v : {&cl_name, &cl_color, &cl_upspeed, &cl_forwardspeed, &cl_backspeed, &cl_sidespeed,
                   &cl_movespeedkey, &cl_yawspeed, &cl_pitchspeed, &cl_anglespeedkey, &cl_shownet, &cl_nolerp,
                   &lookspring, &lookstrafe, &sensitivity, &m_pitch, &m_yaw, &m_forward, &m_side})
    Cvar_RegisterVariable(*v);
  Cmd_AddCommand("entities", Cmd_Entities);
  Cmd_AddCommand("disconnect", CL_DisconnectCommand);
}

// Each angle difference brought into -180..180 before interpolating.
float LerpAngle(float from, float to, float frac) {
  // From 350 to 10 the raw difference of -340 becomes 20, so halfway is 360 rather than 180. One
  // correction is enough while the angles are less than 540 degrees apart; the result itself is
  // not wrapped.
  float d = to - from;
  if (d > 180) d -= 360;
  else if (d < -180) d += 360;
  return from + frac * d;
}

// The key is the entity's number, so an entity keeps one light: a later call for it in the same
// frame replaces the earlier light instead of adding a second.
void KeyedLight(int key, const float* origin, float radius, float lifetime, float minlight) {
  TDynamicLight* dl = CL_NewDynamicLight(key);
  for (int i = 0; i < 3; i++) dl->origin[i] = origin[i];
  dl->radius = radius;
  dl->minlight = minlight;
  dl->die = static_cast<float>(cl.time + lifetime);
}

void EntityEffects(int number, TClientEntity* ent) {
  if (ent->effects & FX_BRIGHTFIELD) cl_hooks.entityglow(ent);
  if (ent->effects & FX_MUZZLEFLASH) {
    float forward[3], right[3], up[3], spot[3];
    AngleToVectors(ent->angles, forward, right, up);
    for (int i = 0; i < 3; i++) spot[i] = ent->origin[i] + 18 * forward[i];
    spot[2] += 16;
    // The random part varies the radius from 200 to 231, which makes the light flicker. The flash
    // lasts 0.1 s, while the 0.001 s lights below have to be renewed every frame for as long as
    // the effect bit is set.
    KeyedLight(number, spot, 200 + static_cast<float>(Sys_Random() & 31), 0.1f, 32);
  }
  if (ent->effects & FX_BRIGHTLIGHT) {
    float spot[3] = {ent->origin[0], ent->origin[1], ent->origin[2] + 16};
    KeyedLight(number, spot, 400 + static_cast<float>(Sys_Random() & 31), 0.001f, 0);
  }
  if (ent->effects & FX_DIMLIGHT) KeyedLight(number, ent->origin, 200 + static_cast<float>(Sys_Random() & 31), 0.001f, 0);
}

// Trails by model flag, first match only.
void EntityTrail(int number, const TClientEntity* ent, const float* oldorigin, int flags) {
  static constexpr struct {
    int flag;
    int type;
  } trails[] = {{MDLFLAG_GIB, 2},    {MDLFLAG_ZOMGIB, 4},  {MDLFLAG_TRACER, 3}, {MDLFLAG_TRACER2, 5},
                {MDLFLAG_ROCKET, 0}, {MDLFLAG_GRENADE, 1}, {MDLFLAG_TRACER3, 6}};
  for (const auto& t : trails) {
    if (!(flags & t.flag)) continue;
    cl_hooks.trail(oldorigin, ent->origin, t.type);
    if (t.flag == MDLFLAG_ROCKET) KeyedLight(number, ent->origin, 200, 0.01f, 0);
    return;
  }
}

// Places one entity between its two newest updates.
void PlaceEntity(TClientEntity* ent, float frac) {
  // A forced link takes the newest update as it stands, with no blend from the older one.
  if (ent->forcelink) {
    for (int j = 0; j < 3; j++) {
      ent->origin[j] = ent->msg_origins[0][j];
      ent->angles[j] = ent->msg_angles[0][j];
    }
    return;
  }
  float delta[3];
  float f = frac;
  for (int j = 0; j < 3; j++) {
    delta[j] = ent->msg_origins[0][j] - ent->msg_origins[1][j];
    // A jump of over 100 units on one axis sets the fraction for the whole entity, so the other
    // axes and the angles snap to the newest update too.
    if (delta[j] > 100 || delta[j] < -100) f = 1;  // a teleport: no interpolation
  }
  for (int j = 0; j < 3; j++) {
    ent->origin[j] = ent->msg_origins[1][j] + f * delta[j];
    ent->angles[j] = LerpAngle(ent->msg_angles[1][j], ent->msg_angles[0][j], f);
  }
}

}  // namespace

TClientHooks cl_hooks = kDefaultHooks;

void CL_ResetHooks() { cl_hooks = kDefaultHooks; }

void CL_Setup() {
  SZ_Create(&cls.message, CLIENT_OUTGOING_SIZE);
  cls.state = CS_DISCONNECTED;
  cls.forcetrack = -1;
  cls.demofile = -1;
  CL_SetupInput();
  RegisterVariables();
  CL_SetupDemo();
  cmd_serverlink.connected = LinkConnected;
  cmd_serverlink.playingdemo = LinkPlayingDemo;
  // Shares the outgoing buffer by address, so whatever the command code puts there goes out with
  // the client's own replies in CL_SendCommands.
  cmd_serverlink.message = &cls.message;
}

void CL_ResetLevel() {
  // A server running in this process has its level in the same memory, so the reset is left out
  // while it is active.
  if (!sv.active) Host_ResetMemory();
  cl = TClientState{};
  // Commands still queued for the server are discarded along with the old level's state.
  SZ_Reset(&cls.message);
  for (TClientEntity& e : cl_entities) e = TClientEntity{};
  for (TDynamicLight& d : cl_dlights) d = TDynamicLight{};
  for (TLightStyle& s : cl_lightstyle) s = TLightStyle{};
  for (auto& n : cl_modelnames) n[0] = 0;
  for (auto& n : cl_soundnames) n[0] = 0;
  cl_numvisedicts = 0;
  cl_hooks.clearlevel();
}

void CL_EstablishConnection(const char* host) {
  if (cls.state == CS_DEDICATED || cls.demoplayback) return;
  CL_DropConnection();
  cls.netcon = NET_OpenConnection(host);
  // The lines below count on Host_Error not returning, since they mark the client connected and
  // later code uses netcon.
  if (cls.netcon == nullptr) Host_Error("CL_Connect: connect failed\n");
  Con_DevPrint("CL_EstablishConnection: connected to %s\n", host);
  // Turns the demo loop off, so CL_AdvanceDemoLoop does not start a demo over the new connection.
  cls.demonum = -1;
  cls.state = CS_CONNECTED;
  cls.signon = 0;
}

void CL_DropConnection() {
  cl_hooks.stopallsounds();
  // Playback also runs in the connected state but has no server to tell, so it has to be tested
  // before the branch that sends a disconnect.
  if (cls.demoplayback) {
    CL_EndDemoPlayback();
  } else if (cls.state == CS_CONNECTED) {
    // Recording ends while the connection is still up; CL_StopRecording adds a closing disconnect
    // message to the demo and closes the file.
    if (cls.demorecording) CL_StopRecording();
    Con_DevPrint("Sending clc_disconnect\n");
    // Unsent commands are thrown away so that the disconnect goes out alone.
    SZ_Reset(&cls.message);
    MSG_PutByte(&cls.message, clc_disconnect);
    NET_SendDatagram(cls.netcon, &cls.message);
    SZ_Reset(&cls.message);
    NET_CloseConnection(cls.netcon);
    cls.netcon = nullptr;
    // The state changes before the local server is shut down, so a further call to this function
    // from there would not enter this branch again.
    cls.state = CS_DISCONNECTED;
    if (sv.active) Host_ShutdownServer(false);
  }
  cls.demoplayback = false;
  cls.timedemo = false;
  cls.signon = 0;
}

void CL_DisconnectCommand() {
  CL_DropConnection();
  // Covers a local server the client was not connected to, which CL_DropConnection leaves running.
  if (sv.active) Host_ShutdownServer(false);
}

bool CL_QueueCommand(const char* text) {
  // The two extra bytes are the command code and the string's closing zero: "begin" needs 7. A
  // command that does not fit is refused whole, leaving the buffer as it was.
  if (cls.message.size + Str_Length(text) + 2 > cls.message.capacity) {
    Con_Write("Command \"%s\" does not fit the message to the server\n", text);
    return false;
  }
  MSG_PutByte(&cls.message, clc_command);
  MSG_PutString(&cls.message, text);
  return true;
}

// Queues the answer to the signon stage just reached; CL_SendCommands sends it, as it sends queued
// commands before signon is complete, when no moves go out yet.
void CL_SignonReply() {
  Con_DevPrint("CL_SignonReply: %d\n", cls.signon);
  switch (cls.signon) {
    case 1:
      CL_QueueCommand("prespawn");
      break;
    case 2: {
      const int color = Math_Round(cl_color.value);
      CL_QueueCommand(COM_Format("name \"%s\"\n", cl_name.text));
      // One variable packs both colors, the first in the upper part: 77 is sent as 4 and 13.
      CL_QueueCommand(COM_Format("color %d %d\n", color / 16, color & 15));
      CL_QueueCommand(COM_Format("spawn %s", cls.spawnparms));
      break;
    }
    case 3:
      CL_QueueCommand("begin");
      Cache_ReportFree();
      break;
    case 4:
      cl_hooks.endloading();
      break;
    default:
      break;
  }
}

void CL_AdvanceDemoLoop() {
  if (cls.demonum == -1) return;
  cl_hooks.beginloading();
  // Running past the list or reaching an empty slot wraps to the first demo; if that is empty as
  // well, the loop is switched off with -1.
  if (cls.demonum < 0 || cls.demonum >= MAX_DEMOS || cls.demos[cls.demonum][0] == 0) {
    cls.demonum = 0;
    if (cls.demos[0][0] == 0) {
      Con_Write("No demos listed with startdemos\n");
      cls.demonum = -1;
      return;
    }
  }
  // Put at the front of the buffer, the command runs ahead of text already waiting there, and its
  // newline keeps it apart from that text.
  Cbuf_PrependText(COM_Format("playdemo %s\n", cls.demos[cls.demonum]));
  cls.demonum++;
}

void CL_ReadFromServer() {
  // The previous time is kept so that CL_FadeDynamicLights can work out how much time the frame
  // took.
  cl.oldtime = cl.time;
  cl.time += host_frameinterval;
  // Takes messages until none is ready. The state is tested again each round because a message, or
  // the end of a demo, can close the connection.
  while (cls.state == CS_CONNECTED) {
    const int result = CL_GetMessage();
    if (result == -1) Host_Error("CL_ReadFromServer: lost server connection");
    if (result == 0) break;
    cl.last_received_message = static_cast<float>(host_realtime);
    CL_ParseServerMessage();
  }
  if (cl_shownet.value != 0) Con_Write("\n");
  // Placement comes after the messages are parsed, so it blends towards the newest snapshot. It
  // may also correct cl.time, which the temporary entities then follow.
  CL_PlaceEntities();
  cl_hooks.updatetempentities();
}

void CL_SendCommands() {
  if (cls.state != CS_CONNECTED) return;
  if (cls.signon == SIGNON_STAGES) {
    TMoveCommand cmd;
    CL_MoveFromButtons(&cmd);
    cl_hooks.applymotion(&cmd);
    CL_SendMove(&cmd);
    if (cls.state != CS_CONNECTED) return;  // the move found the connection lost
  }
  // Demo messages still bring signon replies, but there is no server to take them, so they are
  // dropped before they fill the buffer.
  if (cls.demoplayback) {
    SZ_Reset(&cls.message);
    return;
  }
  if (cls.message.size == 0) return;
  // When the connection cannot take a message yet, the queued commands stay in the buffer and are
  // tried again on a later frame.
  if (!NET_CanSend(cls.netcon)) {
    Con_DevPrint("CL_WriteToServer: can't send\n");
    return;
  }
  if (NET_SendMessage(cls.netcon, &cls.message) == -1) Host_Error("CL_WriteToServer: lost server connection");
  SZ_Reset(&cls.message);
}

// Picks a slot in order of preference: the one with the same key, then an expired one, then slot 0
// even if still lit. Key 0 means no owner and skips the first search. The slot comes back cleared,
// so the caller must set its position, radius and end time.
TDynamicLight* CL_NewDynamicLight(int key) {
  TDynamicLight* chosen = nullptr;
  if (key != 0) {
    for (TDynamicLight& d : cl_dlights)
      if (d.key == key) {
        chosen = &d;
        break;
      }
  }
  if (chosen == nullptr) {
    for (TDynamicLight& d : cl_dlights)
      if (d.die < cl.time) {
        chosen = &d;
        break;
      }
  }
  if (chosen == nullptr) chosen = &cl_dlights[0];
  *chosen = TDynamicLight{};
  chosen->key = key;
  return chosen;
}

void CL_FadeDynamicLights() {
  const float elapsed = static_cast<float>(cl.time - cl.oldtime);
  for (TDynamicLight& d : cl_dlights) {
    if (d.die < cl.time || d.radius == 0) continue;
    // Decay is in units of radius a second: a decay of 300 takes 30 off over a 0.1 s frame. The
    // clamp keeps the radius from going negative, and a light at zero is skipped from then on.
    d.radius -= elapsed * d.decay;
    if (d.radius < 0) d.radius = 0;
  }
}

// Returns how far cl.time lies between the two newest server messages, from 0 to 1. It may also
// move cl.time and the older message time, so it has to run before code that uses them.
float CL_InterpolationFraction() {
  float f = static_cast<float>(cl.mtime[0] - cl.mtime[1]);
  // Two messages with equal times leave no span to divide by. In that case, and where blending is
  // off, the clock jumps to the newest message.
  if (f == 0 || cl_nolerp.value != 0 || cls.timedemo || sv.active) {
    cl.time = cl.mtime[0];
    return 1;
  }
  if (f > 0.1f) {
    // A longer gap is treated as 0.1 s: messages at 4.6 and 5.0 blend as if from 4.9, so a clock
    // at 4.95 gives a fraction of 0.5.
    cl.mtime[1] = cl.mtime[0] - 0.1;
    f = 0.1f;
  }
  float frac = static_cast<float>((cl.time - cl.mtime[1]) / f);
  if (frac < 0) {
    // The fraction is clamped either way, but the clock is moved only when it is off by more than
    // a hundredth of the span, so tiny overshoots do not make it jitter.
    if (frac < -0.01f) cl.time = cl.mtime[1];
    frac = 0;
  } else if (frac > 1) {
    if (frac > 1.01f) cl.time = cl.mtime[0];
    frac = 1;
  }
  return frac;
}

void CL_PlaceEntities() {
  const float frac = CL_InterpolationFraction();
  cl_numvisedicts = 0;
  for (int i = 0; i < 3; i++) cl.velocity[i] = cl.mvelocity[1][i] + frac * (cl.mvelocity[0][i] - cl.mvelocity[1][i]);
  // In a demo the view comes from the recorded angles, blended like entity angles; in live play
  // the player's input sets it.
  if (cls.demoplayback) {
    for (int i = 0; i < 3; i++) cl.viewangles[i] = LerpAngle(cl.mviewangles[1][i], cl.mviewangles[0][i], frac);
  }
  // Rotating models share this one angle, a turn of 100 degrees a second, so they spin in step.
  const float rotation = AngleMod(static_cast<float>(100 * cl.time));
  const bool chase = Cvar_GetValue("chase_active") != 0;

  for (int i = 1; i < cl.num_entities; i++) {
    TClientEntity* ent = &cl_entities[i];
    if (ent->model == nullptr) {
      if (ent->forcelink) cl_hooks.removeefrags(ent);
      continue;
    }
    // An entity missing from the newest message loses its model, which keeps it out of the draw
    // list and out of later frames until an update gives it one again.
    if (ent->msgtime != cl.mtime[0]) {  // not in the last message
      ent->model = nullptr;
      continue;
    }
    // Saved before PlaceEntity moves the entity, as the trail runs from this position to the new
    // one.
    const float oldorigin[3] = {ent->origin[0], ent->origin[1], ent->origin[2]};
    PlaceEntity(ent, frac);
    const int flags = cl_hooks.modelflags(ent->model);
    if (flags & MDLFLAG_ROTATE) ent->angles[1] = rotation;
    EntityEffects(i, ent);
    EntityTrail(i, ent, oldorigin, flags);
    ent->forcelink = false;
    // The player's own entity is left out of the draw list in first person, but only here, after
    // its lights and trail have been made.
    if (i == cl.viewentity && !chase) continue;
    // Entities beyond the list's capacity are placed and lit but not drawn this frame.
    if (cl_numvisedicts < MAX_VISEDICTS) cl_visedicts[cl_numvisedicts++] = ent;
  }
}
