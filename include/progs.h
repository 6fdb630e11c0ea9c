// The loaded game program, its edicts and the interpreter that runs it.
//
// The program's values are 32-bit cells (TCell). Globals are an array of cells;
// every edict is a fixed engine header followed by the program's field cells.
// Entity values are byte offsets into the edict array, string values are
// offsets into the program's string area, or negative numbers naming text the
// engine made at run time (PR_SetEngineString), so every value fits a cell on
// a 64-bit build too.
#pragma once

#include <cstdint>
#include <span>

#include "common.h"
#include "pr_comp.h"
#include "progdefs.h"
#include "protocol.h"
#include "server.h"

union TCell {
  float f;
  int32_t i;
  uint32_t u;
};
static_assert(sizeof(TCell) == 4);

constexpr int MAX_ENT_LEAFS = 16;

// An entity: the engine's header; the program's field cells follow it
// directly (ED_Fields).
struct edict {
  int32_t free;  // boolean: the slot is not in use
  TLink area;    // membership in an area node's list; both null when unlinked
  int32_t num_leafs;
  int16_t leafnums[MAX_ENT_LEAFS];  // world leaves (leaf index - 1) touched
  TEntityState baseline;
  float freetime;  // server time at which it was freed
};
static_assert(sizeof(edict) % 8 == 0, "field cells after the header stay aligned");

// --- the loaded program ---------------------------------------------------------

extern TProgHeader pr_header;
extern TStatement* pr_statements;
extern TFunction* pr_functions;
extern TDef* pr_globaldefs;
extern TDef* pr_fielddefs;
extern const char* pr_strings;  // pr_header.numstrings bytes, the last one 0
extern TCell* pr_globals;
extern int pr_edict_size;  // bytes per edict: header and field cells
extern uint16_t pr_crc;    // CRC of the program file, sent to clients

// Registers the commands edict, edicts, edictcount, profile and the variables.
void PR_Setup();
// Loads "progs.dat" through the search path; any fault is fatal.
void PR_LoadProgs();
// Checks and installs a program image (copied to the hunk). False, with the
// reason in error (at least 256 bytes), when the image is refused; the
// previous program is then gone.
bool PR_LoadProgsImage(std::span<const uint8_t> image, char* error, int errorsize);

// --- source lines (the line file beside the program, when present) ---------------

// A named local of a function: its cell and the statements [begin, end)
// over which the name holds it.
struct TLocalName {
  int32_t function, cell, type, begin, end;
  const char* name;
};
// Installs a line file for the loaded program whose bytes had this size and
// hash (copied to the hunk); false, with the reason, when it does not belong
// to that program or is malformed. Loading a program forgets the old one.
bool PR_LoadLinesImage(std::span<const uint8_t> image, uint32_t programsize, uint32_t programhash, char* error,
                       int errorsize);
void PR_ForgetLines();
// The source line of a statement, 0 when unknown.
int PR_StatementLine(int statement);
std::span<const TLocalName> PR_LocalNames();
// The name the function's source gives a frame cell at that statement, or null.
const char* PR_LocalName(const TFunction* function, int cell, int statement);
// Calls fn(local) for each named local of the function holding its cell at
// that statement.
template <typename F>
void PR_ForEachLocal(const TFunction* function, int statement, F fn) {
  const int32_t index = static_cast<int32_t>(function - pr_functions);
  for (const TLocalName& l : PR_LocalNames())
    if (l.function == index && statement >= l.begin && statement < l.end) fn(l);
}

// --- strings ----------------------------------------------------------------------

// The text of a string cell; a cell that names no text is a run error.
const char* PR_GetString(int32_t cell);
// The text, or null when the cell names no text (printing, outside the interpreter).
const char* PR_StringOrNull(int32_t cell);
// A string cell for text that lives outside the program's string area; the
// text must stay valid for the level. The same pointer gives the same cell.
int32_t PR_SetEngineString(const char* text);
// A copy on the hunk, with "\n" and backslash rules of entity text applied.
char* ED_NewString(const char* text);

// --- cells --------------------------------------------------------------------------

inline float& G_Float(int cell) { return pr_globals[cell].f; }
inline int32_t& G_Int(int cell) { return pr_globals[cell].i; }
inline float* G_Vector(int cell) { return &pr_globals[cell].f; }
inline const char* G_String(int cell) { return PR_GetString(pr_globals[cell].i); }

inline TCell* ED_Fields(edict* e) { return reinterpret_cast<TCell*>(e + 1); }
inline float& E_Float(edict* e, int field) { return ED_Fields(e)[field].f; }
inline int32_t& E_Int(edict* e, int field) { return ED_Fields(e)[field].i; }
inline float* E_Vector(edict* e, int field) { return &ED_Fields(e)[field].f; }
inline const char* E_String(edict* e, int field) { return PR_GetString(ED_Fields(e)[field].i); }

// --- edicts ---------------------------------------------------------------------------

// Fatal "EDICT_NUM: bad number %d" outside 0 .. allocated count - 1.
edict* EDICT_NUM(int n);
// Fatal "NUM_FOR_EDICT: bad pointer" outside the edicts in use.
int NUM_FOR_EDICT(const edict* e);
edict* NEXT_EDICT(edict* e);
// Entity values and edicts; PROG_TO_EDICT trusts its value (checked ones only).
edict* PROG_TO_EDICT(int32_t value);
int32_t EDICT_TO_PROG(const edict* e);
// The edict of an entity cell; a value that names no edict in use is a run error.
edict* G_Edict(int cell);
// As G_Edict, and 0 for the world too.
int G_EdictNum(int cell);
// Sets cell 1 to the entity value of e.
void RETURN_EDICT(edict* e);

edict* ED_Alloc();
void ED_Release(edict* e);
void ED_Clear(edict* e);

// --- definitions by name and by cell -------------------------------------------------

TDef* ED_FieldByName(const char* name);
TDef* ED_GlobalByName(const char* name);
TFunction* ED_FunctionByName(const char* name);
TDef* ED_GlobalAtCell(int cell);
TDef* ED_FieldAtCell(int cell);
// The first cell of the named field of e, or null; through a two-entry cache.
TCell* ED_FieldValueByName(edict* e, const char* name);

// --- text forms ----------------------------------------------------------------------

// Fills e from one "{ ... }" block whose "{" was already read; returns the text
// after the closing brace.
const char* ED_ParseEdict(const char* text, edict* e);
// The globals block of entity text, "{" already read.
void ED_ParseGlobals(const char* text);
// The same two without ending the program on a syntax error: the text after
// the block, or null with the message (values that do not parse still raise
// Host_Error).
const char* ED_ParseEdictChecked(const char* text, edict* e, char* error, int errorsize);
const char* ED_ParseGlobalsChecked(const char* text, char* error, int errorsize);
// One key and value of a saved game's block, taken exactly as written: the
// key must name a global (global) or a field, and the value must suit its
// type (numbers in full, three for a vector, an edict number below
// MAX_EDICTS, a function or field that exists). Stored into the cells at
// base (the globals or an edict's fields) when base is not null. False with
// the reason in error.
bool ED_ReadSavedPair(bool global, const char* key, const char* value, TCell* base, char* error, size_t errorsize);
// Spawns a map's entities from its entity text.
void ED_LoadFromFile(const char* text);
// Saved-game blocks into a text file (Text_Open).
void ED_WriteText(int textfile, edict* e);
void ED_WriteGlobalsText(int textfile);
// The console dump of one edict ("FREE" for a free one).
void ED_Dump(edict* e);
// Every edict in use, as the `edicts` command.
void ED_DumpAll();

// Value texts in a static buffer that the next call overwrites.
const char* PR_ValueText(int type, const TCell* cells);
const char* PR_ValueTextPlain(int type, const TCell* cells);

// --- the interpreter --------------------------------------------------------------------

constexpr int PR_MAX_STACK_DEPTH = 32;
constexpr int PR_LOCALSTACK_SIZE = 2048;
constexpr int PR_RUNAWAY_LIMIT = 100000;

using TBuiltin = void (*)();
// The builtin table: 79 slots, each PR_Unimplemented until set.
extern TBuiltin pr_builtins[PR_MAX_BUILTINS];
void PR_SetBuiltin(int number, TBuiltin fn);
// Every slot back to PR_Unimplemented.
void PR_ClearBuiltins();
// Raises "unimplemented bulitin".
void PR_Unimplemented();

extern bool pr_trace;            // print every statement while set
extern TFunction* pr_xfunction;  // the running function
extern int pr_xstatement;        // index of the running statement
extern int pr_argc;              // arguments of the current builtin call

// Runs function fnum to completion; re-entrant from builtins.
void PR_ExecuteProgram(int fnum);
// The interpreter's error exit: prints the statement, the stack trace and the
// message, then Host_Error "Program error".
[[noreturn]] void PR_RaiseRunError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PR_PrintStackTrace();
void PR_PrintStatement(const TStatement* s);
// The `profile` command.
void PR_Profile_f();

// --- values the program hands the engine ---------------------------------------------
// The program may store anything in a cell; entity values are checked here
// before the engine acts on them (whole numbers go through Math_Trunc).

// Whether an entity value is the byte offset of an edict in use.
inline bool PR_IsEdictValue(int32_t value) {
  return static_cast<uint32_t>(value) < static_cast<uint32_t>(sv.num_edicts) * static_cast<uint32_t>(pr_edict_size) &&
         value % pr_edict_size == 0;
}
// The entity value itself once checked; one naming no edict is the run error.
inline int32_t PR_CheckEntityValue(int32_t value) {
  if (!PR_IsEdictValue(value)) PR_RaiseRunError("bad entity value %d", value);
  return value;
}
// The edict an entity value names; one naming no edict is the run error.
inline edict* PR_CheckedEdict(int32_t value) { return PROG_TO_EDICT(PR_CheckEntityValue(value)); }
// The edict an entity value names, or the world where it names none.
inline edict* PR_EdictOrWorld(int32_t value) { return PROG_TO_EDICT(PR_IsEdictValue(value) ? value : 0); }
