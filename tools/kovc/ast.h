// Syntax trees of function bodies and initializers. Top-level declarations
// are handled as they are parsed, so only expressions and statements get nodes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag.h"
#include "pr_comp.h"

namespace kovc {

// A value type: a base type, or a field of a base type.
struct Type {
  TEType base = ev_void;
  TEType fieldOf = ev_void;  // for ev_field: the type of the field's values

  bool operator==(const Type& o) const { return base == o.base && (base != ev_field || fieldOf == o.fieldOf); }
  bool operator!=(const Type& o) const { return !(*this == o); }
  int Cells() const { return pr_typesize[base]; }
};

std::string TypeName(const Type& t);

enum class ExprKind { Number, String, Vector, Null, Name, Unary, Binary, Logical, Assign, Call, Member };

struct Expr {
  ExprKind kind;
  SourcePos pos;    // the operator, or the start of a primary
  SourcePos begin;  // where the whole expression starts
  std::string text;  // name, operator, or string contents
  float number = 0;
  float vec[3] = {0, 0, 0};
  std::unique_ptr<Expr> left, right;
  std::vector<std::unique_ptr<Expr>> args;
  int depth = 1;  // of the tree below and including this node

  Expr(ExprKind k, SourcePos p) : kind(k), pos(p), begin(p) {}
};
using ExprPtr = std::unique_ptr<Expr>;

enum class StmtKind { Empty, Block, Expr, Local, If, While, DoWhile, For, Break, Continue, Return, State };

struct LocalName {
  std::string name;
  SourcePos pos;
  ExprPtr init;
};

struct Stmt {
  StmtKind kind;
  SourcePos pos;
  SourcePos endPos;  // a block's closing brace
  std::vector<std::unique_ptr<Stmt>> body;  // block statements
  ExprPtr expr, expr2;                      // condition or value; state's second operand; for's step
  std::unique_ptr<Stmt> first, second;      // then/else; loop body in first; for's init in second
  Type localType;
  std::vector<LocalName> locals;

  Stmt(StmtKind k, SourcePos p) : kind(k), pos(p) {}
};
using StmtPtr = std::unique_ptr<Stmt>;

}  // namespace kovc
