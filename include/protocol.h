// The game protocol: every message number, flag bit, statistic and limit that
// server and client share, and the records that proto/protocol.cpp writes
// and reads with the same code on both sides.
//
// Writers append to a TSizeBuf with the MSG_Put* primitives; readers take the
// received message with the MSG_Get* primitives, so a read past the end sets
// msg_readfailed and the caller decides what that means (the server drops the
// client, the client calls Host_Error at the next record).
#pragma once

#include <cstdint>

#include "kovradef.h"

struct TSizeBuf;

// --- constants ----------------------------------------------------------------

constexpr int PROTOCOL_VERSION = 15;
constexpr int SIGNON_STAGES = 4;  // 4 means fully in the game

constexpr int MAX_STATIC_ENTITIES = 128;
constexpr int MAX_CL_STATS = 32;
constexpr int DEFAULT_VIEWHEIGHT = 22;
constexpr int DEFAULT_SOUND_VOLUME = 255;
constexpr float DEFAULT_SOUND_ATTENUATION = 1.0f;

static_assert(MAX_MODELS == 512 && MAX_SOUNDS == 256 && MAX_EDICTS == 600);
static_assert(MAX_LIGHTSTYLES == 64 && MAX_SCOREBOARD == 32);

// Buffer capacities (bytes).
constexpr int CLIENT_RELIABLE_SIZE = MAX_MSGLEN;      // a client's reliable buffer on the server
constexpr int SERVER_DATAGRAM_SIZE = MAX_DATAGRAM;    // frame datagram, shared datagram, reliable datagram
// The signon buffer goes whole into an empty reliable buffer together with the
// two bytes of svc_signonnum 2 that follow it, so it is two bytes short of it.
constexpr int SIGNON_BUFFER_SIZE = CLIENT_RELIABLE_SIZE - 2;
constexpr int CLIENT_OUTGOING_SIZE = 1024;  // the client's reliable string commands
constexpr int MOVE_DATAGRAM_SIZE = 128;
// A sound or particle is left out when the shared datagram holds more than this.
constexpr int DATAGRAM_SOUND_LIMIT = MAX_DATAGRAM - 16;
// Entity updates stop once fewer than this many bytes remain in the datagram.
constexpr int ENTITY_UPDATE_RESERVE = 16;

// --- server to client -----------------------------------------------------

enum : int {
  svc_bad = 0,
  svc_nop = 1,
  svc_disconnect = 2,
  svc_updatestat = 3,      // byte index, long value
  svc_version = 4,         // long protocol
  svc_setview = 5,         // short entity
  svc_sound = 6,           // TSoundMessage
  svc_time = 7,            // float server time
  svc_print = 8,           // string
  svc_stufftext = 9,       // string, run as console input
  svc_setangle = 10,       // angle x3
  svc_serverinfo = 11,     // TServerInfo
  svc_lightstyle = 12,     // byte style, string pattern
  svc_updatename = 13,     // byte slot, string
  svc_updatefrags = 14,    // byte slot, short frags
  svc_clientdata = 15,     // TClientData
  svc_stopsound = 16,      // short entity*8 + channel
  svc_updatecolors = 17,   // byte slot, byte top*16 + bottom
  svc_particle = 18,       // TParticleMessage
  svc_damage = 19,         // byte armour, byte blood, coord x3
  svc_spawnstatic = 20,    // TEntityState
  svc_spawnbinary = 21,    // obsolete, illegible
  svc_spawnbaseline = 22,  // short entity, TEntityState
  svc_temp_entity = 23,    // TTempEntity
  svc_setpause = 24,       // byte
  svc_signonnum = 25,      // byte stage
  svc_centerprint = 26,    // string
  svc_killedmonster = 27,
  svc_foundsecret = 28,
  svc_spawnstaticsound = 29,  // TStaticSound
  svc_intermission = 30,
  svc_finale = 31,         // string
  svc_cdtrack = 32,        // byte track, byte loop
  svc_sellscreen = 33,
  svc_cutscene = 34,       // string
  SVC_COUNT = 35,
};

// The trace name of a message number ("svc_bad" .. "svc_cutscene"); null for
// numbers outside 0..34.
const char* PROTO_ServerCommandName(int command);

// Entity update flags: the type byte carries bits 0-7, a second byte 8-15.
enum : int {
  EU_MOREBITS = 1 << 0,
  EU_ORIGIN_X = 1 << 1,
  EU_ORIGIN_Y = 1 << 2,
  EU_ORIGIN_Z = 1 << 3,
  EU_YAW = 1 << 4,
  EU_NOLERP = 1 << 5,
  EU_FRAME = 1 << 6,
  EU_SIGNAL = 1 << 7,
  EU_PITCH = 1 << 8,
  EU_ROLL = 1 << 9,
  EU_MODEL = 1 << 10,
  EU_COLORMAP = 1 << 11,
  EU_SKIN = 1 << 12,
  EU_EFFECTS = 1 << 13,
  EU_LONGENTITY = 1 << 14,
};

// Client data flags.
enum : int {
  CD_VIEWHEIGHT = 1 << 0,
  CD_IDEALPITCH = 1 << 1,
  CD_PUNCH_PITCH = 1 << 2,
  CD_PUNCH_YAW = 1 << 3,
  CD_PUNCH_ROLL = 1 << 4,
  CD_VELOCITY_X = 1 << 5,
  CD_VELOCITY_Y = 1 << 6,
  CD_VELOCITY_Z = 1 << 7,
  CD_ITEMS = 1 << 9,
  CD_ONGROUND = 1 << 10,
  CD_INWATER = 1 << 11,
  CD_WEAPONFRAME = 1 << 12,
  CD_ARMOR = 1 << 13,
  CD_WEAPON = 1 << 14,
};
// CD_PUNCH_PITCH << i and CD_VELOCITY_X << i for axis i.

// Sound flags.
enum : int {
  SF_VOLUME = 1 << 0,
  SF_ATTENUATION = 1 << 1,
};

// Statistics.
enum : int {
  ST_HEALTH = 0,
  ST_FRAGS = 1,
  ST_WEAPON = 2,
  ST_AMMO = 3,
  ST_ARMOR = 4,
  ST_WEAPONFRAME = 5,
  ST_SHELLS = 6,
  ST_NAILS = 7,
  ST_ROCKETS = 8,
  ST_CELLS = 9,
  ST_ACTIVEWEAPON = 10,
  ST_TOTALSECRETS = 11,
  ST_TOTALMONSTERS = 12,
  ST_SECRETS = 13,
  ST_MONSTERS = 14,
};

// Temporary entity types.
enum : int {
  TEMP_SPIKE = 0,
  TEMP_SUPERSPIKE = 1,
  TEMP_GUNSHOT = 2,
  TEMP_EXPLOSION = 3,
  TEMP_TAREXPLOSION = 4,
  TEMP_LIGHTNING1 = 5,
  TEMP_LIGHTNING2 = 6,
  TEMP_WIZSPIKE = 7,
  TEMP_KNIGHTSPIKE = 8,
  TEMP_LIGHTNING3 = 9,
  TEMP_LAVASPLASH = 10,
  TEMP_TELEPORT = 11,
  TEMP_EXPLOSION2 = 12,
  TEMP_BEAM = 13,
  TEMP_COUNT = 14,
};

// --- client to server -----------------------------------------------------

enum : int {
  clc_invalid = 0,
  clc_keepalive = 1,
  clc_disconnect = 2,
  clc_usermove = 3,  // TUserMove
  clc_command = 4,   // string
};

// Buttons of clc_usermove.
enum : int {
  BUTTON_ATTACK = 1,
  BUTTON_JUMP = 2,
};

// --- records ------------------------------------------------------------------

// An entity as clients see it: the baseline the server builds at spawn, a
// static entity, and the client's view of an entity after an update.
struct TEntityState {
  float origin[3] = {0, 0, 0};
  float angles[3] = {0, 0, 0};
  int modelindex = 0;
  int frame = 0;
  int colormap = 0;
  int skin = 0;
  int effects = 0;
};

// svc_spawnbaseline (with the entity number) and svc_spawnstatic (without):
// byte model, frame, colour map, skin, then coord/angle pairs per axis.
void PROTO_WriteEntityState(TSizeBuf* buf, const TEntityState& state);
// Reads the same layout; effects become 0.
void PROTO_ReadEntityState(TEntityState& state);

// One entity update: bits says which fields differ from the baseline.
struct TEntityUpdate {
  int bits = 0;  // EU_* (EU_SIGNAL and EU_MOREBITS included once encoded)
  int entity = 0;
  TEntityState state;  // the fields whose bits are set
};

// The bits that make `now` differ from `baseline` for entity number `entity`:
// an origin component more than 0.1 away, any other field unequal, EU_NOLERP
// when asked, EU_LONGENTITY from 256 up; EU_SIGNAL and EU_MOREBITS as needed.
int PROTO_EntityUpdateBits(int entity, const TEntityState& baseline, const TEntityState& now,
                           bool nolerp);
// Bytes the update with these bits takes on the wire.
int PROTO_EntityUpdateSize(int bits);
// Writes the update (the model number as a short).
void PROTO_WriteEntityUpdate(TSizeBuf* buf, const TEntityUpdate& update);
// Reads an update whose type byte (bit 7 set) has already been read, exactly
// as written (live or from a demo). Fields whose bits are clear are left as
// they are in `update.state`.
void PROTO_ReadEntityUpdate(int typebyte, TEntityUpdate& update);
// The entity's state after the update: set fields from the update, every other
// field from the baseline (not from the previous state).
TEntityState PROTO_ApplyEntityUpdate(const TEntityUpdate& update, const TEntityState& baseline);

// svc_clientdata. Values are what goes on the wire (already rounded; velocity
// already divided by 16). `bits` holds the optional-field flags the sender
// decided on; CD_ITEMS and CD_WEAPON are always added by the writer.
struct TClientData {
  int bits = 0;
  int viewheight = DEFAULT_VIEWHEIGHT;
  int idealpitch = 0;
  int punchangle[3] = {0, 0, 0};
  int velocity[3] = {0, 0, 0};  // units of 16
  int32_t items = 0;
  bool onground = false;
  bool inwater = false;
  int weaponframe = 0;
  int armor = 0;
  int weapon = 0;  // weapon model number
  int health = 0;
  int currentammo = 0;
  int ammo[4] = {0, 0, 0, 0};  // shells, nails, rockets, cells
  int activeweapon = 0;        // the item bit, or its bit number in a mission pack
};
void PROTO_WriteClientData(TSizeBuf* buf, const TClientData& data);
// Reads the record after its message number; absent fields take the defaults
// of the table (view height 22, everything else 0).
void PROTO_ReadClientData(TClientData& data);
// The mission-pack form of the active weapon: the number of the lowest set
// bit (0 when none is set), and back.
int PROTO_WeaponBitNumber(int weaponbits);
int PROTO_WeaponFromBitNumber(int number);

// svc_sound.
struct TSoundMessage {
  int volume = DEFAULT_SOUND_VOLUME;  // 0..255
  float attenuation = DEFAULT_SOUND_ATTENUATION;
  int entity = 0;
  int channel = 0;  // 0..7
  int soundnum = 0;
  float origin[3] = {0, 0, 0};
};
void PROTO_WriteSound(TSizeBuf* buf, const TSoundMessage& sound);
void PROTO_ReadSound(TSoundMessage& sound);

// svc_particle. The writer rounds direction × 16 and clamps it to a char; the
// reader gives the direction back in units and a count byte of 255 as 1024.
struct TParticleMessage {
  float origin[3] = {0, 0, 0};
  float direction[3] = {0, 0, 0};
  int count = 0;
  int color = 0;
};
void PROTO_WriteParticle(TSizeBuf* buf, const TParticleMessage& particle);
void PROTO_ReadParticle(TParticleMessage& particle);

// svc_spawnstaticsound: volume and attenuation already as bytes
// (volume × 255 and attenuation × 64, rounded).
struct TStaticSound {
  float origin[3] = {0, 0, 0};
  int soundnum = 0;
  int volume = 0;
  int attenuation = 0;
};
void PROTO_WriteStaticSound(TSizeBuf* buf, const TStaticSound& sound);
void PROTO_ReadStaticSound(TStaticSound& sound);

// svc_damage.
struct TDamageMessage {
  int armor = 0;
  int blood = 0;
  float origin[3] = {0, 0, 0};
};
void PROTO_WriteDamage(TSizeBuf* buf, const TDamageMessage& damage);
void PROTO_ReadDamage(TDamageMessage& damage);

// svc_temp_entity.
struct TTempEntity {
  int type = 0;
  int entity = 0;  // beams and lightning
  float start[3] = {0, 0, 0};  // the position of point effects
  float end[3] = {0, 0, 0};
  int colorstart = 0;   // TEMP_EXPLOSION2
  int colorlength = 0;
};
// True for the types that carry an owner entity and two points.
bool PROTO_TempEntityIsBeam(int type);
void PROTO_WriteTempEntity(TSizeBuf* buf, const TTempEntity& temp);
// False for an undefined type (nothing more is read).
bool PROTO_ReadTempEntity(TTempEntity& temp);

// svc_serverinfo, written from name lists that end at the first null or
// empty entry (starting at model 1 and sound 1).
void PROTO_WriteServerInfo(TSizeBuf* buf, int maxclients, int gametype, const char* levelname,
                           const char* const* models, int modelcount, const char* const* sounds,
                           int soundcount);

// The server greeting: the version banner print, svc_serverinfo, svc_cdtrack,
// svc_setview and svc_signonnum 1.
struct TServerGreeting {
  int programcrc = 0;
  int maxclients = 1;
  int gametype = 0;
  const char* levelname = "";
  const char* const* models = nullptr;  // slots 0.., names from slot 1 are sent
  int modelcount = 0;
  const char* const* sounds = nullptr;
  int soundcount = 0;
  int cdtrack = 0;
  int viewentity = 0;
};
void PROTO_WriteGreeting(TSizeBuf* buf, const TServerGreeting& greeting);

// The name lists of svc_serverinfo as the client reads them: names after the
// limit are read and dropped so that the rest of the message stays in step.
constexpr int SERVERINFO_NAMESIZE = 64;
struct TServerInfo {
  int protocol = 0;
  int maxclients = 0;
  int gametype = 0;
  char levelname[40] = {};  // 39 characters kept
  int modelcount = 0;       // names read into models[1 .. modelcount]
  int soundcount = 0;
  bool toomanymodels = false;  // a 512th model name arrived
  bool toomanysounds = false;  // a 256th sound name arrived
};
// Reads the protocol number first and stops when it is not 15 (the caller
// reports it). Each name is handed to the callbacks with its number.
void PROTO_ReadServerInfo(TServerInfo& info, void (*onmodel)(int number, const char* name, void* ctx),
                          void (*onsound)(int number, const char* name, void* ctx), void* ctx);

// clc_usermove.
struct TUserMove {
  float time = 0;
  float angles[3] = {0, 0, 0};
  int forwardmove = 0;
  int sidemove = 0;
  int upmove = 0;
  int buttons = 0;
  int impulse = 0;
};
void PROTO_WriteUserMove(TSizeBuf* buf, const TUserMove& move);
void PROTO_ReadUserMove(TUserMove& move);
