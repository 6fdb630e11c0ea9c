// The client's reading of server messages: every record of the message in
// net_incoming applied to the client state, and passed on to sound, renderer,
// screen and CD audio through the client's hooks.
//
// The server is outside input: every number used as an index is checked
// against its table before it is used, a record cut short ends the game at
// the next record, and names are cut to the fields that hold them. Errors go
// through Host_Error, which drops the connection before the program ends.
#include <cstring>

#include "client.h"
#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "files.h"
#include "host.h"
#include "net.h"
#include "server.h"
#include "sys.h"
#include "zone.h"

namespace {

constexpr double KEEPALIVE_INTERVAL = 5.0;

void ShowNet(int offset, const char* text) {
  if (cl_shownet.value == 2) Con_Write("%3d:%s\n", offset, text);
}

// A byte index read from the server: the read must have worked and the index
// must lie inside 0..limit-1, otherwise the game ends with the message.
int CheckedIndex(int value, int limit, const char* message) {
  // The failed read is tested first, so a record cut short is reported as such and not as a bad
  // index. Callers index their table straight afterwards, which relies on Host_Error not
  // returning.
  if (msg_readfailed) Host_Error("CL_ParseServerMessage: Bad server message");
  if (value < 0 || value >= limit) Host_Error(message, value);
  return value;
}

// While there is no scoreboard the limit passed on is 0, so even slot 0 is refused and the null
// table is never indexed.
TScoreboardEntry& Score(int slot, const char* message) {
  CheckedIndex(slot, cl.scores != nullptr ? cl.maxclients : 0, message);
  return cl.scores[slot];
}

// --- server information -------------------------------------------------------------

void StoreModelName(int number, const char* name, void*) { Str_Copy(cl_modelnames[number], name); }
void StoreSoundName(int number, const char* name, void*) { Str_Copy(cl_soundnames[number], name); }

void PrintLevelBanner() {
  char bar[40];
  int n = 0;
  bar[n++] = '\35';
  while (n < 36) bar[n++] = '\36';
  bar[n++] = '\37';
  bar[n] = 0;
  Con_Write("\n\n%s\n\n", bar);
  Con_Write("%s%s\n", "\2", cl.levelname);
}

// Models by name; false when one cannot be had (the level stays half set up).
bool LoadModels(int count) {
  // Every name is checked and touched before the first model is loaded, so a refused name stops
  // the level before any loading starts. Numbering begins at 1. Names that start with '*' are
  // accepted without passing the file name check.
  for (int i = 1; i <= count; i++) {
    if (!FS_IsSafeName(cl_modelnames[i]) && cl_modelnames[i][0] != '*') {
      Con_Write("Model %s not found\n", cl_modelnames[i]);
      return false;
    }
    cl_hooks.touchmodel(cl_modelnames[i]);
  }
  for (int i = 1; i <= count; i++) {
    cl.model_precache[i] = cl_hooks.loadmodel(cl_modelnames[i]);
    if (cl.model_precache[i] == nullptr) {
      Con_Write("Model %s not found\n", cl_modelnames[i]);
      return false;
    }
    // Loading may take long, so the connection is looked after between models and not only at the
    // end.
    CL_KeepaliveMessage();
  }
  return true;
}

void LoadSounds(int count) {
  for (int i = 1; i <= count; i++)
    if (FS_IsSafeName(cl_soundnames[i])) cl_hooks.touchsound(cl_soundnames[i]);
  cl_hooks.beginsoundprecache();
  for (int i = 1; i <= count; i++) {
    if (FS_CheckName(cl_soundnames[i])) cl.sound_precache[i] = cl_hooks.precachesound(cl_soundnames[i]);
    CL_KeepaliveMessage();
  }
  cl_hooks.endsoundprecache();
}

// --- records ------------------------------------------------------------------------

void ReadUpdateStat() {
  const int i = CheckedIndex(MSG_GetByte(), MAX_CL_STATS, "svc_updatestat: %d is invalid");
  cl.stats[i] = MSG_GetLong();
}

void ReadLightStyle() {
  const int i = CheckedIndex(MSG_GetByte(), MAX_LIGHTSTYLES, "svc_lightstyle > MAX_LIGHTSTYLES");
  Str_Copy(cl_lightstyle[i].map, MSG_GetString());
  // Measured on the stored copy, since Str_Copy may have cut the string to fit the field.
  cl_lightstyle[i].length = Str_Length(cl_lightstyle[i].map);
}

void ReadSetPause() {
  cl.paused = MSG_GetByte() != 0;
  if (cl.paused) {
    cl_hooks.cdpause();
    cl_hooks.setpaused(true);
  } else {
    cl_hooks.cdresume();
    cl_hooks.setpaused(false);
  }
}

void ReadSignonNum() {
  const int stage = MSG_GetByte();
  if (msg_readfailed) return;
  // The stage may only rise: at stage 2 another 2 or a 1 ends the game, so a repeated record
  // cannot set off its reply twice.
  if (stage <= cls.signon || stage > SIGNON_STAGES) Host_Error("Received signon %d when at %d", stage, cls.signon);
  cls.signon = stage;
  CL_SignonReply();
}

void BeginIntermission(int kind, bool withtext) {
  cl.intermission = kind;
  cl.completed_time = Math_Round(cl.time);
  cl_hooks.recomputeview();
  // Only the finale and cutscene records carry a string. Reading one for svc_intermission would
  // swallow the start of the next record.
  if (withtext) cl_hooks.centerprint(MSG_GetString());
}

void ReadCdTrack() {
  // Both bytes must be read although looptrack plays no part in the choice below; an unread one
  // would be taken for the next record's type. A forcetrack of -1 means no override.
  cl.cdtrack = MSG_GetByte();
  cl.looptrack = MSG_GetByte();
  if ((cls.demoplayback || cls.demorecording) && cls.forcetrack != -1)
    cl_hooks.cdplay(cls.forcetrack, true);
  else
    cl_hooks.cdplay(cl.cdtrack, true);
}

void ReadTempEntity() {
  TTempEntity temp;
  const bool known = PROTO_ReadTempEntity(temp);
  if (msg_readfailed) return;
  if (!known) Host_Error("CL_ParseTEnt: bad type");
  cl_hooks.tempentity(temp);
}

// One record after its type byte; false after svc_disconnect.
bool ParseRecord(int command) {
  switch (command) {
    case svc_nop:
      break;
    case svc_disconnect:
      Host_EndGame("Server disconnected\n");
      return false;
    case svc_updatestat:
      ReadUpdateStat();
      break;
    case svc_version: {
      const int protocol = MSG_GetLong();
      if (!msg_readfailed && protocol != PROTOCOL_VERSION)
        Host_Error("CL_ParseServerMessage: Server is protocol %d instead of %d\n", protocol, PROTOCOL_VERSION);
      break;
    }
    case svc_setview:
      cl.viewentity = CheckedIndex(MSG_GetShort(), MAX_EDICTS, "CL_ParseServerMessage: svc_setview %d is invalid");
      break;
    case svc_sound:
      CL_ParseStartSoundPacket();
      break;
    case svc_time:
      // The previous server time moves to mtime[1] before the new one is stored.
      // CL_ReadEntityUpdate compares an entity's msgtime with that older time, so this record has
      // to precede the entity updates of its message.
      cl.mtime[1] = cl.mtime[0];
      cl.mtime[0] = MSG_GetFloat();
      break;
    case svc_print:
      Con_Write("%s", MSG_GetString());
      break;
    case svc_centerprint:
      cl_hooks.centerprint(MSG_GetString());
      break;
    case svc_stufftext:
      Cbuf_AddText(MSG_GetString());
      break;
    case svc_setangle:
      for (float& a : cl.viewangles) a = MSG_GetAngle();
      break;
    case svc_serverinfo:
      CL_ReadServerInfo();
      cl_hooks.recomputeview();
      break;
    case svc_lightstyle:
      ReadLightStyle();
      break;
    case svc_updatename: {
      TScoreboardEntry& s = Score(MSG_GetByte(), "CL_ParseServerMessage: svc_updatename > MAX_SCOREBOARD");
      Str_Copy(s.name, MSG_GetString());
      break;
    }
    case svc_updatefrags: {
      TScoreboardEntry& s = Score(MSG_GetByte(), "CL_ParseServerMessage: svc_updatefrags > MAX_SCOREBOARD");
      s.frags = MSG_GetShort();
      break;
    }
    case svc_updatecolors: {
      const int slot = MSG_GetByte();
      TScoreboardEntry& s = Score(slot, "CL_ParseServerMessage: svc_updatecolors > MAX_SCOREBOARD");
      s.colors = MSG_GetByte();
      CL_NewTranslation(slot);
      break;
    }
    case svc_clientdata:
      CL_ReadClientData();
      break;
    case svc_stopsound: {
      const int word = MSG_GetShort();
      // The low three bits hold one number and the bits above them another: 42 is 5 * 8 + 2 and is
      // passed on as 5 and 2.
      if (!msg_readfailed) cl_hooks.stopsound(word >> 3, word & 7);
      break;
    }
    case svc_particle: {
      TParticleMessage particle;
      PROTO_ReadParticle(particle);
      if (!msg_readfailed) cl_hooks.particles(particle);
      break;
    }
    case svc_damage: {
      TDamageMessage damage;
      PROTO_ReadDamage(damage);
      if (!msg_readfailed) cl_hooks.damage(damage);
      break;
    }
    case svc_spawnstatic:
      CL_ReadStaticEntity();
      break;
    case svc_spawnbaseline: {
      const int number = MSG_GetShort();
      // Keeps a failed read from reaching CL_EntityNum, which would treat the result as an entity
      // number.
      if (msg_readfailed) break;
      CL_ReadBaseline(CL_EntityNum(number));
      break;
    }
    case svc_temp_entity:
      ReadTempEntity();
      break;
    case svc_setpause:
      ReadSetPause();
      break;
    case svc_signonnum:
      ReadSignonNum();
      break;
    case svc_killedmonster:
      cl.stats[ST_MONSTERS]++;
      break;
    case svc_foundsecret:
      cl.stats[ST_SECRETS]++;
      break;
    case svc_spawnstaticsound:
      CL_ReadStaticSound();
      break;
    case svc_intermission:
      BeginIntermission(1, false);
      break;
    case svc_finale:
      BeginIntermission(2, true);
      break;
    case svc_cutscene:
      BeginIntermission(3, true);
      break;
    case svc_cdtrack:
      ReadCdTrack();
      break;
    case svc_sellscreen:
      Cmd_RunLine("help", CMD_FROM_BUFFER);
      break;
    default:
      Host_Error("CL_ParseServerMessage: Illegible server message\n");
  }
  return true;
}

// The translation table row `source` (256 entries) with the shirt and
// trousers ranges recoloured.
void TranslateRow(const uint8_t* source, uint8_t* dest, int top, int bottom) {
  std::memcpy(dest, source, 256);
  const int starts[2] = {top, bottom};
  const int firsts[2] = {16, 96};  // shirt, trousers
  for (int r = 0; r < 2; r++) {
    // A range that starts below 128 is copied in order, one from 128 up back to front. With starts
    // of 64 and 208, entries 16 to 31 take 64 up to 79, while 96 to 111 take 223 down to 208.
    for (int j = 0; j < 16; j++)
      dest[firsts[r] + j] = starts[r] < 128 ? source[starts[r] + j] : source[starts[r] + 15 - j];
  }
}

}  // namespace

void CL_ParseServerMessage() {
  if (cl_shownet.value == 1)
    Con_Write("%d ", net_incoming.size);
  else if (cl_shownet.value == 2)
    Con_Write("------------------\n");
  cl.onground = false;
  MSG_StartReading(&net_incoming);
  for (;;) {
    // Many record readers just return when a read fails and count on this test to end the game, so
    // it must run before the next type byte is read.
    if (msg_readfailed) Host_Error("CL_ParseServerMessage: Bad server message");
    const int offset = msg_readpos;
    const int command = MSG_GetByte();
    // This test must come before the one for bit 128: -1 has all its bits set and would be taken
    // for an entity update.
    if (command == -1) {
      ShowNet(offset, "END OF MESSAGE");
      return;
    }
    if (command & 128) {
      ShowNet(offset, "fast update");
      CL_ReadEntityUpdate(command);
      continue;
    }
    const char* name = PROTO_ServerCommandName(command);
    ShowNet(offset, name != nullptr ? name : COM_Format("undefined message %d", command));
    if (!ParseRecord(command)) return;
  }
}

void CL_ReadServerInfo() {
  Con_DevPrint("Serverinfo packet received.\n");
  // The reset has to come before the record is read, because the read itself already stores the
  // new level's model and sound names.
  CL_ResetLevel();
  TServerInfo info;
  PROTO_ReadServerInfo(info, StoreModelName, StoreSoundName, nullptr);
  if (msg_readfailed) return;  // the message loop ends the game
  if (info.protocol != PROTOCOL_VERSION) {
    Con_Write("Server returned version %d, not %d", info.protocol, PROTOCOL_VERSION);
    return;
  }
  if (info.maxclients < 1 || info.maxclients > MAX_SCOREBOARD) {
    Con_Write("Bad maxclients (%u) from server\n", static_cast<unsigned>(info.maxclients));
    return;
  }
  cl.maxclients = info.maxclients;
  cl.scores = static_cast<TScoreboardEntry*>(
      Hunk_Alloc(cl.maxclients * static_cast<int>(sizeof(TScoreboardEntry)), "scores"));
  cl.gametype = info.gametype;
  Str_Copy(cl.levelname, info.levelname);
  PrintLevelBanner();

  // The scoreboard and level name are in place by now, but a return from here on skips the world
  // model and the newmap hook.
  if (info.toomanymodels) {
    Con_Write("Server sent too many model precaches\n");
    return;
  }
  if (info.toomanysounds) {
    Con_Write("Server sent too many sound precaches\n");
    return;
  }
  if (!LoadModels(info.modelcount)) return;
  LoadSounds(info.soundcount);

  cl.worldmodel = cl.model_precache[1];
  cl_entities[0].model = cl.worldmodel;
  cl_hooks.newmap();
  Hunk_Check();
  cl.nofreelook = false;
}

void CL_ReadEntityUpdate(int typebyte) {
  // The first entity update stands in for the last sign-on stage; one that arrives at an earlier
  // stage leaves the stage alone.
  if (cls.signon == SIGNON_STAGES - 1) {
    cls.signon = SIGNON_STAGES;  // the first update: fully in the game
    CL_SignonReply();
  }
  TEntityUpdate update;
  PROTO_ReadEntityUpdate(typebyte, update);
  if (msg_readfailed) return;
  const int number = update.entity;
  TClientEntity* ent = CL_EntityNum(number);
  // With server times 10.0, 10.1 and 10.2, an entity last updated at 10.0 is compared with 10.1 in
  // the third message. They differ, so it is placed afresh instead of gliding across the gap.
  bool forcelink = ent->msgtime != cl.mtime[1];  // it missed the previous message
  ent->msgtime = cl.mtime[0];

  // The update is applied to the baseline, not to the previous update, so a field that was not
  // sent falls back to its baseline value.
  const TEntityState s = PROTO_ApplyEntityUpdate(update, ent->baseline);
  if (s.modelindex < 0 || s.modelindex >= MAX_MODELS) Host_Error("CL_ParseModel: bad modnum");
  const bool player = number > 0 && number <= cl.maxclients;
  TModel* model = cl.model_precache[s.modelindex];
  if (model != ent->model) {
    ent->model = model;
    // A model with random sync gets an offset from 0 to 1, so that copies of it need not animate
    // in step. An entity left without a model is relinked instead.
    if (model != nullptr)
      ent->syncbase = cl_hooks.modelrandomsync(model) ? static_cast<float>(Sys_Random() & 0x7fff) / 32767.0f : 0.0f;
    else
      forcelink = true;
    if (player) cl_hooks.translateplayerskin(number - 1);
  }
  ent->frame = s.frame;
  // Colour map 0 is the shared one; n means the player in slot n - 1, which is why n may equal
  // maxclients.
  if (s.colormap == 0) {
    ent->colormap = cl_colormap;
  } else {
    if (s.colormap > cl.maxclients || cl.scores == nullptr) Host_Error("i >= cl.maxclients");
    ent->colormap = cl.scores[s.colormap - 1].translations;
  }
  if (s.skin != ent->skinnum) {
    ent->skinnum = s.skin;
    if (player) cl_hooks.translateplayerskin(number - 1);
  }
  ent->effects = s.effects;

  for (int i = 0; i < 3; i++) {
    ent->msg_origins[1][i] = ent->msg_origins[0][i];
    ent->msg_angles[1][i] = ent->msg_angles[0][i];
    ent->msg_origins[0][i] = s.origin[i];
    ent->msg_angles[0][i] = s.angles[i];
  }
  if (update.bits & EU_NOLERP) ent->forcelink = true;
  // Both samples and the current position get the new value, so no distance is left to
  // interpolate. EU_NOLERP alone sets the entity's flag but keeps the older sample.
  if (forcelink) {
    for (int i = 0; i < 3; i++) {
      ent->msg_origins[1][i] = ent->origin[i] = s.origin[i];
      ent->msg_angles[1][i] = ent->angles[i] = s.angles[i];
    }
    ent->forcelink = true;
  }
}

void CL_ReadClientData() {
  TClientData d;
  PROTO_ReadClientData(d);
  if (msg_readfailed) return;
  if (com_taldrine || com_sefra) d.activeweapon = PROTO_WeaponFromBitNumber(d.activeweapon);

  cl.viewheight = static_cast<float>(d.viewheight);
  cl.idealpitch = static_cast<float>(d.idealpitch);
  for (int i = 0; i < 3; i++) {
    cl.mvelocity[1][i] = cl.mvelocity[0][i];
    cl.punchangle[i] = static_cast<float>(d.punchangle[i]);
    // Velocity arrives in steps of 16, so -3 becomes -48. The line order matters: the old value
    // has already moved to mvelocity[1].
    cl.mvelocity[0][i] = static_cast<float>(d.velocity[i] * 16);
  }
  if (cl.items != d.items) {
    // The unsigned copies keep the test of bit 31 well defined. Only bits that turn on get a time:
    // going from binary 0101 to 0110 stamps item 1, while item 2 was already held.
    const auto now = static_cast<uint32_t>(d.items), before = static_cast<uint32_t>(cl.items);
    for (int j = 0; j < 32; j++)
      if ((now & (1u << j)) && !(before & (1u << j))) cl.item_gettime[j] = static_cast<float>(cl.time);
    cl.items = d.items;
  }
  cl.onground = d.onground;
  cl.inwater = d.inwater;
  cl.stats[ST_WEAPONFRAME] = d.weaponframe;

  const struct {
    int stat;
    int value;
  } shown[] = {{ST_ARMOR, d.armor},        {ST_WEAPON, d.weapon},      {ST_HEALTH, d.health},
               {ST_AMMO, d.currentammo},   {ST_SHELLS, d.ammo[0]},     {ST_NAILS, d.ammo[1]},
               {ST_ROCKETS, d.ammo[2]},    {ST_CELLS, d.ammo[3]},      {ST_ACTIVEWEAPON, d.activeweapon}};
  for (const auto& f : shown) {
    if (cl.stats[f.stat] == f.value) continue;
    cl.stats[f.stat] = f.value;
  }
}

void CL_ReadBaseline(TClientEntity* ent) { PROTO_ReadEntityState(ent->baseline); }

void CL_ReadStaticEntity() {
  if (cl.num_statics >= MAX_STATIC_ENTITIES) Host_Error("Too many static entities");
  TClientEntity* ent = &cl_static_entities[cl.num_statics];
  *ent = TClientEntity{};
  CL_ReadBaseline(ent);
  if (msg_readfailed) return;
  // The slot counts as taken only once its record has been read in full, so a failed read does not
  // use one up.
  cl.num_statics++;
  const TEntityState& b = ent->baseline;
  // The mask brings any index into 0..MAX_MODELS - 1, where CL_ReadEntityUpdate would end the game
  // instead.
  ent->model = cl.model_precache[b.modelindex & (MAX_MODELS - 1)];
  ent->frame = b.frame;
  ent->colormap = cl_colormap;
  ent->skinnum = b.skin;
  ent->effects = b.effects;
  for (int i = 0; i < 3; i++) {
    ent->origin[i] = b.origin[i];
    ent->angles[i] = b.angles[i];
  }
  cl_hooks.addstatic(ent);
}

void CL_ReadStaticSound() {
  TStaticSound sound;
  PROTO_ReadStaticSound(sound);
  if (msg_readfailed) return;
  const int number = CheckedIndex(sound.soundnum, MAX_SOUNDS, "CL_ReadStaticSound: sound %d is invalid");
  sfx_t* sfx = cl.sound_precache[number];
  if (sfx != nullptr) cl_hooks.staticsound(sfx, sound.origin, sound.volume, sound.attenuation);
}

void CL_ParseStartSoundPacket() {
  TSoundMessage sound;
  PROTO_ReadSound(sound);
  if (msg_readfailed) return;
  CheckedIndex(sound.entity, MAX_EDICTS, "CL_ParseStartSoundPacket: ent = %d");
  const int number = CheckedIndex(sound.soundnum, MAX_SOUNDS, "CL_ParseStartSoundPacket: sound %d is invalid");
  sfx_t* sfx = cl.sound_precache[number];
  if (sfx == nullptr) return;
  // The volume byte becomes a fraction: 255 gives 1.0 and 51 gives 0.2.
  cl_hooks.startsound(sound.entity, sound.channel, sfx, sound.origin, sound.volume / 255.0f, sound.attenuation);
}

void CL_NewTranslation(int slot) {
  if (slot < 0 || slot >= cl.maxclients || cl.scores == nullptr) Host_Error("CL_NewTranslation: slot > cl.maxclients");
  TScoreboardEntry& s = cl.scores[slot];
  cl_hooks.translateplayerskin(slot);
  // The high four bits pick the shirt and the low four the trousers, each as the start of a block
  // of 16 colours. A value of 0x4d gives 0x40 and 0xd0, that is 64 and 208.
  const int top = s.colors & 0xf0;
  const int bottom = (s.colors & 15) << 4;
  uint8_t identity[256];
  for (int j = 0; j < 256; j++) identity[j] = static_cast<uint8_t>(j);
  for (int row = 0; row < 64; row++) {
    const uint8_t* source = cl_colormap != nullptr ? cl_colormap + row * 256 : identity;
    TranslateRow(source, s.translations + row * 256, top, bottom);
  }
}

TClientEntity* CL_EntityNum(int number) {
  if (number < 0 || number >= MAX_EDICTS) Host_Error("CL_EntityNum: %d is an invalid number", number);
  // Entities skipped on the way up get the shared colour map too. With a count of 5, asking for 8
  // sets up 5 to 8 and leaves a count of 9; asking for 3 changes nothing.
  while (cl.num_entities <= number) {
    cl_entities[cl.num_entities].colormap = cl_colormap;
    cl.num_entities++;
  }
  return &cl_entities[number];
}

void CL_KeepaliveMessage() {
  static double lastkeepalive = 0.0;
  // With a local server or a demo there is no remote server that needs to hear from the client.
  if (sv.active || cls.demoplayback) return;

  // The message being parsed continues afterwards.
  static uint8_t saved[NET_MAXMESSAGE];
  // CL_GetMessage fills the same net_incoming, so its size, bytes, read position and failure flag
  // are all kept. The buffer is static, so this function must not be entered again before they are
  // restored.
  const int savedsize = net_incoming.size;
  const int savedpos = msg_readpos;
  const bool savedfailed = msg_readfailed;
  std::memcpy(saved, net_incoming.data, static_cast<size_t>(savedsize));

  // Takes in whatever is waiting until CL_GetMessage returns 0. Only a nop may be dropped; the
  // contents of any other message would be lost when the saved one is put back, so it ends the
  // game.
  for (int result = 1; result != 0;) {
    result = CL_GetMessage();
    if (result == 0) break;
    if (result == 1) Host_Error("CL_KeepaliveMessage: received a message");
    if (result != 2) Host_Error("CL_KeepaliveMessage: CL_GetMessage failed");
    MSG_StartReading(&net_incoming);
    if (MSG_GetByte() != svc_nop) Host_Error("CL_KeepaliveMessage: datagram wasn't a nop");
  }

  // Restored before the early returns below, so parsing can go on whichever way the function ends.
  net_incoming.size = savedsize;
  std::memcpy(net_incoming.data, saved, static_cast<size_t>(savedsize));
  msg_readpos = savedpos;
  msg_readfailed = savedfailed;

  const double now = Sys_Seconds();
  if (now - lastkeepalive < KEEPALIVE_INTERVAL) return;
  // Set before it is known whether a send is possible, so a busy connection is tried again only
  // after another full interval.
  lastkeepalive = now;
  // Only when nothing else is on its way: a second reliable message would
  // overwrite the one the connection still holds.
  if (!NET_CanSend(cls.netcon)) return;
  Con_Write("--> client to server keepalive\n");
  MSG_PutByte(&cls.message, clc_keepalive);
  NET_SendMessage(cls.netcon, &cls.message);
  SZ_Reset(&cls.message);
}
