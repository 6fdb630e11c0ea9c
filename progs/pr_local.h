// What the game-program modules share among themselves: limits, resets, and
// the run-time checks of values that the load checks cannot cover.
#pragma once

#include "progs.h"
#include "server.h"

// Bounds of what a program may ask for.
constexpr int PR_MAX_ENTITY_FIELDS = 4096;  // cells per edict
constexpr int PR_MAX_ENGINE_STRINGS = 16384;

void PR_ClearFieldCache();
void PR_ResetEngineStrings();
void PR_ResetInterpreter();
// Makes the interpreter's decoded copy of the loaded (and checked) statements.
void PR_DecodeStatements();

// --- run-time checks: each returns its value or raises the run error --------------

// A field value naming `cells` field cells.
inline int32_t PR_CheckField(int32_t f, int cells) {
  if (static_cast<uint32_t>(f) + static_cast<uint32_t>(cells) > static_cast<uint32_t>(pr_header.entityfields))
    PR_RaiseRunError("bad field value %d", f);
  return f;
}

// A pointer value: the byte offset of `cells` field cells of an edict in use.
inline int32_t PR_CheckPointer(int32_t p, int cells) {
  uint32_t u = static_cast<uint32_t>(p);
  uint32_t size = static_cast<uint32_t>(pr_edict_size);
  uint32_t within = u % size;
  if (u >= static_cast<uint32_t>(sv.num_edicts) * size || within < sizeof(edict) || (within - sizeof(edict)) % 4 != 0 ||
      (within - sizeof(edict)) / 4 + static_cast<uint32_t>(cells) > static_cast<uint32_t>(pr_header.entityfields))
    PR_RaiseRunError("bad pointer value %d", p);
  return p;
}
