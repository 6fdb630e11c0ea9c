// The server frame, spawning and client slots: spawns a map, greets
// connecting clients, and every frame sends each client its datagram of
// time, own state and visible entities, plus the reliable messages.
#include <cstring>
#include <string>
#include <vector>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "mathlib.h"
#include "model.h"
#include "net.h"
#include "progs.h"
#include "server.h"
#include "sys.h"
#include "world.h"

// Runs one map at a time for its connected clients. SV_SpawnMap rebuilds sv from nothing, loads
// the map and stores baselines in the signon buffer; Host_CheckForNewClients gives a connection a
// slot and a greeting; SV_SendToClients then sends the frames. The slots in svs outlive the level
// held in sv. Data leaves by two paths: a datagram built afresh for each spawned client, and a
// reliable buffer per client that fills until the network can take it. SV_Setup has to run before
// the first map, since it writes the inline model names that spawning uses.
TServer sv;
TServerUiHooks sv_uihooks;
TServerStatic svs;
// The client being worked on. It has to be set before SV_RemoveClient is called.
TClientSlot* host_currentslot = nullptr;
// Set just before a client is removed, to say why; null means no reason has been given yet.
const char* sv_dropreason = nullptr;
// Holds "*0", "*1" and so on. The precache list stores pointers into this table, so the names must
// outlive the level.
char sv_localmodels[MAX_MODELS][8];
int sv_currentskill = 0;

TCvar sv_aim = {"sv_aim", "1.0"};
TCvar sv_cheats = {"sv_cheats", "0", false, true};

namespace {

constexpr double KEEPALIVE_INTERVAL = 5.0;  // real seconds between keepalives while signing on
constexpr int MUZZLE_FLASH = 2;             // effect bit cleared after every send

// The buffer only borrows data, so the storage must live as long as the buffer is used.
void InitBuffer(TSizeBuf& buf, std::uint8_t* data, int capacity, bool allowoverflow) {
  buf = TSizeBuf{};
  buf.data = data;
  buf.capacity = capacity;
  buf.allowoverflow = allowoverflow;
}

bool Fits(const TSizeBuf& buf, int bytes) { return buf.size + bytes <= buf.capacity; }

// Announces a changed server variable to the players.
void AnnounceServerVariable(const TCvar& var) {
  if (sv.active) SV_PrintToAll("\"%s\" changed to \"%s\"\n", var.name, var.text);
}

// The number of the precache slot holding name, searching slots from `first`
// up to the first empty one; 0 when absent.
int PrecacheIndex(const char* const* list, int count, int first, const char* name) {
  // Since 0 means absent, callers search from slot 1.
  for (int i = first; i < count && list[i]; i++)
    if (Str_Compare(list[i], name) == 0) return i;
  return 0;
}

// Position plus the middle of the box: a box from -24 to 32 in height puts the centre 4 above the
// position.
void BoxCentre(edict* e, float* out) {
  for (int i = 0; i < 3; i++)
    out[i] = E_Vector(e, fld_position)[i] + (E_Vector(e, fld_box_min)[i] + E_Vector(e, fld_box_max)[i]) * 0.5f;
}

}  // namespace

TCvar sv_maplist = {"maplist", ""};

// Picks the map after the current one in maplist, wrapping at the end and skipping names that
// cannot be opened. With an empty list or no usable entry it returns the requested name. A chosen
// name sits in a static buffer that the next call may overwrite.
const char* SV_NextMap(const char* requested) {
  static char next[sizeof sv.name];
  std::vector<std::string> maps;
  std::string word;
  // The loop has no end test because the closing zero must also be handled: it ends the last word
  // before the break.
  for (const char* p = sv_maplist.text;; p++) {
    if (*p != 0 && *p != ' ' && *p != '\t' && *p != ',') {
      word += *p;
      continue;
    }
    // Empty words, from doubled separators, and names too long for the result buffer are left out.
    if (!word.empty() && word.size() < sizeof next) maps.push_back(word);
    word.clear();
    if (*p == 0) break;
  }
  if (maps.empty()) return requested;
  size_t current = maps.size() - 1;  // not listed: start at the first
  for (size_t i = 0; i < maps.size(); i++)
    if (Str_CaseCompare(maps[i].c_str(), sv.name) == 0) current = i;
  // Counting up to the full size tries the current map last, so a list with one map repeats it.
  for (size_t step = 1; step <= maps.size(); step++) {
    const std::string& candidate = maps[(current + step) % maps.size()];
    char path[sizeof sv.modelname + 8];
    Str_Format(path, sizeof path, "maps/%s.bsp", candidate.c_str());
    int handle = -1;
    // The file is opened only to learn whether it exists, and closed again at once.
    if (!FS_IsSafeName(candidate) || FS_OpenHandle(path, &handle) < 0) {
      Con_Write("maplist: no map %s: skipped\n", candidate.c_str());
      continue;
    }
    FS_CloseHandle(handle);
    Str_Copy(next, candidate.c_str());
    return next;
  }
  return requested;
}

void SV_Setup() {
  Cvar_RegisterVariable(sv_maplist);
  for (TCvar* var : {&sv_maxvelocity, &sv_gravity, &sv_friction, &sv_edgefriction, &sv_stopspeed, &sv_maxspeed,
                     &sv_accelerate, &sv_idealpitchscale, &sv_aim, &sv_nostep, &sv_cheats})
    Cvar_RegisterVariable(*var);
  for (int i = 0; i < MAX_MODELS; i++) Str_Format(sv_localmodels[i], sizeof sv_localmodels[i], "*%d", i);
  cvar_onserverchange = AnnounceServerVariable;
  PR_InstallBuiltins();
}

// --- sounds and particles ------------------------------------------------------

void SV_StartSound(edict* entity, int channel, const char* sample, int volume, float attenuation) {
  // Values out of range come from a mistake in the calling code, so they end the program instead
  // of being clamped.
  if (volume < 0 || volume > 255) Sys_Fatal("SV_StartSound: volume = %d", volume);
  if (attenuation < 0 || attenuation > 4) Sys_Fatal("SV_StartSound: attenuation = %f", attenuation);
  if (channel < 0 || channel > 7) Sys_Fatal("SV_StartSound: channel = %d", channel);
  // A sound is an unreliable extra: when the shared datagram is nearly full it is dropped without
  // a message.
  if (sv.datagram.size > DATAGRAM_SOUND_LIMIT) return;

  const int soundnum = PrecacheIndex(sv.sound_precache, MAX_SOUNDS, 1, sample);
  if (soundnum == 0) {
    Con_Write("SV_StartSound: %s not precacheed\n", sample);
    return;
  }
  TSoundMessage sound;
  sound.volume = volume;
  sound.attenuation = attenuation;
  sound.entity = NUM_FOR_EDICT(entity);
  sound.channel = channel;
  sound.soundnum = soundnum;
  BoxCentre(entity, sound.origin);
  PROTO_WriteSound(&sv.datagram, sound);
}

void SV_SendParticle(const float* origin, const float* direction, int color, int count) {
  if (sv.datagram.size > DATAGRAM_SOUND_LIMIT) return;
  TParticleMessage particle;
  Vec_Copy(origin, particle.origin);
  Vec_Copy(direction, particle.direction);
  particle.count = count;
  particle.color = color;
  PROTO_WriteParticle(&sv.datagram, particle);
}

// An empty or null name gives 0, meaning no model. A name that was not precached ends the program,
// so callers must pass only names from the list.
int SV_ModelIndex(const char* name) {
  if (!name || !name[0]) return 0;
  for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
    if (Str_Compare(sv.model_precache[i], name) == 0) return i;
  Sys_Fatal("SV_ModelIndex: model %s not precached", name);
}

// --- greeting and accepting clients -----------------------------------------

namespace {

// Used for a new connection and again for clients that stay on through a map change. Clearing
// spawned stops the frame datagrams, which refer to models and entities of the level being left.
void SV_SendGreeting(TClientSlot* client) {
  TServerGreeting greeting;
  greeting.programcrc = pr_crc;
  greeting.maxclients = svs.maxclients;
  // Cooperative play wins when both variables are set.
  greeting.gametype = (coop.value == 0 && deathmatch.value != 0) ? 1 : 0;
  greeting.levelname = PR_GetString(E_Int(sv.edicts, fld_message));
  greeting.models = sv.model_precache;
  greeting.modelcount = MAX_MODELS;
  greeting.sounds = sv.sound_precache;
  greeting.soundcount = MAX_SOUNDS;
  greeting.cdtrack = Math_Round(E_Float(sv.edicts, fld_sounds));
  greeting.viewentity = NUM_FOR_EDICT(client->entity);
  PROTO_WriteGreeting(&client->message, greeting);
  // Lets SV_SendToClients get past its keepalive branch and send this greeting.
  client->sendsignon = true;
  client->spawned = false;
  client->signonstart = host_realtime;
}

void SV_AcceptClient(int slot) {
  TClientSlot* client = &svs.clients[slot];
  Con_Log("Connection from %s\n", client->netconnection->addrtext);

  // The connection, and the spawn parameters of a loaded game, are taken out before the slot is
  // wiped and put back afterwards.
  ksocket* connection = client->netconnection;
  float spawn_parms[NUM_SPAWN_PARMS];
  if (sv.loadgame) std::memcpy(spawn_parms, client->spawn_parms, sizeof spawn_parms);
  *client = TClientSlot{};
  client->netconnection = connection;
  Str_Copy(client->name, "unconnected");
  client->active = true;
  client->spawned = false;
  client->entity = EDICT_NUM(slot + 1);
  // Overflow is allowed here because SV_SendToClients notices it and drops only this client.
  InitBuffer(client->message, client->msgbuf, sizeof client->msgbuf, true);
  client->privileged = false;

  if (sv.loadgame) {
    std::memcpy(client->spawn_parms, spawn_parms, sizeof spawn_parms);
  } else {
    // Outside a loaded game the program's own function fills the parameter globals, which are then
    // copied to the slot.
    PR_ExecuteProgram(G_Int(glob_fn_new_parms));
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) client->spawn_parms[i] = G_Float(glob_spawn_parms + i);
  }
  SV_SendGreeting(client);
}

}  // namespace

void Host_CheckForNewClients() {
  while (ksocket* connection = NET_AcceptConnections()) {
    int slot = 0;
    while (slot < svs.maxclients && svs.clients[slot].active) slot++;
    if (slot == svs.maxclients) Sys_Fatal("Host_CheckForNewClients: no free clients");
    // Must be stored before SV_AcceptClient, which reads the connection from the slot.
    svs.clients[slot].netconnection = connection;
    SV_AcceptClient(slot);
    net_activeconnections++;
  }
}

// Queues the level's signon buffer followed by two bytes that mark the stage, hence the + 2. If it
// does not fit, prespawnpending makes SV_SendToClients call this again once the queued message has
// gone out.
bool SV_SendSignonData(TClientSlot* client) {
  if (!Fits(client->message, sv.signon.size + 2)) {
    // Let what is queued go out first.
    client->prespawnpending = true;
    client->sendsignon = true;
    return false;
  }
  client->prespawnpending = false;
  SZ_Append(&client->message, sv.signon.data, sv.signon.size);
  MSG_PutByte(&client->message, svc_signonnum);
  MSG_PutByte(&client->message, 2);
  client->sendsignon = true;
  return true;
}

// --- visibility ------------------------------------------------------------------

namespace {

// Walks down the tree to the leaf holding the point and ORs that leaf's visibility into sv.eyevis.
// It recurses only within 8 units of a plane, so an eye close to a boundary gets what is seen from
// both sides.
void AddVisibleLeaves(const float* origin, TNode* node) {
  for (;;) {
    // Nodes and leaves share their leading fields, and a negative contents value marks a leaf,
    // which makes the cast below valid.
    if (node->contents < 0) {
      // A leaf: solid ones see nothing.
      if (node->contents != CONTENTS_SOLID) {
        const std::uint8_t* row = Mod_LeafVisibility(reinterpret_cast<TLeaf*>(node), sv.worldmodel);
        const int rowbytes = (sv.worldmodel->numleafs + 7) >> 3;
        for (int i = 0; i < rowbytes && i < sv.visrowbytes; i++) sv.eyevis[i] |= row[i];
      }
      return;
    }
    const TPlane* plane = node->plane;
    const float d = Vec_Dot(origin, plane->normal) - plane->dist;
    if (d > 8) {
      node = node->children[0];
    } else if (d < -8) {
      node = node->children[1];
    } else {
      AddVisibleLeaves(origin, node->children[0]);  // near the plane: both sides
      node = node->children[1];
    }
  }
}

}  // namespace

// Returns the shared sv.eyevis buffer, which the next call clears, so a caller must finish with
// one result before asking for another.
std::uint8_t* SV_EyeVisibility(const float* origin) {
  std::memset(sv.eyevis, 0, sv.visrowbytes);
  AddVisibleLeaves(origin, sv.worldmodel->nodes);
  return sv.eyevis;
}

// --- the frame datagram ---------------------------------------------------------

namespace {

bool LeafVisible(edict* e, const std::uint8_t* vis) {
  for (int i = 0; i < e->num_leafs; i++) {
    const int leaf = e->leafnums[i];
    // One bit per leaf: leaf 19 is bit 3 of byte 2. An entity touching no leaf is not visible.
    if (leaf >= 0 && (leaf >> 3) < sv.visrowbytes && (vis[leaf >> 3] & (1 << (leaf & 7)))) return true;
  }
  return false;
}

TEntityState CurrentState(edict* e) {
  TEntityState s;
  Vec_Copy(E_Vector(e, fld_position), s.origin);
  Vec_Copy(E_Vector(e, fld_angles), s.angles);
  s.modelindex = Math_Round(E_Float(e, fld_model_number));
  s.frame = Math_Round(E_Float(e, fld_frame));
  s.colormap = Math_Round(E_Float(e, fld_color_map));
  s.skin = Math_Round(E_Float(e, fld_skin));
  s.effects = Math_Round(E_Float(e, fld_effects));
  return s;
}

}  // namespace

// Writes the entities this client can see, in entity order, and returns how many did not fit. The
// client's own entity skips the model and visibility tests.
int SV_WriteEntityUpdates(edict* clent, TSizeBuf* msg) {
  float eye[3];
  Vec_Add(E_Vector(clent, fld_position), E_Vector(clent, fld_eye_offset), eye);
  const std::uint8_t* vis = SV_EyeVisibility(eye);

  for (int n = 1; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e != clent) {
      if (E_Float(e, fld_model_number) == 0 || !PR_GetString(E_Int(e, fld_model_name))[0]) continue;
      if (!LeafVisible(e, vis)) continue;
    }
    const int remaining = msg->capacity - msg->size;
    const TEntityState now = CurrentState(e);
    const bool nolerp = Math_Round(E_Float(e, fld_move_kind)) == 4;
    TEntityUpdate update;
    // The difference is taken from the baseline and not from the last frame sent, so a lost
    // datagram does not spoil the next one.
    update.bits = PROTO_EntityUpdateBits(n, e->baseline, now, nolerp);
    update.entity = n;
    update.state = now;
    // Writing stops at the first entity that does not fit, so an update is never cut in half and
    // higher numbers are the ones left out.
    if (remaining < ENTITY_UPDATE_RESERVE || PROTO_EntityUpdateSize(update.bits) > remaining) {
      const int slot = NUM_FOR_EDICT(clent) - 1;
      if (slot >= 0 && slot < MAX_SCOREBOARD && !sv.overflowreported[slot]) {
        sv.overflowreported[slot] = true;
        Con_Write("packet overflow for %s: entities left out of its updates\n", svs.clients[slot].name);
      }
      // The rest this client would have seen, for the count of what was left out.
      int leftout = 1;
      // Repeats the tests at the top of the outer loop; a change to one has to be made in both or
      // the count goes wrong.
      for (int k = n + 1; k < sv.num_edicts; k++) {
        edict* o = EDICT_NUM(k);
        if (o == clent || (E_Float(o, fld_model_number) != 0 && PR_GetString(E_Int(o, fld_model_name))[0] &&
                           LeafVisible(o, vis)))
          leftout++;
      }
      return leftout;
    }
    PROTO_WriteEntityUpdate(msg, update);
  }
  return 0;
}

namespace {

int RoundedByte(float v) { return Math_Round(v); }

}  // namespace

// Besides writing, this clears the damage and forced-angle fields once they are sent, so it should
// run once per client and frame.
void SV_WriteClientState(edict* ent, TSizeBuf* msg) {
  if (E_Float(ent, fld_damage_taken) != 0 || E_Float(ent, fld_damage_saved) != 0) {
    TDamageMessage damage;
    damage.armor = RoundedByte(E_Float(ent, fld_damage_saved));
    damage.blood = RoundedByte(E_Float(ent, fld_damage_taken));
    BoxCentre(PR_EdictOrWorld(E_Int(ent, fld_damage_source)), damage.origin);
    PROTO_WriteDamage(msg, damage);
    E_Float(ent, fld_damage_taken) = 0;
    E_Float(ent, fld_damage_saved) = 0;
  }

  SV_UpdateIdealPitch(ent);

  if (E_Float(ent, fld_fix_view_angle) != 0) {
    MSG_PutByte(msg, svc_setangle);
    for (int i = 0; i < 3; i++) MSG_PutAngle(msg, E_Vector(ent, fld_angles)[i]);
    E_Float(ent, fld_fix_view_angle) = 0;
  }

  TClientData d;
  const float viewheight = E_Vector(ent, fld_eye_offset)[2];
  // A flag is set only when a value differs from its default, which tells the receiver which
  // fields follow.
  if (viewheight != DEFAULT_VIEWHEIGHT) d.bits |= CD_VIEWHEIGHT;
  d.viewheight = Math_Round(viewheight);
  if (E_Float(ent, fld_ideal_view_pitch) != 0) d.bits |= CD_IDEALPITCH;
  d.idealpitch = Math_Round(E_Float(ent, fld_ideal_view_pitch));
  for (int i = 0; i < 3; i++) {
    const float punch = E_Vector(ent, fld_view_kick)[i];
    const float velocity = E_Vector(ent, fld_velocity)[i];
    // The shifts rely on the three axis flags being consecutive bits.
    if (punch != 0) d.bits |= CD_PUNCH_PITCH << i;
    if (velocity != 0) d.bits |= CD_VELOCITY_X << i;
    d.punchangle[i] = Math_Round(punch);
    // Velocity travels in steps of 16 units: 320 is sent as 20, and finer differences are lost.
    d.velocity[i] = Math_Round(velocity / 16);
  }

  int items = Math_Round(E_Float(ent, fld_items));
  // The upper item bits come from items2 when the program defines that field, otherwise from the
  // level flags: flags of 3 set bits 28 and 29. Shifting as unsigned avoids overflow into the sign
  // bit.
  if (const TCell* items2 = ED_FieldValueByName(ent, "items2")) {
    items |= static_cast<int>(static_cast<uint32_t>(Math_Round(items2->f)) << 23);
  } else {
    items |= static_cast<int>(static_cast<uint32_t>(Math_Round(G_Float(glob_level_flags))) << 28);
  }
  d.items = items;
  d.onground = (Math_Trunc(E_Float(ent, fld_flags)) & FLAG_ON_GROUND) != 0;
  d.inwater = E_Float(ent, fld_water_depth) >= 2;
  if (E_Float(ent, fld_weapon_frame) != 0) d.bits |= CD_WEAPONFRAME;
  d.weaponframe = Math_Round(E_Float(ent, fld_weapon_frame));
  if (E_Float(ent, fld_armor_amount) != 0) d.bits |= CD_ARMOR;
  d.armor = Math_Round(E_Float(ent, fld_armor_amount));
  d.weapon = SV_ModelIndex(PR_GetString(E_Int(ent, fld_weapon_model_name)));
  d.health = Math_Round(E_Float(ent, fld_health));
  d.currentammo = Math_Round(E_Float(ent, fld_ammo_current));
  // Relies on the four ammo fields lying next to each other.
  for (int i = 0; i < 4; i++) d.ammo[i] = Math_Round(E_Float(ent, fld_ammo_1 + i));
  const int weapon = Math_Round(E_Float(ent, fld_weapon));
  d.activeweapon = com_standardgame ? weapon : PROTO_WeaponBitNumber(weapon);
  PROTO_WriteClientData(msg, d);
}

namespace {

// Drops host_currentslot; used when a send to it failed.
void DropCurrent(bool crash) {
  sv_dropreason = "could not be sent to";
  SV_RemoveClient(crash);
}

// The order sets the priority: time and the client's own state go first, then entities, and the
// shared sounds and particles only if there is room left.
bool SV_SendUnreliableFrame(TClientSlot* client) {
  std::uint8_t buf[MAX_DATAGRAM];
  TSizeBuf msg;
  InitBuffer(msg, buf, sizeof buf, false);
  MSG_PutByte(&msg, svc_time);
  MSG_PutFloat(&msg, static_cast<float>(sv.time));
  SV_WriteClientState(client->entity, &msg);
  const int leftout = SV_WriteEntityUpdates(client->entity, &msg);
  if (leftout > 0) {
    sv.entities_left_out += leftout;
    const long slot = client - svs.clients;
    if (slot >= 0 && slot < MAX_SCOREBOARD && !sv.overflow_told[slot]) {
      sv.overflow_told[slot] = true;
      Con_DevPrint("%s's frame datagram is full: %d entities in view left out (told once a level)\n", client->name,
                   leftout);
    }
  }
  // The shared datagram goes in whole or not at all, since part of it would break a message in the
  // middle.
  if (msg.size + sv.datagram.size < msg.capacity) SZ_Append(&msg, sv.datagram.data, sv.datagram.size);
  if (NET_SendDatagram(client->netconnection, &msg) == -1) {
    DropCurrent(true);
    return false;
  }
  return true;
}

// Frag changes to everybody, then the shared reliable data.
void SV_UpdateReliableMessages() {
  for (int i = 0; i < svs.maxclients; i++) {
    TClientSlot* slot = &svs.clients[i];
    if (!slot->entity) continue;
    const int frags = Math_Round(E_Float(slot->entity, fld_frags));
    // Scores are sent only when they change; old_frags is updated after every active client has
    // been told.
    if (slot->old_frags == frags) continue;
    for (int j = 0; j < svs.maxclients; j++) {
      TClientSlot* to = &svs.clients[j];
      if (!to->active) continue;
      MSG_PutByte(&to->message, svc_updatefrags);
      MSG_PutByte(&to->message, i);
      MSG_PutShort(&to->message, frags);
    }
    slot->old_frags = frags;
  }
  for (int j = 0; j < svs.maxclients; j++) {
    TClientSlot* to = &svs.clients[j];
    if (to->active) SZ_Append(&to->message, sv.reliable_datagram.data, sv.reliable_datagram.size);
  }
  // Emptied once each active client has its copy, or the same data would go out again next frame.
  SZ_Reset(&sv.reliable_datagram);
}

void SV_SendKeepalive(TClientSlot* client) {
  std::uint8_t buf[4];
  TSizeBuf msg;
  InitBuffer(msg, buf, sizeof buf, false);
  msg.capacity = sizeof buf;
  MSG_PutChar(&msg, svc_nop);
  if (NET_SendDatagram(client->netconnection, &msg) == -1) DropCurrent(true);
  // Restarts the interval, so the next keepalive waits more than another five seconds.
  client->last_message = host_realtime;
}

}  // namespace

// SV_SendToClients copies sv.datagram to the clients but leaves it filled, so it has to be emptied
// here between frames.
void SV_ResetDatagram() { SZ_Reset(&sv.datagram); }

void SV_SendToClients() {
  SV_UpdateReliableMessages();

  for (int i = 0; i < svs.maxclients; i++) {
    host_currentslot = &svs.clients[i];
    TClientSlot* client = host_currentslot;
    if (!client->active) continue;
    if (client->spawned) {
      // A failed send has already removed the client, so nothing more may be done with its slot.
      if (!SV_SendUnreliableFrame(client)) continue;
    } else if (!client->sendsignon) {
      // Signing on: keepalives only until the next stage is asked for.
      if (host_realtime - client->last_message > KEEPALIVE_INTERVAL) SV_SendKeepalive(client);
      continue;
    }
    // An overflowed reliable buffer has lost messages the client cannot do without, so the client
    // is dropped.
    if (client->message.overflowed) {
      sv_dropreason = "reliable message overflow";
      SV_RemoveClient(true);
      client->message.overflowed = false;
      continue;
    }
    // While the connection cannot send, the message stays queued and keeps growing; a requested
    // drop waits as well.
    if ((client->message.size || client->dropasap) && NET_CanSend(client->netconnection)) {
      if (client->dropasap) {
        if (sv_dropreason == nullptr) sv_dropreason = "dropped";
        SV_RemoveClient(false);
        continue;
      }
      if (NET_SendMessage(client->netconnection, &client->message) == -1) {
        sv_dropreason = "could not be sent to";
        SV_RemoveClient(true);
        continue;
      }
      // Emptied before the pending signon data is tried again, since that needs the room.
      SZ_Reset(&client->message);
      client->last_message = host_realtime;
      client->sendsignon = false;
      if (client->prespawnpending) SV_SendSignonData(client);
    }
  }

  // Done after all clients had their datagram, so each of them gets the flash and it lasts one
  // frame.
  for (int n = 1; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    E_Float(e, fld_effects) = static_cast<float>(Math_Trunc(E_Float(e, fld_effects)) & ~MUZZLE_FLASH);
  }
}

// --- spawning ----------------------------------------------------------------------

void SV_BuildBaselines() {
  // svc_spawnbaseline, short entity number, then the state.
  constexpr int BASELINE_BYTES = 3 + 4 + 3 * 3;
  int leftout = 0;
  for (int n = 0; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e->free) continue;
    // Player entities are kept even without a model, because a client may join later: with 4
    // clients, entities 0 to 4 stay in.
    if (n > svs.maxclients && E_Float(e, fld_model_number) == 0) continue;
    TEntityState& base = e->baseline;
    base = TEntityState{};
    if (!Fits(sv.signon, BASELINE_BYTES)) {
      // The client's baseline of an entity it never heard of is all zero:
      // keeping the same here makes its updates carry every field.
      leftout++;
      continue;
    }
    Vec_Copy(E_Vector(e, fld_position), base.origin);
    Vec_Copy(E_Vector(e, fld_angles), base.angles);
    base.frame = Math_Round(E_Float(e, fld_frame));
    base.skin = Math_Round(E_Float(e, fld_skin));
    // Player slots get a fixed model and their own number as colormap, whatever the entity holds
    // now.
    if (n > 0 && n <= svs.maxclients) {
      base.colormap = n;
      base.modelindex = SV_ModelIndex("progs/player.mdl");
    } else {
      base.colormap = 0;
      base.modelindex = SV_ModelIndex(PR_GetString(E_Int(e, fld_model_name)));
    }
    MSG_PutByte(&sv.signon, svc_spawnbaseline);
    MSG_PutShort(&sv.signon, n);
    PROTO_WriteEntityState(&sv.signon, base);
  }
  if (leftout) Con_Write("Signon buffer full: %d baselines left out\n", leftout);
}

namespace {

void SV_TellClientsToReconnect() {
  std::uint8_t data[128];
  TSizeBuf msg;
  InitBuffer(msg, data, sizeof data, false);
  MSG_PutChar(&msg, svc_stufftext);
  MSG_PutString(&msg, "reconnect\n");
  NET_SendToAll(&msg, 5);
  if (!sys_dedicated) Cmd_RunLine("reconnect", CMD_FROM_BUFFER);
}

}  // namespace

// Has to run while the old level still exists, because the program reads each player's entity to
// fill the parameters. SV_SpawnMap later hands the saved flags to the new level.
void SV_KeepSpawnParms() {
  svs.serverflags = Math_Round(G_Float(glob_level_flags));
  for (int i = 0; i < svs.maxclients; i++) {
    host_currentslot = &svs.clients[i];
    if (!host_currentslot->active) continue;
    G_Int(glob_self) = EDICT_TO_PROG(host_currentslot->entity);
    PR_ExecuteProgram(G_Int(glob_fn_keep_parms));
    for (int j = 0; j < NUM_SPAWN_PARMS; j++) host_currentslot->spawn_parms[j] = G_Float(glob_spawn_parms + j);
  }
}

// Replaces the running level with a new one. If the map cannot be used, it returns early with
// sv.active false, and the clients are not greeted.
void SV_SpawnMap(const char* mapname) {
  if (!hostname.text[0]) Cvar_Set("hostname", "UNNAMED");
  if (sv_uihooks.clearcenterprint) sv_uihooks.clearcenterprint();
  Con_DevPrint("SpawnServer: %s\n", mapname);
  svs.changelevel_issued = false;
  if (sv.active) SV_TellClientsToReconnect();

  if (coop.value != 0) Cvar_SetNumber("deathmatch", 0);
  // Rounds to the nearest whole skill, 1.6 to 2, then limits it to 0 to 3 and writes it back to
  // the variable.
  int skill_level = Math_Trunc(skill.value + 0.5);
  if (skill_level < 0) skill_level = 0;
  if (skill_level > 3) skill_level = 3;
  sv_currentskill = skill_level;
  Cvar_SetNumber("skill", static_cast<float>(skill_level));

  char name[sizeof sv.name];
  Str_Copy(name, mapname);  // mapname may point into the state cleared below
  Host_ResetMemory();
  // The message buffers point into sv itself, so InitBuffer has to come after this wipe.
  sv = TServer{};
  Str_Copy(sv.name, name);

  // Loaded before the entities are allocated, because pr_edict_size depends on the program.
  PR_LoadProgs();
  sv.max_edicts = MAX_EDICTS;
  sv.edicts = static_cast<edict*>(Hunk_Alloc(MAX_EDICTS * pr_edict_size, "edicts"));
  InitBuffer(sv.datagram, sv.datagram_buf, sizeof sv.datagram_buf, false);
  InitBuffer(sv.reliable_datagram, sv.reliable_datagram_buf, sizeof sv.reliable_datagram_buf, false);
  InitBuffer(sv.signon, sv.signon_buf, sizeof sv.signon_buf, false);

  // Entity 0 is the world and one follows for each client slot, so 4 clients start with 5
  // entities. The slots are pointed at the new array, as the old one is gone.
  sv.num_edicts = svs.maxclients + 1;
  for (int i = 0; i < svs.maxclients; i++) svs.clients[i].entity = EDICT_NUM(i + 1);
  sv.state = SS_LOADING;
  sv.paused = false;
  sv.time = 1.0;

  Str_Format(sv.modelname, sizeof sv.modelname, "maps/%s.bsp", sv.name);
  // A map that turns out bad past its header leaves the server without a
  // level (still answering its console), never ends the program.
  sv.worldmodel = Mod_ForNameQuietly(sv.modelname);
  if (!sv.worldmodel) {
    Con_Write("Couldn't spawn server %s\n", sv.modelname);
    sv.active = false;
    return;
  }
  if (!sv.worldmodel->collidable || !sv.worldmodel->nodes) {
    Con_Write("Couldn't spawn server %s: the map has no tree to play in\n", sv.modelname);
    sv.active = false;
    return;
  }
  // Inline model i goes into slot i + 1, so the highest one must still fit below MAX_MODELS.
  if (sv.worldmodel->numsubmodels > MAX_MODELS - 1) {
    Con_Write("Couldn't spawn server %s: %d inline models, at most %d fit\n", sv.modelname,
              sv.worldmodel->numsubmodels, MAX_MODELS - 1);
    sv.active = false;
    return;
  }
  sv.models[1] = sv.worldmodel;
  // Rounds up with some spare: 100 leaves need 13 bytes and get 16.
  sv.visrowbytes = (sv.worldmodel->numleafs + 31) >> 3;
  sv.eyevis = static_cast<std::uint8_t*>(Hunk_Alloc(sv.visrowbytes, "eyevis"));
  sv.checkpvs = static_cast<std::uint8_t*>(Hunk_Alloc(sv.visrowbytes, "checkpvs"));
  SV_ResetWorld();

  sv.sound_precache[0] = "";
  // The empty string keeps slot 0 from ending SV_ModelIndex's scan, which stops at the first null.
  sv.model_precache[0] = "";
  sv.model_precache[1] = sv.modelname;
  // Submodel 0 is the world, already in slot 1, so "*1" lands in slot 2.
  for (int i = 1; i < sv.worldmodel->numsubmodels; i++) {
    sv.model_precache[i + 1] = sv_localmodels[i];
    sv.models[i + 1] = Mod_ForName(sv_localmodels[i], false);
  }

  edict* world = sv.edicts;
  ED_Clear(world);
  E_Int(world, fld_model_name) = PR_SetEngineString(sv.worldmodel->name);
  E_Float(world, fld_model_number) = 1;
  E_Float(world, fld_solidity) = SOLID_BSP;
  E_Float(world, fld_move_kind) = 7;

  if (coop.value != 0)
    G_Float(glob_coop) = coop.value;
  else
    G_Float(glob_deathmatch) = deathmatch.value;
  G_Int(glob_map_name) = PR_SetEngineString(sv.name);
  G_Float(glob_level_flags) = static_cast<float>(svs.serverflags);

  // Comes after the globals above are set, since the program code that spawns entities can read
  // them.
  ED_LoadFromFile(sv.worldmodel->entities);

  sv.active = true;
  sv.state = SS_ACTIVE;
  // Two settling frames of 0.1 s; the frame that spawned keeps its own
  // length afterwards (host_framerate holds for it too).
  const double frameinterval = host_frameinterval;
  host_frameinterval = 0.1;
  SV_Physics();
  SV_Physics();
  host_frameinterval = frameinterval;

  // Taken after the settling frames, so entities that dropped to the floor have their resting
  // position as baseline and need fewer fields later.
  SV_BuildBaselines();
  for (int i = 0; i < svs.maxclients; i++) {
    host_currentslot = &svs.clients[i];
    // Clients kept from the previous level are greeted last, when the model and sound lists are
    // filled.
    if (host_currentslot->active) SV_SendGreeting(host_currentslot);
  }
  Con_DevPrint("Server spawned.\n");
  Con_Log("Map %s begins\n", sv.name);
}
