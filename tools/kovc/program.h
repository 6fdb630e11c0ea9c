// The program being built: global cells, strings, definitions, functions and
// statements, plus the symbol table of top-level names. Function bodies are
// turned into statements by the code generator (codegen.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ast.h"
#include "diag.h"
#include "pr_comp.h"

namespace kovc {

struct FuncSig {
  Type ret;
  std::vector<Type> params;
  bool variadic = false;  // "...": builtins only
  Type variadicType;      // "string ...": every further argument has this type (void: any)
};

enum class SymKind { Var, Const, Field, Function, Local };

struct Symbol {
  SymKind kind = SymKind::Var;
  std::string name;
  Type type;
  SourcePos pos;
  int cell = 0;                 // global cell; for locals a frame cell
  uint32_t value[3] = {0, 0, 0};  // constants: the value; fields: field cell; functions: index
  // functions
  FuncSig sig;
  int funcIndex = 0;
  bool defined = false;
  bool builtin = false;
};

// A named local of a function for the line file: its cell and the
// statements [begin, end) over which the name holds it.
struct DebugLocal {
  std::string name;
  Type type;
  int cell;
  int begin, end;
};

// A definition of a name for the file's definition tables.
struct NamedDef {
  Type type;
  int cell;
  std::string name;
  bool save;
};

class Program {
 public:
  explicit Program(Diagnostics& diag);

  Diagnostics& diag;

  // --- declarations (called by the parser in source order) ---
  void DeclareGlobal(const Type& type, const std::string& name, SourcePos pos, bool isConst, const Expr* init);
  void DeclareField(const Type& type, const std::string& name, SourcePos pos);
  Symbol* DeclareFunction(const FuncSig& sig, const std::string& name, SourcePos pos);
  void DefineBuiltin(Symbol* fn, int number, SourcePos pos);
  void DefineFunction(Symbol* fn, const std::vector<std::string>& paramNames,
                      const std::vector<SourcePos>& paramPos, Stmt& body);

  // After the last source: engine layout, hooks and undefined functions.
  void Finish();

  // The text of <engine.ks>, for hints about names used without it.
  std::string engineText;
  // " (... add #include <engine.ks>)" when the name is the engine's and the
  // program never included it; "" otherwise.
  std::string EngineHint(const std::string& name) const;

  std::vector<uint8_t> Write() const;
  std::string Listing() const;
  // The line file written beside the program: each statement's source line
  // and each function's named locals, tied to these program bytes.
  std::vector<uint8_t> WriteLines(const std::vector<uint8_t>& programBytes) const;

  // --- shared with the code generator ---
  Symbol* Lookup(const std::string& name) const;
  int AllocGlobals(int cells, SourcePos pos);
  int String(const std::string& text);
  int Immediate(const Type& type, const uint32_t value[3], SourcePos pos);
  int AddFunctionBody(std::vector<TStatement>& code, const std::vector<int>& lines);  // returns first statement
  void AddDebugLocal(int function, const DebugLocal& local) { debugLocals_.push_back({function, local}); }
  void AddLocalDef(const NamedDef& def) { tailDefs_.push_back(def); }
  TFunction& FunctionRecord(int index) { return functions_[index]; }

  const std::vector<uint32_t>& Globals() const { return globals_; }
  int StatementCount() const { return static_cast<int>(statements_.size()); }

 private:
  std::vector<uint32_t> globals_;
  std::string strings_;
  std::unordered_map<std::string, int> stringIndex_;
  std::vector<TStatement> statements_;
  std::vector<int> lines_;  // per statement
  std::vector<std::pair<int, DebugLocal>> debugLocals_;  // with the function's index
  std::vector<TFunction> functions_;
  std::vector<NamedDef> globalDefs_;  // top-level names in declaration order
  std::vector<NamedDef> tailDefs_;    // locals and immediates, after every global
  std::vector<NamedDef> fieldDefs_;
  int fieldCount_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Symbol>> symbols_;
  std::vector<Symbol*> order_;
  std::map<std::vector<uint32_t>, int> immediates_;
  std::vector<std::string> functionFiles_;

  Symbol* NewSymbol(const std::string& name, SourcePos pos);
  void CheckLayout();
};

// Compile-time values for initializers and constant folding.
struct ConstValue {
  Type type;
  bool isNull = false;
  uint32_t bits[3] = {0, 0, 0};
};
bool EvalConst(Program& program, const Expr& e, ConstValue& out);
std::string TypeName(const Type& t);

}  // namespace kovc
