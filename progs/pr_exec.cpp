// The interpreter: a flat loop over a decoded copy of the program's
// statements (see PR_DecodeStatements), each case jumping to the next
// through a table of computed gotos.
//
// Operands are not checked here: PR_LoadProgsImage checked every cell
// operand and jump once. Values that only exist at run time (entities,
// fields, pointers, strings, function indices) are checked where they are
// used: entities, fields and pointers by the inline checks below (the same
// values pr_local.h's checks take, without a division), the rest by
// pr_local.h and progs.h.
#include <cstdarg>
#include <cstring>
#include <vector>

#include "console.h"
#include "host.h"
#include "pr_local.h"
#include "sys.h"
#include "zone.h"

// Indexed by the negated first_statement of a function: a function with first_statement -7 runs
// pr_builtins[7].
TBuiltin pr_builtins[PR_MAX_BUILTINS];
bool pr_trace = false;
// A builtin called from the program does not become current, so an error raised inside it is
// reported against the calling function and statement.
TFunction* pr_xfunction = nullptr;
int pr_xstatement = 0;
// The number of arguments of the latest builtin or function call, taken from the call opcode; 0
// when PR_ExecuteProgram runs a builtin directly.
int pr_argc = 0;

namespace {

// A decoded statement (see PR_DecodeStatements): the code the loop runs
// it by and its operands.
struct TCode {
  uint16_t code;
  uint16_t a, b, c;
};
static_assert(sizeof(TCode) == 8);

TCode* pr_code = nullptr;  // pr_header.numstatements records, on the hunk

// What a call needs of a function, made once at load (see PR_DecodeStatements)
// so that a call and its return read one small record.
enum TEntryShape : int32_t {
  ENTRY_ONE_CELL,    // one parameter of one cell
  ENTRY_ONE_VECTOR,  // one parameter of three cells
  ENTRY_OTHER,       // anything else: the parameters as the function lists them
};
struct TEntry {
  const TCode* start;  // the first statement - 1; null for a builtin
  TFunction* function;
  int32_t parm_start;
  int32_t locals;
  TEntryShape shape;
};

TEntry* pr_entries = nullptr;  // pr_header.numfunctions records, on the hunk

struct TStackFrame {
  const TCode* resume;  // the call to go back to
  TFunction* function;
};

// One more frame than the depth limit: the stack trace at the overflow depth
// stores the running function in the frame at that depth.
TStackFrame pr_stack[PR_MAX_STACK_DEPTH + 1];
// Counts the pushed frames. It does not start at 0 when a builtin runs the program again from
// inside a run.
int pr_depth = 0;

// Each function keeps its locals at fixed global cells. Their previous contents are put aside here
// on entry and put back on return, which is what lets a function call itself.
TCell localstack[PR_LOCALSTACK_SIZE];
int localstack_used = 0;

// Fills only the empty entries, so builtins set before a program is loaded survive
// PR_ResetInterpreter.
void FillDefaultBuiltins() {
  for (TBuiltin& b : pr_builtins)
    if (!b) b = PR_Unimplemented;
}

// Byte-wise comparison giving the difference at the first differing byte.
int CompareText(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *p == *q) ++p, ++q;
  // Bytes are compared unsigned, so 200 sorts above 100. "abc" against "abd" gives -1, and "ab"
  // against "a" gives 98, the b against the terminator.
  return static_cast<int>(*p) - static_cast<int>(*q);
}

// Copies a frame's cells one at a time: the cells were just written one at
// a time, and a wider read of them would wait for those writes to land.
// (The file is built without loop vectorising or memcpy patterns for this.)
inline void CopyCells(TCell* dst, const TCell* src, int count) {
  switch (count) {  // the common small frames without a loop
    case 8: dst[7] = src[7]; [[fallthrough]];
    case 7: dst[6] = src[6]; [[fallthrough]];
    case 6: dst[5] = src[5]; [[fallthrough]];
    case 5: dst[4] = src[4]; [[fallthrough]];
    case 4: dst[3] = src[3]; [[fallthrough]];
    case 3: dst[2] = src[2]; [[fallthrough]];
    case 2: dst[1] = src[1]; [[fallthrough]];
    case 1: dst[0] = src[0]; [[fallthrough]];
    case 0: return;
    default:
      for (int i = 0; i < count; ++i) dst[i] = src[i];
  }
}

// The call stack as the running loop keeps it: in registers, and written
// out to pr_depth, localstack_used and pr_xfunction (WriteCalls) wherever
// something else can look at them: a builtin, an error, the loop's return.
struct TCalls {
  int depth;
  int used;         // cells of the locals stack in use
  TFunction* fn;    // the running function
};

inline TCalls ReadCalls() { return TCalls{pr_depth, localstack_used, pr_xfunction}; }
inline void WriteCalls(const TCalls& c) {
  pr_depth = c.depth;
  localstack_used = c.used;
  pr_xfunction = c.fn;
}

// Pushes the caller and makes f current; returns f's first statement - 1.
// The callee's locals are saved in one copy, then the arguments move into
// its parameter cells. `from` is the statement to go back to (the call),
// shown by an error here.
inline const TCode* EnterFunction(TCalls& c, TCell* g, const TEntry* f, const TCode* from, const TCell* first = nullptr) {
  const int depth = c.depth;
  const int used = c.used;
  const int count = f->locals;
  pr_stack[depth].resume = from;
  pr_stack[depth].function = c.fn;
  // One branch for both limits: the common case tests nothing twice.
  if ((depth + 1 >= PR_MAX_STACK_DEPTH) | (used + count > PR_LOCALSTACK_SIZE)) {
    c.depth = depth + 1;
    WriteCalls(c);
    pr_xstatement = static_cast<int>(from - pr_code);
    if (depth + 1 >= PR_MAX_STACK_DEPTH) PR_RaiseRunError("stack overflow");
    PR_RaiseRunError("PR_ExecuteProgram: locals stack overflow\n");
  }
  c.depth = depth + 1;
  c.used = used + count;
  c.fn = f->function;

  TCell* const frame = g + f->parm_start;
  CopyCells(localstack + used, frame, count);
  const TCell* arg = g + OFS_PARM0;
  if (f->shape == ENTRY_ONE_CELL) {  // the common case: one float or entity
    frame[0] = first ? *first : arg[0];
    return f->start;
  }
  if (f->shape == ENTRY_ONE_VECTOR) {
    frame[0] = arg[0];
    frame[1] = arg[1];
    frame[2] = arg[2];
    return f->start;
  }
  const TFunction* const listed = f->function;
  TCell* at = frame;
  for (int i = 0; i < listed->numparms; ++i) {
    arg = g + OFS_PARM(i);
    const int size = listed->parm_size[i];
    for (int j = 0; j < size; ++j) at[j] = arg[j];
    at += size;
  }
  return f->start;
}

// Restores the caller's locals and frame; returns the statement to go on
// from. `at` is the returning statement, shown by an error here.
inline const TCode* LeaveFunction(TCalls& c, TCell* g, const TCode* at) {
  const int depth = c.depth;
  TFunction* const f = c.fn;
  if (depth <= 0) {
    WriteCalls(c);
    Sys_Fatal("prog stack underflow");
  }
  const int count = f->locals;
  const int used = c.used - count;
  if (used < 0) {
    WriteCalls(c);
    pr_xstatement = static_cast<int>(at - pr_code);
    PR_RaiseRunError("PR_ExecuteProgram: locals stack underflow\n");
  }
  c.used = used;
  c.depth = depth - 1;
  const TStackFrame& saved = pr_stack[depth - 1];
  c.fn = saved.function;
  const TCode* const resume = saved.resume;
  CopyCells(g + f->parm_start, localstack + used, count);
  return resume;
}

// "%d(name)value" of a global cell, padded to 20 characters and one space. A
// cell of the running function's frame takes the name the line file gives it
// there, since blocks reuse cells.
void GlobalText(char* out, size_t size, int cell, bool withValue) {
  TDef* def = ED_GlobalAtCell(cell);
  const char* name = def ? pr_strings + def->name : nullptr;
  int type = def ? static_cast<int>(def->type) : static_cast<int>(ev_void);
  if (pr_xfunction && cell >= pr_xfunction->parm_start && cell < pr_xfunction->parm_start + pr_xfunction->locals &&
      PR_StatementLine(pr_xstatement) > 0) {
    name = "temp";  // no name in the source: a temporary
    type = ev_void;
    PR_ForEachLocal(pr_xfunction, pr_xstatement, [&](const TLocalName& l) {
      if (cell == l.cell) {
        name = l.name;
        type = l.type;
      }
    });
  }
  char text[1100];
  if (!name) Str_Format(text, sizeof text, "%d(?\?\?)", cell);
  else if (withValue && type != ev_void)
    Str_Format(text, sizeof text, "%d(%s)%s", cell, name, PR_ValueText(type, &pr_globals[cell]));
  else Str_Format(text, sizeof text, "%d(%s)", cell, name);
  Str_Format(out, size, "%-20s ", text);
}

// Where a frame's locals are: in the globals, unless a deeper frame runs the
// same function, whose entry saved them on the locals stack.
const TCell* FrameCells(int frame, const TFunction* f) {
  int offset = 0;
  for (int j = 1; j <= pr_depth; ++j) {
    const TFunction* entered = j == pr_depth ? pr_xfunction : pr_stack[j].function;
    if (!entered) return nullptr;
    if (j > frame && entered == f) {
      if (offset + f->locals > localstack_used) return nullptr;
      return &localstack[offset] - f->parm_start;
    }
    offset += entered->locals;
  }
  return pr_globals;
}

}  // namespace

void PR_Unimplemented() { PR_RaiseRunError("unimplemented bulitin"); }

// A null function turns the entry back into PR_Unimplemented, so a call never goes through a null
// pointer.
void PR_SetBuiltin(int number, TBuiltin fn) {
  if (number < 0 || number >= PR_MAX_BUILTINS) Sys_Fatal("PR_SetBuiltin: bad number %d", number);
  pr_builtins[number] = fn ? fn : PR_Unimplemented;
}

void PR_ClearBuiltins() {
  for (TBuiltin& b : pr_builtins) b = PR_Unimplemented;
}

// Runs after a program has been accepted; frames and saved locals of an earlier program mean
// nothing to the new one.
void PR_ResetInterpreter() {
  pr_depth = 0;
  localstack_used = 0;
  pr_xfunction = nullptr;
  pr_xstatement = 0;
  pr_trace = false;
  FillDefaultBuiltins();
}

// Operands are printed by kind because a jump holds a distance and not a cell. Result cells are
// named without a value: in a trace the statement has not run yet, so they still hold old
// contents.
void PR_PrintStatement(const TStatement* s) {
  char line[1400];
  line[0] = 0;
  if (s->op <= PR_MAX_OPCODE) {
    const char* name = pr_opcodes[s->op].name;
    Str_Format(line, sizeof line, "%s ", name);
    // Together with the space from the format, a name of up to ten letters fills eleven columns:
    // one of 4 letters is followed by 7 spaces.
    for (int i = Str_Length(name); i < 10; ++i) Str_Append(line, " ");
  }
  char a[1100], b[1100];
  if (s->op == OP_IF || s->op == OP_IFNOT) {
    GlobalText(a, sizeof a, s->a, true);
    Str_Format(b, sizeof b, "%sbranch %d", a, PR_JumpOffset(s->b));
    Str_Append(line, b);
  } else if (s->op == OP_GOTO) {
    Str_Format(b, sizeof b, "branch %d", PR_JumpOffset(s->a));
    Str_Append(line, b);
  } else if (PR_IsStoreOp(s->op)) {
    GlobalText(a, sizeof a, s->a, true);
    Str_Append(line, a);
    GlobalText(a, sizeof a, s->b, false);
    Str_Append(line, a);
  } else {
    // An operand of 0 is taken as not used and is left out.
    if (s->a) {
      GlobalText(a, sizeof a, s->a, true);
      Str_Append(line, a);
    }
    if (s->b) {
      GlobalText(a, sizeof a, s->b, true);
      Str_Append(line, a);
    }
    if (s->c) {
      GlobalText(a, sizeof a, s->c, false);
      Str_Append(line, a);
    }
  }
  Con_Write("%s\n", line);
}

void PR_PrintStackTrace() {
  if (pr_depth == 0) {
    Con_Write("<NO STACK>\n");
    return;
  }
  pr_stack[pr_depth].function = pr_xfunction;
  pr_stack[pr_depth].resume = pr_code + pr_xstatement;
  for (int i = pr_depth; i >= 0; --i) {
    TFunction* f = pr_stack[i].function;
    if (!f) {
      Con_Write("<NO FUNCTION>\n");
      continue;
    }
    const int statement = static_cast<int>(pr_stack[i].resume - pr_code);
    const int line = PR_StatementLine(statement);
    if (line == 0) {
      Con_Write("%12s : %s\n", pr_strings + f->file, pr_strings + f->name);
      continue;
    }
    Con_Write("%s:%d %s\n", pr_strings + f->file, line, pr_strings + f->name);
    const TCell* cells = FrameCells(i, f);
    if (!cells) continue;
    PR_ForEachLocal(f, statement, [&](const TLocalName& l) {
      Con_Write("    %s = %s\n", l.name, PR_ValueTextPlain(l.type, &cells[l.cell]));
    });
  }
}

void PR_Profile_f() {
  if (!pr_functions) return;
  int shown = 0;
  // Each pass picks the largest count left and zeroes it, so the list comes out sorted; on equal
  // counts the lower index wins. The passes go on beyond the ten lines shown, so that the next
  // profile starts from zero for every function listed or not.
  for (;;) {
    TFunction* best = nullptr;
    int most = 0;
    for (int i = 0; i < pr_header.numfunctions; ++i) {
      if (pr_functions[i].profile > most) {
        most = pr_functions[i].profile;
        best = &pr_functions[i];
      }
    }
    if (!best) break;
    if (shown < 10) Con_Write("%7d %s\n", best->profile, pr_strings + best->name);
    ++shown;
    best->profile = 0;
  }
}

void PR_RaiseRunError(const char* fmt, ...) {
  char text[1024];
  va_list args;
  va_start(args, fmt);
  Str_FormatV(text, sizeof text, fmt, args);
  va_end(args);
  if (pr_statements) PR_PrintStatement(pr_statements + pr_xstatement);
  PR_PrintStackTrace();
  Con_Write("%s\n", text);
  pr_depth = 0;  // the next PR_ExecuteProgram starts afresh, its locals stack too
  localstack_used = 0;
  Host_Error("Program error");
}

// --- the dispatch loop ----------------------------------------------------------------

namespace {

// The edicts as the running program sees them, read once per entry and
// again after every builtin (which may spawn). An entity value is resolved
// to its edict with one compare and a multiply by the edict size's
// reciprocal, in place of a division, and a field with one compare.
struct TEdictRange {
  char* base = nullptr;     // sv.edicts
  uint32_t size = 1;        // bytes per edict
  uint32_t limit = 0;       // bytes of the edicts in use
  uint32_t fields = 0;      // field cells per edict
  uint64_t reciprocal = 0;  // ceil(2^40 / size); 0: divide instead
  // The entity value resolved last and its edict: a function reads the
  // same entity's fields again and again.
  int32_t lastvalue = -1;  // never an edict's offset
  char* lastedict = nullptr;
};

constexpr int PR_RECIPROCAL_SHIFT = 40;

void ReadEdictRange(TEdictRange& r) {
  r.base = reinterpret_cast<char*>(sv.edicts);
  r.size = pr_edict_size > 0 ? static_cast<uint32_t>(pr_edict_size) : 1;
  r.limit = sv.edicts != nullptr && sv.num_edicts > 0 ? static_cast<uint32_t>(sv.num_edicts) * r.size : 0;
  r.fields = static_cast<uint32_t>(pr_header.entityfields);
  // The product of an offset and the reciprocal gives the exact quotient
  // while limit * size stays under 2^40, as any real edict table does.
  const bool exact = static_cast<uint64_t>(r.limit) * r.size < (uint64_t{1} << PR_RECIPROCAL_SHIFT);
  r.reciprocal = exact ? ((uint64_t{1} << PR_RECIPROCAL_SHIFT) + r.size - 1) / r.size : 0;
  r.lastvalue = -1;
  r.lastedict = nullptr;
}

// The edict number of a byte offset below the limit.
inline uint32_t EdictNumber(const TEdictRange& r, uint32_t offset) {
  if (r.reciprocal != 0) return static_cast<uint32_t>((offset * r.reciprocal) >> PR_RECIPROCAL_SHIFT);
  return offset / r.size;
}

// The edict an entity value names, or null (the values PR_IsEdictValue takes).
inline char* EdictAt(const TEdictRange& r, int32_t value) {
  const uint32_t offset = static_cast<uint32_t>(value);
  if (offset >= r.limit || EdictNumber(r, offset) * r.size != offset) return nullptr;
  return r.base + offset;
}

// Whether a field value names `cells` field cells.
inline bool FieldFits(const TEdictRange& r, int32_t field, uint32_t cells) {
  return static_cast<uint32_t>(field) + cells <= r.fields;
}

inline TCell* FieldCells(char* edictBytes, int32_t field) {
  return reinterpret_cast<TCell*>(edictBytes + sizeof(edict)) + field;
}

// The cells a pointer value names, or null (the values PR_CheckPointer takes).
inline TCell* PointerCells(const TEdictRange& r, int32_t pointer, uint32_t cells) {
  const uint32_t offset = static_cast<uint32_t>(pointer);
  if (offset >= r.limit) return nullptr;
  const uint32_t within = offset - EdictNumber(r, offset) * r.size;
  if (within < sizeof(edict) || (within - sizeof(edict)) % 4 != 0 || (within - sizeof(edict)) / 4 + cells > r.fields)
    return nullptr;
  return reinterpret_cast<TCell*>(r.base + offset);
}

// --- the decoded statements -----------------------------------------------------------
//
// The loop runs a copy of the statements made at load: one record per
// statement, at the statement's own number, whose code is its opcode or,
// where the next statement only uses the value this one makes, a code that
// runs both (a joined pair). The pair's second statement keeps its own
// code, so a jump to it, or a return to it, runs it alone; no statement that
// is a jump target or a function's start is joined onto the one before it.
// The statements themselves stay as loaded, for listings and traces.

// Comparisons whose truth a jump may take: opcode, truth.
#define PR_TRUTH_LIST(X)         \
  X(EQ_F, OPA->f == OPB->f)      \
  X(EQ_E, OPA->i == OPB->i)      \
  X(EQ_FNC, OPA->i == OPB->i)    \
  X(NE_F, OPA->f != OPB->f)      \
  X(NE_E, OPA->i != OPB->i)      \
  X(NE_FNC, OPA->i != OPB->i)    \
  X(LE, OPA->f <= OPB->f)        \
  X(GE, OPA->f >= OPB->f)        \
  X(LT, OPA->f < OPB->f)         \
  X(GT, OPA->f > OPB->f)         \
  X(NOT_F, OPA->f == 0)          \
  X(NOT_ENT, OPA->i == 0)        \
  X(NOT_FNC, OPA->i == 0)

// Float arithmetic (and a float field read) whose result the next
// statement may take in a register, and what that statement does with it:
// stores it, returns it, or uses it as the first (A) or second (B) operand
// of more float arithmetic, or it is the first argument of a call that
// follows (which then runs in the same dispatch).
#define PR_FLOAT_OPS(X, Y) X(Y, ADD_F, +) X(Y, SUB_F, -) X(Y, MUL_F, *) X(Y, DIV_F, /)
#define PR_CONSUMERS(X, op, sym) \
  X(op, sym, STORE)              \
  X(op, sym, RETURN)             \
  X(op, sym, ADDA)               \
  X(op, sym, ADDB)               \
  X(op, sym, SUBA)               \
  X(op, sym, SUBB)               \
  X(op, sym, MULA)               \
  X(op, sym, MULB)               \
  X(op, sym, DIVA)               \
  X(op, sym, DIVB)               \
  X(op, sym, CALL)
#define PR_FLOAT_JOINS(X) PR_FLOAT_OPS(PR_CONSUMERS, X) PR_CONSUMERS(X, LOAD_F, =)

enum TJoinedCode : uint16_t {
  PR_JOINED_BASE = OP_COUNT - 1,
#define PR_TRUTH_CODES(op, expr) C_##op##_IF, C_##op##_IFNOT,
  PR_TRUTH_LIST(PR_TRUTH_CODES)
#undef PR_TRUTH_CODES
#define PR_FLOAT_CODES(op, sym, use) C_##op##_##use,
  PR_FLOAT_JOINS(PR_FLOAT_CODES)
#undef PR_FLOAT_CODES
  C_ADDRESS_STOREP,  // an address and the store through it
  C_LOAD_STORE,      // a field read and the store of it to a cell
  C_STORE_RETURNED,  // alone: the store of a call's result, which a return runs
  PR_CODE_COUNT
};


constexpr bool IsCellStore(int op) {
  return op == OP_STORE_F || op == OP_STORE_S || op == OP_STORE_ENT || op == OP_STORE_FLD || op == OP_STORE_FNC;
}
constexpr bool IsCellLoad(int op) {
  return op == OP_LOAD_F || op == OP_LOAD_S || op == OP_LOAD_ENT || op == OP_LOAD_FLD || op == OP_LOAD_FNC;
}
constexpr bool IsCellStoreThrough(int op) {
  return op == OP_STOREP_F || op == OP_STOREP_S || op == OP_STOREP_ENT || op == OP_STOREP_FLD || op == OP_STOREP_FNC;
}
constexpr bool IsCall(int op) { return op >= OP_CALL0 && op <= OP_CALL8; }

// The code of float arithmetic `op` whose result `next` uses, or 0.
int FloatJoin(const TStatement& s, const TStatement& next) {
  const bool asA = next.a == s.c, asB = next.b == s.c;
  int use = -1;  // index in the consumer list
  switch (next.op) {
    case OP_STORE_F: use = asA ? 0 : -1; break;
    case OP_RETURN: case OP_DONE: use = asA ? 1 : -1; break;
    case OP_ADD_F: use = asA ? 2 : asB ? 3 : -1; break;
    case OP_SUB_F: use = asA ? 4 : asB ? 5 : -1; break;
    case OP_MUL_F: use = asA ? 6 : asB ? 7 : -1; break;
    case OP_DIV_F: use = asA ? 8 : asB ? 9 : -1; break;
    // A call whose first argument this makes: the value goes into the
    // callee's first parameter from the register.
    default: use = IsCall(next.op) && s.c == OFS_PARM0 ? 10 : -1; break;
  }
  if (use < 0) return 0;
  constexpr int consumers = 11;
  int first = 0;
  switch (s.op) {
    case OP_ADD_F: first = C_ADD_F_STORE; break;
    case OP_SUB_F: first = C_SUB_F_STORE; break;
    case OP_MUL_F: first = C_MUL_F_STORE; break;
    case OP_DIV_F: first = C_DIV_F_STORE; break;
    case OP_LOAD_F:  // a field read and its store join as any cell read does
      if (use < 2) return 0;
      first = C_LOAD_F_STORE;
      break;
    default: return 0;
  }
  static_assert(C_SUB_F_STORE - C_ADD_F_STORE == consumers);
  return first + use;
}

// The code of a comparison `s` whose truth `next` jumps on, or 0.
int TruthJoin(const TStatement& s, const TStatement& next) {
  if ((next.op != OP_IF && next.op != OP_IFNOT) || next.a != s.c) return 0;
  const bool ifnot = next.op == OP_IFNOT;
  switch (s.op) {
#define PR_TRUTH_JOIN(op, expr) \
  case OP_##op: return ifnot ? C_##op##_IFNOT : C_##op##_IF;
    PR_TRUTH_LIST(PR_TRUTH_JOIN)
#undef PR_TRUTH_JOIN
    default: return 0;
  }
}

}  // namespace

void PR_DecodeStatements() {
  const int count = pr_header.numstatements;
  pr_code = static_cast<TCode*>(Hunk_Alloc(count * static_cast<int>(sizeof(TCode)), "progrun"));
  const int numfunctions = pr_header.numfunctions;
  pr_entries = static_cast<TEntry*>(Hunk_Alloc(numfunctions * static_cast<int>(sizeof(TEntry)), "progrun"));
  for (int i = 0; i < numfunctions; ++i) {
    TFunction& f = pr_functions[i];
    TEntryShape shape = ENTRY_OTHER;
    if (f.numparms == 1 && f.parm_size[0] == 1) shape = ENTRY_ONE_CELL;
    else if (f.numparms == 1 && f.parm_size[0] == 3) shape = ENTRY_ONE_VECTOR;
    pr_entries[i] = TEntry{f.first_statement < 0 ? nullptr : pr_code + f.first_statement - 1, &f, f.parm_start,
                           f.locals, shape};
  }
  // Where execution may arrive other than from the statement before.
  std::vector<bool> entered(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) {
    const TStatement& s = pr_statements[i];
    if (s.op == OP_IF || s.op == OP_IFNOT) entered[static_cast<size_t>(i + PR_JumpOffset(s.b))] = true;
    if (s.op == OP_GOTO) entered[static_cast<size_t>(i + PR_JumpOffset(s.a))] = true;
  }
  for (int i = 0; i < pr_header.numfunctions; ++i)
    if (pr_functions[i].first_statement >= 0) entered[static_cast<size_t>(pr_functions[i].first_statement)] = true;

  for (int i = 0; i < count; ++i) {
    const TStatement& s = pr_statements[i];
    int code = s.op;
    // The last statement ends a function (checked at load): it joins nothing.
    if (i + 1 < count && !entered[static_cast<size_t>(i + 1)]) {
      const TStatement& next = pr_statements[i + 1];
      int joined = TruthJoin(s, next);
      if (!joined) joined = FloatJoin(s, next);
      if (!joined && s.op == OP_ADDRESS && IsCellStoreThrough(next.op) && next.b == s.c) joined = C_ADDRESS_STOREP;
      if (!joined && IsCellLoad(s.op) && IsCellStore(next.op) && next.a == s.c) joined = C_LOAD_STORE;
      if (joined) code = joined;
    }
    if (i > 0 && IsCall(pr_statements[i - 1].op) && IsCellStore(s.op) && s.a == OFS_RETURN) code = C_STORE_RETURNED;
    pr_code[i] = TCode{static_cast<uint16_t>(code), s.a, s.b, s.c};
  }
}

// What every statement starts with: the advance and the runaway count (the
// statement that ran last, `ran`, is what a runaway error shows). The
// running statement and the profile count stay in registers and are written
// out where something can look at them: a call, a return, a builtin, an
// error (which shows the last statement that ran, not the one after it).
// The second statement of a joined pair advances too: it counts as its own
// statement, for the runaway limit and the profile.
#define PR_ADVANCE()                      \
  do {                                    \
    ++st;                                 \
    if (--runaway == 0) {                 \
      st = ran;                           \
      ++runaway;                          \
      PR_RUN_ERROR("runaway loop error"); \
    }                                     \
    ran = st;                             \
  } while (0)

#define PR_STATEMENT_NUMBER() static_cast<int>(st - pr_code)

// Adds the statements run since the last flush to the running function; the
// count wraps instead of overflowing in a long game.
#define PR_FLUSH_PROFILE()                                                                    \
  do {                                                                                        \
    calls.fn->profile = static_cast<int32_t>(static_cast<uint32_t>(calls.fn->profile) +           \
                                                 static_cast<uint32_t>(counted - runaway));     \
    counted = runaway;                                                                        \
  } while (0)

// Makes the running statement, the profile and the call stack visible to
// whatever looks.
#define PR_SYNC()                             \
  do {                                        \
    PR_FLUSH_PROFILE();                       \
    pr_xstatement = PR_STATEMENT_NUMBER();    \
    WriteCalls(calls);                        \
  } while (0)

#define PR_RUN_ERROR(...)         \
  do {                            \
    PR_SYNC();                    \
    PR_RaiseRunError(__VA_ARGS__); \
  } while (0)

// The edict of an entity value, through the one-entry cache; a value that
// names no edict is the run error.
#define PR_ENTITY(value, out)                                         \
  do {                                                                \
    const int32_t value_ = (value);                                   \
    if (value_ == edicts.lastvalue) {                                 \
      out = edicts.lastedict;                                         \
    } else {                                                          \
      out = EdictAt(edicts, value_);                                  \
      if (out == nullptr) PR_RUN_ERROR("bad entity value %d", value_); \
      edicts.lastvalue = value_;                                      \
      edicts.lastedict = out;                                         \
    }                                                                 \
  } while (0)

// Each case fetches and jumps to the next one itself. Tracing swaps in a
// table whose every entry prints the statement first and then runs it by
// its own opcode, never joined, so every statement is printed.
#define vmcase(name) L_##name:
#define vmbreak                     \
  do {                              \
    PR_ADVANCE();                   \
    goto* dispatch_table[st->code]; \
  } while (0)
// The return to the caller, and on to the caller's store of the result
// (unless tracing, which prints it). Each kind of return has its own copy,
// so that each jump back to a caller is predicted on its own.
#define PR_LEAVE()                                                  \
  do {                                                              \
    PR_FLUSH_PROFILE();                                             \
    st = LeaveFunction(calls, g, st);                               \
    if (calls.depth == exitdepth) {                                 \
      pr_xstatement = static_cast<int>(ran - pr_code); /* the return */ \
      WriteCalls(calls);                                            \
      return;                                                       \
    }                                                               \
    if (dispatch_table[st[1].code] == &&L_STORE_RETURNED) {         \
      const TCell returned = g[OFS_RETURN];                         \
      PR_ADVANCE();                                                 \
      *OPB = returned;                                              \
    }                                                               \
    vmbreak;                                                        \
  } while (0)
#define PR_SET_TRACE(on) (dispatch_table = (on) ? dispatch_traced : dispatch_plain)

// A call statement; `first` is its first argument when a register holds it.
#define PR_CALL(first)                                                                    \
  do {                                                                                    \
    int32_t index = OPA->i;                                                               \
    if (static_cast<uint32_t>(index) - 1 >= static_cast<uint32_t>(numfunctions) - 1) {   \
      if (index == 0) PR_RUN_ERROR("NULL function");                                      \
      PR_RUN_ERROR("bad function index %d", index);                                       \
    }                                                                                     \
    const TEntry* f = &entries[index];                                                    \
    if (f->start == nullptr) {                                                            \
      int number = -f->function->first_statement;                                         \
      if (number >= PR_MAX_BUILTINS) PR_RUN_ERROR("Bad builtin call number");             \
      pr_argc = st->code - OP_CALL0; /* a call is never joined */                        \
      PR_SYNC();                                                                          \
      pr_builtins[number]();                                                              \
      /* The builtin may have spawned, turned tracing on or run the program again. */     \
      calls = ReadCalls();                                                                \
      ReadEdictRange(edicts);                                                             \
      PR_SET_TRACE(pr_trace);                                                             \
      vmbreak;                                                                            \
    }                                                                                     \
    PR_FLUSH_PROFILE();                                                                   \
    st = EnterFunction(calls, g, f, st, first);                                           \
    vmbreak;                                                                              \
  } while (0)

void PR_ExecuteProgram(int fnum) {
  if (fnum <= 0 || !pr_functions || fnum >= pr_header.numfunctions) {
    int32_t self = pr_globals ? G_Int(glob_self) : 0;
    if (self && sv.edicts && pr_edict_size > 0 && self > 0 && self % pr_edict_size == 0 &&
        self / pr_edict_size < sv.num_edicts)
      ED_Dump(PROG_TO_EDICT(self));
    Host_Error("PR_ExecuteProgram: NULL function");
  }

#define PR_LABEL(id, name, a, b, c) &&L_##id,
#define PR_TRACED_LABEL(id, name, a, b, c) &&L_TRACED,
#define PR_TRUTH_LABELS(op, expr) &&L_##op##_IF, &&L_##op##_IFNOT,
#define PR_FLOAT_LABELS(op, sym, use) &&L_##op##_##use,
#define PR_TRUTH_TRACED(op, expr) &&L_TRACED, &&L_TRACED,
#define PR_FLOAT_TRACED(op, sym, use) &&L_TRACED,
#define PR_TRUTH_ENDS(op, expr) &&L_CHAIN_END, &&L_CHAIN_END,
#define PR_FLOAT_CHAINS(op, sym, use) &&L_USE_##use,
#define PR_OP_ENDS(id, name, a, b, c) &&L_CHAIN_END,
  static void* const dispatch_plain[] = {PR_OPCODE_LIST(PR_LABEL) PR_TRUTH_LIST(PR_TRUTH_LABELS)
                                             PR_FLOAT_JOINS(PR_FLOAT_LABELS) &&L_ADDRESS_STOREP,
                                         &&L_LOAD_STORE, &&L_STORE_RETURNED};
  static void* const dispatch_traced[] = {PR_OPCODE_LIST(PR_TRACED_LABEL) PR_TRUTH_LIST(PR_TRUTH_TRACED)
                                              PR_FLOAT_JOINS(PR_FLOAT_TRACED) &&L_TRACED,
                                          &&L_TRACED, &&L_TRACED};
  // After the second statement of a float pair: where its result goes on
  // to, when that statement starts a pair of its own.
  static void* const float_chain[] = {PR_OPCODE_LIST(PR_OP_ENDS) PR_TRUTH_LIST(PR_TRUTH_ENDS)
                                          PR_FLOAT_JOINS(PR_FLOAT_CHAINS) &&L_CHAIN_END,
                                      &&L_CHAIN_END, &&L_CHAIN_END};
#undef PR_LABEL
#undef PR_TRACED_LABEL
#undef PR_TRUTH_LABELS
#undef PR_FLOAT_LABELS
#undef PR_TRUTH_TRACED
#undef PR_FLOAT_TRACED
#undef PR_TRUTH_ENDS
#undef PR_FLOAT_CHAINS
#undef PR_OP_ENDS
  static_assert(sizeof dispatch_plain / sizeof dispatch_plain[0] == PR_CODE_COUNT);
  static_assert(sizeof dispatch_traced / sizeof dispatch_traced[0] == PR_CODE_COUNT);
  static_assert(sizeof float_chain / sizeof float_chain[0] == PR_CODE_COUNT);
  void* const* dispatch_table = dispatch_plain;

  TCell* const g = pr_globals;
  const TEntry* const entries = pr_entries;
  const int numfunctions = pr_header.numfunctions;
  // A builtin stored as a think or touch function runs as such; entering it
  // would start at a statement before the table.
  pr_trace = false;
  if (entries[fnum].start == nullptr) {
    int number = -pr_functions[fnum].first_statement;  // below PR_MAX_BUILTINS: checked at load
    pr_argc = 0;
    pr_builtins[number]();
    return;
  }
  TCalls calls = ReadCalls();
  const int exitdepth = calls.depth;
  const TCode* st = EnterFunction(calls, g, &entries[fnum], pr_code + pr_xstatement);
  const TCode* ran = st;
  int runaway = PR_RUNAWAY_LIMIT;
  int counted = runaway;  // runaway at the last profile flush
  TEdictRange edicts;
  ReadEdictRange(edicts);
  float acc = 0;        // the result a float pair hands on
  bool truth = false;   // the truth a comparison pair jumps on

#define OPA (&g[st->a])
#define OPB (&g[st->b])
#define OPC (&g[st->c])

  vmbreak;

L_TRACED: {
  const int number = PR_STATEMENT_NUMBER();
  pr_xstatement = number;
  PR_PrintStatement(pr_statements + number);
  goto* dispatch_plain[pr_statements[number].op];
}

  vmcase(DONE) vmcase(RETURN) {
    g[OFS_RETURN] = OPA[0];
    g[OFS_RETURN + 1] = OPA[1];
    g[OFS_RETURN + 2] = OPA[2];
  }
  PR_LEAVE();

  vmcase(STORE_RETURNED) *OPB = *OPA;
  vmbreak;

  // Comparisons, alone and with the jump on their truth.
#define PR_TRUTH_CASES(op, expr)      \
  vmcase(op) {                        \
    OPC->f = (expr) ? 1.0f : 0.0f;    \
    vmbreak;                          \
  }                                   \
  L_##op##_IF:                        \
  truth = (expr);                     \
  goto L_THEN_IF;                     \
  L_##op##_IFNOT:                     \
  truth = (expr);                     \
  goto L_THEN_IFNOT;
  PR_TRUTH_LIST(PR_TRUTH_CASES)
#undef PR_TRUTH_CASES
L_THEN_IF:
  OPC->f = truth ? 1.0f : 0.0f;
  PR_ADVANCE();
  if (truth) st += PR_JumpOffset(st->b) - 1;
  vmbreak;
L_THEN_IFNOT:
  OPC->f = truth ? 1.0f : 0.0f;
  PR_ADVANCE();
  if (!truth) st += PR_JumpOffset(st->b) - 1;
  vmbreak;

  // Float arithmetic, alone and with the statement that uses its result.
#define PR_FLOAT_CASE(unused, op, sym) \
  vmcase(op) OPC->f = OPA->f sym OPB->f; \
  vmbreak;
  PR_FLOAT_OPS(PR_FLOAT_CASE, 0)
#undef PR_FLOAT_CASE
#define PR_FLOAT_JOIN_CASE(op, sym, use) \
  L_##op##_##use:                        \
  acc = OPA->f sym OPB->f;               \
  OPC->f = acc;                          \
  goto L_USE_##use;
  PR_FLOAT_OPS(PR_CONSUMERS, PR_FLOAT_JOIN_CASE)
#undef PR_FLOAT_JOIN_CASE
#define PR_LOAD_JOIN_CASE(op, sym, use)                                          \
  L_##op##_##use : {                                                             \
    char* ed;                                                                    \
    PR_ENTITY(OPA->i, ed);                                                       \
    if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i); \
    acc = FieldCells(ed, OPB->i)->f;                                             \
    OPC->f = acc;                                                                \
    goto L_USE_##use;                                                            \
  }
  PR_CONSUMERS(PR_LOAD_JOIN_CASE, LOAD_F, =)
#undef PR_LOAD_JOIN_CASE
L_USE_STORE:
  PR_ADVANCE();
  OPB->f = acc;
  vmbreak;
L_USE_RETURN:
  PR_ADVANCE();
  g[OFS_RETURN].f = acc;
  g[OFS_RETURN + 1] = OPA[1];
  g[OFS_RETURN + 2] = OPA[2];
  PR_LEAVE();
#define PR_USE_CASE(use, expr)   \
  L_USE_##use:                   \
  PR_ADVANCE();                  \
  acc = (expr);                  \
  OPC->f = acc;                  \
  goto* float_chain[st->code];
  PR_USE_CASE(ADDA, acc + OPB->f)
  PR_USE_CASE(ADDB, OPA->f + acc)
  PR_USE_CASE(SUBA, acc - OPB->f)
  PR_USE_CASE(SUBB, OPA->f - acc)
  PR_USE_CASE(MULA, acc * OPB->f)
  PR_USE_CASE(MULB, OPA->f * acc)
  PR_USE_CASE(DIVA, acc / OPB->f)
  PR_USE_CASE(DIVB, OPA->f / acc)
#undef PR_USE_CASE
L_USE_CALL: {
  PR_ADVANCE();
  const TCell first{.f = acc};
  PR_CALL(&first);
}
L_CHAIN_END:
  vmbreak;

  vmcase(MUL_V) OPC->f = OPA[0].f * OPB[0].f + OPA[1].f * OPB[1].f + OPA[2].f * OPB[2].f;
  vmbreak;
  vmcase(MUL_FV) {
    float s = OPA->f;
    OPC[0].f = s * OPB[0].f;
    OPC[1].f = s * OPB[1].f;
    OPC[2].f = s * OPB[2].f;
    vmbreak;
  }
  vmcase(MUL_VF) {
    float s = OPB->f;
    OPC[0].f = OPA[0].f * s;
    OPC[1].f = OPA[1].f * s;
    OPC[2].f = OPA[2].f * s;
    vmbreak;
  }
  vmcase(ADD_V) {
    OPC[0].f = OPA[0].f + OPB[0].f;
    OPC[1].f = OPA[1].f + OPB[1].f;
    OPC[2].f = OPA[2].f + OPB[2].f;
    vmbreak;
  }
  vmcase(SUB_V) {
    OPC[0].f = OPA[0].f - OPB[0].f;
    OPC[1].f = OPA[1].f - OPB[1].f;
    OPC[2].f = OPA[2].f - OPB[2].f;
    vmbreak;
  }
  vmcase(EQ_V) OPC->f = OPA[0].f == OPB[0].f && OPA[1].f == OPB[1].f && OPA[2].f == OPB[2].f;
  vmbreak;
  vmcase(EQ_S) {
    PR_SYNC();  // a cell that names no text is a run error
    OPC->f = CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)) == 0;
    vmbreak;
  }
  vmcase(NE_V) OPC->f = OPA[0].f != OPB[0].f || OPA[1].f != OPB[1].f || OPA[2].f != OPB[2].f;
  vmbreak;
  vmcase(NE_S) {
    PR_SYNC();
    OPC->f = static_cast<float>(CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)));
    vmbreak;
  }
  vmcase(LOAD_F) vmcase(LOAD_S) vmcase(LOAD_ENT) vmcase(LOAD_FLD) vmcase(LOAD_FNC) {
    char* ed;
    PR_ENTITY(OPA->i, ed);
    if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i);
    *OPC = *FieldCells(ed, OPB->i);
    vmbreak;
  }
  vmcase(LOAD_STORE) {
    char* ed;
    PR_ENTITY(OPA->i, ed);
    if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i);
    const TCell loaded = *FieldCells(ed, OPB->i);
    *OPC = loaded;
    PR_ADVANCE();
    *OPB = loaded;
    vmbreak;
  }
  vmcase(LOAD_V) {
    char* ed;
    PR_ENTITY(OPA->i, ed);
    if (!FieldFits(edicts, OPB->i, 3)) PR_RUN_ERROR("bad field value %d", OPB->i);
    const TCell* v = FieldCells(ed, OPB->i);
    OPC[0] = v[0];
    OPC[1] = v[1];
    OPC[2] = v[2];
    vmbreak;
  }
  // An address: the entity and field checked, then the pointer made.
#define PR_ADDRESS(ed, field)                                                          \
  do {                                                                                 \
    const int32_t ent_ = OPA->i;                                                       \
    PR_ENTITY(ent_, ed);                                                               \
    if (ent_ == 0 && sv.state == SS_ACTIVE) PR_RUN_ERROR("assignment to world entity"); \
    if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i);     \
    field = OPB->i;                                                                    \
    OPC->i = ent_ + static_cast<int32_t>(sizeof(edict)) + 4 * field;                   \
  } while (0)
  vmcase(ADDRESS) {
    char* ed;
    int32_t field;
    PR_ADDRESS(ed, field);
    vmbreak;
  }
  vmcase(ADDRESS_STOREP) {
    char* ed;
    int32_t field;
    PR_ADDRESS(ed, field);
    PR_ADVANCE();
    *FieldCells(ed, field) = *OPA;  // the cell the pointer names, checked above
    vmbreak;
  }
#undef PR_ADDRESS
  vmcase(STORE_F) vmcase(STORE_S) vmcase(STORE_ENT) vmcase(STORE_FLD) vmcase(STORE_FNC) *OPB = *OPA;
  vmbreak;
  vmcase(STORE_V) {
    OPB[0] = OPA[0];
    OPB[1] = OPA[1];
    OPB[2] = OPA[2];
    vmbreak;
  }
  vmcase(STOREP_F) vmcase(STOREP_S) vmcase(STOREP_ENT) vmcase(STOREP_FLD) vmcase(STOREP_FNC) {
    TCell* p = PointerCells(edicts, OPB->i, 1);
    if (p == nullptr) PR_RUN_ERROR("bad pointer value %d", OPB->i);
    *p = *OPA;
    vmbreak;
  }
  vmcase(STOREP_V) {
    TCell* p = PointerCells(edicts, OPB->i, 3);
    if (p == nullptr) PR_RUN_ERROR("bad pointer value %d", OPB->i);
    p[0] = OPA[0];
    p[1] = OPA[1];
    p[2] = OPA[2];
    vmbreak;
  }
  vmcase(NOT_V) OPC->f = OPA[0].f == 0 && OPA[1].f == 0 && OPA[2].f == 0;
  vmbreak;
  vmcase(NOT_S) {
    PR_SYNC();
    OPC->f = OPA->i == 0 || *PR_GetString(OPA->i) == 0;
    vmbreak;
  }
  vmcase(IF) if (OPA->i) st += PR_JumpOffset(st->b) - 1;
  vmbreak;
  vmcase(IFNOT) if (!OPA->i) st += PR_JumpOffset(st->b) - 1;
  vmbreak;
  vmcase(CALL0) vmcase(CALL1) vmcase(CALL2) vmcase(CALL3) vmcase(CALL4) vmcase(CALL5) vmcase(CALL6) vmcase(CALL7)
      vmcase(CALL8) PR_CALL(nullptr);
  vmcase(STATE) {
    char* ed;
    PR_ENTITY(g[glob_self].i, ed);
    TCell* fields = FieldCells(ed, 0);
    fields[fld_think_time].f = static_cast<float>(g[glob_time].f + 0.1);
    if (fields[fld_frame].f != OPA->f) fields[fld_frame].f = OPA->f;
    fields[fld_fn_think].i = OPB->i;
    vmbreak;
  }
  vmcase(GOTO) st += PR_JumpOffset(st->a) - 1;
  vmbreak;
  vmcase(AND) OPC->f = OPA->f != 0 && OPB->f != 0;
  vmbreak;
  vmcase(OR) OPC->f = OPA->f != 0 || OPB->f != 0;
  vmbreak;
  vmcase(BITAND) OPC->f = static_cast<float>(Math_Round(OPA->f) & Math_Round(OPB->f));
  vmbreak;
  vmcase(BITOR) OPC->f = static_cast<float>(Math_Round(OPA->f) | Math_Round(OPB->f));
  vmbreak;
#undef OPA
#undef OPB
#undef OPC
}
