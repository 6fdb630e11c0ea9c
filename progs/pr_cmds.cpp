// The builtins: the 79 engine functions a game program calls by number —
// vector math, edicts, models and boxes, traces, sounds, precaching, prints,
// raw protocol writes, light styles, aim help, level changes and spawn
// parameters. Each takes its arguments from the argument cells and leaves its
// result in the return cells.
#include <cmath>
#include <cstring>

#include "cmd.h"
#include "common.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "mathlib.h"
#include "model.h"
#include "pr_local.h"
#include "progs.h"
#include "server.h"
#include "sys.h"
#include "world.h"

namespace {

constexpr int JOINED_TEXT_SIZE = 256;
// Includes the ending zero. PF_FloatToString and PF_VectorToString format into a single buffer of
// this size.
constexpr int TEMP_STRING_SIZE = 128;

// --- arguments and results -------------------------------------------------------

// Argument n, counted from 1.
float ArgFloat(int n) { return G_Float(OFS_PARM(n - 1)); }
// Points into the argument cells rather than at a copy, so the vector lasts only as long as those
// cells are left alone.
float* ArgVector(int n) { return G_Vector(OFS_PARM(n - 1)); }
// A string travels in its cell as an integer handle, which PR_GetString turns into a pointer.
// Builtins that store the string back in a field, such as PF_SetModel, read the raw integer
// instead.
const char* ArgString(int n) { return PR_GetString(G_Int(OFS_PARM(n - 1))); }
// Entity values come from the program: one that names no edict is a run error.
edict* ArgEdict(int n) { return G_Edict(OFS_PARM(n - 1)); }
// Read afresh from the global at each call. Code that may run other program functions has to save
// and restore that cell, as PF_WalkMove does.
edict* Self() { return G_Edict(glob_self); }

void ReturnFloat(float v) { G_Float(OFS_RETURN) = v; }
void ReturnVector(const float* v) { Vec_Copy(v, G_Vector(OFS_RETURN)); }
// The cell gets the edict's byte offset from sv.edicts, so returning sv.edicts itself stores 0.
// The searches use that value for "nothing found".
void ReturnEdict(edict* e) { G_Int(OFS_RETURN) = EDICT_TO_PROG(e); }
// The argument itself, as precache builtins and PrecacheFile return it.
void ReturnFirstArgument() { G_Int(OFS_RETURN) = G_Int(OFS_PARM(0)); }

// The string arguments from `first` to the last one passed, joined and cut to
// 255 characters.
const char* JoinedText(int first) {
  // One static buffer serves every caller: the text is good only until the next JoinedText call.
  static char text[JOINED_TEXT_SIZE];
  text[0] = 0;
  for (int n = first; n <= pr_argc; n++) Str_Append(text, ArgString(n));
  return text;
}

// The slot holding name in a precache list, searching from slot 0 up to the
// first empty one; -1 when absent.
int PrecacheSlot(const char* const* list, int count, const char* name) {
  // Stopping at the first empty slot is sound because PrecacheAdd fills the lists from the front
  // and leaves no gaps.
  for (int i = 0; i < count && list[i]; i++)
    if (Str_Compare(list[i], name) == 0) return i;
  return -1;
}

// Flags are kept in a float field, so they are turned into an integer before bits are tested. Code
// that changes them has to convert back, as PF_DropToFloor does.
int Flags(edict* e) { return Math_Trunc(E_Float(e, fld_flags)); }

// The client slot of an entity that must be a player, or null.
TClientSlot* ClientOf(edict* e) {
  // Edict 0 is the world and edicts 1 to maxclients belong to the client slots, hence the shift by
  // one: edict 1 uses clients[0]. NUM_FOR_EDICT ends the program on a pointer outside the edicts
  // in use, so only a valid edict gets this far.
  const int number = NUM_FOR_EDICT(e);
  if (number < 1 || number > svs.maxclients) return nullptr;
  return &svs.clients[number - 1];
}

// --- boxes and models ------------------------------------------------------------

void SetBox(edict* e, const float* mins, const float* maxs) {
  // All three axes are checked before anything is stored, so a refused box leaves the entity as it
  // was. Equal mins and maxs pass, which the zero box of PF_SetModel depends on.
  for (int i = 0; i < 3; i++)
    if (mins[i] > maxs[i]) PR_RaiseRunError("backwards mins/maxs");
  Vec_Copy(mins, E_Vector(e, fld_box_min));
  Vec_Copy(maxs, E_Vector(e, fld_box_max));
  // The size is derived from the two corners and must be rewritten whenever they change. For mins
  // -16 and maxs 16 it is 32 on that axis.
  Vec_Subtract(maxs, mins, E_Vector(e, fld_box_size));
  // Linking comes last, so that the world is given the new box and not the old one.
  SV_LinkEntity(e, false);
}

// The three results go to the program's direction globals, not to the return cells. PF_Aim later
// reads the forward one, so a program calls this before asking for aim.
void PF_AngleVectors() {
  AngleToVectors(ArgVector(1), G_Vector(glob_dir_forward), G_Vector(glob_dir_right), G_Vector(glob_dir_up));
}

void PF_SetOrigin() {
  edict* e = ArgEdict(1);
  Vec_Copy(ArgVector(2), E_Vector(e, fld_position));
  // Writing the position alone would leave the entity linked at its old place.
  SV_LinkEntity(e, false);
}

void PF_SetModel() {
  edict* e = ArgEdict(1);
  // OFS_PARM counts from 0, so this is argument 2. The raw handle is kept because the model name
  // field stores a handle, not a pointer.
  const int name = G_Int(OFS_PARM(1));
  const char* model = PR_GetString(name);
  const int slot = PrecacheSlot(sv.model_precache, MAX_MODELS, model);
  if (slot < 0) PR_RaiseRunError("no precache: %s\n", model);
  E_Int(e, fld_model_name) = name;
  // The slot doubles as the model number, and sv.models runs parallel to sv.model_precache. The
  // slot that matched the name therefore also finds the loaded model.
  E_Float(e, fld_model_number) = static_cast<float>(slot);
  // A slot with no loaded model gives the entity a zero-sized box at its origin.
  if (const TModel* mod = sv.models[slot])
    SetBox(e, mod->mins, mod->maxs);
  else
    SetBox(e, vec3_origin, vec3_origin);
}

void PF_SetSize() { SetBox(ArgEdict(1), ArgVector(2), ArgVector(3)); }

void PF_Break() { Con_Write("break statement\n"); }

// Fifteen random bits over 32767 give a value from 0 to 1 with both ends possible. A program that
// scales this to an index has to allow for exactly 1.
void PF_Random() { ReturnFloat((Sys_Random() & 0x7fff) / 32767.0f); }

void PF_Sound() {
  edict* e = ArgEdict(1);
  const int channel = Math_Round(ArgFloat(2));
  const char* sample = ArgString(3);
  // The program's volume of 0 to 1 becomes 0 to 255, so 1.0 is sent on as 255.
  const int volume = Math_Round(ArgFloat(4) * 255);
  const float attenuation = ArgFloat(5);
  SV_StartSound(e, channel, sample, volume, attenuation);
}

void PF_Normalize() {
  const float* v = ArgVector(1);
  // A zero vector has no direction and comes back as zero, which also avoids dividing by its
  // length.
  float out[3] = {0, 0, 0};
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (length != 0) Vec_Scale(v, 1 / length, out);
  ReturnVector(out);
}

// Joins the message from argument 1 on and dumps the entity in self. With no function running, the
// name prints as empty text.
void ReportError(const char* kind) {
  Con_Write("======%s ERROR in %s:\n%s\n", kind, pr_xfunction ? PR_GetString(pr_xfunction->name) : "", JoinedText(1));
  ED_Dump(Self());
}

void PF_Error() {
  ReportError("SERVER");
  Host_Error("Program error");
}

void PF_ObjectError() {
  ReportError("OBJECT");
  // Released only after ReportError has dumped it, because ED_Release zeroes fields the dump is
  // meant to show.
  ED_Release(Self());
  Host_Error("Program error");
}

void PF_VectorLength() {
  const float* v = ArgVector(1);
  // The squares are summed in float and only the root is taken in double; changing either
  // precision can alter the last bits a program sees. (3, 4, 0) gives 5.
  const float squares = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  ReturnFloat(static_cast<float>(std::sqrt(static_cast<double>(squares))));
}

// Degrees of atan2(y, x), rounded, in 0..360.
float YawDegrees(float y, float x) {
  // atan2 covers -180 to 180 degrees, so adding one turn is enough to make the result
  // non-negative. y = -1 with x = 0 gives -90, which becomes 270.
  float yaw = static_cast<float>(Math_Round(std::atan2(y, x) * 180 / MATH_PI));
  if (yaw < 0) yaw += 360;
  return yaw;
}

void PF_VectorToYaw() {
  const float* v = ArgVector(1);
  // A vector with no horizontal part has no yaw; 0 is returned for it without calling atan2.
  ReturnFloat(v[0] == 0 && v[1] == 0 ? 0 : YawDegrees(v[1], v[0]));
}

void PF_NewEntity() { ReturnEdict(ED_Alloc()); }

void PF_DeleteEntity() { ED_Release(ArgEdict(1)); }

void PF_TraceLine() {
  // Both box arguments are the zero vector, so this traces a thin line. The third argument is the
  // trace kind and the fourth is the entity passed to the trace as its own.
  const TTraceResult trace =
      SV_MoveTrace(ArgVector(1), vec3_origin, vec3_origin, ArgVector(2), Math_Round(ArgFloat(3)), ArgEdict(4));
  G_Float(glob_trace_all_solid) = trace.allsolid;
  G_Float(glob_trace_start_solid) = trace.startsolid;
  G_Float(glob_trace_fraction) = trace.fraction;
  G_Float(glob_trace_in_water) = trace.inwater;
  G_Float(glob_trace_in_open) = trace.inopen;
  Vec_Copy(trace.endpos, G_Vector(glob_trace_end));
  Vec_Copy(trace.plane.normal, G_Vector(glob_trace_normal));
  G_Float(glob_trace_plane_dist) = trace.plane.dist;
  // A trace that met no entity reports the world. EDICT_TO_PROG subtracts pointers, so a null one
  // would yield a meaningless offset.
  G_Int(glob_trace_entity) = EDICT_TO_PROG(trace.ent ? trace.ent : sv.edicts);
}

// --- the check client --------------------------------------------------------------

int PickCheckClient(int check) {
  // Brings the last choice into 1 to maxclients, which the loop needs: it ends only on meeting
  // this number again.
  if (check < 1) check = 1;
  if (check > svs.maxclients) check = svs.maxclients;
  // The search starts just after the last choice and wraps. With four clients, 2 starts at 3 and 4
  // starts at 1. With one client the start equals the last choice, and the loop stops at once.
  int i = check == svs.maxclients ? 1 : check + 1;
  for (;; i++) {
    if (i == svs.maxclients + 1) i = 1;
    edict* e = EDICT_NUM(i);
    if (i == check) break;  // came back around: take it whatever its state
    // Passes over freed edicts, players without health and those flagged untargetable, so living
    // players take turns.
    if (e->free || E_Float(e, fld_health) <= 0 || (Flags(e) & FLAG_UNTARGETABLE)) continue;
    break;
  }
  // The candidate's visibility row, from its eye.
  edict* e = EDICT_NUM(i);
  float eye[3];
  Vec_Add(E_Vector(e, fld_position), E_Vector(e, fld_eye_offset), eye);
  TLeaf* leaf = Mod_PointInLeaf(eye, sv.worldmodel);
  const std::uint8_t* row = Mod_LeafVisibility(leaf, sv.worldmodel);
  // One bit per leaf, rounded up to whole bytes: 100 leafs need (100 + 7) >> 3 = 13.
  const int rowbytes = (sv.worldmodel->numleafs + 7) >> 3;
  // Zeroed first, so that bytes beyond a shorter row read as "not visible". The copy is then held
  // to the smaller of the two sizes.
  std::memset(sv.checkpvs, 0, sv.visrowbytes);
  std::memcpy(sv.checkpvs, row, rowbytes < sv.visrowbytes ? rowbytes : sv.visrowbytes);
  return i;
}

void PF_CheckClient() {
  // A new candidate is picked at most every 0.1 seconds and shared by all callers in between. Only
  // the cheap test against the stored row runs on each call.
  if (sv.time - sv.lastchecktime >= 0.1) {
    sv.lastcheck = PickCheckClient(sv.lastcheck);
    sv.lastchecktime = sv.time;
  }
  edict* candidate = EDICT_NUM(sv.lastcheck);
  // Tested again here because the candidate may have died or been freed since it was picked, and
  // PickCheckClient can hand back its last choice in any state.
  if (candidate->free || E_Float(candidate, fld_health) <= 0) {
    ReturnEdict(sv.edicts);
    return;
  }
  edict* self = Self();
  float eye[3];
  Vec_Add(E_Vector(self, fld_position), E_Vector(self, fld_eye_offset), eye);
  const TLeaf* leaf = Mod_PointInLeaf(eye, sv.worldmodel);
  // Visibility bits start at leaf 1, so the index is one less than the leaf's place. Leaf 0 gives
  // -1 and counts as unseen. Leaf 10 gives 9, which is bit 1 of byte 1.
  const int l = static_cast<int>(leaf - sv.worldmodel->leafs) - 1;
  if (l < 0 || (l >> 3) >= sv.visrowbytes || !(sv.checkpvs[l >> 3] & (1 << (l & 7)))) {
    ReturnEdict(sv.edicts);
    return;
  }
  ReturnEdict(candidate);
}

// --- searches ----------------------------------------------------------------------

void PF_Find() {
  // The search begins after the given entity. A program starts with the world and passes each
  // result back in to get the next match, until the world is returned.
  int n = NUM_FOR_EDICT(ArgEdict(1));
  // Argument 2 is a field's place in the edict, checked before it is used to index each entity's
  // cells.
  const int field = PR_CheckField(G_Int(OFS_PARM(1)), 1);
  const char* match = PR_StringOrNull(G_Int(OFS_PARM(2)));
  if (!match) PR_RaiseRunError("PF_Find: bad search string");
  for (n++; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    if (e->free) continue;
    const char* value = PR_GetString(E_Int(e, field));
    // A missing string counts as empty, so searching for empty text also finds entities whose
    // field has no string.
    if (Str_Compare(value ? value : "", match) == 0) {
      ReturnEdict(e);
      return;
    }
  }
  ReturnEdict(sv.edicts);
}

void PF_FindRadius() {
  const float* origin = ArgVector(1);
  const float radius = ArgFloat(2);
  // The chain starts with the world as its end mark and each hit is put in front, so the program
  // meets the highest edict number first. The links live in the entities' own chain field: a
  // second search overwrites those of the first.
  edict* chain = sv.edicts;
  for (int n = 1; n < sv.num_edicts; n++) {
    edict* e = EDICT_NUM(n);
    // Entities that are not solid are never found, however close they are.
    if (e->free || E_Float(e, fld_solidity) == SOLID_NONE) continue;
    float d[3];
    for (int i = 0; i < 3; i++)
      d[i] = origin[i] -
             (E_Vector(e, fld_position)[i] + (E_Vector(e, fld_box_min)[i] + E_Vector(e, fld_box_max)[i]) * 0.5f);
    // Distance is measured to the middle of the entity's box, not to its origin. With z at 0 and a
    // box from -24 to 32, the middle lies at 4. A distance equal to the radius still counts.
    if (Vec_Length(d) > radius) continue;
    E_Int(e, fld_chain) = EDICT_TO_PROG(chain);
    chain = e;
  }
  ReturnEdict(chain);
}

// Walks the edicts in number order, skipping free ones. Starting from the world visits the others,
// and the world's return marks the end.
void PF_NextEntity() {
  int n = NUM_FOR_EDICT(ArgEdict(1));
  for (;;) {
    n++;
    if (n >= sv.num_edicts) {
      ReturnEdict(sv.edicts);
      return;
    }
    edict* e = EDICT_NUM(n);
    if (!e->free) {
      ReturnEdict(e);
      return;
    }
  }
}

// --- precaching ------------------------------------------------------------------

void CheckPrecacheName(const char* name) {
  // The lists are open only while the level loads; later calls are a run error.
  if (sv.state != SS_LOADING) PR_RaiseRunError("PF_Precache_*: Precache can only be done in spawn functions");
  // Refuses empty text as well, since its first byte is 0. The unsigned cast keeps characters
  // above 127 from comparing as negative.
  if (!name || static_cast<unsigned char>(name[0]) <= ' ') PR_RaiseRunError("Bad string");
}

// Adds name to the first empty slot of a precache list unless the list has
// it: the new slot, or -1 when it was there already. A full list is the run
// error whose text is given.
int PrecacheAdd(const char** list, int count, const char* name, const char* overflow) {
  // The loop compares and looks for room in one pass, which works because used slots sit together
  // at the front. The list keeps the pointer it is given, so the name must outlive this call.
  for (int i = 0; i < count; i++) {
    if (!list[i]) {
      list[i] = name;
      return i;
    }
    if (Str_Compare(list[i], name) == 0) return -1;
  }
  PR_RaiseRunError("%s", overflow);
}

void PF_precache_sound() {
  const char* name = ArgString(1);
  CheckPrecacheName(name);
  // The result is set before the list is touched, so it is the same for a new name and a repeated
  // one.
  ReturnFirstArgument();
  PrecacheAdd(sv.sound_precache, MAX_SOUNDS, name, "PF_precache_sound: overflow");
}

void PF_precache_model() {
  const char* name = ArgString(1);
  CheckPrecacheName(name);
  ReturnFirstArgument();
  const int slot = PrecacheAdd(sv.model_precache, MAX_MODELS, name, "PF_precache_model: overflow");
  // Loads only for a new slot; a repeated name gets -1 and keeps the model already there. This is
  // the entry PF_SetModel takes its box from.
  if (slot >= 0) sv.models[slot] = Mod_ForName(name, true);
}

void PF_PrecacheFile() { ReturnFirstArgument(); }

// --- prints --------------------------------------------------------------------------

void PF_StuffCommand() {
  TClientSlot* client = ClientOf(ArgEdict(1));
  if (!client) PR_RaiseRunError("Parm 0 not a client");
  // Host_StuffClient takes no client argument and works on host_currentslot, so the slot is
  // switched for the call and put back afterwards.
  TClientSlot* old = host_currentslot;
  host_currentslot = client;
  // The text goes through "%s" so that percent signs in it are printed and not read as formats.
  Host_StuffClient("%s", ArgString(2));
  host_currentslot = old;
}

void PF_BroadcastPrint() { SV_PrintToAll("%s", JoinedText(1)); }

// Argument 1 is the entity, so the text is joined from argument 2. A target that is not a player
// only logs a line here, where PF_StuffCommand raises a run error.
void PrintToEntity(int command) {
  const char* text = JoinedText(2);
  TClientSlot* client = ClientOf(ArgEdict(1));
  if (!client) {
    Con_Write("tried to sprint to a non-client\n");
    return;
  }
  MSG_PutByte(&client->message, command);
  MSG_PutString(&client->message, text);
}

void PF_ClientPrint() { PrintToEntity(svc_print); }
void PF_CenterPrint() { PrintToEntity(svc_centerprint); }

void PF_DeveloperPrint() { Con_DevPrint("%s", JoinedText(1)); }

// Shared by both conversions below: a program that needs two results at once has to use or copy
// the first before asking for the second.
char pr_tempstring[TEMP_STRING_SIZE];

void ReturnTempString() { G_Int(OFS_RETURN) = PR_SetEngineString(pr_tempstring); }

void PF_FloatToString() {
  const float v = ArgFloat(1);
  // Whole numbers print without a decimal point, others with one digit in a field five wide. 3.0
  // gives "3", while 2.5 gives "  2.5" with two leading spaces.
  if (v == static_cast<float>(Math_Round(v)))
    Str_Format(pr_tempstring, sizeof pr_tempstring, "%d", Math_Round(v));
  else
    Str_Format(pr_tempstring, sizeof pr_tempstring, "%5.1f", v);
  ReturnTempString();
}

void PF_VectorToString() {
  const float* v = ArgVector(1);
  Str_Format(pr_tempstring, sizeof pr_tempstring, "'%5.1f %5.1f %5.1f'", v[0], v[1], v[2]);
  ReturnTempString();
}

void PF_DumpEdicts() { ED_DumpAll(); }
void PF_TraceOn() { pr_trace = true; }
void PF_TraceOff() { pr_trace = false; }
void PF_PrintEdict() { ED_Dump(ArgEdict(1)); }

// --- movement ----------------------------------------------------------------------

void PF_WalkMove() {
  edict* e = Self();
  const float yaw = ArgFloat(1);
  const float dist = ArgFloat(2);
  // An entity that is neither flying, swimming nor standing on ground cannot step, and the program
  // gets 0.
  if (!(Flags(e) & (FLAG_FLYING | FLAG_SWIMMING | FLAG_ON_GROUND))) {
    ReturnFloat(0);
    return;
  }
  float move[3];
  SV_StepVector(yaw, dist, move);
  // The step may run touch functions; the caller's frame is put back after.
  const auto oldfunction = pr_xfunction;
  // self is saved as its raw cell value, since touch functions may run with another entity in it.
  const int oldself = G_Int(glob_self);
  const bool moved = SV_StepMove(e, move, true);
  pr_xfunction = oldfunction;
  G_Int(glob_self) = oldself;
  ReturnFloat(moved ? 1 : 0);
}

void PF_DropToFloor() {
  edict* e = Self();
  float end[3];
  // Traces the entity's own box from its position to 256 units lower. Nothing moves until the
  // trace has found a floor.
  Vec_Copy(E_Vector(e, fld_position), end);
  end[2] -= 256;
  const TTraceResult trace =
      SV_MoveTrace(E_Vector(e, fld_position), E_Vector(e, fld_box_min), E_Vector(e, fld_box_max), end, TRACE_ALL, e);
  // A fraction of 1 means that nothing was hit within 256 units. An entity stuck in solid is
  // refused as well, and either way it stays where it was.
  if (trace.fraction == 1 || trace.allsolid) {
    ReturnFloat(0);
    return;
  }
  Vec_Copy(trace.endpos, E_Vector(e, fld_position));
  SV_LinkEntity(e, false);
  E_Float(e, fld_flags) = static_cast<float>(Flags(e) | FLAG_ON_GROUND);
  // The ground is the entity that was hit, or the world when the trace names none.
  E_Int(e, fld_ground_entity) = EDICT_TO_PROG(trace.ent ? trace.ent : sv.edicts);
  ReturnFloat(1);
}

void PF_CheckBottom() { ReturnFloat(SV_CheckGroundBelow(ArgEdict(1)) ? 1 : 0); }

void PF_PointContents() { ReturnFloat(static_cast<float>(SV_PointContentsAt(ArgVector(1)))); }

void PF_MoveToGoal() { SV_MoveTowardGoal(ArgFloat(1)); }

// --- light styles --------------------------------------------------------------------

void PF_LightStyle() {
  const int style = Math_Round(ArgFloat(1));
  const char* pattern = ArgString(2);
  // The number comes from the program and indexes sv.lightstyles, so it is checked first. A bad
  // one is logged and ignored rather than ending the run.
  if (style < 0 || style >= MAX_LIGHTSTYLES) {
    Con_Write("LightStyle: style %d is outside 0 to %d, ignored\n", style, MAX_LIGHTSTYLES - 1);
    return;
  }
  sv.lightstyles[style] = pattern;
  // Outside active play the pattern is only stored; the loop below sends changes made while the
  // level runs.
  if (sv.state != SS_ACTIVE) return;
  for (int i = 0; i < svs.maxclients; i++) {
    TClientSlot* client = &svs.clients[i];
    if (!client->active && !client->spawned) continue;
    MSG_PutChar(&client->message, svc_lightstyle);
    MSG_PutChar(&client->message, style);
    MSG_PutString(&client->message, pattern);
  }
}

// --- numbers -------------------------------------------------------------------------

void PF_Round() {
  const float x = ArgFloat(1);
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Adding 0.0f turns a negative zero
  // into a plain one, as for -0.3, which truncates from -0.8 to -0.
  ReturnFloat((x > 0 ? std::trunc(x + 0.5f) : std::trunc(x - 0.5f)) + 0.0f);
}

void PF_Floor() { ReturnFloat(std::floor(ArgFloat(1))); }
void PF_Ceil() { ReturnFloat(std::ceil(ArgFloat(1))); }
void PF_Abs() { ReturnFloat(std::fabs(ArgFloat(1))); }

// --- aim -------------------------------------------------------------------------------

bool IsTeammate(edict* shooter, edict* target) {
  // Counts only with teamplay on and a team above 0, so entities whose team is 0 are never
  // teammates of each other.
  return teamplay.value != 0 && E_Float(shooter, fld_team) > 0 &&
         E_Float(shooter, fld_team) == E_Float(target, fld_team);
}

void PF_Aim() {
  edict* shooter = ArgEdict(1);
  float start[3], dir[3], end[3];
  Vec_Copy(E_Vector(shooter, fld_position), start);
  // The shot is taken to start 20 units above the shooter's origin.
  start[2] += 20;
  Vec_Copy(G_Vector(glob_dir_forward), dir);
  Vec_MulAdd(start, 2048, dir, end);

  TTraceResult trace = SV_MoveTrace(start, vec3_origin, vec3_origin, end, TRACE_ALL, shooter);
  // If a straight shot already meets something with damage mode 2 that is no teammate, the
  // direction is left alone.
  if (trace.ent && E_Float(trace.ent, fld_damage_mode) == 2 && !IsTeammate(shooter, trace.ent)) {
    ReturnVector(dir);
    return;
  }

  // Holds the smallest accepted cosine between the forward direction and the target, and rises
  // with each better one. A start of 0.5 would pass over targets more than 60 degrees off.
  float bestdist = sv_aim.value;
  edict* best = nullptr;
  for (int n = 1; n < sv.num_edicts; n++) {
    edict* check = EDICT_NUM(n);
    if (E_Float(check, fld_damage_mode) != 2 || check == shooter || IsTeammate(shooter, check)) continue;
    for (int i = 0; i < 3; i++)
      end[i] = E_Vector(check, fld_position)[i] +
               0.5f * (E_Vector(check, fld_box_min)[i] + E_Vector(check, fld_box_max)[i]);
    float d[3];
    Vec_Subtract(end, start, d);
    Vec_Normalize(d);
    const float dot = Vec_Dot(d, G_Vector(glob_dir_forward));
    // The angle is tested before the trace, which spares a trace for candidates that could not
    // win. On a tie the later edict replaces the earlier.
    if (dot < bestdist) continue;
    trace = SV_MoveTrace(start, vec3_origin, vec3_origin, end, TRACE_ALL, shooter);
    // Only a target that the trace reaches first is accepted; one behind a wall or another entity
    // is not.
    if (trace.ent == check) {
      bestdist = dot;
      best = check;
    }
  }
  if (!best) {
    ReturnVector(dir);
    return;
  }
  float v[3], result[3];
  Vec_Subtract(E_Vector(best, fld_position), E_Vector(shooter, fld_position), v);
  const float dist = Vec_Dot(v, G_Vector(glob_dir_forward));
  Vec_Scale(G_Vector(glob_dir_forward), dist, result);
  // Only the height is corrected; the sideways aim stays the player's own. With forward (1, 0, 0)
  // and a target offset of (100, 30, 40), the distance is 100 and the vector (100, 0, 40), about
  // (0.93, 0, 0.37) once normalized.
  result[2] = v[2];
  Vec_Normalize(result);
  ReturnVector(result);
}

// --- variables and commands -------------------------------------------------------

void PF_CvarValue() { ReturnFloat(Cvar_GetValue(ArgString(1))); }
void PF_CvarSet() { Cvar_Set(ArgString(1), ArgString(2)); }
// The text is queued in the command buffer, so its effect is not there yet when the builtin
// returns.
void PF_LocalCommand() { Cbuf_AddText(ArgString(1)); }

void PF_Particle() {
  SV_SendParticle(ArgVector(1), ArgVector(2), Math_Round(ArgFloat(3)), Math_Round(ArgFloat(4)));
}

void PF_VectorToAngles() {
  const float* v = ArgVector(1);
  float angles[3] = {0, 0, 0};
  // Straight up is a pitch of 90. Any other vector without a horizontal part gets 270, and yaw
  // stays 0.
  if (v[0] == 0 && v[1] == 0) {
    angles[0] = v[2] > 0 ? 90 : 270;
  } else {
    angles[1] = YawDegrees(v[1], v[0]);
    // Pitch is the angle of the height over the horizontal length: (1, 0, 1) gives 45, and (1, 0,
    // -1) gives -45, which becomes 315.
    angles[0] = YawDegrees(v[2], std::sqrt(v[0] * v[0] + v[1] * v[1]));
  }
  ReturnVector(angles);
}

// --- raw messages ------------------------------------------------------------------

// A shared buffer that may not overflow takes a write only when it has room
// for it; a program that fills it gets a run error rather than ending the
// program (a client's own buffer overflows into that client's drop).
TSizeBuf* WithRoom(TSizeBuf* buf, int bytes) {
  // The sum may equal the capacity: 2 more bytes fit in a buffer of 1024 holding 1022, but 3 do
  // not. Buffers that allow overflow skip the test.
  if (!buf->allowoverflow && buf->size + bytes > buf->capacity)
    PR_RaiseRunError("WriteDest: no room for %d more bytes in a buffer of %d", bytes, buf->capacity);
  return buf;
}

// Destination 1 is one client's own message, named by a global the program sets beforehand. The
// other three are shared by the whole server.
TSizeBuf* SharedDest(int dest) {
  switch (dest) {
    case 0:
      return &sv.datagram;
    case 1: {
      TClientSlot* client = ClientOf(G_Edict(glob_message_target));
      if (!client) PR_RaiseRunError("WriteDest: not a client");
      return &client->message;
    }
    case 2:
      return &sv.reliable_datagram;
    case 3:
      return &sv.signon;
    default:
      PR_RaiseRunError("WriteDest: bad destination");
  }
}

// The destination of argument 1, with room for `bytes`.
TSizeBuf* WriteDest(int bytes) { return WithRoom(SharedDest(Math_Round(ArgFloat(1))), bytes); }

// In this group the count given to WriteDest has to match what the put writes, or the room test
// means nothing. Coordinates take 2 bytes and angles 1.
void PF_MsgByte() { MSG_PutByte(WriteDest(1), Math_Round(ArgFloat(2))); }
void PF_MsgChar() { MSG_PutChar(WriteDest(1), Math_Round(ArgFloat(2))); }
void PF_MsgShort() { MSG_PutShort(WriteDest(2), Math_Round(ArgFloat(2))); }
void PF_MsgLong() { MSG_PutLong(WriteDest(4), Math_Round(ArgFloat(2))); }
void PF_MsgCoord() { MSG_PutCoord(WriteDest(2), ArgFloat(2)); }
void PF_MsgAngle() { MSG_PutAngle(WriteDest(1), ArgFloat(2)); }
void PF_MsgString() {
  const char* text = ArgString(2);
  // The extra byte is for the ending zero.
  MSG_PutString(WriteDest(Str_Length(text) + 1), text);
}
void PF_MsgEntity() { MSG_PutShort(WriteDest(2), NUM_FOR_EDICT(ArgEdict(2))); }

// --- the signon buffer -------------------------------------------------------------

void PF_MakeStatic() {
  edict* e = ArgEdict(1);
  TEntityState state;
  state.modelindex = SV_ModelIndex(PR_GetString(E_Int(e, fld_model_name)));
  state.frame = Math_Round(E_Float(e, fld_frame));
  state.colormap = Math_Round(E_Float(e, fld_color_map));
  state.skin = Math_Round(E_Float(e, fld_skin));
  Vec_Copy(E_Vector(e, fld_position), state.origin);
  Vec_Copy(E_Vector(e, fld_angles), state.angles);
  // Room for the whole message is tested before its first byte, so a full buffer never holds half
  // of one: 1 for the command, 4 for model, frame, colormap and skin, and 3 for each axis. That
  // makes 14.
  MSG_PutByte(WithRoom(&sv.signon, 1 + 4 + 3 * 3), svc_spawnstatic);
  PROTO_WriteEntityState(&sv.signon, state);
  // The entity's state is now in the signon data, so its edict can go. This has to follow the
  // reads above, since releasing zeroes those fields.
  ED_Release(e);
}

void PF_AmbientSound() {
  const char* sample = ArgString(2);
  const int soundnum = PrecacheSlot(sv.sound_precache, MAX_SOUNDS, sample);
  // An unknown sound is logged and skipped, where PF_SetModel treats an unknown model as a run
  // error.
  if (soundnum < 0) {
    Con_Write("no precache: %s\n", sample);
    return;
  }
  TStaticSound sound;
  Vec_Copy(ArgVector(1), sound.origin);
  sound.soundnum = soundnum;
  sound.volume = Math_Round(ArgFloat(3) * 255);
  // Scaled by 64 into a whole number: an attenuation of 1 is stored as 64.
  sound.attenuation = Math_Round(ArgFloat(4) * 64);
  PROTO_WriteStaticSound(WithRoom(&sv.signon, 1 + 3 * 2 + 3), sound);
}

// --- levels and clients ----------------------------------------------------------------

void PF_ChangeLevel() {
  const char* map = ArgString(1);
  // The name goes into a console line: nothing in it may end or quote it.
  for (const char* p = map; *p; p++)
    if (*p == ';' || *p == '"' || static_cast<unsigned char>(*p) < ' ')
      PR_RaiseRunError("ChangeLevel: bad map name");
  // The first request wins. Several entities may ask for a change before the queued command runs,
  // and a second command would change the level again.
  if (svs.changelevel_issued) return;
  svs.changelevel_issued = true;
  // A deathmatch server follows its map list.
  if (deathmatch.value != 0) map = SV_NextMap(map);
  Cbuf_AddText(COM_Format("changelevel %s\n", map));
}

void PF_SetSpawnParms() {
  TClientSlot* client = ClientOf(ArgEdict(1));
  if (!client) PR_RaiseRunError("Entity is not a client");
  // The saved values go to consecutive global cells starting at glob_spawn_parms, so those globals
  // have to stay together in that order.
  for (int i = 0; i < NUM_SPAWN_PARMS; i++) G_Float(glob_spawn_parms + i) = client->spawn_parms[i];
}

}  // namespace

// Turns self toward its target yaw by at most its turn speed, the shorter way round. From 350 to
// 10 the difference is -340, which becomes 20; at a speed of 15 the entity turns 15 and the sum of
// 365 goes through AngleMod. It sits outside the unnamed namespace so that other engine code can
// call it too.
void PF_ChangeYaw() {
  edict* e = Self();
  const float current = AngleMod(E_Vector(e, fld_angles)[1]);
  const float ideal = E_Float(e, fld_target_yaw);
  const float speed = E_Float(e, fld_turn_speed);
  if (current == ideal) return;
  float move = ideal - current;
  // A difference of half a turn or more is shorter the other way. At exactly 180 either way is
  // equal: an ideal above the current yaw then turns by -180, one below it by 180.
  if (ideal > current) {
    if (move >= 180) move -= 360;
  } else {
    if (move <= -180) move += 360;
  }
  if (move > 0) {
    if (move > speed) move = speed;
  } else {
    if (move < -speed) move = -speed;
  }
  E_Vector(e, fld_angles)[1] = AngleMod(current + move);
}

namespace {

// The builtin table, by number; the empty slots keep PR_Unimplemented.
constexpr TBuiltin builtin_table[PR_MAX_BUILTINS] = {
    nullptr,               // 0
    PF_AngleVectors,       // 1
    PF_SetOrigin,          // 2
    PF_SetModel,           // 3
    PF_SetSize,            // 4
    nullptr,               // 5
    PF_Break,              // 6
    PF_Random,             // 7
    PF_Sound,              // 8
    PF_Normalize,          // 9
    PF_Error,              // 10
    PF_ObjectError,        // 11
    PF_VectorLength,       // 12
    PF_VectorToYaw,        // 13
    PF_NewEntity,          // 14
    PF_DeleteEntity,       // 15
    PF_TraceLine,          // 16
    PF_CheckClient,        // 17
    PF_Find,               // 18
    PF_precache_sound,     // 19
    PF_precache_model,     // 20
    PF_StuffCommand,       // 21
    PF_FindRadius,         // 22
    PF_BroadcastPrint,     // 23
    PF_ClientPrint,        // 24
    PF_DeveloperPrint,     // 25
    PF_FloatToString,      // 26
    PF_VectorToString,     // 27
    PF_DumpEdicts,         // 28
    PF_TraceOn,            // 29
    PF_TraceOff,           // 30
    PF_PrintEdict,         // 31
    PF_WalkMove,           // 32
    nullptr,               // 33
    PF_DropToFloor,        // 34
    PF_LightStyle,         // 35
    PF_Round,              // 36
    PF_Floor,              // 37
    PF_Ceil,               // 38
    nullptr,               // 39
    PF_CheckBottom,        // 40
    PF_PointContents,      // 41
    nullptr,               // 42
    PF_Abs,                // 43
    PF_Aim,                // 44
    PF_CvarValue,          // 45
    PF_LocalCommand,       // 46
    PF_NextEntity,         // 47
    PF_Particle,           // 48
    PF_ChangeYaw,   // 49
    nullptr,               // 50
    PF_VectorToAngles,     // 51
    PF_MsgByte,            // 52
    PF_MsgChar,            // 53
    PF_MsgShort,           // 54
    PF_MsgLong,            // 55
    PF_MsgCoord,           // 56
    PF_MsgAngle,           // 57
    PF_MsgString,          // 58
    PF_MsgEntity,          // 59
    nullptr,               // 60
    nullptr,               // 61
    nullptr,               // 62
    nullptr,               // 63
    nullptr,               // 64
    nullptr,               // 65
    nullptr,               // 66
    PF_MoveToGoal,         // 67
    PF_PrecacheFile,       // 68
    PF_MakeStatic,         // 69
    PF_ChangeLevel,        // 70
    nullptr,               // 71
    PF_CvarSet,            // 72
    PF_CenterPrint,        // 73
    PF_AmbientSound,       // 74
    PF_precache_model,     // 75
    PF_precache_sound,     // 76
    PF_PrecacheFile,       // 77
    PF_SetSpawnParms,      // 78
};

}  // namespace

// A function's position in the table is the number programs call, so entries must never be
// shifted. Numbers 75, 76 and 77 repeat the functions of 20, 19 and 68.
void PR_InstallBuiltins() {
  for (int n = 0; n < PR_MAX_BUILTINS; n++)
    if (builtin_table[n]) PR_SetBuiltin(n, builtin_table[n]);
}
