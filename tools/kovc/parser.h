// Recursive-descent parser: top-level declarations go to the program as they
// are read; each function body is parsed into a tree and compiled at once.
#pragma once

#include "lexer.h"
#include "program.h"

namespace kovc {

class Parser {
 public:
  Parser(TokenStream& tokens, Program& program) : tok_(tokens), P(program) {}
  void ParseProgram();

 private:
  TokenStream& tok_;
  Program& P;
  int nesting_ = 0;  // statements, assignments and prefix operators being parsed

  // Bounds the parser's and the compiler's recursion, so a pathological
  // source gets an error rather than exhausting the stack.
  static constexpr int kMaxNesting = 500;
  struct Nesting {
    Parser& parser;
    Nesting(Parser& p, SourcePos pos);
    ~Nesting() { --parser.nesting_; }
  };
  ExprPtr Deepen(ExprPtr e);

  bool IsPunct(const char* p, int ahead = 0);
  bool IsWord(const char* w, int ahead = 0);
  bool IsTypeStart(int ahead = 0);
  bool Accept(const char* p);
  Token ExpectPunct(const char* p, const char* what = nullptr);
  Token ExpectName(const char* what);
  [[noreturn]] void Unexpected(const std::string& wanted);

  Type ParseType();
  void ParseDeclaration();
  void ParseFunction(const Type& ret, const Token& name);

  StmtPtr ParseStatement();
  StmtPtr ParseBody();
  StmtPtr ParseBlock();
  StmtPtr ParseLocal();
  ExprPtr ParseExpr();
  ExprPtr ParseAssign();
  ExprPtr ParseBinaryLevel(int level);
  ExprPtr ParseUnary();
  ExprPtr ParsePostfix();
  ExprPtr ParsePrimary();
};

}  // namespace kovc
