/*
 * Builds the tables of a compiled program as declarations arrive in source order. Cells, string
 * offsets, function indices and field cells are handed out by appending, so the order of calls
 * decides every number. Declarations pass through NewSymbol, which keeps top-level names unique,
 * and then take their cells from AllocGlobals. Finish comes last: it holds the resulting cell
 * numbers against the engine's tables and looks for functions left without a definition.
 */
#include <cctype>
#include <cstring>

#include "program.h"
#include "progdefs.h"

namespace kovc {

// The names are indexed by the type's base value, so their order must follow the ev_ constants. A
// field type prints as a dot and the type it holds, such as ".float".
std::string TypeName(const Type& t) {
  static const char* const names[] = {"void", "string", "float", "vector", "entity", "field", "function", "pointer"};
  if (t.base == ev_field) return std::string(".") + names[t.fieldOf];
  return names[t.base];
}

Program::Program(Diagnostics& d) : diag(d) {
  // Allocation only appends, so the reserved cells are never handed out and the first one given to
  // a symbol is PR_RESERVED_CELLS.
  globals_.assign(PR_RESERVED_CELLS, 0);
  strings_.assign(1, '\0');  // offset 0 is the empty string
  stringIndex_[""] = 0;
  statements_.push_back(TStatement{OP_DONE, 0, 0, 0});  // no function starts at 0
  functions_.push_back(TFunction{});                      // index 0 is "none"
  functionFiles_.push_back("");
  fieldDefs_.push_back(NamedDef{Type{}, 0, "", false});
}

// The symbol stays owned by the table. Each one is allocated separately, so the pointer stays
// valid when later names make the map grow.
Symbol* Program::Lookup(const std::string& name) const {
  auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : it->second.get();
}

Symbol* Program::NewSymbol(const std::string& name, SourcePos pos) {
  if (Symbol* old = Lookup(name))
    Fail(pos, "'" + name + "' is already declared at " + diag.Where(old->pos));
  auto sym = std::make_unique<Symbol>();
  sym->name = name;
  sym->pos = pos;
  Symbol* raw = sym.get();
  symbols_[name] = std::move(sym);
  // The hash map has no useful order, so this list keeps the order of declaration for the checks
  // at the end.
  order_.push_back(raw);
  return raw;
}

// Returns the first of a run of adjacent zeroed cells. The array may move when it grows, so
// callers keep cell numbers rather than pointers. A run that ends exactly at PR_MAX_CELLS still
// fits.
int Program::AllocGlobals(int cells, SourcePos pos) {
  int at = static_cast<int>(globals_.size());
  if (at + cells > PR_MAX_CELLS) Fail(pos, "too many global cells (the limit is 65536)");
  globals_.resize(at + cells, 0);
  return at;
}

// Equal texts share one offset. In a fresh program "abc" goes to offset 1 with its terminator at
// 4, so the next new text starts at 5.
int Program::String(const std::string& text) {
  auto it = stringIndex_.find(text);
  if (it != stringIndex_.end()) return it->second;
  int at = static_cast<int>(strings_.size());
  strings_ += text;
  strings_ += '\0';
  stringIndex_[text] = at;
  return at;
}

int Program::Immediate(const Type& type, const uint32_t value[3], SourcePos pos) {
  int cells = type.Cells();
  // The key is the type followed by the raw bits, so a float and a string with the same bits get
  // separate cells, and so do 0.0 and -0.0. Only the cells the type occupies are compared.
  std::vector<uint32_t> key{static_cast<uint32_t>(type.base), static_cast<uint32_t>(type.fieldOf)};
  key.insert(key.end(), value, value + cells);
  auto it = immediates_.find(key);
  if (it != immediates_.end()) return it->second;
  int at = AllocGlobals(cells, pos);
  for (int i = 0; i < cells; ++i) globals_[at + i] = value[i];
  immediates_[key] = at;
  tailDefs_.push_back(NamedDef{type, at, "IMMEDIATE", false});
  return at;
}

// The initializer is evaluated before the name is entered, so it cannot refer to the global being
// declared. Without one, the cells start as zero.
void Program::DeclareGlobal(const Type& type, const std::string& name, SourcePos pos, bool isConst, const Expr* init) {
  if (type.base == ev_void) Fail(pos, "a global cannot be void");
  ConstValue value;
  value.type = type;
  if (init) {
    if (!EvalConst(*this, *init, value)) Fail(init->begin, "a global's initializer must be a constant");
    if (value.isNull) {
      if (type.base != ev_entity && type.base != ev_string && type.base != ev_function)
        Fail(init->begin, "null is not a value of type " + TypeName(type));
      // Null takes on the type of the global, so that the comparison below accepts it.
      value.type = type;
    }
    if (value.type != type)
      Fail(init->begin, "cannot initialize " + TypeName(type) + " '" + name + "' with a " + TypeName(value.type));
  } else if (isConst) {
    Fail(pos, "constant '" + name + "' needs a value");
  }
  Symbol* sym = NewSymbol(name, pos);
  sym->kind = isConst ? SymKind::Const : SymKind::Var;
  sym->type = type;
  sym->cell = AllocGlobals(type.Cells(), pos);
  for (int i = 0; i < type.Cells(); ++i) {
    sym->value[i] = value.bits[i];
    globals_[sym->cell + i] = value.bits[i];
  }
  globalDefs_.push_back(NamedDef{type, sym->cell, name, !isConst});
  // A vector is also listed by component: "v" at cell 40 adds v_x at 40, v_y at 41 and v_z at 42.
  // These are definitions only; Lookup does not find them.
  if (type.base == ev_vector)
    for (int i = 0; i < 3; ++i)
      globalDefs_.push_back(NamedDef{Type{ev_float}, sym->cell + i, name + "_" + "xyz"[i], !isConst});
}

// A field has two numbers: its field cell, counted by fieldCount_ and kept in value[0], and a
// global cell that holds that number at run time. If the first field is a vector it gets field
// cell 0 and the next field gets 3, while each uses up just one global cell.
void Program::DeclareField(const Type& type, const std::string& name, SourcePos pos) {
  if (type.fieldOf == ev_void || type.fieldOf == ev_field || type.fieldOf == ev_pointer)
    Fail(pos, "a field cannot hold " + TypeName(Type{type.fieldOf}) + " values");
  size_t n = name.size();
  if (n >= 2 && name[n - 2] == '_' && (name[n - 1] == 'x' || name[n - 1] == 'y' || name[n - 1] == 'z'))
    diag.Warn(pos, "field '" + name + "' ends like a vector component name and is not saved with games");
  Symbol* sym = NewSymbol(name, pos);
  sym->kind = SymKind::Field;
  sym->type = type;
  int cells = pr_typesize[type.fieldOf];
  if (fieldCount_ + cells > PR_MAX_CELLS) Fail(pos, "too many field cells");
  sym->value[0] = static_cast<uint32_t>(fieldCount_);
  fieldCount_ += cells;
  sym->cell = AllocGlobals(1, pos);
  globals_[sym->cell] = sym->value[0];
  globalDefs_.push_back(NamedDef{type, sym->cell, name, false});
  fieldDefs_.push_back(NamedDef{Type{type.fieldOf}, static_cast<int>(sym->value[0]), name, false});
  if (type.fieldOf == ev_vector)
    for (int i = 0; i < 3; ++i)
      fieldDefs_.push_back(NamedDef{Type{ev_float}, static_cast<int>(sym->value[0]) + i, name + "_" + "xyz"[i], false});
}

// Repeating a declaration with the same signature returns the existing symbol, so a prototype and
// its later definition share one function record. Parameter names are not part of the signature
// and may differ.
Symbol* Program::DeclareFunction(const FuncSig& sig, const std::string& name, SourcePos pos) {
  if (Symbol* old = Lookup(name)) {
    if (old->kind != SymKind::Function)
      Fail(pos, "'" + name + "' is already declared at " + diag.Where(old->pos));
    bool same = old->sig.ret == sig.ret && old->sig.params == sig.params && old->sig.variadic == sig.variadic &&
                old->sig.variadicType == sig.variadicType;
    if (!same) Fail(pos, "'" + name + "' does not match its declaration at " + diag.Where(old->pos));
    return old;
  }
  if (sig.params.size() > PR_MAX_PARMS) Fail(pos, "a function takes at most 8 parameters");
  Symbol* sym = NewSymbol(name, pos);
  sym->kind = SymKind::Function;
  sym->type = Type{ev_function};
  sym->sig = sig;
  sym->funcIndex = static_cast<int>(functions_.size());
  sym->value[0] = static_cast<uint32_t>(sym->funcIndex);
  TFunction rec{};
  rec.name = String(name);
  rec.numparms = static_cast<int32_t>(sig.params.size());
  for (size_t i = 0; i < sig.params.size(); ++i) rec.parm_size[i] = static_cast<uint8_t>(sig.params[i].Cells());
  rec.file = String(diag.files[pos.file].display);
  functions_.push_back(rec);
  functionFiles_.push_back(diag.files[pos.file].display);
  sym->cell = AllocGlobals(1, pos);
  globals_[sym->cell] = sym->value[0];
  globalDefs_.push_back(NamedDef{Type{ev_function}, sym->cell, name, false});
  return sym;
}

// A builtin is recorded as its negated number in first_statement: number 7 is stored as -7.
// Repeating the same number does nothing, but another number, or a function that is already
// defined, is an error.
void Program::DefineBuiltin(Symbol* fn, int number, SourcePos pos) {
  if (fn->builtin && functions_[fn->funcIndex].first_statement == -number) return;  // the same again
  if (fn->defined) Fail(pos, "'" + fn->name + "' is already defined");
  if (number < 0 || number >= PR_MAX_BUILTINS) Fail(pos, "builtin numbers run from 0 to 78");
  fn->defined = true;
  fn->builtin = true;
  TFunction& rec = functions_[fn->funcIndex];
  rec.first_statement = -number;
  rec.file = String(diag.files[pos.file].display);
}

int Program::AddFunctionBody(std::vector<TStatement>& code, const std::vector<int>& lines) {
  int first = static_cast<int>(statements_.size());
  statements_.insert(statements_.end(), code.begin(), code.end());
  // Keeps lines_[i] in step with statement i. Statement 0 was added without a line, so before the
  // first body this pads one zero; the lines given must match the code one for one.
  lines_.resize(statements_.size() - code.size(), 0);
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  return first;
}

namespace {

bool IsEngineFile(const Diagnostics& diag, int file) {
  if (file < 0 || file >= static_cast<int>(diag.files.size())) return false;
  const std::string& name = diag.files[file].display;
  // The slash is part of the match, so "lib/engine.ks" counts but "myengine.ks" does not.
  return name == "engine.ks" || (name.size() > 10 && name.compare(name.size() - 10, 10, "/engine.ks") == 0);
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// Searches the engine text for the name as a whole word: "time" inside "frametime" is passed over
// because a name character stands before it, and the search goes on from the next position.
std::string Program::EngineHint(const std::string& name) const {
  for (size_t f = 0; f < diag.files.size(); ++f)
    if (IsEngineFile(diag, static_cast<int>(f))) return "";
  for (size_t at = engineText.find(name); at != std::string::npos; at = engineText.find(name, at + 1)) {
    const size_t end = at + name.size();
    if ((at == 0 || !IsNameChar(engineText[at - 1])) && (end >= engineText.size() || !IsNameChar(engineText[end])))
      return " (it is one of the engine's names: add #include <engine.ks> at the top of the first file)";
  }
  return "";
}

void Program::CheckLayout() {
  // A name that was never declared has no position of its own, so it is reported at the start of
  // file 0.
  SourcePos where{0, 1, 1};
  std::vector<const Symbol*> missingHooks;
  auto expect = [&](const TSystemCell& want, bool field) {
    Symbol* sym = Lookup(want.name);
    std::string kind = field ? "engine field" : "engine global";
    std::string what = field ? "." + TypeName(Type{want.type}) : TypeName(Type{want.type});
    if (!sym)
      Fail(where, kind + " '" + std::string(want.name) + "' is not declared (include <engine.ks> first)");
    // Hooks are the engine globals within this range of cells, and must be functions where the
    // others must be variables.
    bool isHook = !field && want.cell >= PR_FIRST_HOOK && want.cell <= PR_LAST_HOOK;
    bool kindOk = field ? sym->kind == SymKind::Field
                        : (isHook ? sym->kind == SymKind::Function : sym->kind == SymKind::Var);
    // For a field, the type it holds and its field cell are compared, not the global cell that
    // carries the number.
    Type have = field ? Type{sym->type.fieldOf} : sym->type;
    int cell = field ? static_cast<int>(sym->value[0]) : sym->cell;
    if (!kindOk || have.base != want.type || cell != want.cell) {
      std::string role = isHook ? "a function" : (field ? "a field" : "a variable");
      std::string message = kind + " '" + std::string(want.name) + "' must be " + role + " of type " + what +
                            " at cell " + std::to_string(want.cell) + " (it is " + TypeName(sym->type) + " at cell " +
                            std::to_string(cell) + ")";
      // Moved by a name of the game's own declared before the engine's: that
      // declaration is the mistake.
      if (IsEngineFile(diag, sym->pos.file) && cell > want.cell) {
        // Blames the first earlier name from outside the engine's file that is of the same sort,
        // field or non-field. If there is none, the error points at the engine name itself.
        for (const Symbol* early : order_) {
          if (early == sym) break;
          if (IsEngineFile(diag, early->pos.file) || early->kind == SymKind::Local) continue;
          if ((early->kind == SymKind::Field) != field) continue;
          Fail(early->pos, message + ": '" + early->name + "' is declared before <engine.ks>, which must come first");
        }
      }
      Fail(sym->pos, message);
    }
    // Collected instead of failing at once, so that one error can name them all. A builtin does
    // not count, as a hook needs a body.
    if (isHook && (!sym->defined || sym->builtin)) missingHooks.push_back(sym);
  };
  for (const TSystemCell& g : pr_systemglobals) expect(g, false);
  for (const TSystemCell& f : pr_systemfields) expect(f, true);
  if (missingHooks.size() == 1) Fail(missingHooks[0]->pos, "engine hook '" + missingHooks[0]->name + "' is never defined");
  if (!missingHooks.empty()) {
    std::string names;
    for (const Symbol* h : missingHooks) names += (names.empty() ? "'" : ", '") + h->name + "'";
    Fail(missingHooks[0]->pos, "engine hooks " + names + " are never defined");
  }
}

void Program::Finish() {
  // Runs before the loop below, which would otherwise report an undefined hook as an ordinary
  // function.
  CheckLayout();
  for (Symbol* sym : order_)
    if (sym->kind == SymKind::Function && !sym->defined)
      Fail(sym->pos, "function '" + sym->name + "' is declared but never defined");
  // A return copies three cells from any operand, so the last cell in use
  // always has two more behind it.
  AllocGlobals(2, SourcePos{0, 1, 1});
}

}  // namespace kovc
