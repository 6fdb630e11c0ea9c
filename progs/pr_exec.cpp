// The interpreter: a flat loop over the program's statements.
//
// The dispatch is written against three macros, so the same cases build as a
// switch or as a table of computed gotos (PR_COMPUTED_GOTO). Operands are not
// checked here: PR_LoadProgsImage checked every cell operand and jump once.
// Values that only exist at run time (entities, fields, pointers, strings,
// function indices) are checked where they are used: entities, fields and
// pointers by the inline checks below (the same values pr_local.h's checks
// take, without a division), the rest by pr_local.h and progs.h.
//
// Measured in one run with progs_bench, the two dispatch forms come out
// within the benchmark's noise of each other; computed gotos stay the
// default.
#include <cstdarg>
#include <cstring>

#include "console.h"
#include "host.h"
#include "pr_local.h"
#include "sys.h"

#ifndef PR_COMPUTED_GOTO
#define PR_COMPUTED_GOTO 1
#endif

TBuiltin pr_builtins[PR_MAX_BUILTINS];
bool pr_trace = false;
TFunction* pr_xfunction = nullptr;
int pr_xstatement = 0;
int pr_argc = 0;

namespace {

struct TStackFrame {
  int statement;
  TFunction* function;
};

// One more frame than the depth limit: the stack trace at the overflow depth
// stores the running function in the frame at that depth.
TStackFrame pr_stack[PR_MAX_STACK_DEPTH + 1];
int pr_depth = 0;

TCell localstack[PR_LOCALSTACK_SIZE];
int localstack_used = 0;

void FillDefaultBuiltins() {
  for (TBuiltin& b : pr_builtins)
    if (!b) b = PR_Unimplemented;
}

// Byte-wise comparison giving the difference at the first differing byte.
int CompareText(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *p == *q) ++p, ++q;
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

// Pushes the caller and makes f current; returns f's first statement - 1.
// The callee's locals are saved in one copy, then the arguments move into
// its parameter cells. The stack counters are read once: every cell written
// here could, for all the compiler knows, be one of them.
// `from` is the statement to go back to (the call), shown by an error here.
inline int EnterFunction(TFunction* f, int from) {
  const int depth = pr_depth;
  const int used = localstack_used;
  const int count = f->locals;
  pr_stack[depth].statement = from;
  pr_stack[depth].function = pr_xfunction;
  pr_depth = depth + 1;
  if (depth + 1 >= PR_MAX_STACK_DEPTH || used + count > PR_LOCALSTACK_SIZE) {
    pr_xstatement = from;
    if (depth + 1 >= PR_MAX_STACK_DEPTH) PR_RaiseRunError("stack overflow");
    PR_RaiseRunError("PR_ExecuteProgram: locals stack overflow\n");
  }
  localstack_used = used + count;

  TCell* const g = pr_globals;
  TCell* const frame = g + f->parm_start;
  CopyCells(localstack + used, frame, count);
  const int numparms = f->numparms;
  if (numparms == 1) {  // the common case: one parameter, a float, entity or vector
    const TCell* arg = g + OFS_PARM0;
    frame[0] = arg[0];
    if (f->parm_size[0] != 1) {
      frame[1] = arg[1];
      frame[2] = arg[2];
    }
    pr_xfunction = f;
    return f->first_statement - 1;
  }
  TCell* at = frame;
  for (int i = 0; i < numparms; ++i) {
    const TCell* arg = g + OFS_PARM(i);
    const int size = f->parm_size[i];
    at[0] = arg[0];
    if (size != 1) {
      for (int j = 1; j < size; ++j) at[j] = arg[j];
    }
    at += size;
  }
  pr_xfunction = f;
  return f->first_statement - 1;
}

// Restores the caller's locals and frame; returns the statement to go on
// from, and the depth left in `left` (read before the frame's cells are
// written, which could, for all the compiler knows, overwrite pr_depth).
inline int LeaveFunction(int& left) {
  const int depth = pr_depth;
  TFunction* const f = pr_xfunction;
  if (depth <= 0) Sys_Fatal("prog stack underflow");
  const int count = f->locals;
  const int used = localstack_used - count;
  localstack_used = used;
  if (used < 0) PR_RaiseRunError("PR_ExecuteProgram: locals stack underflow\n");
  pr_depth = depth - 1;
  left = depth - 1;
  const TStackFrame& saved = pr_stack[depth - 1];
  pr_xfunction = saved.function;
  const int statement = saved.statement;
  CopyCells(pr_globals + f->parm_start, localstack + used, count);
  return statement;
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

void PR_SetBuiltin(int number, TBuiltin fn) {
  if (number < 0 || number >= PR_MAX_BUILTINS) Sys_Fatal("PR_SetBuiltin: bad number %d", number);
  pr_builtins[number] = fn ? fn : PR_Unimplemented;
}

void PR_ClearBuiltins() {
  for (TBuiltin& b : pr_builtins) b = PR_Unimplemented;
}

void PR_ResetInterpreter() {
  pr_depth = 0;
  localstack_used = 0;
  pr_xfunction = nullptr;
  pr_xstatement = 0;
  pr_trace = false;
  FillDefaultBuiltins();
}

void PR_PrintStatement(const TStatement* s) {
  char line[1400];
  line[0] = 0;
  if (s->op <= PR_MAX_OPCODE) {
    const char* name = pr_opcodes[s->op].name;
    Str_Format(line, sizeof line, "%s ", name);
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
  pr_stack[pr_depth].statement = pr_xstatement;
  for (int i = pr_depth; i >= 0; --i) {
    TFunction* f = pr_stack[i].function;
    if (!f) {
      Con_Write("<NO FUNCTION>\n");
      continue;
    }
    const int statement = pr_stack[i].statement;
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
// to its edict with one compare and a multiply by the size's reciprocal, in
// place of a division, and a field with one compare.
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

}  // namespace

// What every statement starts with: the advance and the runaway count (the
// statement that ran last, `ran`, is what a runaway error shows). The
// running statement and the profile count stay in registers and are written
// out where something can look at them: a call, a return, a builtin, an
// error (which shows the last statement that ran, not the one after it).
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

#define PR_TRACE_STATEMENT()                              \
  do {                                                    \
    pr_xstatement = static_cast<int>(st - pr_statements); \
    PR_PrintStatement(st);                                \
  } while (0)

// Adds the statements run since the last flush to the running function; the
// count wraps instead of overflowing in a long game.
#define PR_FLUSH_PROFILE()                                                                    \
  do {                                                                                        \
    pr_xfunction->profile = static_cast<int32_t>(static_cast<uint32_t>(pr_xfunction->profile) + \
                                                 static_cast<uint32_t>(counted - runaway));     \
    counted = runaway;                                                                        \
  } while (0)

// Makes the running statement and the profile visible to whatever looks.
#define PR_SYNC()                                           \
  do {                                                      \
    PR_FLUSH_PROFILE();                                     \
    pr_xstatement = static_cast<int>(st - pr_statements);   \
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

// A statement that only uses the value the one before it just made runs
// straight after it, with that value still in a register: it skips its own
// dispatch and the wait for the value to come back from memory. It counts
// as a statement of its own (runaway limit, profile), and is not joined
// while tracing, so every statement is still printed. The next statement is
// always in the table: the last one can only be DONE, RETURN or GOTO.
#define PR_JOINS(next) (PR_JOINING() && (next).a == st->c)
#define PR_IS_CELL_STORE(op) \
  ((op) == OP_STORE_F || (op) == OP_STORE_S || (op) == OP_STORE_ENT || (op) == OP_STORE_FLD || (op) == OP_STORE_FNC)

// After a comparison whose truth is `truth`: a jump on it.
#define PR_THEN_BRANCH(truth)                                    \
  do {                                                           \
    const TStatement& next_ = st[1];                             \
    if (PR_JOINS(next_) && (next_.op == OP_IF || next_.op == OP_IFNOT)) { \
      const bool taken_ = (next_.op == OP_IF) == (truth);        \
      PR_ADVANCE();                                              \
      if (taken_) st += PR_JumpOffset(st->b) - 1;                \
    }                                                            \
  } while (0)

// After a float result `value`: float arithmetic on it (as either operand),
// whose result may feed the next in turn, or a store of it.
#define PR_THEN_FLOAT(value)                                                           \
  do {                                                                                 \
    if (!PR_JOINING()) break;                                                          \
    float value_ = (value);                                                            \
    for (;;) {                                                                         \
      const TStatement& next_ = st[1];                                                 \
      const bool asA_ = next_.a == st->c;                                              \
      if (!asA_ && next_.b != st->c) break;                                            \
      const uint16_t op_ = next_.op;                                                   \
      if (op_ == OP_STORE_F) {                                                         \
        if (asA_) {                                                                    \
          PR_ADVANCE();                                                                \
          OPB->f = value_;                                                             \
        }                                                                              \
        break;                                                                         \
      }                                                                                \
      if (op_ != OP_ADD_F && op_ != OP_SUB_F && op_ != OP_MUL_F && op_ != OP_DIV_F) break; \
      const float other_ = asA_ ? g[next_.b].f : g[next_.a].f;                         \
      if (op_ == OP_ADD_F) value_ = value_ + other_;                                   \
      else if (op_ == OP_MUL_F) value_ = value_ * other_;                              \
      else if (op_ == OP_SUB_F) value_ = asA_ ? value_ - other_ : other_ - value_;     \
      else value_ = asA_ ? value_ / other_ : other_ / value_;                          \
      PR_ADVANCE();                                                                    \
      OPC->f = value_;                                                                 \
    }                                                                                  \
  } while (0)

#define PR_FLOAT_OP(expr)      \
  do {                         \
    const float result_ = (expr); \
    OPC->f = result_;          \
    PR_THEN_FLOAT(result_);    \
  } while (0)

#define PR_COMPARE(expr)           \
  do {                             \
    const bool truth_ = (expr);    \
    OPC->f = truth_ ? 1.0f : 0.0f; \
    PR_THEN_BRANCH(truth_);        \
  } while (0)

#if PR_COMPUTED_GOTO
// Each case fetches and jumps to the next one itself. Tracing swaps in a
// table whose every entry prints the statement first, so the plain path
// never tests for it.
#define vmdispatch(op) goto* dispatch_table[op];
#define vmcase(name) L_##name:
#define vmbreak                   \
  do {                            \
    PR_ADVANCE();                 \
    goto* dispatch_table[st->op]; \
  } while (0)
#define PR_NEXT_STATEMENT() PR_ADVANCE()
#define PR_SET_TRACE(on) (dispatch_table = (on) ? dispatch_traced : dispatch_plain)
#define PR_JOINING() (dispatch_table == dispatch_plain)
#else
#define vmdispatch(op) switch (op)
#define vmcase(name) case OP_##name:
#define vmbreak break
#define PR_NEXT_STATEMENT()            \
  do {                                 \
    PR_ADVANCE();                      \
    if (trace) PR_TRACE_STATEMENT();   \
  } while (0)
#define PR_SET_TRACE(on) (trace = (on))
#define PR_JOINING() (!trace)
#endif

void PR_ExecuteProgram(int fnum) {
  if (fnum <= 0 || !pr_functions || fnum >= pr_header.numfunctions) {
    int32_t self = pr_globals ? G_Int(glob_self) : 0;
    if (self && sv.edicts && pr_edict_size > 0 && self > 0 && self % pr_edict_size == 0 &&
        self / pr_edict_size < sv.num_edicts)
      ED_Dump(PROG_TO_EDICT(self));
    Host_Error("PR_ExecuteProgram: NULL function");
  }

#if PR_COMPUTED_GOTO
#define PR_LABEL(id, name, a, b, c) &&L_##id,
#define PR_TRACED_LABEL(id, name, a, b, c) &&L_TRACED,
  static void* const dispatch_plain[] = {PR_OPCODE_LIST(PR_LABEL)};
  static void* const dispatch_traced[] = {PR_OPCODE_LIST(PR_TRACED_LABEL)};
#undef PR_LABEL
#undef PR_TRACED_LABEL
  static_assert(sizeof dispatch_plain / sizeof dispatch_plain[0] == OP_COUNT);
  void* const* dispatch_table = dispatch_plain;
#endif

  TCell* const g = pr_globals;
  TFunction* const functions = pr_functions;
  const int numfunctions = pr_header.numfunctions;
  // A builtin stored as a think or touch function runs as such; entering it
  // would start at a statement before the table.
  pr_trace = false;
  if (functions[fnum].first_statement < 0) {
    int number = -functions[fnum].first_statement;  // below PR_MAX_BUILTINS: checked at load
    pr_argc = 0;
    pr_builtins[number]();
    return;
  }
  const int exitdepth = pr_depth;
  const TStatement* st = pr_statements + EnterFunction(&functions[fnum], pr_xstatement);
  const TStatement* ran = st;
  int runaway = PR_RUNAWAY_LIMIT;
  int counted = runaway;  // runaway at the last profile flush
#if !PR_COMPUTED_GOTO
  bool trace = false;
#endif
  TEdictRange edicts;
  ReadEdictRange(edicts);

#define OPA (&g[st->a])
#define OPB (&g[st->b])
#define OPC (&g[st->c])

#if PR_COMPUTED_GOTO
  if (false) {
  L_TRACED:
    PR_TRACE_STATEMENT();
    goto* dispatch_plain[st->op];
  }
#endif
  for (;;) {
    PR_NEXT_STATEMENT();
    vmdispatch(st->op) {
      vmcase(DONE) vmcase(RETURN) {
        g[OFS_RETURN] = OPA[0];
        g[OFS_RETURN + 1] = OPA[1];
        g[OFS_RETURN + 2] = OPA[2];
        PR_SYNC();
        int left;
        st = pr_statements + LeaveFunction(left);
        if (left == exitdepth) return;
        {
          const TStatement& next_ = st[1];  // the call is never the last statement
          if (PR_JOINING() && next_.a == OFS_RETURN && PR_IS_CELL_STORE(next_.op)) {
            const TCell returned = g[OFS_RETURN];
            PR_ADVANCE();
            *OPB = returned;
          }
        }
        vmbreak;
      }
      vmcase(MUL_F) PR_FLOAT_OP(OPA->f * OPB->f);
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
      vmcase(DIV_F) PR_FLOAT_OP(OPA->f / OPB->f);
      vmbreak;
      vmcase(ADD_F) PR_FLOAT_OP(OPA->f + OPB->f);
      vmbreak;
      vmcase(ADD_V) {
        OPC[0].f = OPA[0].f + OPB[0].f;
        OPC[1].f = OPA[1].f + OPB[1].f;
        OPC[2].f = OPA[2].f + OPB[2].f;
        vmbreak;
      }
      vmcase(SUB_F) PR_FLOAT_OP(OPA->f - OPB->f);
      vmbreak;
      vmcase(SUB_V) {
        OPC[0].f = OPA[0].f - OPB[0].f;
        OPC[1].f = OPA[1].f - OPB[1].f;
        OPC[2].f = OPA[2].f - OPB[2].f;
        vmbreak;
      }
      vmcase(EQ_F) PR_COMPARE(OPA->f == OPB->f);
      vmbreak;
      vmcase(EQ_V) OPC->f = OPA[0].f == OPB[0].f && OPA[1].f == OPB[1].f && OPA[2].f == OPB[2].f;
      vmbreak;
      vmcase(EQ_S) {
        PR_SYNC();  // a cell that names no text is a run error
        OPC->f = CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)) == 0;
        vmbreak;
      }
      vmcase(EQ_E) vmcase(EQ_FNC) PR_COMPARE(OPA->i == OPB->i);
      vmbreak;
      vmcase(NE_F) PR_COMPARE(OPA->f != OPB->f);
      vmbreak;
      vmcase(NE_V) OPC->f = OPA[0].f != OPB[0].f || OPA[1].f != OPB[1].f || OPA[2].f != OPB[2].f;
      vmbreak;
      vmcase(NE_S) {
        PR_SYNC();
        OPC->f = static_cast<float>(CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)));
        vmbreak;
      }
      vmcase(NE_E) vmcase(NE_FNC) PR_COMPARE(OPA->i != OPB->i);
      vmbreak;
      vmcase(LE) PR_COMPARE(OPA->f <= OPB->f);
      vmbreak;
      vmcase(GE) PR_COMPARE(OPA->f >= OPB->f);
      vmbreak;
      vmcase(LT) PR_COMPARE(OPA->f < OPB->f);
      vmbreak;
      vmcase(GT) PR_COMPARE(OPA->f > OPB->f);
      vmbreak;
      vmcase(LOAD_F) vmcase(LOAD_S) vmcase(LOAD_ENT) vmcase(LOAD_FLD) vmcase(LOAD_FNC) {
        char* ed;
        PR_ENTITY(OPA->i, ed);
        if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i);
        *OPC = *FieldCells(ed, OPB->i);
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
      vmcase(ADDRESS) {
        const int32_t ent = OPA->i;
        char* ed;
        PR_ENTITY(ent, ed);
        if (ent == 0 && sv.state == SS_ACTIVE) PR_RUN_ERROR("assignment to world entity");
        if (!FieldFits(edicts, OPB->i, 1)) PR_RUN_ERROR("bad field value %d", OPB->i);
        const int32_t field = OPB->i;
        OPC->i = ent + static_cast<int32_t>(sizeof(edict)) + 4 * field;
        {
          const TStatement& next_ = st[1];
          const uint16_t op = next_.op;
          if (PR_JOINING() && next_.b == st->c &&
              (op == OP_STOREP_F || op == OP_STOREP_S || op == OP_STOREP_ENT || op == OP_STOREP_FLD ||
               op == OP_STOREP_FNC)) {
            PR_ADVANCE();
            *FieldCells(ed, field) = *OPA;  // the cell the pointer names, checked above
          }
        }
        vmbreak;
      }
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
      vmcase(NOT_F) PR_COMPARE(OPA->f == 0);
      vmbreak;
      vmcase(NOT_V) OPC->f = OPA[0].f == 0 && OPA[1].f == 0 && OPA[2].f == 0;
      vmbreak;
      vmcase(NOT_S) {
        PR_SYNC();
        OPC->f = OPA->i == 0 || *PR_GetString(OPA->i) == 0;
        vmbreak;
      }
      vmcase(NOT_ENT) vmcase(NOT_FNC) PR_COMPARE(OPA->i == 0);
      vmbreak;
      vmcase(IF) if (OPA->i) st += PR_JumpOffset(st->b) - 1;
      vmbreak;
      vmcase(IFNOT) if (!OPA->i) st += PR_JumpOffset(st->b) - 1;
      vmbreak;
      vmcase(CALL0) vmcase(CALL1) vmcase(CALL2) vmcase(CALL3) vmcase(CALL4) vmcase(CALL5) vmcase(CALL6)
          vmcase(CALL7) vmcase(CALL8) {
        int32_t index = OPA->i;
        if (static_cast<uint32_t>(index) - 1 >= static_cast<uint32_t>(numfunctions) - 1) {  // 1 .. numfunctions - 1
          if (index == 0) PR_RUN_ERROR("NULL function");
          PR_RUN_ERROR("bad function index %d", index);
        }
        TFunction* f = &functions[index];
        if (f->first_statement < 0) {
          int number = -f->first_statement;
          if (number >= PR_MAX_BUILTINS) PR_RUN_ERROR("Bad builtin call number");
          pr_argc = st->op - OP_CALL0;
          PR_SYNC();
          pr_builtins[number]();
          // The builtin may have spawned, turned tracing on or run the program again.
          ReadEdictRange(edicts);
          PR_SET_TRACE(pr_trace);
          vmbreak;
        }
        PR_FLUSH_PROFILE();
        st = pr_statements + EnterFunction(f, static_cast<int>(st - pr_statements));
        vmbreak;
      }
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
#if !PR_COMPUTED_GOTO
      default:
        PR_RUN_ERROR("Bad opcode %d", st->op);
#endif
    }
  }
#undef OPA
#undef OPB
#undef OPC
}
