// The interpreter: a flat loop over the program's statements.
//
// The dispatch is written against three macros, so the same cases build as a
// switch or as a table of computed gotos (PR_COMPUTED_GOTO). Operands are not
// checked here: PR_LoadProgsImage checked every cell operand and jump once.
// Values that only exist at run time (entities, fields, pointers, strings,
// function indices) go through the checks of pr_local.h.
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

// Pushes the caller and makes f current; returns f's first statement - 1.
int EnterFunction(TFunction* f) {
  pr_stack[pr_depth].statement = pr_xstatement;
  pr_stack[pr_depth].function = pr_xfunction;
  ++pr_depth;
  if (pr_depth >= PR_MAX_STACK_DEPTH) PR_RaiseRunError("stack overflow");

  int count = f->locals;
  if (localstack_used + count > PR_LOCALSTACK_SIZE) PR_RaiseRunError("PR_ExecuteProgram: locals stack overflow\n");
  std::memcpy(&localstack[localstack_used], &pr_globals[f->parm_start], static_cast<size_t>(count) * sizeof(TCell));
  localstack_used += count;

  int at = f->parm_start;
  for (int i = 0; i < f->numparms; ++i)
    for (int j = 0; j < f->parm_size[i]; ++j) pr_globals[at++] = pr_globals[OFS_PARM(i) + j];
  pr_xfunction = f;
  return f->first_statement - 1;
}

// Restores the caller's locals and frame; returns the statement to go on from.
int LeaveFunction() {
  if (pr_depth <= 0) Sys_Fatal("prog stack underflow");
  int count = pr_xfunction->locals;
  localstack_used -= count;
  if (localstack_used < 0) PR_RaiseRunError("PR_ExecuteProgram: locals stack underflow\n");
  std::memcpy(&pr_globals[pr_xfunction->parm_start], &localstack[localstack_used],
              static_cast<size_t>(count) * sizeof(TCell));
  --pr_depth;
  pr_xfunction = pr_stack[pr_depth].function;
  return pr_stack[pr_depth].statement;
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

inline edict* EntityOf(const TCell* v) { return PR_CheckedEdict(v->i); }

// The profile count wraps instead of overflowing in a long game.
inline void CountStatement(TFunction* f) { f->profile = static_cast<int32_t>(static_cast<uint32_t>(f->profile) + 1u); }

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
  pr_depth = 0;  // the next PR_ExecuteProgram starts afresh
  Host_Error("Program error");
}

// --- the dispatch loop ----------------------------------------------------------------

// What every statement starts with: the advance, the runaway count, the
// profile count, the running statement and the trace. The runaway error shows
// the last statement that ran, not the one fetched after it.
#define PR_NEXT_STATEMENT()                                         \
  do {                                                              \
    ++st;                                                           \
    if (--runaway == 0) PR_RaiseRunError("runaway loop error");     \
    CountStatement(pr_xfunction);                                   \
    pr_xstatement = static_cast<int>(st - pr_statements);           \
    if (pr_trace) PR_PrintStatement(st);                            \
  } while (0)

#if PR_COMPUTED_GOTO
// Each case fetches and jumps to the next one itself.
#define vmdispatch(op) goto* dispatch_table[op];
#define vmcase(name) L_##name:
#define vmbreak                        \
  do {                                 \
    PR_NEXT_STATEMENT();               \
    goto* dispatch_table[st->op];      \
  } while (0)
#else
#define vmdispatch(op) switch (op)
#define vmcase(name) case OP_##name:
#define vmbreak break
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
  static void* const dispatch_table[] = {PR_OPCODE_LIST(PR_LABEL)};
#undef PR_LABEL
  static_assert(sizeof dispatch_table / sizeof dispatch_table[0] == OP_COUNT);
#endif

  TCell* const g = pr_globals;
  TFunction* const functions = pr_functions;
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
  const TStatement* st = pr_statements + EnterFunction(&functions[fnum]);
  int runaway = PR_RUNAWAY_LIMIT;

#define OPA (&g[st->a])
#define OPB (&g[st->b])
#define OPC (&g[st->c])

  for (;;) {
    PR_NEXT_STATEMENT();
    vmdispatch(st->op) {
      vmcase(DONE) vmcase(RETURN) {
        g[OFS_RETURN] = OPA[0];
        g[OFS_RETURN + 1] = OPA[1];
        g[OFS_RETURN + 2] = OPA[2];
        st = pr_statements + LeaveFunction();
        if (pr_depth == exitdepth) return;
        vmbreak;
      }
      vmcase(MUL_F) OPC->f = OPA->f * OPB->f;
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
      vmcase(DIV_F) OPC->f = OPA->f / OPB->f;
      vmbreak;
      vmcase(ADD_F) OPC->f = OPA->f + OPB->f;
      vmbreak;
      vmcase(ADD_V) {
        OPC[0].f = OPA[0].f + OPB[0].f;
        OPC[1].f = OPA[1].f + OPB[1].f;
        OPC[2].f = OPA[2].f + OPB[2].f;
        vmbreak;
      }
      vmcase(SUB_F) OPC->f = OPA->f - OPB->f;
      vmbreak;
      vmcase(SUB_V) {
        OPC[0].f = OPA[0].f - OPB[0].f;
        OPC[1].f = OPA[1].f - OPB[1].f;
        OPC[2].f = OPA[2].f - OPB[2].f;
        vmbreak;
      }
      vmcase(EQ_F) OPC->f = OPA->f == OPB->f;
      vmbreak;
      vmcase(EQ_V) OPC->f = OPA[0].f == OPB[0].f && OPA[1].f == OPB[1].f && OPA[2].f == OPB[2].f;
      vmbreak;
      vmcase(EQ_S) OPC->f = CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)) == 0;
      vmbreak;
      vmcase(EQ_E) vmcase(EQ_FNC) OPC->f = OPA->i == OPB->i;
      vmbreak;
      vmcase(NE_F) OPC->f = OPA->f != OPB->f;
      vmbreak;
      vmcase(NE_V) OPC->f = OPA[0].f != OPB[0].f || OPA[1].f != OPB[1].f || OPA[2].f != OPB[2].f;
      vmbreak;
      vmcase(NE_S) OPC->f = static_cast<float>(CompareText(PR_GetString(OPA->i), PR_GetString(OPB->i)));
      vmbreak;
      vmcase(NE_E) vmcase(NE_FNC) OPC->f = OPA->i != OPB->i;
      vmbreak;
      vmcase(LE) OPC->f = OPA->f <= OPB->f;
      vmbreak;
      vmcase(GE) OPC->f = OPA->f >= OPB->f;
      vmbreak;
      vmcase(LT) OPC->f = OPA->f < OPB->f;
      vmbreak;
      vmcase(GT) OPC->f = OPA->f > OPB->f;
      vmbreak;
      vmcase(LOAD_F) vmcase(LOAD_S) vmcase(LOAD_ENT) vmcase(LOAD_FLD) vmcase(LOAD_FNC) {
        edict* ed = EntityOf(OPA);
        *OPC = ED_Fields(ed)[PR_CheckField(OPB->i, 1)];
        vmbreak;
      }
      vmcase(LOAD_V) {
        edict* ed = EntityOf(OPA);
        const TCell* v = ED_Fields(ed) + PR_CheckField(OPB->i, 3);
        OPC[0] = v[0];
        OPC[1] = v[1];
        OPC[2] = v[2];
        vmbreak;
      }
      vmcase(ADDRESS) {
        int32_t ent = PR_CheckEntityValue(OPA->i);
        if (ent == 0 && sv.state == SS_ACTIVE) PR_RaiseRunError("assignment to world entity");
        int32_t field = PR_CheckField(OPB->i, 1);
        OPC->i = ent + static_cast<int32_t>(sizeof(edict)) + 4 * field;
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
        TCell* p = reinterpret_cast<TCell*>(reinterpret_cast<char*>(sv.edicts) + PR_CheckPointer(OPB->i, 1));
        *p = *OPA;
        vmbreak;
      }
      vmcase(STOREP_V) {
        TCell* p = reinterpret_cast<TCell*>(reinterpret_cast<char*>(sv.edicts) + PR_CheckPointer(OPB->i, 3));
        p[0] = OPA[0];
        p[1] = OPA[1];
        p[2] = OPA[2];
        vmbreak;
      }
      vmcase(NOT_F) OPC->f = OPA->f == 0;
      vmbreak;
      vmcase(NOT_V) OPC->f = OPA[0].f == 0 && OPA[1].f == 0 && OPA[2].f == 0;
      vmbreak;
      vmcase(NOT_S) OPC->f = OPA->i == 0 || *PR_GetString(OPA->i) == 0;
      vmbreak;
      vmcase(NOT_ENT) vmcase(NOT_FNC) OPC->f = OPA->i == 0;
      vmbreak;
      vmcase(IF) if (OPA->i) st += PR_JumpOffset(st->b) - 1;
      vmbreak;
      vmcase(IFNOT) if (!OPA->i) st += PR_JumpOffset(st->b) - 1;
      vmbreak;
      vmcase(CALL0) vmcase(CALL1) vmcase(CALL2) vmcase(CALL3) vmcase(CALL4) vmcase(CALL5) vmcase(CALL6)
          vmcase(CALL7) vmcase(CALL8) {
        pr_argc = st->op - OP_CALL0;
        int32_t index = OPA->i;
        if (index == 0) PR_RaiseRunError("NULL function");
        if (index < 0 || index >= pr_header.numfunctions) PR_RaiseRunError("bad function index %d", index);
        TFunction* f = &functions[index];
        if (f->first_statement < 0) {
          int number = -f->first_statement;
          if (number >= PR_MAX_BUILTINS) PR_RaiseRunError("Bad builtin call number");
          pr_builtins[number]();
          vmbreak;
        }
        st = pr_statements + EnterFunction(f);
        vmbreak;
      }
      vmcase(STATE) {
        edict* ed = PR_CheckedEdict(g[glob_self].i);
        E_Float(ed, fld_think_time) = static_cast<float>(g[glob_time].f + 0.1);
        if (E_Float(ed, fld_frame) != OPA->f) E_Float(ed, fld_frame) = OPA->f;
        E_Int(ed, fld_fn_think) = OPB->i;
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
        PR_RaiseRunError("Bad opcode %d", st->op);
#endif
    }
  }
#undef OPA
#undef OPB
#undef OPC
}
