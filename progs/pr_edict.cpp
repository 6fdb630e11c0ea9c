// Edicts, definitions by name and by cell, the inspection commands and the
// variables the program reads.
#include <cstring>

#include "cmd.h"
#include "console.h"
#include "cvar.h"
#include "host.h"
#include "pr_local.h"
#include "server.h"
#include "sys.h"

// Removes an edict from the world's area lists (the server's world module).
void SV_UnlinkEntity(edict* ent);

namespace {

// A variable added to this group also has to go into the list in PR_Setup, or it is never
// registered.
TCvar nomonsters = {"nomonsters", "0"};
TCvar gamecfg = {"gamecfg", "0"};
TCvar scratch1 = {"scratch1", "0"};
TCvar scratch2 = {"scratch2", "0"};
TCvar scratch3 = {"scratch3", "0"};
TCvar scratch4 = {"scratch4", "0"};
TCvar savedgamecfg = {"savedgamecfg", "0", true};
TCvar saved1 = {"saved1", "0", true};
TCvar saved2 = {"saved2", "0", true};
TCvar saved3 = {"saved3", "0", true};
TCvar saved4 = {"saved4", "0", true};

// The two-entry field lookup cache of ED_FieldValueByName.
struct TFieldCacheEntry {
  // Null when the name was looked up and no such field exists, so repeated misses are answered
  // from the cache too.
  TDef* def;
  char name[64];
};
TFieldCacheEntry field_cache[2];
// The entry to be overwritten next, 0 or 1.
int field_cache_turn = 0;

const char* DefName(const TDef* d) { return pr_strings + d->name; }

void Edict_f() {
  int n = Str_ToInt(Cmd_ArgText(1));
  if (n < 0 || n >= sv.num_edicts) {  // negative numbers too: never fatal from the console
    Con_Write("Bad edict number\n");
    return;
  }
  ED_Dump(EDICT_NUM(n));
}

void EdictCount_f() {
  int active = 0, models = 0, solid = 0, step = 0;
  for (int i = 0; i < sv.num_edicts; ++i) {
    edict* e = EDICT_NUM(i);
    // Free slots add to num_edicts but to none of the other counts.
    if (e->free) continue;
    ++active;
    if (E_Int(e, fld_model_name)) ++models;
    if (E_Float(e, fld_solidity) != 0) ++solid;
    if (E_Float(e, fld_move_kind) == 4) ++step;
  }
  Con_Write("num_edicts:%3d\n", sv.num_edicts);
  Con_Write("active    :%3d\n", active);
  Con_Write("view      :%3d\n", models);
  Con_Write("touch     :%3d\n", solid);
  Con_Write("step      :%3d\n", step);
}

}  // namespace

// The entries point into the field definitions of the loaded program, so they must be dropped when
// another one takes its place.
void PR_ClearFieldCache() {
  std::memset(field_cache, 0, sizeof field_cache);
  field_cache_turn = 0;
}

void PR_Setup() {
  Cmd_AddCommand("edict", Edict_f);
  Cmd_AddCommand("edicts", ED_DumpAll);
  Cmd_AddCommand("edictcount", EdictCount_f);
  Cmd_AddCommand("profile", PR_Profile_f);
  for (TCvar* v : {&nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4, &savedgamecfg, &saved1, &saved2,
                   &saved3, &saved4})
    Cvar_RegisterVariable(*v);
}

// --- edicts ---------------------------------------------------------------------------

edict* EDICT_NUM(int n) {
  // The limit is max_edicts, not the number in use. The size of an edict is known only at run
  // time, so the address is counted in bytes: number 3 at 600 bytes each lies at 1800.
  if (n < 0 || n >= sv.max_edicts) Sys_Fatal("EDICT_NUM: bad number %d", n);
  return reinterpret_cast<edict*>(reinterpret_cast<char*>(sv.edicts) + static_cast<ptrdiff_t>(n) * pr_edict_size);
}

// The division rounds down, so a pointer into the middle of an edict also gives its number. The
// limit here is the edicts in use, stricter than in EDICT_NUM.
int NUM_FOR_EDICT(const edict* e) {
  ptrdiff_t offset = reinterpret_cast<const char*>(e) - reinterpret_cast<const char*>(sv.edicts);
  ptrdiff_t n = pr_edict_size > 0 ? offset / pr_edict_size : -1;
  if (offset < 0 || n >= sv.num_edicts) Sys_Fatal("NUM_FOR_EDICT: bad pointer");
  return static_cast<int>(n);
}

edict* NEXT_EDICT(edict* e) { return reinterpret_cast<edict*>(reinterpret_cast<char*>(e) + pr_edict_size); }

// Entity values are byte offsets from the first edict, which makes the world 0. Values taken from
// program cells go through G_Edict, which checks them first.
edict* PROG_TO_EDICT(int32_t value) { return reinterpret_cast<edict*>(reinterpret_cast<char*>(sv.edicts) + value); }

int32_t EDICT_TO_PROG(const edict* e) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(e) - reinterpret_cast<const char*>(sv.edicts));
}

edict* G_Edict(int cell) { return PR_CheckedEdict(G_Int(cell)); }

int G_EdictNum(int cell) { return PR_CheckEntityValue(G_Int(cell)) / pr_edict_size; }

void RETURN_EDICT(edict* e) { G_Int(OFS_RETURN) = EDICT_TO_PROG(e); }

void ED_Clear(edict* e) {
  // Clears just the program's fields, four bytes per cell; freetime and the rest of the edict's
  // own header stay as they are.
  std::memset(ED_Fields(e), 0, static_cast<size_t>(pr_header.entityfields) * 4);
  e->free = false;
}

edict* ED_Alloc() {
  // Starts past the world and the client slots, which are never given out here, even when no
  // player uses them.
  int i = svs.maxclients + 1;
  for (; i < sv.num_edicts; ++i) {
    edict* e = EDICT_NUM(i);
    // A slot freed during the level's start is reused at once; later ones
    // wait half a second, so clients see the old entity go first.
    if (e->free && (e->freetime < 2 || sv.time - e->freetime > 0.5)) {
      ED_Clear(e);
      return e;
    }
  }
  if (i >= sv.max_edicts) {
    // Every entity is in use or was freed under half a second ago: the one
    // freed longest ago serves rather than the level ending.
    edict* oldest = nullptr;
    // Reached only when the array is at max_edicts and no slot has waited long enough.
    for (int j = svs.maxclients + 1; j < sv.num_edicts; ++j) {
      edict* e = EDICT_NUM(j);
      if (e->free && (!oldest || e->freetime < oldest->freetime)) oldest = e;
    }
    if (!oldest) Sys_Fatal("ED_Alloc: no free edicts");
    ED_Clear(oldest);
    return oldest;
  }
  // The searches stop at num_edicts, so raising it is what brings the new slot into their range.
  ++sv.num_edicts;
  edict* e = EDICT_NUM(i);
  ED_Clear(e);
  return e;
}

// The slot is only marked and partly cleared; its other fields keep their values until ED_Clear
// runs on reuse. Integer zeros suit the float fields as well, since 0.0 has the same bits.
void ED_Release(edict* e) {
  SV_UnlinkEntity(e);
  e->free = true;
  for (int f : {fld_model_name, fld_damage_mode, fld_model_number, fld_color_map, fld_skin, fld_frame, fld_solidity})
    E_Int(e, f) = 0;
  for (int k = 0; k < 3; ++k) {
    E_Vector(e, fld_position)[k] = 0;
    E_Vector(e, fld_angles)[k] = 0;
  }
  E_Float(e, fld_think_time) = -1;
  // ED_Alloc reads this time to decide when the slot may be used again.
  e->freetime = static_cast<float>(sv.time);
}

// --- definitions ------------------------------------------------------------------------

TDef* ED_FieldByName(const char* name) {
  for (int i = 0; i < pr_header.numfielddefs; ++i)
    if (std::strcmp(DefName(&pr_fielddefs[i]), name) == 0) return &pr_fielddefs[i];
  return nullptr;
}

TDef* ED_GlobalByName(const char* name) {
  for (int i = 0; i < pr_header.numglobaldefs; ++i)
    if (std::strcmp(DefName(&pr_globaldefs[i]), name) == 0) return &pr_globaldefs[i];
  return nullptr;
}

TFunction* ED_FunctionByName(const char* name) {
  // Function 0 is "none": it never answers a name.
  for (int i = 1; i < pr_header.numfunctions; ++i)
    if (std::strcmp(pr_strings + pr_functions[i].name, name) == 0) return &pr_functions[i];
  return nullptr;
}

TDef* ED_GlobalAtCell(int cell) {
  for (int i = 0; i < pr_header.numglobaldefs; ++i)
    if (pr_globaldefs[i].cell == cell) return &pr_globaldefs[i];
  return nullptr;
}

TDef* ED_FieldAtCell(int cell) {
  for (int i = 0; i < pr_header.numfielddefs; ++i)
    if (pr_fielddefs[i].cell == cell) return &pr_fielddefs[i];
  return nullptr;
}

// Gives a pointer straight into the edict's fields, or null when the program has no such field.
TCell* ED_FieldValueByName(edict* e, const char* name) {
  TDef* def = nullptr;
  bool cached = false;
  for (TFieldCacheEntry& entry : field_cache) {
    if (std::strcmp(name, entry.name) == 0) {
      def = entry.def;
      cached = true;
      break;
    }
  }
  if (!cached) {
    def = ED_FieldByName(name);
    // Names of 64 characters or more do not fit an entry with their ending zero. They are still
    // looked up, but not cached.
    if (std::strlen(name) < sizeof field_cache[0].name) {
      TFieldCacheEntry& entry = field_cache[field_cache_turn];
      entry.def = def;
      Str_Copy(entry.name, name);
      // Alternating between the entries lets two names that are asked for in turn both stay
      // cached.
      field_cache_turn ^= 1;
    }
  }
  return def ? ED_Fields(e) + def->cell : nullptr;
}
