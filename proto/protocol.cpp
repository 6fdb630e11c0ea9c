// The game protocol's message layouts, written by the server and read by the
// client (and the demo player) through the same functions, so that the two
// sides cannot drift apart.
#include "protocol.h"

#include <cmath>
#include <cstring>

#include "common.h"
#include "sizebuf.h"

namespace {

// Turns message structs into bytes and back. The Write functions append fields to a buffer through
// the MSG_Put calls, and the matching Read functions take them in the same order from the current
// message, whose read position the MSG_Get calls share. Writers of whole commands put the command
// byte first, and the readers expect their caller to have consumed it. For entities,
// PROTO_EntityUpdateBits picks the fields that differ from a baseline, and PROTO_ApplyEntityUpdate
// lays the received ones back over it. Messages carry no length, so a field added, dropped or
// moved on one side makes the other misread what follows.
constexpr const char* server_command_names[SVC_COUNT] = {
    "svc_bad",
    "svc_nop",
    "svc_disconnect",
    "svc_updatestat",
    "svc_version",
    "svc_setview",
    "svc_sound",
    "svc_time",
    "svc_print",
    "svc_stufftext",
    "svc_setangle",
    "svc_serverinfo",
    "svc_lightstyle",
    "svc_updatename",
    "svc_updatefrags",
    "svc_clientdata",
    "svc_stopsound",
    "svc_updatecolors",
    "svc_particle",
    "svc_damage",
    "svc_spawnstatic",
    "OBSOLETE svc_spawnbinary",
    "svc_spawnbaseline",
    "svc_temp_entity",
    "svc_setpause",
    "svc_signonnum",
    "svc_centerprint",
    "svc_killedmonster",
    "svc_foundsecret",
    "svc_spawnstaticsound",
    "svc_intermission",
    "svc_finale",
    "svc_cdtrack",
    "svc_sellscreen",
    "svc_cutscene",
};

void PutCoords(TSizeBuf* buf, const float v[3]) {
  for (int i = 0; i < 3; i++) MSG_PutCoord(buf, v[i]);
}

void GetCoords(float v[3]) {
  for (int i = 0; i < 3; i++) v[i] = MSG_GetCoord();
}

// Entity update fields after the flags and the entity number, in wire order.
struct TUpdateField {
  // The flag that says the field is present in an update.
  int bit;
  // Size on the wire; it has to agree with the MSG_Put call that PROTO_WriteEntityUpdate uses for
  // the field.
  int bytes;
};
// PROTO_EntityUpdateSize adds up this table, but the write and read functions spell the fields out
// themselves, so a change there has to be made here as well.
constexpr TUpdateField update_fields[] = {
    {EU_MODEL, 2},    {EU_FRAME, 1}, {EU_COLORMAP, 1}, {EU_SKIN, 1},    {EU_EFFECTS, 1},
    {EU_ORIGIN_X, 2}, {EU_PITCH, 1}, {EU_ORIGIN_Y, 2}, {EU_YAW, 1},     {EU_ORIGIN_Z, 2},
    {EU_ROLL, 1},
};

// Indexed by axis, like angle_bits, so that one loop over i can handle origin[i] and angles[i]
// together with their flags.
constexpr int origin_bits[3] = {EU_ORIGIN_X, EU_ORIGIN_Y, EU_ORIGIN_Z};
constexpr int angle_bits[3] = {EU_PITCH, EU_YAW, EU_ROLL};

}  // namespace

// The command number is the index into the table, so the table has to keep the numeric order of
// the svc_ values. Numbers outside it give nullptr, which callers must handle before printing.
const char* PROTO_ServerCommandName(int command) {
  if (command < 0 || command >= SVC_COUNT) return nullptr;
  return server_command_names[command];
}

// --- entity state -----------------------------------------------------------

void PROTO_WriteEntityState(TSizeBuf* buf, const TEntityState& state) {
  // The whole state goes out with no command byte and no flags. The model index gets a single byte
  // here, while an entity update sends it as a short.
  MSG_PutByte(buf, state.modelindex);
  MSG_PutByte(buf, state.frame);
  MSG_PutByte(buf, state.colormap);
  MSG_PutByte(buf, state.skin);
  for (int i = 0; i < 3; i++) {
    MSG_PutCoord(buf, state.origin[i]);
    MSG_PutAngle(buf, state.angles[i]);
  }
}

void PROTO_ReadEntityState(TEntityState& state) {
  state.modelindex = MSG_GetByte();
  state.frame = MSG_GetByte();
  state.colormap = MSG_GetByte();
  state.skin = MSG_GetByte();
  for (int i = 0; i < 3; i++) {
    state.origin[i] = MSG_GetCoord();
    state.angles[i] = MSG_GetAngle();
  }
  // Effects are not part of this layout. Clearing them keeps a stale value in the caller's struct
  // from passing for received data.
  state.effects = 0;
}

// --- entity updates ---------------------------------------------------------

int PROTO_EntityUpdateBits(int entity, const TEntityState& baseline, const TEntityState& now,
                           bool nolerp) {
  int bits = 0;
  for (int i = 0; i < 3; i++) {
    float miss = now.origin[i] - baseline.origin[i];
    // A move of up to a tenth of a unit is not sent: with a baseline of 100, a position of 100.05
    // leaves the flag clear and the receiver uses 100. The comparison is with the baseline and not
    // with the last update, so small skipped moves cannot add up to a larger error.
    if (miss < -0.1f || miss > 0.1f) bits |= origin_bits[i];
    if (now.angles[i] != baseline.angles[i]) bits |= angle_bits[i];
  }
  if (nolerp) bits |= EU_NOLERP;
  if (now.modelindex != baseline.modelindex) bits |= EU_MODEL;
  if (now.frame != baseline.frame) bits |= EU_FRAME;
  if (now.colormap != baseline.colormap) bits |= EU_COLORMAP;
  if (now.skin != baseline.skin) bits |= EU_SKIN;
  if (now.effects != baseline.effects) bits |= EU_EFFECTS;
  if (entity >= 256) bits |= EU_LONGENTITY;
  // Flags from 256 upwards do not fit in the first byte and need the second one. The test comes
  // after the flags above have been collected, or a late one could be lost.
  if (bits >= 256) bits |= EU_MOREBITS;
  return bits | EU_SIGNAL;
}

// Counts the first flag byte, the optional second one, the entity number and the flagged fields.
// With EU_MODEL and EU_SKIN, a one-byte entity number and no second flag byte, that is 1 + 1 + 2 +
// 1 = 5. The bits must already hold EU_MOREBITS and EU_LONGENTITY where they apply, as
// PROTO_EntityUpdateBits returns them.
int PROTO_EntityUpdateSize(int bits) {
  int size = 1;
  if (bits & EU_MOREBITS) size++;
  size += (bits & EU_LONGENTITY) ? 2 : 1;
  for (const TUpdateField& field : update_fields)
    if (bits & field.bit) size += field.bytes;
  return size;
}

void PROTO_WriteEntityUpdate(TSizeBuf* buf, const TEntityUpdate& update) {
  // The flags that shape the header are worked out again here, so an update whose bits were put
  // together by hand still gets a header that the reader can follow.
  int bits = update.bits | EU_SIGNAL;
  if (update.entity >= 256) bits |= EU_LONGENTITY;
  if (bits & 0xff00) bits |= EU_MOREBITS;
  const TEntityState& s = update.state;
  MSG_PutByte(buf, bits & 0xff);
  // The second flag byte comes before the entity number because the reader needs the complete
  // flags to know whether that number is a byte or a short.
  if (bits & EU_MOREBITS) MSG_PutByte(buf, bits >> 8);
  if (bits & EU_LONGENTITY)
    MSG_PutShort(buf, update.entity);
  else
    MSG_PutByte(buf, update.entity);
  if (bits & EU_MODEL) MSG_PutShort(buf, s.modelindex);
  if (bits & EU_FRAME) MSG_PutByte(buf, s.frame);
  if (bits & EU_COLORMAP) MSG_PutByte(buf, s.colormap);
  if (bits & EU_SKIN) MSG_PutByte(buf, s.skin);
  if (bits & EU_EFFECTS) MSG_PutByte(buf, s.effects);
  for (int i = 0; i < 3; i++) {
    if (bits & origin_bits[i]) MSG_PutCoord(buf, s.origin[i]);
    if (bits & angle_bits[i]) MSG_PutAngle(buf, s.angles[i]);
  }
}

// The first flag byte doubles as the message type, so the caller has already read it and passes it
// in. Fields whose flag is clear keep whatever update.state held before; PROTO_ApplyEntityUpdate
// ignores them by testing the same flags.
void PROTO_ReadEntityUpdate(int typebyte, TEntityUpdate& update) {
  int bits = typebyte & 0xff;
  if (bits & EU_MOREBITS) bits |= (MSG_GetByte() & 0xff) << 8;
  update.bits = bits;
  update.entity = (bits & EU_LONGENTITY) ? MSG_GetShort() : MSG_GetByte();
  TEntityState& s = update.state;
  if (bits & EU_MODEL) s.modelindex = MSG_GetShort();
  if (bits & EU_FRAME) s.frame = MSG_GetByte();
  if (bits & EU_COLORMAP) s.colormap = MSG_GetByte();
  if (bits & EU_SKIN) s.skin = MSG_GetByte();
  if (bits & EU_EFFECTS) s.effects = MSG_GetByte();
  for (int i = 0; i < 3; i++) {
    if (bits & origin_bits[i]) s.origin[i] = MSG_GetCoord();
    if (bits & angle_bits[i]) s.angles[i] = MSG_GetAngle();
  }
}

// Starts from a copy of the baseline and not from the previous state, so a field that has returned
// to its baseline value comes out right although nothing was sent for it.
TEntityState PROTO_ApplyEntityUpdate(const TEntityUpdate& update, const TEntityState& baseline) {
  const int bits = update.bits;
  const TEntityState& u = update.state;
  TEntityState s = baseline;
  if (bits & EU_MODEL) s.modelindex = u.modelindex;
  if (bits & EU_FRAME) s.frame = u.frame;
  if (bits & EU_COLORMAP) s.colormap = u.colormap;
  if (bits & EU_SKIN) s.skin = u.skin;
  if (bits & EU_EFFECTS) s.effects = u.effects;
  for (int i = 0; i < 3; i++) {
    if (bits & origin_bits[i]) s.origin[i] = u.origin[i];
    if (bits & angle_bits[i]) s.angles[i] = u.angles[i];
  }
  return s;
}

// --- client data --------------------------------------------------------------

void PROTO_WriteClientData(TSizeBuf* buf, const TClientData& d) {
  // Items and weapon are written unconditionally below, so their flags are forced on to match; the
  // reader does test CD_WEAPON before it takes the weapon byte. The other optional fields go out
  // only if the caller set their flags in d.bits.
  int bits = d.bits | CD_ITEMS | CD_WEAPON;
  if (d.onground) bits |= CD_ONGROUND;
  if (d.inwater) bits |= CD_INWATER;
  MSG_PutByte(buf, svc_clientdata);
  MSG_PutShort(buf, bits);
  if (bits & CD_VIEWHEIGHT) MSG_PutChar(buf, d.viewheight);
  if (bits & CD_IDEALPITCH) MSG_PutChar(buf, d.idealpitch);
  for (int i = 0; i < 3; i++) {
    // Shifting the first axis flag by i relies on the three punch flags being consecutive bits,
    // and likewise the three velocity flags. Punch and velocity alternate axis by axis on the
    // wire.
    if (bits & (CD_PUNCH_PITCH << i)) MSG_PutChar(buf, d.punchangle[i]);
    if (bits & (CD_VELOCITY_X << i)) MSG_PutChar(buf, d.velocity[i]);
  }
  MSG_PutLong(buf, d.items);
  if (bits & CD_WEAPONFRAME) MSG_PutByte(buf, d.weaponframe);
  if (bits & CD_ARMOR) MSG_PutByte(buf, d.armor);
  MSG_PutByte(buf, d.weapon);
  MSG_PutShort(buf, d.health);
  MSG_PutByte(buf, d.currentammo);
  for (int i = 0; i < 4; i++) MSG_PutByte(buf, d.ammo[i]);
  MSG_PutByte(buf, d.activeweapon);
}

void PROTO_ReadClientData(TClientData& d) {
  // The mask undoes the sign extension of a short: flags of 0x8000 would arrive as -32768 and
  // become 32768 again.
  const int bits = MSG_GetShort() & 0xffff;
  // The reset gives fields that were not sent their default values instead of those from the last
  // message. It has to come before d.bits is stored, or it would wipe the flags.
  d = TClientData{};
  d.bits = bits;
  if (bits & CD_VIEWHEIGHT) d.viewheight = MSG_GetChar();
  if (bits & CD_IDEALPITCH) d.idealpitch = MSG_GetChar();
  for (int i = 0; i < 3; i++) {
    if (bits & (CD_PUNCH_PITCH << i)) d.punchangle[i] = MSG_GetChar();
    if (bits & (CD_VELOCITY_X << i)) d.velocity[i] = MSG_GetChar();
  }
  d.items = MSG_GetLong();
  d.onground = (bits & CD_ONGROUND) != 0;
  d.inwater = (bits & CD_INWATER) != 0;
  if (bits & CD_WEAPONFRAME) d.weaponframe = MSG_GetByte();
  if (bits & CD_ARMOR) d.armor = MSG_GetByte();
  if (bits & CD_WEAPON) d.weapon = MSG_GetByte();
  d.health = MSG_GetShort();
  d.currentammo = MSG_GetByte();
  for (int i = 0; i < 4; i++) d.ammo[i] = MSG_GetByte();
  d.activeweapon = MSG_GetByte();
}

// Gives the position of the lowest set bit: 0x48 has bits 3 and 6 set and yields 3. Zero also
// yields 0, so the result alone cannot tell no weapon from bit 0.
int PROTO_WeaponBitNumber(int weaponbits) {
  for (int i = 0; i < 32; i++)
    if (static_cast<uint32_t>(weaponbits) & (1u << i)) return i;
  return 0;
}

// The inverse for a single bit: 6 gives 64. The mask keeps the shift within 0 to 31, where it is
// defined, so 33 acts like 1 and gives 2.
int PROTO_WeaponFromBitNumber(int number) {
  return static_cast<int>(1u << (static_cast<unsigned>(number) & 31));
}

// --- sounds, particles, damage --------------------------------------------

void PROTO_WriteSound(TSizeBuf* buf, const TSoundMessage& s) {
  // Volume and attenuation are left out when they equal the defaults, and the reader fills in the
  // same constants. Both sides therefore have to be built with equal defaults.
  int flags = 0;
  if (s.volume != DEFAULT_SOUND_VOLUME) flags |= SF_VOLUME;
  if (s.attenuation != DEFAULT_SOUND_ATTENUATION) flags |= SF_ATTENUATION;
  MSG_PutByte(buf, svc_sound);
  MSG_PutByte(buf, flags);
  if (flags & SF_VOLUME) MSG_PutByte(buf, s.volume);
  // Attenuation travels in 64ths: 1.5 is sent as 96 and read back as 96 / 64 = 1.5. One byte
  // reaches just under 4.
  if (flags & SF_ATTENUATION) MSG_PutByte(buf, Math_Round(s.attenuation * 64));
  // Entity and channel share one short, with the channel in the low three bits: entity 5 on
  // channel 3 gives 43, and the reader gets 43 >> 3 = 5 and 43 & 7 = 3. A channel outside 0 to 7
  // would change the entity number.
  MSG_PutShort(buf, s.entity * 8 + s.channel);
  MSG_PutByte(buf, s.soundnum);
  PutCoords(buf, s.origin);
}

void PROTO_ReadSound(TSoundMessage& s) {
  const int flags = MSG_GetByte();
  s.volume = (flags & SF_VOLUME) ? MSG_GetByte() : DEFAULT_SOUND_VOLUME;
  s.attenuation = (flags & SF_ATTENUATION) ? MSG_GetByte() / 64.0f : DEFAULT_SOUND_ATTENUATION;
  const int word = MSG_GetShort();
  s.entity = word >> 3;
  s.channel = word & 7;
  s.soundnum = MSG_GetByte();
  GetCoords(s.origin);
}

void PROTO_WriteParticle(TSizeBuf* buf, const TParticleMessage& p) {
  MSG_PutByte(buf, svc_particle);
  PutCoords(buf, p.origin);
  for (int i = 0; i < 3; i++) {
    // The direction travels in 16ths as a signed byte, so 1.5 becomes 24. Values are limited to
    // the range -8 to 7.9375; without the clamp a large one would wrap round and point the other
    // way.
    int v = Math_Round(p.direction[i] * 16);
    if (v > 127) v = 127;
    if (v < -128) v = -128;
    MSG_PutChar(buf, v);
  }
  MSG_PutByte(buf, p.count);
  MSG_PutByte(buf, p.color);
}

void PROTO_ReadParticle(TParticleMessage& p) {
  GetCoords(p.origin);
  for (int i = 0; i < 3; i++) p.direction[i] = MSG_GetChar() * (1.0f / 16);
  const int count = MSG_GetByte();
  // A count byte of 255 stands for 1024 particles, so exactly 255 cannot be asked for.
  p.count = count == 255 ? 1024 : count;
  p.color = MSG_GetByte();
}

void PROTO_WriteStaticSound(TSizeBuf* buf, const TStaticSound& s) {
  MSG_PutByte(buf, svc_spawnstaticsound);
  PutCoords(buf, s.origin);
  MSG_PutByte(buf, s.soundnum);
  MSG_PutByte(buf, s.volume);
  // Unlike in PROTO_WriteSound, the attenuation is not scaled here: the struct holds the byte as
  // it is sent, and the reader hands back the same form.
  MSG_PutByte(buf, s.attenuation);
}

void PROTO_ReadStaticSound(TStaticSound& s) {
  GetCoords(s.origin);
  s.soundnum = MSG_GetByte();
  s.volume = MSG_GetByte();
  s.attenuation = MSG_GetByte();
}

void PROTO_WriteDamage(TSizeBuf* buf, const TDamageMessage& d) {
  MSG_PutByte(buf, svc_damage);
  MSG_PutByte(buf, d.armor);
  MSG_PutByte(buf, d.blood);
  PutCoords(buf, d.origin);
}

void PROTO_ReadDamage(TDamageMessage& d) {
  d.armor = MSG_GetByte();
  d.blood = MSG_GetByte();
  GetCoords(d.origin);
}

// --- temporary entities -----------------------------------------------------

bool PROTO_TempEntityIsBeam(int type) {
  // The writer and the reader both choose their layout by this test, so adding a type here
  // switches the two together to the entity, start and end form.
  return type == TEMP_LIGHTNING1 || type == TEMP_LIGHTNING2 || type == TEMP_LIGHTNING3 ||
         type == TEMP_BEAM;
}

void PROTO_WriteTempEntity(TSizeBuf* buf, const TTempEntity& t) {
  MSG_PutByte(buf, svc_temp_entity);
  MSG_PutByte(buf, t.type);
  if (PROTO_TempEntityIsBeam(t.type)) {
    MSG_PutShort(buf, t.entity);
    PutCoords(buf, t.start);
    PutCoords(buf, t.end);
    return;
  }
  PutCoords(buf, t.start);
  if (t.type == TEMP_EXPLOSION2) {
    MSG_PutByte(buf, t.colorstart);
    MSG_PutByte(buf, t.colorlength);
  }
}

bool PROTO_ReadTempEntity(TTempEntity& t) {
  t = TTempEntity{};
  t.type = MSG_GetByte();
  // The layout depends on the type, so it is checked before more is read. On false just the type
  // byte has been consumed and the length of the rest is unknown, which means the caller cannot go
  // on to the next message.
  if (t.type < 0 || t.type >= TEMP_COUNT) return false;
  if (PROTO_TempEntityIsBeam(t.type)) {
    t.entity = MSG_GetShort();
    GetCoords(t.start);
    GetCoords(t.end);
    return true;
  }
  GetCoords(t.start);
  if (t.type == TEMP_EXPLOSION2) {
    t.colorstart = MSG_GetByte();
    t.colorlength = MSG_GetByte();
  }
  return true;
}

// --- connection ---------------------------------------------------------------

namespace {

// Names from slot 1 up to the first empty one, then the empty terminator.
void PutNameList(TSizeBuf* buf, const char* const* names, int count) {
  // Slot numbers are not sent; the reader counts up from 1 again. A gap in the table would
  // therefore cut the list short. A null table sends the terminator alone.
  for (int i = 1; names && i < count && names[i] && names[i][0]; i++) MSG_PutString(buf, names[i]);
  MSG_PutByte(buf, 0);
}

}  // namespace

void PROTO_WriteServerInfo(TSizeBuf* buf, int maxclients, int gametype, const char* levelname,
                           const char* const* models, int modelcount, const char* const* sounds,
                           int soundcount) {
  // The version precedes everything whose layout may differ between versions, since the reader
  // gives up right after it when it does not match.
  MSG_PutByte(buf, svc_serverinfo);
  MSG_PutLong(buf, PROTOCOL_VERSION);
  MSG_PutByte(buf, maxclients);
  MSG_PutByte(buf, gametype);
  MSG_PutString(buf, levelname ? levelname : "");
  PutNameList(buf, models, modelcount);
  PutNameList(buf, sounds, soundcount);
}

void PROTO_WriteGreeting(TSizeBuf* buf, const TServerGreeting& g) {
  // Strings several complete messages together in one buffer: the banner, the server info, the
  // music track, the view entity and sign-on stage 1.
  char banner[128];
  Str_Format(banner, sizeof banner, "%c\nVERSION %4.2f SERVER (%d CRC)", 2,
             static_cast<double>(KOVRA_VERSION), g.programcrc);
  MSG_PutByte(buf, svc_print);
  MSG_PutString(buf, banner);
  PROTO_WriteServerInfo(buf, g.maxclients, g.gametype, g.levelname, g.models, g.modelcount,
                        g.sounds, g.soundcount);
  MSG_PutByte(buf, svc_cdtrack);
  MSG_PutByte(buf, g.cdtrack);
  // The track message takes two bytes, and both get the same track number.
  MSG_PutByte(buf, g.cdtrack);
  MSG_PutByte(buf, svc_setview);
  MSG_PutShort(buf, g.viewentity);
  MSG_PutByte(buf, svc_signonnum);
  MSG_PutByte(buf, 1);
}

// Reports the names through the callbacks while it parses, numbered from 1 in the order of
// arrival. A null callback is allowed; the names are still read and counted.
void PROTO_ReadServerInfo(TServerInfo& info, void (*onmodel)(int number, const char* name, void* ctx),
                          void (*onsound)(int number, const char* name, void* ctx), void* ctx) {
  info = TServerInfo{};
  info.protocol = MSG_GetLong();
  // On a mismatch the rest of the message stays unread and the other fields keep their defaults,
  // so the caller has to compare info.protocol before using anything else.
  if (info.protocol != PROTOCOL_VERSION) return;
  info.maxclients = MSG_GetByte();
  info.gametype = MSG_GetByte();
  const char* title = MSG_GetString();
  // The copy stops one byte short of the array, and the reset above left that byte zero, so a long
  // title is cut but still terminated.
  std::strncpy(info.levelname, title, sizeof info.levelname - 1);
  for (;;) {
    const char* name = MSG_GetString();
    if (!name[0] || msg_readfailed) break;
    // Slot 0 is not sent, so the highest number given out is MAX_MODELS - 1: with a limit of 4,
    // three names are accepted and the fourth sets the flag. Surplus names are still read up to
    // the terminator, or the sound list would start in the middle of the models.
    if (info.modelcount + 1 >= MAX_MODELS) {
      info.toomanymodels = true;
      continue;
    }
    info.modelcount++;
    if (onmodel) onmodel(info.modelcount, name, ctx);
  }
  for (;;) {
    const char* name = MSG_GetString();
    if (!name[0] || msg_readfailed) break;
    // The same limit as for models; reading on to the terminator leaves the position at the start
    // of the next message.
    if (info.soundcount + 1 >= MAX_SOUNDS) {
      info.toomanysounds = true;
      continue;
    }
    info.soundcount++;
    if (onsound) onsound(info.soundcount, name, ctx);
  }
}

// --- client to server -----------------------------------------------------

void PROTO_WriteUserMove(TSizeBuf* buf, const TUserMove& m) {
  MSG_PutByte(buf, clc_usermove);
  MSG_PutFloat(buf, m.time);
  // An angle takes one byte, so the server sees at most 256 directions per axis, steps of about
  // 1.4 degrees.
  for (int i = 0; i < 3; i++) MSG_PutAngle(buf, m.angles[i]);
  MSG_PutShort(buf, m.forwardmove);
  MSG_PutShort(buf, m.sidemove);
  MSG_PutShort(buf, m.upmove);
  MSG_PutByte(buf, m.buttons);
  MSG_PutByte(buf, m.impulse);
}

// The caller has already consumed clc_usermove. The struct is not reset first, because the layout
// has no optional fields and the reads below run unconditionally.
void PROTO_ReadUserMove(TUserMove& m) {
  m.time = MSG_GetFloat();
  for (int i = 0; i < 3; i++) m.angles[i] = MSG_GetAngle();
  m.forwardmove = MSG_GetShort();
  m.sidemove = MSG_GetShort();
  m.upmove = MSG_GetShort();
  m.buttons = MSG_GetByte();
  m.impulse = MSG_GetByte();
}
