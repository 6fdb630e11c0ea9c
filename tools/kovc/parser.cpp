/*
 * Turns the token stream into declarations and syntax trees by recursive descent with look-ahead.
 * Top-level declarations go straight to the Program as they are read, while a function body is
 * first built as a whole statement tree and then handed over. Statements call into the expression
 * parser, which descends from assignment through the binary levels, unary and postfix operators to
 * primaries. Peeking decides which rule applies, and tokens are consumed only once that is
 * settled. The first error ends the parse; there is no recovery.
 */
#include "parser.h"

#include <algorithm>
#include <cstring>

namespace kovc {

namespace {

const char* const kTypeWords[] = {"void", "float", "vector", "string", "entity", "function"};
// Matched to kTypeWords by index, so both arrays must keep the same order and length.
const TEType kTypeCodes[] = {ev_void, ev_float, ev_vector, ev_string, ev_entity, ev_function};

// The type words are listed here too, which keeps them from being used as names.
const char* const kKeywords[] = {"void", "float", "vector", "string", "entity", "function", "const", "if",
                                 "else", "while", "do", "for", "break", "continue", "return", "state", "null"};

bool IsKeyword(const std::string& s) {
  for (const char* k : kKeywords)
    if (s == k) return true;
  return false;
}

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Tok::End: return "end of input";
    case Tok::Name: return "'" + t.text + "'";
    case Tok::Number: return "number " + t.text;
    case Tok::String: return "a string";
    case Tok::Vector: return "a vector";
    case Tok::Punct: return "'" + t.text + "'";
  }
  return "?";
}

// Binary operator levels, lowest first (C precedence).
const std::vector<std::vector<const char*>> kLevels = {
    {"||"}, {"&&"}, {"|"}, {"&"}, {"==", "!="}, {"<", "<=", ">", ">="}, {"+", "-"}, {"*", "/"}};

}  // namespace

// Counts one more open level and fails past kMaxNesting, before the recursion goes deeper.
// Statements, assignments and unary operators take one of these.
Parser::Nesting::Nesting(Parser& p, SourcePos pos) : parser(p) {
  if (++parser.nesting_ > kMaxNesting) Fail(pos, "nested too deeply (the limit is " + std::to_string(kMaxNesting) + " levels)");
}

// Sets the node's depth to one more than its deepest child, so it must be called after the
// children are attached. Chains such as a + b + c are built in a loop and never raise nesting_,
// yet their tree gets one level deeper per operator; this is the check that bounds them.
ExprPtr Parser::Deepen(ExprPtr e) {
  int below = 0;
  for (const Expr* child : {e->left.get(), e->right.get()})
    if (child) below = std::max(below, child->depth);
  for (const ExprPtr& a : e->args) below = std::max(below, a->depth);
  e->depth = below + 1;
  if (e->depth > kMaxNesting)
    Fail(e->pos, "expression nested too deeply (the limit is " + std::to_string(kMaxNesting) + " levels)");
  return e;
}

// Compares the whole token, so "=" does not match "==". Nothing is consumed.
bool Parser::IsPunct(const char* p, int ahead) {
  const Token& t = tok_.Peek(ahead);
  return t.kind == Tok::Punct && t.text == p;
}

// Keywords arrive as ordinary Name tokens and are told apart by their text.
bool Parser::IsWord(const char* w, int ahead) {
  const Token& t = tok_.Peek(ahead);
  return t.kind == Tok::Name && t.text == w;
}

// A leading '.' counts because it opens a field type such as .float.
bool Parser::IsTypeStart(int ahead) {
  if (IsPunct(".", ahead)) return true;
  for (const char* w : kTypeWords)
    if (IsWord(w, ahead)) return true;
  return false;
}

bool Parser::Accept(const char* p) {
  if (!IsPunct(p)) return false;
  tok_.Next();
  return true;
}

// Callers depend on this not returning: ParseType and ParsePrimary end with it and have no value
// to give back.
void Parser::Unexpected(const std::string& wanted) {
  const Token& t = tok_.Peek();
  Fail(t.pos, "expected " + wanted + ", found " + Describe(t));
}

// Without a description in what, the message quotes the punctuation itself.
Token Parser::ExpectPunct(const char* p, const char* what) {
  if (!IsPunct(p)) {
    const std::string wanted = what ? what : std::string("'") + p + "'";
    // A ';' left off is missed at the end of its line, not where the next line starts.
    const Token& t = tok_.Peek();
    const SourcePos last = tok_.LastEnd();
    if (std::string(p) == ";" && last.line > 0 && (t.pos.file != last.file || t.pos.line != last.line))
      Fail(last, "expected " + wanted + ", found " + Describe(t));
    Unexpected(wanted);
  }
  return tok_.Next();
}

// A keyword gets a message of its own, since it would otherwise look like a valid name.
Token Parser::ExpectName(const char* what) {
  const Token& t = tok_.Peek();
  if (t.kind != Tok::Name) Unexpected(what);
  if (IsKeyword(t.text)) Fail(t.pos, "'" + t.text + "' is a keyword and cannot be used as " + what);
  return tok_.Next();
}

// "float" gives Type{ev_float}, and ".float" gives Type{ev_field, ev_float}. Plain void is
// accepted here because functions may return it; parameters and local variables reject it
// themselves.
Type Parser::ParseType() {
  bool field = Accept(".");
  const Token& t = tok_.Peek();
  for (size_t i = 0; i < std::size(kTypeWords); ++i) {
    if (t.kind == Tok::Name && t.text == kTypeWords[i]) {
      // Copied before Next, because t refers to the stream's look-ahead token.
      SourcePos pos = t.pos;
      tok_.Next();
      if (!field) return Type{kTypeCodes[i]};
      if (kTypeCodes[i] == ev_void) Fail(pos, "a field cannot be void");
      return Type{ev_field, kTypeCodes[i]};
    }
  }
  Unexpected(field ? "a type after '.'" : "a type");
}

void Parser::ParseProgram() {
  while (tok_.Peek().kind != Tok::End) ParseDeclaration();
}

// The token after the first name decides the kind: '(' makes it a function, anything else a list
// of fields or globals. A stray ';' is accepted as an empty declaration.
void Parser::ParseDeclaration() {
  if (Accept(";")) return;
  bool isConst = false;
  if (IsWord("const")) {
    tok_.Next();
    isConst = true;
  }
  if (!IsTypeStart()) Unexpected(isConst ? "a type after 'const'" : "a declaration");
  // Noted before ParseType consumes the '.'. A function may also start with one, in which case the
  // field type is its return type.
  bool fieldSyntax = IsPunct(".");
  Type type = ParseType();
  Token name = ExpectName("a name");
  if (IsPunct("(")) {
    if (isConst) Fail(name.pos, "a function cannot be const");
    ParseFunction(type, name);
    return;
  }
  // Names after a comma share the first one's type. The '(' test lies before this loop, so a
  // function cannot follow in the list.
  for (;;) {
    if (fieldSyntax) {
      if (isConst) Fail(name.pos, "a field cannot be const");
      if (IsPunct("=")) Fail(tok_.Peek().pos, "a field has no initializer: each entity has its own value");
      P.DeclareField(type, name.text, name.pos);
    } else {
      // The tree lives only until this pass of the loop ends, and DeclareGlobal receives a null
      // pointer when there is no initializer.
      ExprPtr init;
      if (Accept("=")) init = ParseExpr();
      P.DeclareGlobal(type, name.text, name.pos, isConst, init.get());
    }
    if (!Accept(",")) break;
    name = ExpectName("a name");
  }
  ExpectPunct(";", "';' after the declaration");
}

// After the parameters come three possible endings: ';' leaves the function declared only, "= #n;"
// binds it to a builtin, and '{' opens its body.
void Parser::ParseFunction(const Type& ret, const Token& name) {
  ExpectPunct("(");
  FuncSig sig;
  sig.ret = ret;
  std::vector<std::string> names;
  std::vector<SourcePos> positions;
  // Looking one token further tells "(void)", an empty list, from "(void x)", which goes on to the
  // error for void parameters.
  if (IsWord("void") && IsPunct(")", 1)) {
    tok_.Next();
  } else if (!IsPunct(")")) {
    for (;;) {
      // Leaving the loop here means only ')' can follow, so "..." has to come last.
      if (Accept("...")) {
        sig.variadic = true;
        break;
      }
      SourcePos typePos = tok_.Peek().pos;
      Type t = ParseType();
      if (t.base == ev_void) Fail(typePos, "a parameter cannot be void");
      if (Accept("...")) {  // "string ...": the further arguments' type
        sig.variadic = true;
        sig.variadicType = t;
        break;
      }
      Token pn = ExpectName("a parameter name");
      for (const std::string& n : names)
        if (n == pn.text) Fail(pn.pos, "parameter '" + pn.text + "' is declared twice");
      // Tested before adding, so sig.params never exceeds PR_MAX_PARMS. The three lists grow
      // together and stay parallel.
      if (sig.params.size() == PR_MAX_PARMS) Fail(pn.pos, "a function takes at most 8 parameters");
      sig.params.push_back(t);
      names.push_back(pn.text);
      positions.push_back(pn.pos);
      if (!Accept(",")) break;
    }
  }
  ExpectPunct(")", "',' or ')' in the parameter list");
  Symbol* fn = P.DeclareFunction(sig, name.text, name.pos);
  if (Accept(";")) return;
  if (Accept("=")) {
    Token hash = ExpectPunct("#", "'#' and a builtin number");
    const Token& num = tok_.Peek();
    // Only whole numbers pass: 1.5 truncates to 1, differs from the token's value and is refused.
    if (num.kind != Tok::Number || num.number != static_cast<int>(num.number)) Unexpected("a builtin number");
    int n = static_cast<int>(tok_.Next().number);
    P.DefineBuiltin(fn, n, hash.pos);
    ExpectPunct(";", "';' after the builtin number");
    return;
  }
  if (!IsPunct("{")) Unexpected("'{', ';' or '= #number' after the parameters");
  StmtPtr body = ParseBlock();
  // The body is passed by reference and freed when this method returns.
  P.DefineFunction(fn, names, positions, *body);
}

StmtPtr Parser::ParseBlock() {
  Token open = ExpectPunct("{");
  auto block = std::make_unique<Stmt>(StmtKind::Block, open.pos);
  while (!IsPunct("}")) {
    // Checked before every statement, so that a missing '}' is reported at the brace that was left
    // open and not at the end of the input.
    if (tok_.Peek().kind == Tok::End) Fail(open.pos, "this '{' is never closed");
    block->body.push_back(ParseStatement());
  }
  block->endPos = tok_.Next().pos;
  return block;
}

// One statement holds the whole list: "float a, b = 2;" yields two entries, the first with a null
// init.
StmtPtr Parser::ParseLocal() {
  SourcePos pos = tok_.Peek().pos;
  // ParseStatement sends 'const' here as well, where it gets this message.
  if (IsWord("const")) Fail(pos, "constants are declared at the top level");
  auto s = std::make_unique<Stmt>(StmtKind::Local, pos);
  s->localType = ParseType();
  if (s->localType.base == ev_void) Fail(pos, "a variable cannot be void");
  do {
    Token name = ExpectName("a variable name");
    if (IsPunct("(")) Fail(name.pos, "functions are declared at the top level");
    LocalName l{name.text, name.pos, nullptr};
    // The expression grammar has no comma operator, so parsing stops at the ',' before the next
    // name.
    if (Accept("=")) l.init = ParseExpr();
    s->locals.push_back(std::move(l));
  } while (Accept(","));
  ExpectPunct(";", "';' after the declaration");
  return s;
}

// The body of if, else and the loops: a declaration there is scoped to it.
StmtPtr Parser::ParseBody() {
  StmtPtr s = ParseStatement();
  if (s->kind != StmtKind::Local) return s;
  auto block = std::make_unique<Stmt>(StmtKind::Block, s->pos);
  block->body.push_back(std::move(s));
  return block;
}

// Tries blocks, empty statements and declarations first, then the statement keywords. Whatever is
// left is parsed as an expression, where other keywords are turned away.
StmtPtr Parser::ParseStatement() {
  const Token& t = tok_.Peek();
  SourcePos pos = t.pos;
  Nesting nesting(*this, pos);
  if (IsPunct("{")) return ParseBlock();
  if (Accept(";")) return std::make_unique<Stmt>(StmtKind::Empty, pos);
  if (IsTypeStart() || IsWord("const")) return ParseLocal();
  if (t.kind == Tok::Name) {
    // Copied because the look-ahead token changes with the first Next below.
    std::string w = t.text;
    if (w == "if") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::If, pos);
      ExpectPunct("(", "'(' after 'if'");
      s->expr = ParseExpr();
      ExpectPunct(")", "')' after the condition");
      s->first = ParseBody();
      // In "if (a) if (b) x; else y;" the inner call sees the 'else' first, so it belongs to the
      // nearest 'if'.
      if (IsWord("else")) {
        tok_.Next();
        s->second = ParseBody();
      }
      return s;
    }
    if (w == "while") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::While, pos);
      ExpectPunct("(", "'(' after 'while'");
      s->expr = ParseExpr();
      ExpectPunct(")", "')' after the condition");
      s->first = ParseBody();
      return s;
    }
    if (w == "do") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::DoWhile, pos);
      s->first = ParseBody();
      if (!IsWord("while")) Unexpected("'while' after the body of 'do'");
      tok_.Next();
      ExpectPunct("(", "'(' after 'while'");
      s->expr = ParseExpr();
      ExpectPunct(")", "')' after the condition");
      ExpectPunct(";", "';' after 'do ... while (...)'");
      return s;
    }
    if (w == "for") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::For, pos);
      ExpectPunct("(", "'(' after 'for'");
      // The start part is kept in second, the condition in expr, the step in expr2 and the body in
      // first; parts left out stay null. ParseLocal consumes its own ';', so only the expression
      // branch asks for one.
      if (IsTypeStart()) {
        s->second = ParseLocal();
      } else if (!Accept(";")) {
        auto init = std::make_unique<Stmt>(StmtKind::Expr, tok_.Peek().pos);
        init->expr = ParseExpr();
        s->second = std::move(init);
        ExpectPunct(";", "';' after the loop's start");
      }
      if (!IsPunct(";")) s->expr = ParseExpr();
      ExpectPunct(";", "';' after the loop's condition");
      if (!IsPunct(")")) s->expr2 = ParseExpr();
      ExpectPunct(")", "')' after the loop's step");
      s->first = ParseBody();
      return s;
    }
    if (w == "break" || w == "continue") {
      tok_.Next();
      // The joined string is a temporary that lasts until the call is over, so the pointer stays
      // valid throughout.
      ExpectPunct(";", ("';' after '" + w + "'").c_str());
      return std::make_unique<Stmt>(w == "break" ? StmtKind::Break : StmtKind::Continue, pos);
    }
    if (w == "return") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::Return, pos);
      // A bare "return;" leaves expr null.
      if (!IsPunct(";")) s->expr = ParseExpr();
      ExpectPunct(";", "';' after the return value");
      return s;
    }
    if (w == "state") {
      tok_.Next();
      auto s = std::make_unique<Stmt>(StmtKind::State, pos);
      ExpectPunct("(", "'(' after 'state'");
      s->expr = ParseExpr();
      ExpectPunct(",", "',' between the frame and the function");
      s->expr2 = ParseExpr();
      ExpectPunct(")", "')' after the function");
      ExpectPunct(";", "';' after 'state(...)'");
      return s;
    }
    // An 'else' that belongs to an 'if' is consumed in that branch, so one seen here has no
    // partner.
    if (w == "else") Fail(pos, "'else' without 'if'");
  }
  auto s = std::make_unique<Stmt>(StmtKind::Expr, pos);
  s->expr = ParseExpr();
  ExpectPunct(";", "';' after the expression");
  return s;
}

ExprPtr Parser::ParseExpr() { return ParseAssign(); }

// Assignment groups to the right: the recursive call makes "a = b = c" into a = (b = c). The left
// side may be any binary-level expression, as its form is not checked here.
ExprPtr Parser::ParseAssign() {
  Nesting nesting(*this, tok_.Peek().pos);
  ExprPtr left = ParseBinaryLevel(0);
  for (const char* op : {"=", "+=", "-=", "*=", "/="}) {
    if (IsPunct(op)) {
      Token t = tok_.Next();
      auto e = std::make_unique<Expr>(ExprKind::Assign, t.pos);
      e->text = op;
      // Read before left is moved away, since the move leaves it null.
      e->begin = left->begin;
      e->left = std::move(left);
      e->right = ParseAssign();
      return Deepen(std::move(e));
    }
  }
  return left;
}

// Operands are read one level higher and the loop folds them to the left, so "10 - 4 - 3" becomes
// (10 - 4) - 3. In "1 + 2 * 3" the right operand of '+' comes from the '*' level and takes 2 * 3
// whole.
ExprPtr Parser::ParseBinaryLevel(int level) {
  if (level == static_cast<int>(kLevels.size())) return ParseUnary();
  ExprPtr left = ParseBinaryLevel(level + 1);
  for (;;) {
    const char* found = nullptr;
    for (const char* op : kLevels[level])
      if (IsPunct(op)) found = op;
    if (!found) return left;
    Token t = tok_.Next();
    // Relies on "||" and "&&" being the first two rows of kLevels.
    bool logical = level <= 1;
    auto e = std::make_unique<Expr>(logical ? ExprKind::Logical : ExprKind::Binary, t.pos);
    e->text = found;
    e->begin = left->begin;
    e->left = std::move(left);
    e->right = ParseBinaryLevel(level + 1);
    left = Deepen(std::move(e));
  }
}

// The operand goes through the postfix rules before the operator applies, so "-a.b" negates a.b,
// while "-a * b" multiplies the negated a.
ExprPtr Parser::ParseUnary() {
  if (IsPunct("-") || IsPunct("!")) {
    Nesting nesting(*this, tok_.Peek().pos);
    Token t = tok_.Next();
    auto e = std::make_unique<Expr>(ExprKind::Unary, t.pos);  // begins at its operator
    e->text = t.text;
    e->left = ParseUnary();
    return Deepen(std::move(e));
  }
  return ParsePostfix();
}

// The loop wraps what has been read so far, so "a.b(c).d" becomes a member of a call of a member.
// A call takes its pos from the callee, and for a member callee that is the field name.
ExprPtr Parser::ParsePostfix() {
  ExprPtr e = ParsePrimary();
  for (;;) {
    if (IsPunct("(")) {
      Token open = tok_.Next();
      auto call = std::make_unique<Expr>(ExprKind::Call, e->pos);
      call->begin = e->begin;
      call->left = std::move(e);
      if (!IsPunct(")")) {
        do call->args.push_back(ParseAssign());
        while (Accept(","));
      }
      ExpectPunct(")", "',' or ')' in the argument list");
      e = Deepen(std::move(call));
    } else if (IsPunct(".")) {
      Token dot = tok_.Next();
      Token name = ExpectName("a field name after '.'");
      auto m = std::make_unique<Expr>(ExprKind::Member, name.pos);
      m->text = name.text;
      m->begin = e->begin;
      m->left = std::move(e);
      e = Deepen(std::move(m));
    } else {
      return e;
    }
  }
}

// The position is copied first, because t refers to the look-ahead token and Next moves past it.
ExprPtr Parser::ParsePrimary() {
  const Token& t = tok_.Peek();
  SourcePos pos = t.pos;
  switch (t.kind) {
    case Tok::Number: {
      auto e = std::make_unique<Expr>(ExprKind::Number, pos);
      // Values narrow from the token's double to float here.
      e->number = static_cast<float>(tok_.Next().number);
      return e;
    }
    case Tok::String: {
      auto e = std::make_unique<Expr>(ExprKind::String, pos);
      while (tok_.Peek().kind == Tok::String) e->text += tok_.Next().text;  // adjacent strings join
      return e;
    }
    case Tok::Vector: {
      auto e = std::make_unique<Expr>(ExprKind::Vector, pos);
      Token v = tok_.Next();
      std::memcpy(e->vec, v.vec, sizeof e->vec);
      return e;
    }
    case Tok::Name: {
      // Has to come before the keyword test, since "null" is in kKeywords and would be refused.
      if (t.text == "null") {
        tok_.Next();
        return std::make_unique<Expr>(ExprKind::Null, pos);
      }
      if (IsKeyword(t.text)) Fail(pos, "expected an expression, found '" + t.text + "'");
      auto e = std::make_unique<Expr>(ExprKind::Name, pos);
      e->text = tok_.Next().text;
      return e;
    }
    case Tok::Punct:
      if (t.text == "(") {
        tok_.Next();
        ExprPtr e = ParseExpr();
        // Only begin moves; pos stays as set inside. An enclosing node copies begin, so "(a + b) *
        // c" also starts at the parenthesis.
        e->begin = pos;  // a parenthesized expression starts at its '('
        ExpectPunct(")", "')'");
        return e;
      }
      break;
    default:
      break;
  }
  // Reached at the end of input and for punctuation that cannot start an expression.
  Unexpected("an expression");
}

}  // namespace kovc
