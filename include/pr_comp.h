// The program file: its records as they stand on disk, and the one opcode
// table that the compiler (tools/kovc), the interpreter's dispatch, the load
// checks, tracing and the compiler's listing are all generated from.
// Header-only and free of engine dependencies so the compiler can include it.
#pragma once

#include <cstddef>
#include <cstdint>

// --- file constants ---------------------------------------------------------

constexpr int32_t PROG_VERSION = 6;
constexpr int32_t PROG_HEADERCRC = 5927;  // proves the layout of progdefs.h

constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;  // bit 15 of a definition's type
constexpr uint16_t DEF_TYPEMASK = 0x7FFF;

constexpr int PR_MAX_PARMS = 8;         // arguments of one call
constexpr int PR_MAX_BUILTINS = 79;     // builtin numbers 0..78
constexpr int OFS_NULL = 0;             // operand 0 means "none"
constexpr int OFS_RETURN = 1;           // cells 1..3
constexpr int OFS_PARM0 = 4;            // argument n starts at 4 + 3n
constexpr int PR_PARM_CELLS = 3;        // each argument slot is vector sized
constexpr int PR_RESERVED_CELLS = 28;   // return and argument cells
constexpr int PR_MAX_CELLS = 65536;     // operands are unsigned 16-bit

constexpr int OFS_PARM(int n) { return OFS_PARM0 + PR_PARM_CELLS * n; }

// --- types ------------------------------------------------------------------

// Type codes of definitions; ev_* as stored in the file.
enum TEType : uint16_t {
  ev_void = 0,
  ev_string = 1,
  ev_float = 2,
  ev_vector = 3,
  ev_entity = 4,
  ev_field = 5,
  ev_function = 6,
  ev_pointer = 7,
};
constexpr int PR_TYPE_COUNT = 8;

// Cells one value of each type occupies.
constexpr int pr_typesize[PR_TYPE_COUNT] = {1, 1, 1, 3, 1, 1, 1, 1};

// --- file records -----------------------------------------------------------
// On disk everything is little-endian; the loader decodes field by field into
// these in-memory records, never by casting file bytes.

constexpr int PROG_HEADER_SIZE = 60;  // fifteen int32
constexpr int PROG_STATEMENT_SIZE = 8;
constexpr int PROG_DEF_SIZE = 8;
constexpr int PROG_FUNCTION_SIZE = 36;

struct TProgHeader {
  int32_t version;
  int32_t crc;
  int32_t ofs_statements, numstatements;
  int32_t ofs_globaldefs, numglobaldefs;
  int32_t ofs_fielddefs, numfielddefs;
  int32_t ofs_functions, numfunctions;
  int32_t ofs_strings, numstrings;  // bytes
  int32_t ofs_globals, numglobals;  // cells
  int32_t entityfields;             // field cells per edict
};
static_assert(sizeof(TProgHeader) == PROG_HEADER_SIZE);

// Cell operands are unsigned; the jump offsets of IF, IFNOT and GOTO are the
// same bits read as signed (PR_JumpOffset).
struct TStatement {
  uint16_t op;
  uint16_t a, b, c;
};
static_assert(sizeof(TStatement) == PROG_STATEMENT_SIZE);

inline int PR_JumpOffset(uint16_t operand) { return static_cast<int16_t>(operand); }

struct TDef {
  uint16_t type;  // TEType, bit 15 DEF_SAVEGLOBAL for globals
  uint16_t cell;  // global cell, or cell within an edict's field area
  int32_t name;   // string offset
};
static_assert(sizeof(TDef) == PROG_DEF_SIZE);

struct TFunction {
  int32_t first_statement;  // -n: builtin n
  int32_t parm_start;       // first parameter cell
  int32_t locals;           // cells saved across calls, from parm_start
  int32_t profile;          // statements run, counted at run time
  int32_t name;             // string offset
  int32_t file;             // string offset of the source file name
  int32_t numparms;
  uint8_t parm_size[PR_MAX_PARMS];
};
static_assert(sizeof(TFunction) == PROG_FUNCTION_SIZE);

// --- opcodes ----------------------------------------------------------------

// How an operand is used: the number of cells read or written from it, whether
// it is the statement's destination (tracing prints it without its value), or
// a signed jump offset.
enum class TOperand : uint8_t {
  None,    // not used; written as 0
  Float,   // one cell read (float, string, entity, field, function, pointer)
  Vector,  // three cells read
  Dest1,   // one cell written
  Dest3,   // three cells written
  Jump,    // signed statement offset
};

struct TOpcodeInfo {
  const char* name;  // mnemonic used by tracing and listings
  TOperand a, b, c;
};

// The one opcode list. Each line: enum name, mnemonic, use of a, b, c, and the
// effect. Numbers follow from the order; the file format depends on it.
#define PR_OPCODE_LIST(X)                                                          \
  X(DONE, "DONE", Vector, None, None)          /* as RETURN */                      \
  X(MUL_F, "MUL_F", Float, Float, Dest1)       /* c = a * b */                      \
  X(MUL_V, "MUL_V", Vector, Vector, Dest1)     /* c = dot product of a and b */     \
  X(MUL_FV, "MUL_FV", Float, Vector, Dest3)    /* vector c = float a * vector b */  \
  X(MUL_VF, "MUL_VF", Vector, Float, Dest3)    /* vector c = vector a * float b */  \
  X(DIV_F, "DIV", Float, Float, Dest1)         /* c = a / b, no check for 0 */      \
  X(ADD_F, "ADD_F", Float, Float, Dest1)       /* c = a + b */                      \
  X(ADD_V, "ADD_V", Vector, Vector, Dest3)     /* vector c = a + b */               \
  X(SUB_F, "SUB_F", Float, Float, Dest1)       /* c = a - b */                      \
  X(SUB_V, "SUB_V", Vector, Vector, Dest3)     /* vector c = a - b */               \
  X(EQ_F, "EQ_F", Float, Float, Dest1)         /* c = a == b */                     \
  X(EQ_V, "EQ_V", Vector, Vector, Dest1)       /* c = all components equal */       \
  X(EQ_S, "EQ_S", Float, Float, Dest1)         /* c = texts equal, byte-wise */     \
  X(EQ_E, "EQ_E", Float, Float, Dest1)         /* c = a == b as integers */         \
  X(EQ_FNC, "EQ_FNC", Float, Float, Dest1)     /* c = a == b as integers */         \
  X(NE_F, "NE_F", Float, Float, Dest1)         /* c = a != b */                     \
  X(NE_V, "NE_V", Vector, Vector, Dest1)       /* c = any component differs */      \
  X(NE_S, "NE_S", Float, Float, Dest1)         /* c = signed text comparison */     \
  X(NE_E, "NE_E", Float, Float, Dest1)         /* c = a != b as integers */         \
  X(NE_FNC, "NE_FNC", Float, Float, Dest1)     /* c = a != b as integers */         \
  X(LE, "LE", Float, Float, Dest1)             /* c = a <= b */                     \
  X(GE, "GE", Float, Float, Dest1)             /* c = a >= b */                     \
  X(LT, "LT", Float, Float, Dest1)             /* c = a < b */                      \
  X(GT, "GT", Float, Float, Dest1)             /* c = a > b */                      \
  X(LOAD_F, "INDIRECT", Float, Float, Dest1)   /* c = field b of entity a */        \
  X(LOAD_V, "INDIRECT", Float, Float, Dest3)   /* vector c = field b of entity a */ \
  X(LOAD_S, "INDIRECT", Float, Float, Dest1)   /* as LOAD_F */                      \
  X(LOAD_ENT, "INDIRECT", Float, Float, Dest1) /* as LOAD_F */                      \
  X(LOAD_FLD, "INDIRECT", Float, Float, Dest1) /* as LOAD_F */                      \
  X(LOAD_FNC, "INDIRECT", Float, Float, Dest1) /* as LOAD_F */                      \
  X(ADDRESS, "ADDRESS", Float, Float, Dest1)   /* c = pointer to field b of a */    \
  X(STORE_F, "STORE_F", Float, Dest1, None)    /* b = a */                          \
  X(STORE_V, "STORE_V", Vector, Dest3, None)   /* vector b = a */                   \
  X(STORE_S, "STORE_S", Float, Dest1, None)    /* b = a */                          \
  X(STORE_ENT, "STORE_ENT", Float, Dest1, None) /* b = a */                         \
  X(STORE_FLD, "STORE_FLD", Float, Dest1, None) /* b = a */                         \
  X(STORE_FNC, "STORE_FNC", Float, Dest1, None) /* b = a */                         \
  X(STOREP_F, "STOREP_F", Float, Float, None)  /* field at pointer b = a */         \
  X(STOREP_V, "STOREP_V", Vector, Float, None) /* three cells at pointer b = a */   \
  X(STOREP_S, "STOREP_S", Float, Float, None)  /* as STOREP_F */                    \
  X(STOREP_ENT, "STOREP_ENT", Float, Float, None) /* as STOREP_F */                 \
  X(STOREP_FLD, "STOREP_FLD", Float, Float, None) /* as STOREP_F */                 \
  X(STOREP_FNC, "STOREP_FNC", Float, Float, None) /* as STOREP_F */                 \
  X(RETURN, "RETURN", Vector, None, None)      /* return the three cells at a */    \
  X(NOT_F, "NOT_F", Float, None, Dest1)        /* c = a == 0 */                     \
  X(NOT_V, "NOT_V", Vector, None, Dest1)       /* c = all components 0 */           \
  X(NOT_S, "NOT_S", Float, None, Dest1)        /* c = offset 0 or empty text */     \
  X(NOT_ENT, "NOT_ENT", Float, None, Dest1)    /* c = a is the world */             \
  X(NOT_FNC, "NOT_FNC", Float, None, Dest1)    /* c = function index 0 */           \
  X(IF, "IF", Float, Jump, None)               /* jump by b if a != 0 (integer) */  \
  X(IFNOT, "IFNOT", Float, Jump, None)         /* jump by b if a == 0 (integer) */  \
  X(CALL0, "CALL0", Float, None, None)         /* call function a, 0 arguments */   \
  X(CALL1, "CALL1", Float, None, None)         /* likewise with 1 argument */       \
  X(CALL2, "CALL2", Float, None, None)                                              \
  X(CALL3, "CALL3", Float, None, None)                                              \
  X(CALL4, "CALL4", Float, None, None)                                              \
  X(CALL5, "CALL5", Float, None, None)                                              \
  X(CALL6, "CALL6", Float, None, None)                                              \
  X(CALL7, "CALL7", Float, None, None)                                              \
  X(CALL8, "CALL8", Float, None, None)                                              \
  X(STATE, "STATE", Float, Float, None)        /* self: frame a, think b, +0.1 */   \
  X(GOTO, "GOTO", Jump, None, None)            /* jump by a */                      \
  X(AND, "AND", Float, Float, Dest1)           /* c = a != 0 && b != 0 */           \
  X(OR, "OR", Float, Float, Dest1)             /* c = a != 0 || b != 0 */           \
  X(BITAND, "BITAND", Float, Float, Dest1)     /* c = round(a) & round(b) */        \
  X(BITOR, "BITOR", Float, Float, Dest1)       /* c = round(a) | round(b) */

#define PR_OPCODE_ENUM(id, name, a, b, c) OP_##id,
enum TOpcode : uint16_t { PR_OPCODE_LIST(PR_OPCODE_ENUM) OP_COUNT };
#undef PR_OPCODE_ENUM

#define PR_OPCODE_INFO(id, name, a, b, c) {name, TOperand::a, TOperand::b, TOperand::c},
constexpr TOpcodeInfo pr_opcodes[] = {PR_OPCODE_LIST(PR_OPCODE_INFO)};
#undef PR_OPCODE_INFO

constexpr int PR_MAX_OPCODE = OP_COUNT - 1;
static_assert(PR_MAX_OPCODE == 65, "the file format fixes 66 opcodes");
static_assert(OP_LOAD_F == 24 && OP_ADDRESS == 30 && OP_STORE_F == 31 && OP_STOREP_F == 37);
static_assert(OP_RETURN == 43 && OP_IF == 49 && OP_CALL0 == 51 && OP_CALL8 == 59);
static_assert(OP_STATE == 60 && OP_GOTO == 61 && OP_BITOR == 65);

// Cells an operand role covers (0 for none and jumps).
constexpr int PR_OperandCells(TOperand use) {
  switch (use) {
    case TOperand::Float:
    case TOperand::Dest1:
      return 1;
    case TOperand::Vector:
    case TOperand::Dest3:
      return 3;
    default:
      return 0;
  }
}

constexpr bool PR_IsJumpOp(int op) { return op == OP_IF || op == OP_IFNOT || op == OP_GOTO; }
constexpr bool PR_IsCallOp(int op) { return op >= OP_CALL0 && op <= OP_CALL8; }
constexpr bool PR_IsStoreOp(int op) { return op >= OP_STORE_F && op <= OP_STORE_FNC; }

// --- the line file ------------------------------------------------------------
//
// Written by the compiler beside the program ("progs.dat" -> "progs.lno") and
// read by the engine when present, so that run errors and traces name source
// lines and locals; the program file itself is unchanged. Little-endian:
//   "KLN1", u32 program size, u32 program hash (PR_ProgramHash),
//   u32 statement count, one u32 line per statement (0: none),
//   u32 local count, per local six u32: function, cell, type, first
//   statement, end statement (past the last), offset of its name,
//   u32 name bytes, the names (each ends in a zero byte).
constexpr char PR_LINES_MAGIC[4] = {'K', 'L', 'N', '1'};
constexpr const char* PR_LINES_EXTENSION = ".lno";

// FNV-1a over the program file's bytes: ties a line file to its program.
constexpr uint32_t PR_ProgramHash(const uint8_t* bytes, size_t count) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}
