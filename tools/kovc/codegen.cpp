// Turns a function body into statements. Locals and temporaries live in the
// function's frame (cells saved and restored around every call), addressed
// relative to the frame while the body is compiled; the frame is placed in
// the global cells when the function is done, and its operands relocated.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include "program.h"

namespace kovc {

namespace {

// Cells hold raw 32-bit patterns whatever their type, so constants of all types share one bits
// array. The copy reads the pattern without converting the number or breaking aliasing rules.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
float Float(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// The types null can stand for. Floats, vectors and fields are left out, so comparing or assigning
// null to one of them is reported as a type error.
bool IsNullable(const Type& t) { return t.base == ev_entity || t.base == ev_string || t.base == ev_function; }

// Integer conversion of the bit operators, as the machine does it: nearest,
// halves to even, beyond the int range the nearest end, not a number 0.
int32_t RoundEven(float f) {
  // A NaN compares false with both limits below and would reach the cast, which is undefined for
  // it.
  if (std::isnan(f)) return 0;
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4. The work is done in double
  // because a float cannot hold INT32_MAX exactly.
  double r = std::nearbyint(static_cast<double>(f));
  if (r <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (r >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// Folds a binary operator over constants; false when it does not apply.
bool FoldBinary(const std::string& op, const ConstValue& a, const ConstValue& b, ConstValue& out) {
  // Null has no type here. Refusing it leaves the decision to the caller, which knows the type of
  // the other side.
  if (a.isNull || b.isNull) return false;
  bool ff = a.type.base == ev_float && b.type.base == ev_float;
  bool vv = a.type.base == ev_vector && b.type.base == ev_vector;
  bool vf = a.type.base == ev_vector && b.type.base == ev_float;
  bool fv = a.type.base == ev_float && b.type.base == ev_vector;
  // These are the first cells read as floats, whatever the types are. They mean something only in
  // the branches below that have checked for a float on that side.
  float x = Float(a.bits[0]), y = Float(b.bits[0]);
  out = ConstValue{};
  if (ff) {
    float r;
    if (op == "+") r = x + y;
    else if (op == "-") r = x - y;
    else if (op == "*") r = x * y;
    else if (op == "/") r = x / y;  // by zero as at run time: infinite or not a number
    else if (op == "|") r = static_cast<float>(RoundEven(x) | RoundEven(y));
    else if (op == "&") r = static_cast<float>(RoundEven(x) & RoundEven(y));
    else return false;
    out.type = Type{ev_float};
    out.bits[0] = Bits(r);
    return true;
  }
  if (vv && (op == "+" || op == "-")) {
    out.type = Type{ev_vector};
    for (int i = 0; i < 3; ++i) {
      float p = Float(a.bits[i]), q = Float(b.bits[i]);
      out.bits[i] = Bits(op == "+" ? p + q : p - q);
    }
    return true;
  }
  if (vv && op == "*") {  // the dot product, summed as the machine does
    float d = Float(a.bits[0]) * Float(b.bits[0]) + Float(a.bits[1]) * Float(b.bits[1]) +
              Float(a.bits[2]) * Float(b.bits[2]);
    out.type = Type{ev_float};
    out.bits[0] = Bits(d);
    return true;
  }
  if (vf && op == "/") {  // as at run time: times the reciprocal
    // Multiplying by a rounded reciprocal can differ in the last bit from dividing each component,
    // so the folded result has to take the same two steps as the code BinOp emits.
    float recip = 1.0f / y;
    out.type = Type{ev_vector};
    for (int i = 0; i < 3; ++i) out.bits[i] = Bits(Float(a.bits[i]) * recip);
    return true;
  }
  if ((vf || fv) && op == "*") {
    const ConstValue& v = vf ? a : b;
    float s = vf ? y : x;
    out.type = Type{ev_vector};
    for (int i = 0; i < 3; ++i) out.bits[i] = Bits(Float(v.bits[i]) * s);
    return true;
  }
  // Comparisons and mismatched types end here too. BinOp then emits code for them or reports the
  // mismatch, so false is not an error by itself.
  return false;
}

}  // namespace

// Constant expressions: literals, named constants, functions, and the
// arithmetic of constants.
bool EvalConst(Program& program, const Expr& e, ConstValue& out) {
  out = ConstValue{};
  switch (e.kind) {
    case ExprKind::Number:
      out.type = Type{ev_float};
      out.bits[0] = Bits(e.number);
      return true;
    case ExprKind::Vector:
      out.type = Type{ev_vector};
      for (int i = 0; i < 3; ++i) out.bits[i] = Bits(e.vec[i]);
      return true;
    case ExprKind::String:
      out.type = Type{ev_string};
      out.bits[0] = static_cast<uint32_t>(program.String(e.text));
      return true;
    case ExprKind::Null:
      // Only the flag is set; the type stays at its default until a context supplies one.
      out.isNull = true;
      return true;
    case ExprKind::Name: {
      Symbol* sym = program.Lookup(e.text);
      // Variables change at run time and are refused. Field names are refused as well, although
      // GenName treats their cells as constant.
      if (!sym || (sym->kind != SymKind::Const && sym->kind != SymKind::Function)) return false;
      out.type = sym->type;
      std::memcpy(out.bits, sym->value, sizeof out.bits);
      return true;
    }
    case ExprKind::Unary: {
      ConstValue v;
      // Minus is the one unary operator folded here; an expression with "!" counts as not
      // constant.
      if (e.text != "-" || !EvalConst(program, *e.left, v) || v.isNull) return false;
      if (v.type.base != ev_float && v.type.base != ev_vector) return false;
      out = v;
      for (int i = 0; i < v.type.Cells(); ++i) out.bits[i] = Bits(-Float(v.bits[i]));
      return true;
    }
    case ExprKind::Binary: {
      ConstValue a, b;
      if (!EvalConst(program, *e.left, a) || !EvalConst(program, *e.right, b)) return false;
      return FoldBinary(e.text, a, b, out);
    }
    default:
      return false;
  }
}

namespace {

// An operand while a body is compiled: a global cell, a frame cell, or a raw
// number (jump offsets).
struct Ref {
  // Compile resolves the three kinds differently: Abs is used as it stands, Frame has the base of
  // the placed frame added, and Raw is written as a signed 16-bit number.
  enum Kind : uint8_t { Abs, Frame, Raw } kind = Abs;
  int v = 0;
  // Steps to a component of a vector: the z of a vector at frame cell 4 is frame cell 6.
  Ref Plus(int k) const { return Ref{kind, v + k}; }
  bool operator==(const Ref& o) const { return kind == o.kind && v == o.v; }
};
// Fills operands an instruction does not use; it resolves to global cell 0.
const Ref kNone{Ref::Abs, 0};

// A hint saying where the caller would like the result. Generators may ignore it, so the caller
// compares the place it gets back with this one and emits a store when they differ.
struct Dest {
  Ref ref;
  Type type;
};

// The result of compiling an expression.
struct Val {
  Type type;
  bool isNull = false;
  // For a value with lv Field, this and bits describe the field's own cell and not the contents of
  // the entity's field. That is why each place that folds also checks lv for Field.
  bool isConst = false;  // value known: bits
  uint32_t bits[3] = {0, 0, 0};
  bool hasRef = false;  // where the value is (constants with a cell of their own too)
  Ref ref;
  bool boolish = false;  // integer test equals truth (0/1 floats, integer-derived floats)
  // None cannot be assigned to. Var has its cells at ref. Field and FieldComp are not loaded until
  // Use asks for them, so the same Val can serve as the target of a store.
  enum class LV { None, Var, Field, FieldComp } lv = LV::None;
  bool readOnly = false;
  Ref ent, fld;  // Field and FieldComp: the entity and the field cells
  int comp = 0;  // FieldComp: component of a vector field held in a variable
  bool assigned = false;   // an assignment's result: ref may be the variable itself
  Symbol* func = nullptr;  // a named function: direct calls are checked
  std::string what;        // name for messages
};

int StoreOp(TEType t) {
  switch (t) {
    case ev_vector: return OP_STORE_V;
    case ev_string: return OP_STORE_S;
    case ev_entity: return OP_STORE_ENT;
    case ev_field: return OP_STORE_FLD;
    case ev_function: return OP_STORE_FNC;
    default: return OP_STORE_F;
  }
}
int LoadOp(TEType t) {
  switch (t) {
    case ev_vector: return OP_LOAD_V;
    case ev_string: return OP_LOAD_S;
    case ev_entity: return OP_LOAD_ENT;
    case ev_field: return OP_LOAD_FLD;
    case ev_function: return OP_LOAD_FNC;
    default: return OP_LOAD_F;
  }
}
// Depends on the OP_STOREP_ opcodes following the same order of types as the OP_STORE_ ones: the
// distance from the float opcode is carried over from one group to the other.
int StorePOp(TEType t) { return StoreOp(t) - OP_STORE_F + OP_STOREP_F; }

// Searches the whole tree, arguments included, for either of two kinds; passing the same kind
// twice looks for one.
bool Contains(const Expr* e, ExprKind a, ExprKind b) {
  if (!e) return false;
  if (e->kind == a || e->kind == b) return true;
  if (Contains(e->left.get(), a, b) || Contains(e->right.get(), a, b)) return true;
  for (const ExprPtr& arg : e->args)
    if (Contains(arg.get(), a, b)) return true;
  return false;
}
bool ContainsCall(const Expr* e) { return Contains(e, ExprKind::Call, ExprKind::Call); }
// Calls count as effects whatever they do, since a callee may write global variables and fields.
bool ContainsEffect(const Expr* e) { return Contains(e, ExprKind::Call, ExprKind::Assign); }

// Compiles one function body in a single pass over its tree. Gen and its helpers return a Val
// saying where a result is, Use turns that into an operand, and Emit appends a statement. Jumps
// are emitted with a provisional offset and patched when their target is known. Cells stay
// relative to the frame until Compile places it, so an object serves one function and is then
// dropped.
class FunctionCompiler {
 public:
  FunctionCompiler(Program& p, Symbol* fn) : P(p), fn_(fn) {}

  void Compile(const std::vector<std::string>& names, const std::vector<SourcePos>& pos, Stmt& body);

 private:
  // The operands keep their kind because the size of the frame, and so its place among the
  // globals, is not known until the last statement is out.
  struct FStmt {
    uint16_t op;
    Ref a, b, c;
    int line;  // of the source that made it
  };
  // Indices of the jumps made by break and continue. CloseLoop patches them, because neither
  // target exists yet while the body is being compiled.
  struct Loop {
    std::vector<int> breaks, continues;
  };
  struct LocalSym {
    Symbol sym;
  };

  Program& P;
  Symbol* fn_;
  std::vector<FStmt> code_;
  std::vector<bool> frame_;  // frame cells in use
  // The highest number of cells in use at one time. It does not shrink when cells are freed, and
  // it becomes the size of the whole frame.
  int frameSize_ = 0;
  // Innermost block last, with the parameters in the first entry. The pointers lead into locals_.
  std::vector<std::unordered_map<std::string, Symbol*>> scopes_;
  std::vector<std::vector<std::pair<int, int>>> scopeCells_;  // locals to free at block end
  // Owns the symbols. Each has its own allocation, so the pointers in scopes_ stay valid while
  // this list grows.
  std::vector<std::unique_ptr<Symbol>> locals_;
  // Used as a stack of first cell and cell count; a TempScope cuts it back to the height it found.
  std::vector<std::pair<int, int>> temps_;  // temporaries of the expression being compiled
  std::vector<Loop> loops_;
  std::vector<NamedDef> localDefs_;  // frame-relative
  std::vector<DebugLocal> debugLocals_;  // frame-relative, with the statements they live over
  std::vector<std::vector<size_t>> scopeLocals_;  // debugLocals_ of each open block
  int line_ = 0;  // the source line being compiled

  // --- frame ---
  int AllocFrame(int cells) {
    // Takes the first gap that is wide enough. Cells past the end count as free, so the search
    // ends: with cells 0 and 2 in use, a vector does not fit at 1 and goes to 3, and the frame
    // grows to 6 cells.
    for (int at = 0;; ++at) {
      bool fits = true;
      for (int i = 0; i < cells; ++i)
        if (at + i < static_cast<int>(frame_.size()) && frame_[at + i]) fits = false;
      if (!fits) continue;
      if (at + cells > static_cast<int>(frame_.size())) frame_.resize(at + cells, false);
      for (int i = 0; i < cells; ++i) frame_[at + i] = true;
      frameSize_ = std::max(frameSize_, at + cells);
      return at;
    }
  }
  // Frees the cells for reuse without clearing them, so a new owner must store a value before
  // reading.
  void FreeFrame(int at, int cells) {
    for (int i = 0; i < cells; ++i) frame_[at + i] = false;
  }
  // The cells go back when the enclosing TempScope ends, so a Ref to them must not be kept beyond
  // it.
  Ref Temp(int cells) {
    int at = AllocFrame(cells);
    temps_.push_back({at, cells});
    return Ref{Ref::Frame, at};
  }
  // Temporaries live until the end of the full expression that made them.
  struct TempScope {
    FunctionCompiler& fc;
    size_t mark;
    explicit TempScope(FunctionCompiler& f) : fc(f), mark(f.temps_.size()) {}
    ~TempScope() {
      // Stops at the mark, so a nested scope leaves the temporaries of the outer expression alone.
      while (fc.temps_.size() > mark) {
        fc.FreeFrame(fc.temps_.back().first, fc.temps_.back().second);
        fc.temps_.pop_back();
      }
    }
  };

  // --- statements out ---
  int Here() const { return static_cast<int>(code_.size()); }
  // Returns the index of the new statement, which is what PatchTo needs for a jump.
  int Emit(int op, Ref a = kNone, Ref b = kNone, Ref c = kNone) {
    code_.push_back(FStmt{static_cast<uint16_t>(op), a, b, c, line_});
    return Here() - 1;
  }
  // Offsets count from the jump itself: a jump at 10 to 15 stores 5, and one at 20 back to 12
  // stores -8. OP_GOTO has its offset in the first operand, the conditional jumps in the second,
  // after the value they test.
  void PatchTo(int at, int target) {
    FStmt& s = code_[at];
    Ref off{Ref::Raw, target - at};
    if (s.op == OP_GOTO) s.a = off;
    else s.b = off;
  }
  void PatchAll(std::vector<int>& list, int target) {
    for (int at : list) PatchTo(at, target);
    // The list is emptied so that a later call cannot aim the same jumps somewhere else.
    list.clear();
  }
  // Here() is still the index of the goto itself at this point, so EmitGoto(Here()) makes a jump
  // with offset 0 that waits to be patched.
  int EmitGoto(int target) { return Emit(OP_GOTO, Ref{Ref::Raw, target - Here()}); }

  // --- values ---
  Ref Imm(const Type& t, const uint32_t bits[3], SourcePos pos) {
    return Ref{Ref::Abs, P.Immediate(t, bits, pos)};
  }
  Ref ImmFloat(float f, SourcePos pos) {
    uint32_t b[3] = {Bits(f), 0, 0};
    return Imm(Type{ev_float}, b, pos);
  }
  Ref Zero(const Type& t, SourcePos pos) {
    uint32_t b[3] = {0, 0, 0};
    // A one-cell zero has the same bits in every type, so a single float immediate serves all
    // types but the vector.
    return Imm(t.base == ev_vector ? Type{ev_vector} : Type{ev_float}, b, pos);
  }
  Ref Use(Val& v, SourcePos pos);
  void Settle(Val& v, const Expr& later, SourcePos pos);
  bool Coerce(Val& v, const Type& want);
  void Expect(Val& v, const Type& want, SourcePos pos, const std::string& context);
  void StoreTo(Val& lhs, Ref src, SourcePos pos);

  Symbol* Find(const std::string& name) const {
    // Searches from the innermost block outwards and then the globals, so a local hides an outer
    // name.
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      auto f = it->find(name);
      if (f != it->end()) return f->second;
    }
    return P.Lookup(name);
  }

  Val Gen(const Expr& e, const Dest* dest = nullptr);
  Val GenName(const Expr& e);
  Val GenUnary(const Expr& e, const Dest* dest);
  Val GenBinary(const Expr& e, const Dest* dest);
  Val BinOp(const std::string& op, Val a, Val b, SourcePos pos, const Dest* dest);
  Val GenAssign(const Expr& e);
  Val GenCall(const Expr& e, const Dest* dest, bool wantResult = true);
  Val GenMember(const Expr& e);
  Val GenLogicalValue(const Expr& e);
  void GenInto(const Expr& e, Ref dest, const Type& type, const std::string& context);
  void Branch(const Expr& e, bool when, std::vector<int>& patches);
  Ref ResultRef(const Type& t, const Dest* dest, bool& inDest) {
    // The destination is taken only when its type matches exactly. Otherwise the result gets a
    // temporary, and the caller's type check decides what happens to it.
    inDest = dest && dest->type == t;
    return inDest ? dest->ref : Temp(t.Cells());
  }

  bool GenStmt(Stmt& s);  // true when control can reach the next statement
  // Ends the innermost loop: jumps back to top while cond holds (always when
  // cond is null), then aims its continues and breaks. True if it had a break.
  bool CloseLoop(const Expr* cond, int top, int cont) {
    // The test sits at the bottom of the loop and jumps back while it holds. Falling out of it
    // leads to the statement that the breaks are aimed at below.
    if (cond) {
      std::vector<int> again;
      Branch(*cond, true, again);
      PatchAll(again, top);
    } else {
      EmitGoto(top);
    }
    Loop loop = std::move(loops_.back());
    loops_.pop_back();
    bool anyBreak = !loop.breaks.empty();
    PatchAll(loop.continues, cont);
    PatchAll(loop.breaks, Here());
    return anyBreak;
  }
  bool GenBlock(Stmt& s);
  void GenLocal(Stmt& s);
  // Says whether a condition is known to hold. False also covers conditions that are not constant,
  // so it must not be read as known to be false.
  bool IsConstTrue(const Expr* e) {
    ConstValue v;
    if (!e || !EvalConst(P, *e, v) || v.isNull) return false;
    // Floats are compared as numbers because -0 is false although its bits are not all zero. A
    // vector is true when at least one component is not zero.
    for (int i = 0; i < v.type.Cells(); ++i)
      if ((v.type.base == ev_float || v.type.base == ev_vector) ? Float(v.bits[i]) != 0 : v.bits[i] != 0) return true;
    return false;
  }
  // The three stacks grow and shrink together; PopScope relies on their last entries belonging to
  // the same block.
  void PushScope() {
    scopes_.emplace_back();
    scopeCells_.emplace_back();
    scopeLocals_.emplace_back();
  }
  void PopScope() {
    // The cells become free for the blocks that follow, so two blocks side by side can share frame
    // cells. The debug ranges closed below keep their locals apart.
    for (auto [at, n] : scopeCells_.back()) FreeFrame(at, n);
    for (size_t i : scopeLocals_.back()) debugLocals_[i].end = Here();
    scopes_.pop_back();
    scopeCells_.pop_back();
    scopeLocals_.pop_back();
  }
  void CheckLocalName(const std::string& name, const Type& type, SourcePos pos) {
    // Two open scopes mean the outermost block of the body, where a local may not repeat a
    // parameter's name. A deeper block may hide a parameter.
    if (scopes_.back().count(name) || (scopes_.size() == 2 && scopes_[0].count(name)))
      Fail(pos, "'" + name + "' is already declared in this block");
    if (type.base == ev_void) Fail(pos, "a variable cannot be void");
  }
  // Enters a local into the innermost block; cell -1 allocates one.
  Symbol* DeclareLocal(const std::string& name, const Type& type, SourcePos pos, int cell = -1) {
    // A caller that passes a cell has already checked the name and allocated the cell.
    if (cell < 0) {
      CheckLocalName(name, type, pos);
      cell = AllocFrame(type.Cells());
    }
    auto sym = std::make_unique<Symbol>();
    sym->kind = SymKind::Local;
    sym->name = name;
    sym->type = type;
    sym->pos = pos;
    sym->cell = cell;
    // From here on the block owns the cells, and PopScope frees them.
    scopeCells_.back().push_back({cell, type.Cells()});
    localDefs_.push_back(NamedDef{type, cell, name, false});
    scopeLocals_.back().push_back(debugLocals_.size());
    // The range starts at the next statement, after any initializer. Its end is provisional until
    // the block closes.
    debugLocals_.push_back(DebugLocal{name, type, cell, Here(), Here()});
    Symbol* raw = sym.get();
    scopes_.back()[name] = raw;
    locals_.push_back(std::move(sym));
    return raw;
  }
};

// Gives the operand to read a value from, emitting a load if it is a field. A field is loaded
// again on each call, while an immediate is placed once and remembered in v.
Ref FunctionCompiler::Use(Val& v, SourcePos pos) {
  if (v.type.base == ev_void && !v.isNull) Fail(pos, "expression has no value");
  switch (v.lv) {
    case Val::LV::Field: {
      Ref t = Temp(v.type.Cells());
      Emit(LoadOp(v.type.base), v.ent, v.fld, t);
      return t;
    }
    case Val::LV::FieldComp: {
      // The field is known only at run time, so the whole vector is loaded and the wanted
      // component picked from the copy.
      Ref t = Temp(3);
      Emit(OP_LOAD_V, v.ent, v.fld, t);
      return t.Plus(v.comp);
    }
    default:
      break;
  }
  // Comes before the constants so that a named constant is read from its own cell instead of a new
  // immediate.
  if (v.hasRef) return v.ref;
  if (v.isConst || v.isNull) {
    // A null has no type that would give it a size, so it is placed as a one-cell float.
    v.ref = Imm(v.isNull ? Type{ev_float} : v.type, v.bits, pos);
    v.hasRef = true;
    return v.ref;
  }
  Fail(pos, "internal error: value without a place");
}

// A variable's or field's value read before a call or an assignment that
// comes later in the same expression is taken now, since that may change it.
void FunctionCompiler::Settle(Val& v, const Expr& later, SourcePos pos) {
  // In a + (a = 5) with a at 2, the left side must count as 2 and the sum be 7. Without the copy,
  // the addition would read the variable after the store and give 10.
  if (!ContainsEffect(&later)) return;
  bool variable = (v.lv == Val::LV::Var && !v.readOnly) || v.assigned;
  bool field = v.lv == Val::LV::Field || v.lv == Val::LV::FieldComp;
  if (!variable && !field) return;
  // For a field this emits the load into a fresh temporary, which later stores cannot touch. A
  // variable's own cell comes back as it is and needs the copy below.
  Ref at = Use(v, pos);
  if (variable) {
    Ref copy = Temp(v.type.Cells());
    Emit(StoreOp(v.type.base), at, copy);
    at = copy;
  }
  // The settled value is an ordinary temporary that can no longer be assigned to.
  Val settled;
  settled.type = v.type;
  settled.boolish = v.boolish;
  settled.hasRef = true;
  settled.ref = at;
  v = settled;
}

// Null is the one value that adapts: it takes the wanted type but keeps its isNull mark.
// Everything else must match exactly, as there are no conversions between types.
bool FunctionCompiler::Coerce(Val& v, const Type& want) {
  if (v.isNull) {
    if (!IsNullable(want)) return false;
    v.type = want;
    return true;
  }
  return v.type == want;
}

void FunctionCompiler::Expect(Val& v, const Type& want, SourcePos pos, const std::string& context) {
  if (!Coerce(v, want)) {
    std::string have = v.isNull ? "null" : TypeName(v.type);
    Fail(pos, context + ": expected " + TypeName(want) + ", found " + have);
  }
}

void FunctionCompiler::StoreTo(Val& lhs, Ref src, SourcePos pos) {
  switch (lhs.lv) {
    case Val::LV::Var:
      // Nothing to do when the result was computed straight into the variable.
      if (!(src == lhs.ref)) Emit(StoreOp(lhs.type.base), src, lhs.ref);
      return;
    case Val::LV::Field: {
      Ref p = Temp(1);
      // Fields are written in two steps: the entity and field give an address, and the store goes
      // through it.
      Emit(OP_ADDRESS, lhs.ent, lhs.fld, p);
      Emit(StorePOp(lhs.type.base), src, p);
      return;
    }
    case Val::LV::FieldComp: {
      // A component of a vector field chosen at run time: rewrite the vector.
      Ref t = Temp(3);
      Emit(OP_LOAD_V, lhs.ent, lhs.fld, t);
      // The other two components come from the load just above, so writing back all three leaves
      // them as they were.
      Emit(OP_STORE_F, src, t.Plus(lhs.comp));
      Ref p = Temp(1);
      Emit(OP_ADDRESS, lhs.ent, lhs.fld, p);
      Emit(OP_STOREP_V, t, p);
      return;
    }
    default:
      Fail(pos, "cannot assign to this expression");
  }
}

// Compiles any expression. dest is a hint passed on to the kinds that can use it; the result may
// still be a constant, an unloaded field or a temporary, so callers go through Use.
Val FunctionCompiler::Gen(const Expr& e, const Dest* dest) {
  if (e.pos.line > 0) line_ = e.pos.line;
  Val v;
  switch (e.kind) {
    case ExprKind::Number:
    case ExprKind::Vector:
    case ExprKind::String:
    case ExprKind::Null: {
      ConstValue c;
      EvalConst(P, e, c);
      v.type = c.type;
      v.isNull = c.isNull;
      // Null is marked constant as well, so code that folds has to look at isNull separately.
      v.isConst = true;
      std::memcpy(v.bits, c.bits, sizeof v.bits);
      return v;
    }
    case ExprKind::Name:
      return GenName(e);
    case ExprKind::Unary:
      return GenUnary(e, dest);
    case ExprKind::Binary:
      return GenBinary(e, dest);
    case ExprKind::Logical:
      return GenLogicalValue(e);
    case ExprKind::Assign:
      return GenAssign(e);
    case ExprKind::Call:
      return GenCall(e, dest);
    case ExprKind::Member:
      return GenMember(e);
  }
  Fail(e.pos, "internal error: unknown expression");
}

Val FunctionCompiler::GenName(const Expr& e) {
  Symbol* sym = Find(e.text);
  if (!sym) Fail(e.pos, "'" + e.text + "' is not declared" + P.EngineHint(e.text));
  Val v;
  v.type = sym->type;
  v.what = sym->name;
  v.hasRef = true;
  switch (sym->kind) {
    case SymKind::Local:
      v.ref = Ref{Ref::Frame, sym->cell};
      v.lv = Val::LV::Var;
      break;
    case SymKind::Var:
      v.ref = Ref{Ref::Abs, sym->cell};
      v.lv = Val::LV::Var;
      break;
    case SymKind::Const:
    case SymKind::Field:
    case SymKind::Function:
      v.ref = Ref{Ref::Abs, sym->cell};
      v.isConst = true;
      // These names have a cell but may not be stored to. Keeping lv at Var lets GenAssign report
      // the name instead of calling it an expression that cannot be assigned to.
      v.readOnly = true;
      v.lv = Val::LV::Var;
      std::memcpy(v.bits, sym->value, sizeof v.bits);
      if (sym->kind == SymKind::Function) v.func = sym;
      break;
  }
  return v;
}

Val FunctionCompiler::GenUnary(const Expr& e, const Dest* dest) {
  Val a = Gen(*e.left);
  Val r;
  if (e.text == "-") {
    if (a.type.base != ev_float && a.type.base != ev_vector)
      Fail(e.pos, "unary '-' needs a float or a vector, found " + TypeName(a.type));
    // A field's bits are its field number and not its contents, so they must not be negated.
    if (a.isConst && a.lv != Val::LV::Field && !a.func) {
      r = Val{};
      r.type = a.type;
      r.isConst = true;
      for (int i = 0; i < a.type.Cells(); ++i) r.bits[i] = Bits(-Float(a.bits[i]));
      return r;
    }
    Ref src = Use(a, e.pos);
    bool inDest;
    r.type = a.type;
    r.ref = ResultRef(a.type, a.type.base == ev_float ? dest : nullptr, inDest);
    r.hasRef = true;
    // Negation is emitted as zero minus the value, with a zero of the matching size.
    Emit(a.type.base == ev_float ? OP_SUB_F : OP_SUB_V, Zero(a.type, e.pos), src, r.ref);
    return r;
  }
  // "!"
  if (a.isNull) {  // null is false whatever its type
    r.type = Type{ev_float};
    r.isConst = true;
    r.bits[0] = Bits(1);
    r.boolish = true;
    return r;
  }
  int op;
  switch (a.type.base) {
    case ev_float: op = OP_NOT_F; break;
    case ev_vector: op = OP_NOT_V; break;
    case ev_string: op = OP_NOT_S; break;
    case ev_entity: op = OP_NOT_ENT; break;
    case ev_function:
    case ev_field: op = OP_NOT_FNC; break;
    default: Fail(e.pos, "'!' needs a value");
  }
  Ref src = Use(a, e.pos);
  bool inDest;
  r.type = Type{ev_float};
  r.ref = ResultRef(r.type, dest, inDest);
  r.hasRef = true;
  r.boolish = true;
  Emit(op, src, kNone, r.ref);
  return r;
}

Val FunctionCompiler::GenBinary(const Expr& e, const Dest* dest) {
  Val a = Gen(*e.left);
  // Runs before the right side is compiled, since the copy must be taken before any code of that
  // side executes.
  Settle(a, *e.right, e.pos);
  Val b = Gen(*e.right);
  return BinOp(e.text, std::move(a), std::move(b), e.pos, dest);
}

// Combines two operands whose code is already out. Constants are folded first; then the types pick
// an opcode or end in an error. Besides GenBinary, compound assignments and the "!=" of conditions
// come through here.
Val FunctionCompiler::BinOp(const std::string& op, Val a, Val b, SourcePos pos, const Dest* dest) {
  // Constant operands fold.
  if (a.isConst && b.isConst && !a.func && !b.func && a.lv != Val::LV::Field && b.lv != Val::LV::Field) {
    ConstValue x{a.type, a.isNull, {a.bits[0], a.bits[1], a.bits[2]}};
    ConstValue y{b.type, b.isNull, {b.bits[0], b.bits[1], b.bits[2]}};
    ConstValue out;
    if (FoldBinary(op, x, y, out)) {
      Val r;
      r.type = out.type;
      r.isConst = true;
      std::memcpy(r.bits, out.bits, sizeof r.bits);
      return r;
    }
  }
  TEType ta = a.type.base, tb = b.type.base;
  auto mismatch = [&]() -> Val {
    std::string l = a.isNull ? "null" : TypeName(a.type);
    std::string r = b.isNull ? "null" : TypeName(b.type);
    Fail(pos, "operator '" + op + "' cannot take " + l + " and " + r);
  };
  int opcode = -1;
  Type result{ev_float};
  bool boolish = false;
  if (op == "==" || op == "!=") {
    // With null on both sides there is no type to compare as.
    if (a.isNull && b.isNull) mismatch();
    // The typed side lends its type to the null. A type that cannot be null leaves it without one,
    // and the check below reports that.
    if (a.isNull) Coerce(a, b.type);
    if (b.isNull) Coerce(b, a.type);
    ta = a.type.base;  // a null left operand has taken the right one's type
    if (a.type != b.type || ta == ev_void) mismatch();
    bool eq = op == "==";
    switch (ta) {
      case ev_float: opcode = eq ? OP_EQ_F : OP_NE_F; break;
      case ev_vector: opcode = eq ? OP_EQ_V : OP_NE_V; break;
      case ev_string: opcode = OP_EQ_S; break;  // != is EQ_S then NOT_F: exactly 0 or 1
      case ev_entity:
      case ev_field: opcode = eq ? OP_EQ_E : OP_NE_E; break;
      case ev_function: opcode = eq ? OP_EQ_FNC : OP_NE_FNC; break;
      default: mismatch();
    }
    boolish = true;
    Ref ra = Use(a, pos), rb = Use(b, pos);
    bool inDest;
    Val r;
    r.type = result;
    r.boolish = true;
    r.hasRef = true;
    if (ta == ev_string && !eq) {
      Ref t = Temp(1);
      Emit(OP_EQ_S, ra, rb, t);
      r.ref = ResultRef(result, dest, inDest);
      Emit(OP_NOT_F, t, kNone, r.ref);
      return r;
    }
    r.ref = ResultRef(result, dest, inDest);
    Emit(opcode, ra, rb, r.ref);
    return r;
  }
  // Past equality no operator accepts null.
  if (a.isNull || b.isNull) mismatch();
  bool ff = ta == ev_float && tb == ev_float;
  if (op == "<" || op == "<=" || op == ">" || op == ">=") {
    if (!ff) mismatch();
    opcode = op == "<" ? OP_LT : op == "<=" ? OP_LE : op == ">" ? OP_GT : OP_GE;
    boolish = true;
  } else if (op == "|" || op == "&") {
    if (!ff) mismatch();
    opcode = op == "|" ? OP_BITOR : OP_BITAND;
    boolish = true;  // an integer made float: never -0
  } else if (op == "+" || op == "-") {
    if (ff) opcode = op == "+" ? OP_ADD_F : OP_SUB_F;
    else if (ta == ev_vector && tb == ev_vector) {
      opcode = op == "+" ? OP_ADD_V : OP_SUB_V;
      result = Type{ev_vector};
    } else mismatch();
  } else if (op == "*") {
    if (ff) opcode = OP_MUL_F;
    else if (ta == ev_vector && tb == ev_vector) opcode = OP_MUL_V;
    else if (ta == ev_vector && tb == ev_float) {
      opcode = OP_MUL_VF;
      result = Type{ev_vector};
    } else if (ta == ev_float && tb == ev_vector) {
      opcode = OP_MUL_FV;
      result = Type{ev_vector};
    } else mismatch();
  } else if (op == "/") {
    if (ff) opcode = OP_DIV_F;
    else if (ta == ev_vector && tb == ev_float) {
      // No vector division in the machine: multiply by the reciprocal.
      Ref rv = Use(a, pos);
      Ref recip;
      // A known divisor costs no division at run time: v / 4 becomes v * 0.25. A divisor of zero
      // takes the other path, so the machine does the division itself.
      if (b.isConst && b.lv != Val::LV::Field && Float(b.bits[0]) != 0) {
        recip = ImmFloat(1.0f / Float(b.bits[0]), pos);
      } else {
        recip = Temp(1);
        Emit(OP_DIV_F, ImmFloat(1.0f, pos), Use(b, pos), recip);
      }
      Val r;
      r.type = Type{ev_vector};
      r.hasRef = true;
      r.ref = Temp(3);
      Emit(OP_MUL_VF, rv, recip, r.ref);
      return r;
    } else mismatch();
  } else {
    mismatch();
  }
  Ref ra = Use(a, pos), rb = Use(b, pos);
  Val r;
  r.type = result;
  r.boolish = boolish;
  r.hasRef = true;
  // Scaling ops may read a float that is part of the destination vector after
  // writing it, so they never write straight into a named destination.
  bool direct = opcode != OP_MUL_VF && opcode != OP_MUL_FV;
  bool inDest;
  // For v = v * v.x with v at '2 3 4', working in place would set x to 4 first and then scale 3 by
  // 4, giving 12 where 6 is due.
  r.ref = ResultRef(result, direct ? dest : nullptr, inDest);
  Emit(opcode, ra, rb, r.ref);
  return r;
}

// Emits a test of e that jumps when its truth equals when and falls through otherwise. The jumps
// have no target yet: they are added to patches, and the caller aims them with PatchAll.
void FunctionCompiler::Branch(const Expr& e, bool when, std::vector<int>& patches) {
  if (e.kind == ExprKind::Logical) {
    bool isAnd = e.text == "&&";
    if (isAnd != when) {  // && jumping on false, || jumping on true: both sides jump
      Branch(*e.left, when, patches);
      Branch(*e.right, when, patches);
    } else {
      // For a && b jumping on true, a false a settles the matter: it skips the test of b and lands
      // just behind it, without jumping to the target.
      std::vector<int> skip;
      Branch(*e.left, !when, skip);
      Branch(*e.right, when, patches);
      PatchAll(skip, Here());
    }
    return;
  }
  if (e.kind == ExprKind::Unary && e.text == "!") {
    // Negation costs no statement here; the sense of the jump is turned over instead.
    Branch(*e.left, !when, patches);
    return;
  }
  if (e.kind == ExprKind::Binary && e.text == "!=") {
    // Strings: branch on EQ_S with the sense turned over.
    TempScope scope(*this);
    Val a = Gen(*e.left);
    Settle(a, *e.right, e.pos);
    Val b = Gen(*e.right);
    // A null on one side does not hide a string on the other.
    bool strings = (a.type.base == ev_string && !a.isNull) || (b.type.base == ev_string && !b.isNull);
    if (strings && !(a.isConst && b.isConst)) {
      if (a.isNull) Coerce(a, b.type);
      if (b.isNull) Coerce(b, a.type);
      if (a.type != b.type) BinOp("!=", a, b, e.pos, nullptr);  // reports the mismatch
      Ref t = Temp(1);
      // The jump needs only zero or not zero, so the one comparison will do. BinOp spends a second
      // statement because its result can be used as a number.
      Emit(OP_NE_S, Use(a, e.pos), Use(b, e.pos), t);
      patches.push_back(Emit(when ? OP_IF : OP_IFNOT, t, Ref{Ref::Raw, 0}));
      return;
    }
    Val r = BinOp("!=", a, b, e.pos, nullptr);
    patches.push_back(Emit(when ? OP_IF : OP_IFNOT, Use(r, e.pos), Ref{Ref::Raw, 0}));
    return;
  }
  TempScope scope(*this);
  Val v = Gen(e);
  if (v.isNull) {
    // Null is false, so the jump is taken for certain when jumping on false and left out when
    // jumping on true.
    if (!when) patches.push_back(EmitGoto(Here()));
    return;
  }
  if (v.type.base == ev_void) Fail(e.begin, "condition has no value");
  // A constant number or vector is decided now and becomes a plain goto or nothing at all. Strings
  // and functions are tested at run time.
  if (v.isConst && !v.func && v.lv != Val::LV::Field && (v.type.base == ev_float || v.type.base == ev_vector)) {
    bool truth = false;
    for (int i = 0; i < v.type.Cells(); ++i) truth = truth || Float(v.bits[i]) != 0;
    if (truth == when) patches.push_back(EmitGoto(Here()));
    return;
  }
  Ref r = Use(v, e.pos);
  // The conditional jumps test the cell as an integer. Where that differs from the truth of the
  // type, a NOT is emitted first and the sense of the jump turned over to make up for it.
  bool invert = false;
  int notOp = -1;
  switch (v.type.base) {
    case ev_float:
      if (!v.boolish) notOp = OP_NOT_F;  // -0 is false
      break;
    case ev_vector: notOp = OP_NOT_V; break;
    case ev_string: notOp = OP_NOT_S; break;  // the empty text is false
    default: break;
  }
  if (notOp >= 0) {
    Ref t = Temp(1);
    Emit(notOp, r, kNone, t);
    r = t;
    invert = true;
  }
  // To jump when a plain float is false, the NOT gives 1 for a zero, and when differs from invert,
  // so OP_IF is the right jump.
  patches.push_back(Emit((when != invert) ? OP_IF : OP_IFNOT, r, Ref{Ref::Raw, 0}));
}

Val FunctionCompiler::GenLogicalValue(const Expr& e) {
  Val r;
  r.type = Type{ev_float};
  r.boolish = true;
  r.hasRef = true;
  // A temporary and not the caller's destination: the 0 is stored before the operands are read, so
  // x = x && y would lose x if it were written directly.
  r.ref = Temp(1);
  std::vector<int> isFalse;
  Emit(OP_STORE_F, ImmFloat(0, e.pos), r.ref);
  Branch(e, false, isFalse);
  Emit(OP_STORE_F, ImmFloat(1, e.pos), r.ref);
  PatchAll(isFalse, Here());
  return r;
}

void FunctionCompiler::GenInto(const Expr& e, Ref dest, const Type& type, const std::string& context) {
  Dest d{dest, type};
  // The generator may have used d or not. The comparison of places below emits the store when the
  // value ended up elsewhere.
  Val v = Gen(e, &d);
  Expect(v, type, e.begin, context);
  Ref src = Use(v, e.pos);
  if (!(src == dest)) Emit(StoreOp(type.base), src, dest);
}

Val FunctionCompiler::GenAssign(const Expr& e) {
  // The target is compiled first, but a field is not loaded or stored yet; its entity and field
  // cells are kept for StoreTo.
  Val lhs = Gen(*e.left);
  if (lhs.lv == Val::LV::None) Fail(e.left->pos, "cannot assign to this expression");
  if (lhs.readOnly) Fail(e.left->pos, "cannot assign to '" + lhs.what + "'");
  // "+=" leaves "+", which BinOp understands.
  std::string op = e.text.substr(0, e.text.size() - 1);  // "" for plain '='
  Val rhs;
  Ref src;
  if (op.empty()) {
    if (lhs.lv == Val::LV::Var) {
      // Only a variable can be a destination for the right side, since a field has to be written
      // through an address.
      Dest d{lhs.ref, lhs.type};
      rhs = Gen(*e.right, &d);
    } else {
      rhs = Gen(*e.right);
    }
    Expect(rhs, lhs.type, e.right->begin, "assignment");
    src = Use(rhs, e.right->pos);
  } else {
    Val cur = lhs;  // reading the lvalue loads it; the copy keeps lhs storable
    cur.readOnly = false;
    Settle(cur, *e.right, e.pos);
    Val right = Gen(*e.right);
    Dest d{lhs.ref, lhs.type};
    rhs = BinOp(op, cur, right, e.pos, lhs.lv == Val::LV::Var ? &d : nullptr);
    // v *= v on vectors is the dot product, a float, and would not fit back into v.
    if (rhs.type != lhs.type)
      Fail(e.pos, "'" + e.text + "' would change " + TypeName(lhs.type) + " into " + TypeName(rhs.type));
    src = Use(rhs, e.pos);
  }
  StoreTo(lhs, src, e.pos);
  Val r;
  r.type = lhs.type;
  r.hasRef = true;
  // The result is the cell that was stored from, so in a = b = c the outer assignment does not
  // read b's field or variable again.
  r.ref = src;
  r.assigned = true;
  return r;
}

Val FunctionCompiler::GenMember(const Expr& e) {
  Val base = Gen(*e.left);
  const std::string& name = e.text;
  if (base.type.base == ev_vector && !base.isNull && name.size() == 1 && name[0] >= 'x' && name[0] <= 'z') {
    int k = name[0] - 'x';
    Val r;
    r.type = Type{ev_float};
    r.what = base.what + "." + name;
    switch (base.lv) {
      case Val::LV::Var:
        // A component of a variable is the cell k places on. Copying base keeps its readOnly mark,
        // so a component of a named constant cannot be assigned either.
        r = base;
        r.type = Type{ev_float};
        if (base.isConst) r.bits[0] = base.bits[k];
        r.ref = base.ref.Plus(k);
        r.what = base.what + "." + name;
        return r;
      case Val::LV::Field:
        r.lv = Val::LV::Field;
        r.ent = base.ent;
        if (base.isConst) {  // a named field: its component is a field of its own
          // The components of a vector field are numbered in a row: when the field's value is 10,
          // its y is the float field 11, which can be loaded and stored alone.
          uint32_t bits[3] = {base.bits[0] + static_cast<uint32_t>(k), 0, 0};
          r.fld = Imm(Type{ev_field, ev_float}, bits, e.pos);
        } else {
          r.lv = Val::LV::FieldComp;
          r.fld = base.fld;
          r.comp = k;
        }
        return r;
      case Val::LV::FieldComp:
        break;
      case Val::LV::None:
        if (base.isConst) {
          r.isConst = true;
          r.bits[0] = base.bits[k];
          return r;
        }
        r.hasRef = true;
        r.ref = Use(base, e.pos).Plus(k);
        return r;
    }
  }
  if (base.type.base != ev_entity || base.isNull)
    Fail(e.pos, "'." + name + "' needs an entity" +
                    (base.type.base == ev_vector ? " (vectors have .x, .y and .z)" : ", found " + TypeName(base.type)));
  // The field: a field-typed name in scope, else a declared field.
  Symbol* sym = Find(name);
  // A name that is not a field in the inner scopes does not hide a declared field: with a local
  // float health, e.health still finds the field.
  if (!sym || sym->type.base != ev_field) {
    Symbol* global = P.Lookup(name);
    if (global && global->kind == SymKind::Field) sym = global;
  }
  if (!sym) Fail(e.pos, "'" + name + "' is not a field");
  if (sym->type.base != ev_field) Fail(e.pos, "'" + name + "' is not a field (it is " + TypeName(sym->type) + ")");
  Val r;
  r.type = Type{sym->type.fieldOf};
  r.lv = Val::LV::Field;
  // In a chain such as e.owner.health this emits the load of owner, whose cell then serves as the
  // entity for health.
  r.ent = Use(base, e.left->pos);
  r.what = name;
  if (sym->kind == SymKind::Field) {
    r.fld = Ref{Ref::Abs, sym->cell};
    r.isConst = true;  // the field cell is known: components fold
    r.bits[0] = sym->value[0];
  } else {
    r.fld = Ref{sym->kind == SymKind::Local ? Ref::Frame : Ref::Abs, sym->cell};
  }
  return r;
}

// Compiles the arguments into the parameter cells, emits the call and fetches the result. Calls to
// a named function are checked against its signature. A call through a function variable has no
// signature, so its arguments keep their own types and it yields no value.
Val FunctionCompiler::GenCall(const Expr& e, const Dest* dest, bool wantResult) {
  Symbol* direct = nullptr;
  Ref fnRef;
  if (e.left->kind == ExprKind::Name) {
    Symbol* sym = Find(e.left->text);
    if (sym && sym->kind == SymKind::Function) direct = sym;
  }
  if (direct) {
    fnRef = Ref{Ref::Abs, direct->cell};
  } else {
    Val f = Gen(*e.left);
    if (f.type.base != ev_function || f.isNull) Fail(e.left->pos, "this is not a function, it is " + TypeName(f.type));
    fnRef = Use(f, e.left->pos);
  }
  size_t n = e.args.size();
  if (n > PR_MAX_PARMS) Fail(e.args[PR_MAX_PARMS]->begin, "a call takes at most 8 arguments");
  if (direct) {
    const FuncSig& sig = direct->sig;
    if (n < sig.params.size() || (n > sig.params.size() && !sig.variadic))
      Fail(e.pos, "'" + direct->name + "' takes " + std::to_string(sig.params.size()) +
                      (sig.variadic ? " or more" : "") + " argument" + (sig.params.size() == 1 ? "" : "s") + ", " +
                      std::to_string(n) + " given");
  }
  // Arguments up to the last one that makes a call go through their own
  // cells first (a call would overwrite the argument cells); the rest are
  // computed straight into the argument cells.
  int lastCall = -1;
  // In f(a, g(), b) the last call is in argument 1, so a and g() are staged and b goes straight to
  // its cell.
  for (size_t i = 0; i < n; ++i)
    if (ContainsCall(e.args[i].get())) lastCall = static_cast<int>(i);
  std::vector<std::pair<Ref, Type>> staged;
  // Gives the type an argument is passed as: the parameter's, the variadic type's, or the
  // argument's own if neither is declared. Null has no type of its own and is refused in the last
  // case.
  auto argType = [&](size_t i, Val& v) -> Type {
    if (direct && i < direct->sig.params.size()) {
      Expect(v, direct->sig.params[i], e.args[i]->begin, "argument " + std::to_string(i + 1) + " of '" + direct->name + "'");
      return direct->sig.params[i];
    }
    if (direct && direct->sig.variadicType.base != ev_void) {
      Expect(v, direct->sig.variadicType, e.args[i]->begin,
             "argument " + std::to_string(i + 1) + " of '" + direct->name + "'");
      return direct->sig.variadicType;
    }
    if (v.isNull) Fail(e.args[i]->begin, "null needs a typed parameter");
    if (v.type.base == ev_void) Fail(e.args[i]->begin, "argument has no value");
    return v.type;
  };
  for (int i = 0; i <= lastCall; ++i) {
    Val v = Gen(*e.args[i]);
    Type t = argType(i, v);
    // Looks only as far as lastCall. The staged values are stored in the parameter cells before
    // the remaining arguments are compiled, so an assignment in those comes too late to change
    // them.
    for (int later = i + 1; later <= lastCall; ++later) Settle(v, *e.args[later], e.args[i]->pos);
    staged.push_back({Use(v, e.args[i]->pos), t});
  }
  for (size_t i = 0; i < staged.size(); ++i)
    Emit(StoreOp(staged[i].second.base), staged[i].first, Ref{Ref::Abs, OFS_PARM(static_cast<int>(i))});
  for (size_t i = lastCall + 1; i < n; ++i) {
    Ref parm{Ref::Abs, OFS_PARM(static_cast<int>(i))};
    // Type{} is void and means that no destination is offered, because the type is not known
    // before the argument is compiled.
    Type want = direct && i < direct->sig.params.size() ? direct->sig.params[i] : Type{};
    Dest d{parm, want};
    Val v = Gen(*e.args[i], want.base != ev_void ? &d : nullptr);
    Type t = argType(i, v);
    Ref src = Use(v, e.args[i]->pos);
    if (!(src == parm)) Emit(StoreOp(t.base), src, parm);
  }
  // The call opcodes follow each other by argument count; the limit of 8 checked above keeps the
  // sum within them.
  Emit(OP_CALL0 + static_cast<int>(n), fnRef);
  Val r;
  r.type = direct ? direct->sig.ret : Type{ev_void};
  if (r.type.base == ev_void || !wantResult) return r;
  // The return cells are overwritten by the next call: copy the result out.
  bool inDest;
  r.hasRef = true;
  // In g() + h() both results would otherwise be read from the same return cells after the second
  // call.
  r.ref = ResultRef(r.type, dest, inDest);
  Emit(StoreOp(r.type.base), Ref{Ref::Abs, OFS_RETURN}, r.ref);
  return r;
}

// --- statements ---------------------------------------------------------------

void FunctionCompiler::GenLocal(Stmt& s) {
  for (LocalName& l : s.locals) {
    // One scope for each name, so temporaries of one initializer are free again for the next. The
    // local's own cells come from AllocFrame directly and are not released with them.
    TempScope scope(*this);
    CheckLocalName(l.name, s.localType, l.pos);
    // The new name becomes visible only after its initializer.
    Ref cell{Ref::Frame, AllocFrame(s.localType.Cells())};
    if (l.init) GenInto(*l.init, cell, s.localType, "initializer of '" + l.name + "'");
    else Emit(StoreOp(s.localType.base), Zero(s.localType, l.pos), cell);
    DeclareLocal(l.name, s.localType, l.pos, cell.v);
  }
}

bool FunctionCompiler::GenBlock(Stmt& s) {
  PushScope();
  bool reach = true;
  bool warned = false;
  for (StmtPtr& child : s.body) {
    if (!reach && !warned && child->kind != StmtKind::Empty) {
      // Given once for each block. The code is compiled all the same, so errors in it are still
      // reported.
      P.diag.Warn(child->pos, "unreachable code");
      warned = true;
    }
    bool r = GenStmt(*child);
    reach = reach && r;
  }
  PopScope();
  return reach;
}

bool FunctionCompiler::GenStmt(Stmt& s) {
  if (s.pos.line > 0) line_ = s.pos.line;
  switch (s.kind) {
    case StmtKind::Empty:
      return true;
    case StmtKind::Block:
      return GenBlock(s);
    case StmtKind::Expr: {
      TempScope scope(*this);
      const Expr& e = *s.expr;
      if (e.kind == ExprKind::Call) {
        // Without a wanted result the copy out of the return cells is left out.
        GenCall(e, nullptr, false);
      } else {
        if (e.kind != ExprKind::Assign) P.diag.Warn(s.pos, "expression result is unused");
        Gen(e);
      }
      return true;
    }
    case StmtKind::Local:
      GenLocal(s);
      return true;
    case StmtKind::If: {
      std::vector<int> isFalse;
      Branch(*s.expr, false, isFalse);
      bool thenReach = GenStmt(*s.first);
      if (!s.second) {
        // A false condition lands here, so the code after an if without else counts as reachable
        // even when its body returns.
        PatchAll(isFalse, Here());
        return true;
      }
      // Must be emitted before isFalse is patched, so that the false case lands behind this jump,
      // at the start of the else part.
      int skip = EmitGoto(Here());
      PatchAll(isFalse, Here());
      bool elseReach = GenStmt(*s.second);
      PatchTo(skip, Here());
      return thenReach || elseReach;
    }
    case StmtKind::While:
    case StmtKind::For: {
      bool isFor = s.kind == StmtKind::For;
      // Locals of the init part belong to the loop and are gone after it.
      if (isFor) PushScope();
      if (isFor && s.second) GenStmt(*s.second);
      bool forever = !s.expr || IsConstTrue(s.expr.get());
      // The first pass jumps down to the test, which stands after the body. Each later round then
      // needs one conditional jump instead of a test and a goto. A loop known to run forever has
      // no test to visit.
      int toTest = forever ? -1 : EmitGoto(Here());
      int top = Here();
      loops_.emplace_back();
      GenStmt(*s.first);
      // Taken before the step, so continue in a for loop still runs it. In a while loop this is
      // the test itself.
      int cont = Here();
      if (isFor && s.expr2) {
        TempScope scope(*this);
        const Expr& step = *s.expr2;
        if (step.kind == ExprKind::Call) {
          GenCall(step, nullptr, false);
        } else {
          if (step.kind != ExprKind::Assign) P.diag.Warn(step.begin, "expression result is unused");
          Gen(step);
        }
      }
      if (toTest >= 0) PatchTo(toTest, Here());
      bool anyBreak = CloseLoop(forever ? nullptr : s.expr.get(), top, cont);
      if (isFor) PopScope();
      // The end of a loop that runs forever can be reached only through a break.
      return !forever || anyBreak;
    }
    case StmtKind::DoWhile: {
      int top = Here();
      loops_.emplace_back();
      GenStmt(*s.first);
      int cont = Here();
      // The condition of a do loop is compiled after the body even when it is known, and Branch
      // turns a constant one into a plain goto.
      bool forever = IsConstTrue(s.expr.get());
      bool anyBreak = CloseLoop(s.expr.get(), top, cont);
      return !forever || anyBreak;
    }
    case StmtKind::Break:
    case StmtKind::Continue: {
      bool isBreak = s.kind == StmtKind::Break;
      if (loops_.empty()) Fail(s.pos, std::string("'") + (isBreak ? "break" : "continue") + "' outside a loop");
      // The offset is provisional until CloseLoop knows where the loop ends and where its next
      // round starts.
      int at = EmitGoto(Here());
      (isBreak ? loops_.back().breaks : loops_.back().continues).push_back(at);
      return false;
    }
    case StmtKind::Return: {
      TempScope scope(*this);
      const Type& ret = fn_->sig.ret;
      if (!s.expr) {
        if (ret.base != ev_void) Fail(s.pos, "'" + fn_->name + "' must return a " + TypeName(ret));
        Emit(OP_RETURN);
        return false;
      }
      if (ret.base == ev_void) Fail(s.expr->begin, "'" + fn_->name + "' returns no value");
      Val v = Gen(*s.expr);
      Expect(v, ret, s.expr->begin, "return value");
      Emit(OP_RETURN, Use(v, s.expr->pos));
      return false;
    }
    case StmtKind::State: {
      TempScope scope(*this);
      Val frame = Gen(*s.expr);
      Expect(frame, Type{ev_float}, s.expr->begin, "state frame");
      Ref rf = Use(frame, s.expr->pos);
      Val think = Gen(*s.expr2);
      Expect(think, Type{ev_function}, s.expr2->begin, "state function");
      Emit(OP_STATE, rf, Use(think, s.expr2->pos));
      return true;
    }
  }
  return true;
}

// Compiles the body against a relative frame, then reserves global cells for the frame, turns the
// operands into final numbers and fills in the function's record.
void FunctionCompiler::Compile(const std::vector<std::string>& names, const std::vector<SourcePos>& pos, Stmt& body) {
  PushScope();
  line_ = body.pos.line;
  // The frame is still empty, so parameters take its first cells in order: a float and a vector
  // occupy 0 and 1 to 3. The record's parm_start depends on this.
  for (size_t i = 0; i < names.size(); ++i) DeclareLocal(names[i], fn_->sig.params[i], pos[i]);
  bool reach = GenBlock(body);
  if (reach && fn_->sig.ret.base != ev_void)
    P.diag.Warn(body.endPos, "'" + fn_->name + "' can reach its end without returning a value");
  line_ = body.endPos.line;
  // Emitted even when the end cannot be reached: jumps out of the last statement may be aimed at
  // this index, and a statement must exist there.
  Emit(OP_DONE);
  PopScope();

  // Has to wait until here, since temporaries of the last statement can still enlarge the frame.
  int base = P.AllocGlobals(frameSize_, body.endPos);
  std::vector<TStatement> out;
  out.reserve(code_.size());
  auto resolve = [&](const Ref& r, int index) -> uint16_t {
    switch (r.kind) {
      // With the frame placed at 1000, frame cell 3 becomes global cell 1003.
      case Ref::Frame: return static_cast<uint16_t>(base + r.v);
      case Ref::Raw:
        // Operands are 16 bits wide, and a jump offset outside the signed range would wrap round
        // to a wrong statement.
        if (r.v < -32768 || r.v > 32767)
          Fail(fn_->pos, "'" + fn_->name + "' is too long for a jump (statement " + std::to_string(index) + ")");
        return static_cast<uint16_t>(static_cast<int16_t>(r.v));
      default: return static_cast<uint16_t>(r.v);
    }
  };
  for (size_t i = 0; i < code_.size(); ++i) {
    const FStmt& s = code_[i];
    int idx = static_cast<int>(i);
    out.push_back(TStatement{s.op, resolve(s.a, idx), resolve(s.b, idx), resolve(s.c, idx)});
  }
  TFunction& rec = P.FunctionRecord(fn_->funcIndex);
  std::vector<int> lines;
  for (const FStmt& s : code_) lines.push_back(s.line);
  // Jumps are relative to themselves, so the body can be placed at any index without changing
  // them. The debug ranges hold indices into the body and are shifted below.
  rec.first_statement = P.AddFunctionBody(out, lines);
  for (DebugLocal d : debugLocals_) {
    d.cell += base;
    d.begin += rec.first_statement;
    d.end += rec.first_statement;
    P.AddDebugLocal(fn_->funcIndex, d);
  }
  rec.parm_start = base;
  // Counts parameters, locals and temporaries together, so all of them are covered when the frame
  // is saved around a call.
  rec.locals = frameSize_;
  for (NamedDef d : localDefs_) {
    d.cell += base;
    P.AddLocalDef(d);
  }
}

}  // namespace

void Program::DefineFunction(Symbol* fn, const std::vector<std::string>& paramNames,
                             const std::vector<SourcePos>& paramPos, Stmt& body) {
  if (fn->defined) Fail(body.pos, "'" + fn->name + "' is already defined");
  if (fn->sig.variadic) Fail(fn->pos, "only builtins take '...'");
  fn->defined = true;
  TFunction& rec = functions_[fn->funcIndex];
  rec.file = String(diag.files[body.pos.file].display);
  FunctionCompiler fc(*this, fn);
  fc.Compile(paramNames, paramPos, body);
}

}  // namespace kovc
