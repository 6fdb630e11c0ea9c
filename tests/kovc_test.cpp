// The compiler from the outside: positioned errors, warnings, includes, the
// listing, the examples of docs/game-language.md, and what it writes into
// the program file.
#include <gtest/gtest.h>

#include <regex>

#include "progs_fixture.h"
#include "support/paths.h"

namespace {

using ProgsFixture::CompileFiles;
using ProgsFixture::TCompileResult;

// Returns one empty definition per name in kHooks, each on its own line. The sources add them
// because a program that lacks a hook is refused with status 1, which would hide what a test is
// really about.
std::string Hooks() {
  std::string text;
  for (const char* hook : ProgsFixture::kHooks) text += std::string("void ") + hook + "() {}\n";
  return text;
}

// Line 1 is the include, so the test's own text starts on line 2.
TCompileResult CompileBody(const std::string& body) {
  // The hooks go after the body so that they do not shift its line numbers. The newline between
  // them keeps the first hook off the last line of the body: without it, a body ending in an
  // unterminated string would run on into hook text.
  return CompileFiles({{"t.ks", "#include <engine.ks>\n" + body + "\n" + Hooks()}});
}

// One refused program. The compiler sees the body after C++ has resolved its escapes, so an
// escaped quote counts as one column when `where` is worked out.
struct TErrorCase {
  const char* body;
  const char* where;    // "line:column"
  // Matched as a substring, so a case can leave out parts of the message that depend on something
  // else, such as the place named after "is already declared at".
  const char* message;  // part of the message
};

// The column points at the token at fault, with one exception: a missing ';'. If the next token is
// on the same line, that token is blamed, as with the '}' at 2:24. If it is on a later line, the
// error stands just past the last token read: in `void f() { float a = 1` the 1 is in column 22,
// so the error is at 2:23 although the token found is the 'a' of the next line.
const TErrorCase kErrors[] = {
    {"float x = \"a\";", "2:11", "cannot initialize float 'x' with a string"},
    {"void f() { float a; a = \"s\"; }", "2:25", "assignment: expected float, found string"},
    {"void f() { g(); }", "2:12", "'g' is not declared"},
    {"string s = \"a\\qb\";", "2:14", "unknown escape '\\q'"},
    {"string s = \"abc;", "2:12", "unterminated string"},
    {"/* never closed", "2:1", "unterminated comment"},
    {"vector v = '1 2';", "2:12", "three numbers"},
    {"float one(float a) { return a; } void f() { one(1, 2); }", "2:45", "'one' takes 1 argument, 2 given"},
    {"float one(float a) { return a; } void f() { one(\"x\"); }", "2:49", "argument 1 of 'one': expected float, found string"},
    {"void f() { break; }", "2:12", "'break' outside a loop"},
    {"void f() { continue; }", "2:12", "'continue' outside a loop"},
    {"void f() { return 1; }", "2:19", "'f' returns no value"},
    {"float f() { return; }", "2:13", "'f' must return a float"},
    {"float speed; float speed;", "2:20", "'speed' is already declared at"},
    {"void f(float a) { float a; }", "2:25", "'a' is already declared in this block"},
    {"void f() { BroadcastPrint(\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"); }", "2:59",
     "at most 8 arguments"},
    {"void f() { self.nothing = 1; }", "2:17", "'nothing' is not a field"},
    {"void f() { float a; a.x = 2; }", "2:23", "'.x' needs an entity, found float"},
    {"const float K = 1; void f() { K = 2; }", "2:31", "cannot assign to 'K'"},
    {"void g() { } void f() { g = f; }", "2:25", "cannot assign to 'g'"},
    {"void f() { float a = 1 }", "2:24", "expected ';' after the declaration, found '}'"},
    {"void f() { float a = 1\n  a = 2; }", "2:23", "expected ';' after the declaration, found 'a'"},
    {"void f() { float a; a = 1\n  a = 2; }", "2:26", "expected ';'"},
    {"void f() { float a; a = a @ 2; }", "2:27", "unexpected character '@'"},
    {"void b() = #79;", "2:12", "builtin numbers run from 0 to 78"},
    {"void v(float a, ...) { }", "2:6", "only builtins take '...'"},
    {"void p(float a); void p(vector a) { }", "2:23", "'p' does not match its declaration"},
    {"void never(); void f() { never(); }", "2:6", "'never' is declared but never defined"},
    {"void f() { DeveloperPrint(\"hp \", 5, \"\\n\"); }", "2:34", "argument 2 of 'DeveloperPrint': expected string, found float"},
    {"void f() { ClientPrint(self, \"a\", \"b\", self); }", "2:40", "argument 4 of 'ClientPrint': expected string, found entity"},
    {"void f() { BroadcastPrint(\"v\", '1 2 3'); }", "2:32", "argument 2 of 'BroadcastPrint': expected string, found vector"},
    {"void v(string a, string ...) { }", "2:6", "only builtins take '...'"},
    {"void Error(string s, ...) = #10;", "2:6", "'Error' does not match its declaration"},
    {"void f() { float a; if (null == a) a = 1; }", "2:30", "operator '==' cannot take null and float"},
    {"void f() { float a; if (a != null) a = 1; }", "2:27", "operator '!=' cannot take float and null"},
    {"void f() { float a; a = null == null; }", "2:30", "operator '==' cannot take null and null"},
    {"#include \"missing.ks\"", "2:1", "cannot find include file 'missing.ks'"},
    {"void f() { if (f()) { } }", "2:16", "condition has no value"},
    {"void f() { state(\"x\", f); }", "2:18", "state frame: expected float, found string"},
    {"void f() { vector a; vector b = a * a; }", "2:33", "initializer of 'b': expected vector, found float"},
    {"void f() { entity e; e = 1 + e; }", "2:28", "operator '+' cannot take float and entity"},
    {"void f() { float x = 1; x += '1 0 0'; }", "2:27", "operator '+' cannot take float and vector"},
    {"void f() { float x; x(); }", "2:21", "this is not a function"},
    {"float f() { return null; }", "2:20", "return value: expected float, found null"},
    {".float health2 = 3;", "2:16", "a field has no initializer"},
    {"float if = 2;", "2:7", "'if' is a keyword"},
    {"float x = y;", "2:11", "must be a constant"},
    {"void f() { else; }", "2:12", "'else' without 'if'"},
    {"void f() { 1.5e; }", "2:15", "malformed exponent"},
    {"float big = 1e39;", "2:13", "number too large for a float"},
    {"vector v = '0 -1e39 0';", "2:12", "number too large for a float"},
    {"float h = 0x10000000000000000;", "2:11", "number too large for a float"},
    {"void f(float a) { if (a) float y = 1; y = 2; }", "2:39", "'y' is not declared"},
    {"void f(float a) { while (a) float y = 1; else y = 2; }", "2:42", "'else' without 'if'"},
};

// Adds nothing to the gtest base. It gives the suite its name and parameter type, so that each
// entry of kErrors runs and fails as a test of its own.
class CompileError : public testing::TestWithParam<TErrorCase> {};

// Checks four things for a refused program: the exit status, that no output was produced, the
// exact position with the severity, and that nothing else was reported.
TEST_P(CompileError, IsPositioned) {
  const TErrorCase& c = GetParam();
  TCompileResult r = CompileBody(c.body);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(r.bytes.empty()) << "an output file was written";
  // The ": error: " after the position matters. It stops a wanted 2:1 from matching inside 2:12,
  // and it rejects a warning reported at the same place.
  std::string want = std::string("t.ks:") + c.where + ": error: ";
  EXPECT_NE(r.err.find(want), std::string::npos) << "wanted " << want << " in: " << r.err;
  // The text is looked for separately from the position. The newline count below ties the two
  // together: with a single line in the output, both must belong to the same error, and a
  // follow-on error or an extra warning fails the case.
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  // One error, one line.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// No name generator is given, so gtest numbers the cases by their index in kErrors. An entry
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Kovc, CompileError, testing::ValuesIn(kErrors));

// One program that must compile, load and run, with the exact text it prints. The expected text is
// the whole check, so each program prints the values it wants to have verified.
struct TRunCase {
  // Becomes the gtest name once other characters are replaced by '_', so two names must still
  // differ after that replacement.
  const char* name;
  const char* source;  // defines void main()
  // Compared whole, including the padding inside printed vectors. In the do-while case, i = 2 is
  // skipped, so s is 1 + 3 + 4 = 8, and the endless loop then counts s up to 21, the first value
  // above 20. In the argument order case, show(g, bump(), g, gv) starts with g = 1 and prints 1,
  // 10, 2 and a gv whose y is already 1: the first argument keeps the value it had before bump()
  // ran, while the later ones see the change.
  const char* printed;
};

// Corners of the language, run in the engine.
const TRunCase kRuns[] = {
    {"precedence and associativity",
     "void P(float f) { BroadcastPrint(FloatToString(f), \" \"); }"
     "void main() { float a; float b; float c;"
     "  P(10 - 4 - 3); P(12 / 2 / 3); P(1 | 2 & 0); P(6 & 3 == 3); P(2 + 3 * 4 - 1); P(-2 * -3); P(!0 + 1);"
     "  a = b = c = 4; P(a + b + c); a = 1; b = 2; a += b += 3; P(a); P(b); P((1 + 2) * 3); P(1 < 2 == 1); }",
     "3 2 1 0 13 6 2 12 6 5 9 1 "},
    {"numbers",
     "void main() { BroadcastPrint(FloatToString(0x1F), \" \", FloatToString(1.5e2), \" \", FloatToString(.5 + .5),"
     "  \" \", FloatToString(2E-1 * 10));"
     "  BroadcastPrint(\" \", FloatToString(0XfF), \" \", FloatToString(25e+0)); }",
     "31 150 1 2 255 25"},
    {"globals and constants",
     "const float A = 2; float b = A * 3 + 1; vector v = '1 -2 3.5'; string s = \"x\" \"y\"; const vector UP = '0 0 1';"
     "entity nobody = null; function fnone = null; float neg = -A;"
     "void main() { BroadcastPrint(FloatToString(b), VectorToString(v), s, VectorToString(UP * 2), FloatToString(neg));"
     "  if (nobody == null) BroadcastPrint(\" w\"); if (!fnone) BroadcastPrint(\" nofn\"); }",
     "7'  1.0  -2.0   3.5'xy'  0.0   0.0   2.0'-2 w nofn"},
    {"eight arguments",
     "float sum8(float a, float b, float c, vector d, float e, float f, float g, float h)"
     "{ return a + b + c + d.x + d.y + d.z + e + f + g + h; }"
     "float one(float x) { return x; }"
     "void main() { BroadcastPrint(FloatToString(sum8(1, 2, one(3), '4 5 6', 7, one(8), 9, one(10)))); }",
     "55"},
    {"components as lvalues",
     ".vector spot; vector gv;"
     "void main() { entity e = NewEntity(); vector v; .vector which = spot;"
     "  v.x = 1; v.y += 2; v.z -= 3; gv.y = 7; e.spot.x = 4; e.spot.y += 5; e.spot.z *= 2; e.which.z = 6;"
     "  e.spot.x /= 2; BroadcastPrint(VectorToString(v), VectorToString(gv), VectorToString(e.spot)); }",
     "'  1.0   2.0  -3.0''  0.0   7.0   0.0''  2.0   5.0   6.0'"},
    {"assignment results chain through fields",
     ".float hp; void main() { entity e = NewEntity(); float x; x = e.hp = 3; e.hp += x *= 2;"
     "  BroadcastPrint(FloatToString(x), \" \", FloatToString(e.hp)); }",
     "6 9"},
    {"logical values",
     "entity nobody; float calls; float yes() { calls += 1; return 1; }"
     "void main() { float a = 0 && yes(); float b = 1 || yes(); float c = 2 && 3; float d = 0 || yes();"
     "  BroadcastPrint(FloatToString(a), FloatToString(b), FloatToString(c), FloatToString(d), FloatToString(calls));"
     "  if (\"\" || '0 0 0' || null || nobody) BroadcastPrint(\"bad\"); if (\"x\" && '0 1 0') BroadcastPrint(\" ok\"); }",
     "01111 ok"},
    {"do while with continue",
     "void main() { float i = 0; float s = 0; do { i += 1; if (i == 2) continue; s += i; } while (i < 4);"
     "  BroadcastPrint(FloatToString(s)); for (;;) { s += 1; if (s > 20) break; } BroadcastPrint(\" \", FloatToString(s)); }",
     "8 21"},
    {"for with a local and block scopes",
     "void main() { float t = 0; for (float i = 0; i < 3; i += 1) { float k = i * 10; t += k; }"
     "  float i = 100; { float i = 5; t += i; } t += i; BroadcastPrint(FloatToString(t)); }",
     "135"},
    {"vector conditions and not",
     "entity nobody; void main() { vector z; vector v = '0 0 1'; if (!z) BroadcastPrint(\"z\"); if (v) BroadcastPrint(\"v\");"
     "  if (!nobody) BroadcastPrint(\"w\"); while (v) v = '0 0 0'; BroadcastPrint(VectorToString(v)); }",
     "zvw'  0.0   0.0   0.0'"},
    {"call results as members and nested calls",
     "vector up() { return '1 2 3'; } float add(float a, float b) { return a + b; }"
     ".float hp; entity make() { entity e = NewEntity(); e.hp = 4; return e; }"
     "void main() { BroadcastPrint(FloatToString(up().y), FloatToString(add(add(1, 2), add(3, 4))),"
     "  FloatToString(make().hp)); make().hp = 2; }",
     "2104"},
    {"arguments are evaluated from left to right",
     "float g; vector gv; float bump() { g += 1; gv.y += 1; return 10; }"
     "float grow() { self.frame = 100; return 1; }"
     "void show(float a, float b, float c, vector d) { BroadcastPrint(FloatToString(a), FloatToString(b),"
     "  FloatToString(c), VectorToString(d)); }"
     "void main() { g = 1; show(g, bump(), g, gv); show(gv.y, g, bump(), gv);"
     "  g = 1; BroadcastPrint(FloatToString(g + bump()), \" \"); g += bump(); BroadcastPrint(FloatToString(g));"
     "  self = NewEntity(); self.frame = 1; self.frame += self.frame + grow(); BroadcastPrint(\" \", FloatToString(self.frame));"
     "  g = 10; if (g != bump()) BroadcastPrint(\" ne\"); g = 10; if (g == bump()) BroadcastPrint(\" eq\");"
     "  float a = 1; BroadcastPrint(\" \"); show(a, a += 1, a += 1, gv); a = 1; show(a, a += 1, bump(), gv);"
     "  a = 1; show(a += 1, a += 1, bump(), gv); a = 1; BroadcastPrint(\" \", FloatToString(a + (a = 5))); }",
     "1102'  0.0   1.0   0.0'1210'  0.0   2.0   0.0'11 12 3 eq 123'  0.0   6.0   0.0'1210'  0.0   7.0   0.0'"
     "2310'  0.0   8.0   0.0' 6"},
    {"constants fold as the machine computes",
     "const vector HALF = '2 4 6' / 4; const float DOT = '1 2 3' * '4 5 6'; float inf = 1 / 0;"
     "const float BIG = 1e10 | 0; const float NAN_BITS = (0 / 0) | 1;"
     "void main() { vector v = '2 4 6'; float four = 4; float big = 1e10; float zero = 0;"
     "  if (HALF == v / four) BroadcastPrint(\"half \"); if (DOT == '1 2 3' * '4 5 6') BroadcastPrint(FloatToString(DOT));"
     "  if (inf == 1 / zero && inf > 1e38) BroadcastPrint(\" inf\"); if (BIG == (big | 0)) BroadcastPrint(\" big\");"
     "  if (NAN_BITS == ((zero / zero) | 1)) BroadcastPrint(\" nan\"); if (!null) BroadcastPrint(FloatToString(!null)); }",
     "half 32 inf big nan1"},
    {"constant and mixed conditions",
     "float n; float hit() { n += 1; return 1; }"
     "void main() { float x = 0; if (1 || hit()) BroadcastPrint(\"a\"); if (0 && hit()) BroadcastPrint(\"bad\");"
     "  if (0 || !x) BroadcastPrint(\"b\"); if (1 && !(x || 0)) BroadcastPrint(\"c\"); while (x && 0) x = 5;"
     "  if (!(hit() && 0)) BroadcastPrint(\"d\"); if (x == 0 && (hit() || hit())) BroadcastPrint(FloatToString(n)); }",
     "abcd2"},
    {"calls through function values pass their arguments",
     ".function act; void shout(string s, float f) { BroadcastPrint(s, FloatToString(f)); }"
     "void main() { function fr = shout; fr(\"x\", 1); entity e = NewEntity(); e.act = shout; e.act(\"y\", 2);"
     "  fr = null; if (!fr) BroadcastPrint(\" none\"); }",
     "x1y2 none"},
    {"null compares from either side",
     "void act() { } entity gone; string nos; function nof;"
     "void P(float f) { BroadcastPrint(FloatToString(f)); }"
     "void main() { entity e = NewEntity(); string s = \"x\"; function fr = act;"
     "  P(null == gone); P(gone == null); P(null != e); P(e != null); P(null == e); P(e == null);"
     "  P(null == nos); P(nos == null); P(null != s); P(s != null); P(null == s); P(\"x\" != null);"
     "  P(null == nof); P(nof == null); P(null != fr); P(fr != null); P(null == act); P(act != null);"
     "  if (null == gone) BroadcastPrint(\" a\"); if (null != e) BroadcastPrint(\"b\");"
     "  if (null != s) BroadcastPrint(\"c\"); if (null == fr) BroadcastPrint(\"bad\"); }",
     "111100111101111101 abc"},
};

// Separate from CompileError because the parameter type differs: these cases go on to execute in
// the engine.
class KovcRun : public testing::TestWithParam<TRunCase> {};

// Takes a program through the compiler, the loader and the interpreter, so a failure may come from
// any of the three. The two ASSERTs stop at the first stage that fails, since the next one needs
// its result.
TEST_P(KovcRun, PrintsItsResult) {
  const TRunCase& c = GetParam();
  TCompileResult r = ProgsFixture::Compile(c.source);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ProgsFixture::Load(r.bytes));
  ProgsFixture::TRun run = ProgsFixture::Call("main");
  // An error raised while running is kept apart from the printed text. Without this check, a
  // program that printed everything and then failed would pass.
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.printed, c.printed);
}

// gtest accepts only letters, digits and '_' in a parameter's name, so "do while with continue"
// becomes do_while_with_continue.
INSTANTIATE_TEST_SUITE_P(Kovc, KovcRun, testing::ValuesIn(kRuns), [](const auto& info) {
  std::string n = info.param.name;
  // The cast to unsigned char is needed because std::isalnum is undefined for negative values,
  // which a plain char can hold.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Pathological nesting is refused with an error, never a crash.
TEST(Kovc, DeepNestingIsAnError) {
  // Joins n copies of s, and builds both the inputs that must be refused and the one that must
  // pass.
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each entry grows a different construct: parentheses, unary operators, a chain of additions,
  // blocks, chained assignments and else-if. The additions and the else-if chain look flat in the
  // source, yet they are held to the same limit as real brackets.
  const std::string cases[] = {
      "float x = " + repeat("(", 100000) + "1" + repeat(")", 100000) + ";",
      "float x = " + repeat("-", 100000) + "1;",
      "float x = 1" + repeat(" + 1", 100000) + ";",
      "void f() " + repeat("{", 100000) + repeat("}", 100000),
      "float y; void f() { y" + repeat(" = y", 100000) + "; }",
      "void f() { if (1) {}" + repeat(" else if (1) {}", 100000) + " }",
  };
  for (const std::string& body : cases) {
    TCompileResult r = CompileBody(body);
    // Only the first 40 characters are shown on failure, because these sources run to hundreds of
    // thousands of characters.
    EXPECT_EQ(r.status, 1) << body.substr(0, 40);
    // Status 1 alone could come from some other error. The message shows that the depth limit was
    // what stopped the compiler.
    EXPECT_NE(r.err.find("nested too deeply (the limit is 500 levels)"), std::string::npos) << r.err;
  }
  // Real programs stay far below the limit.
  TCompileResult ok = CompileBody("float f(float a) { if (a == 0) return 1;" +
                                  repeat(" else if (a == 1) return 2;", 400) + " return " + repeat("(", 300) +
                                  "a" + repeat(" + 1)", 300) + "; }");
  // The 400 else-ifs and the 300 nested parentheses are each under 500 but 700 together, so this
  // also shows that levels are given back when a construct ends instead of adding up over the
  // function.
  EXPECT_EQ(ok.status, 0) << ok.err;
}

// Both sources here must stop while something is still open, so they go through CompileFiles: the
// hooks that CompileBody appends would supply more tokens after the gap.
TEST(Kovc, UnclosedBlockIsReportedAtItsBrace) {
  TCompileResult r = CompileFiles({{"t.ks", "#include <engine.ks>\nvoid f() {\n  float x;\n"}});
  EXPECT_EQ(r.status, 1);
  // The error names the opening brace, the 10th character of `void f() {`, and not the end of the
  // input, where the compiler notices that the block was never closed.
  EXPECT_NE(r.err.find("t.ks:2:10: error: this '{' is never closed"), std::string::npos) << r.err;
  // A ';' missing before the end of the input is missed where its line ends.
  TCompileResult end = CompileFiles({{"t.ks", "#include <engine.ks>\nfloat x = 1\n  "}});
  EXPECT_NE(end.err.find("t.ks:2:12: error: expected ';' after the declaration, found end of input"), std::string::npos)
      << end.err;
}

TEST(Kovc, WarningsDoNotStopTheCompilation) {
  TCompileResult r = CompileBody(
      "float f() { float x; x + 1; }\n"
      "void g() { return; g(); }\n"
      "float h(float a) { while (1) { } a = 2; }\n"
      ".float speed_x;\n"
      "void k() { for (float i = 0; i < 3; i + 1) { } for (float j = 0; j < 1; j) { } }");
  EXPECT_EQ(r.status, 0) << r.err;
  // Status 0 could still go with an empty result, so the output is checked as well.
  EXPECT_FALSE(r.bytes.empty());
  EXPECT_NE(r.err.find("t.ks:2:22: warning: expression result is unused"), std::string::npos) << r.err;
  // The missing return is reported at the closing brace, column 29, while the unused expression in
  // the same function is reported at its first token, column 22.
  EXPECT_NE(r.err.find("t.ks:2:29: warning: 'f' can reach its end without returning a value"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("t.ks:3:20: warning: unreachable code"), std::string::npos) << r.err;
  // `while (1)` without a break never ends, so the statement after it, at column 34, cannot be
  // reached.
  EXPECT_NE(r.err.find("t.ks:4:34: warning: unreachable code"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("t.ks:4:1"), std::string::npos) << "an endless loop needs no return: " << r.err;
  EXPECT_NE(r.err.find("t.ks:5:8: warning: field 'speed_x'"), std::string::npos) << r.err;
  // The step of a for loop is held to the same rule as an expression statement: `i + 1` changes
  // nothing, and its first token is at column 37.
  EXPECT_NE(r.err.find("t.ks:6:37: warning: expression result is unused"), std::string::npos) << r.err;
}

// The engine reads its globals and fields at fixed cells, so the compiler must refuse a program
// whose layout differs. The cases go from a shifted layout through missing hooks and a missing
// include to single entries altered in a copy of engine.ks.
TEST(Kovc, LayoutChecks) {
  // A global before the include moves every system global.
  TCompileResult moved = CompileFiles({{"t.ks", "float early;\n#include <engine.ks>\n" + Hooks()}});
  EXPECT_EQ(moved.status, 1);
  // `early` takes cell 28, which pushes self to 29. The error is placed at the declaration that
  // caused the shift, 1:7, and not inside engine.ks where self is declared.
  EXPECT_NE(moved.err.find("t.ks:1:7: error: engine global 'self' must be a variable of type entity at cell 28 (it is "
                           "entity at cell 29): 'early' is declared before <engine.ks>, which must come first"),
            std::string::npos)
      << moved.err;

  // Defines just one hook, so the message below must list the other eight and leave this one out.
  TCompileResult hook = CompileFiles({{"t.ks", "#include <engine.ks>\nvoid fn_new_parms() {}\n"}});
  EXPECT_EQ(hook.status, 1);
  // Every missing hook at once.
  EXPECT_NE(hook.err.find("error: engine hooks 'fn_frame_start', 'fn_before_player_move', 'fn_after_player_move', "
                          "'fn_client_suicide', 'fn_client_joined', 'fn_client_enter', 'fn_client_left', "
                          "'fn_keep_parms' are never defined"),
            std::string::npos)
      << hook.err;
  std::string allbutone = Hooks();
  // 24 is the length of the definition searched for: 5 for "void ", 14 for the name and 5 for "()
  // {}". Its newline stays behind as an empty line.
  allbutone.replace(allbutone.find("void fn_client_left() {}"), 24, "");
  TCompileResult one = CompileFiles({{"t.ks", "#include <engine.ks>\n" + allbutone}});
  // With a single hook missing, the wording changes to the singular "hook ... is".
  EXPECT_NE(one.err.find("error: engine hook 'fn_client_left' is never defined"), std::string::npos) << one.err;

  // Engine names used without the include get the hint.
  TCompileResult bare = CompileFiles({{"t.ks", "void f() { self.health = 1; }\n"}});
  // The hint has to work without the layout having been read, since this source does not include
  // it. The position is that of self, the 12th character.
  EXPECT_NE(bare.err.find("t.ks:1:12: error: 'self' is not declared (it is one of the engine's names: add #include "
                          "<engine.ks> at the top of the first file)"),
            std::string::npos)
      << bare.err;
  TCompileResult other = CompileBody("void f() { selff = 1; }");
  // `selff` is close to an engine name but is not one, so the error must come without the hint.
  EXPECT_EQ(other.err.find("engine's names"), std::string::npos) << other.err;

  TCompileResult none = CompileFiles({{"t.ks", "float x;\n"}});
  EXPECT_EQ(none.status, 1);
  // Nothing in this source refers to the engine, so there is no use to point at and the error is
  // placed at the start of the file, 1:1.
  EXPECT_NE(none.err.find("t.ks:1:1: error: engine global 'self' is not declared (include <engine.ks> first)"),
            std::string::npos)
      << none.err;

  // A changed copy of the layout: each wrong entry is named.
  std::string engine = ProgsFixture::ReadWhole(TestPaths::SourceDir() + "/tools/kovc/include/engine.ks");
  // Compiles a copy of the shipped layout in which the first occurrence of `from` is replaced. The
  // copy has its own file name and a quoted include, so the real engine.ks is not read beside it.
  auto changed = [&](const std::string& from, const std::string& to) {
    std::string text = engine;
    size_t at = text.find(from);
    // Fails here if the wording of engine.ks has changed and `from` is no longer in it. The
    // replace below would then throw std::out_of_range, so the test ends at this point.
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return CompileFiles({{"myengine.ks", text}, {"t.ks", "#include \"myengine.ks\"\n" + Hooks()}});
  };
  TCompileResult type = changed("float time;", "entity time;");
  // An entity takes one cell just as a float does, so time stays at cell 31 and only its type is
  // wrong. That is why the message gives the same cell twice.
  EXPECT_NE(type.err.find("engine global 'time' must be a variable of type float at cell 31 (it is entity at cell 31)"),
            std::string::npos)
      << type.err;
  TCompileResult field = changed(".float health;", ".string health;");
  EXPECT_NE(field.err.find("engine field 'health' must be a field of type .float at cell 48"), std::string::npos)
      << field.err;
  TCompileResult order = changed(".float frags;\n.float weapon;", ".float weapon;\n.float frags;");
  // Swapping two fields of the same type leaves the types right and moves frags from cell 49 to
  // 50, so here the cell is the only difference.
  EXPECT_NE(order.err.find("engine field 'frags' must be a field of type .float at cell 49 (it is .float at cell 50)"),
            std::string::npos)
      << order.err;
}

// Reading once is proved indirectly. The included files define globals, and defining a global
// twice is an error, so status 0 means that no file was read a second time.
TEST(Kovc, IncludesAreFoundAndReadOnce) {
  std::string dir = ProgsFixture::WorkDir() + "/inc";
  std::filesystem::create_directories(dir + "/lib");
  ProgsFixture::WriteWhole(dir + "/lib/shared.ks", "float shared_value = 4;\n");
  // Names shared.ks from inside the library folder, while t.ks names the same file from outside
  // it. The two includes must be recognised as one file.
  ProgsFixture::WriteWhole(dir + "/lib/viaangle.ks", "#include \"shared.ks\"\nfloat angled = 1;\n");
  // near.ks includes itself through a longer path, "../sub/near.ks", so files cannot be told apart
  // by the spelling of the include. shared.ks does not lie beside t.ks, so the quoted include
  // there must fall back to the -I folder.
  TCompileResult r = CompileFiles(
      {{"t.ks", "#include <engine.ks>\n#include \"sub/near.ks\"\n#include <viaangle.ks>\n#include \"shared.ks\"\n"
                "#include <engine.ks>\n" +
                    Hooks()},
       {"sub/near.ks", "float near_value = 2;\n#include \"../sub/near.ks\"\n"}},
      "-I '" + dir + "/lib'");
  // sub/near.ks is also named on the command line: still read once.
  EXPECT_EQ(r.status, 0) << r.err;
}

// The include and the prototype in a.ks serve the two later files, which include nothing.
// Compiling b.ks or c.ks by itself would fail on undeclared names.
TEST(Kovc, SourcesCompileInOrderAsOneProgram) {
  TCompileResult r = CompileFiles({{"a.ks", "#include <engine.ks>\nfloat twice(float x);\n"},
                                   {"b.ks", "float twice(float x) { return x * 2; }\n" + Hooks()},
                                   {"c.ks", "void main() { BroadcastPrint(FloatToString(twice(21))); }\n"}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ProgsFixture::Load(r.bytes));
  EXPECT_EQ(ProgsFixture::Call("main").printed, "42");
  // The function record names the file that holds the body, b.ks, and not a.ks, where the
  // prototype stands.
  EXPECT_STREQ(pr_strings + ED_FunctionByName("twice")->file, "b.ks");
}

// Runs the compiler by hand because the output file must already exist with known contents before
// it starts.
TEST(Kovc, RefusedCompilationLeavesTheOldOutput) {
  std::string out = ProgsFixture::WorkDir() + "/old.dat";
  ProgsFixture::WriteWhole(out, "previous");
  std::string src = ProgsFixture::WorkDir() + "/bad.ks";
  ProgsFixture::WriteWhole(src, "float x = ;\n");
  // The single quotes keep paths with spaces in one piece for the shell, and the expected error
  // text is discarded.
  std::string command = std::string("'") + KOVRA_BIN_DIR + "/kovc' -o '" + out + "' '" + src + "' 2>/dev/null";
  int rc = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  // An output file opened for writing before the source was accepted would be empty by now, so
  // this fixes the order: compile first, write last.
  EXPECT_EQ(ProgsFixture::ReadWhole(out), "previous");
}

TEST(Kovc, CommandLine) {
  // Without -o the program is progs.dat in the current folder.
  std::string dir = ProgsFixture::WorkDir() + "/cmdline";
  std::filesystem::create_directories(dir);
  ProgsFixture::WriteWhole(dir + "/t.ks", "#include <engine.ks>\n" + Hooks());
  std::string kovc = std::string("'") + KOVRA_BIN_DIR + "/kovc'";
  // The cd happens in the shell that std::system starts, so the test process keeps its own current
  // folder. The -1 stands for a run that did not exit normally and equals none of the expected
  // codes.
  auto status = [&](const std::string& args) {
    int rc = std::system(("cd '" + dir + "' && " + kovc + " " + args + " 2>/dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(status("t.ks"), 0);
  EXPECT_FALSE(ProgsFixture::ReadWhole(dir + "/progs.dat").empty());
  // Mistakes in the command line itself: the usage, status 2.
  EXPECT_EQ(status(""), 2);
  // Here -o lacks its file name; the next line passes an unknown option.
  EXPECT_EQ(status("t.ks -o"), 2);
  EXPECT_EQ(status("--fast t.ks"), 2);
  // The command line is well formed and only the file is absent, so this counts as a failed
  // compilation, status 1, and not as a usage error.
  EXPECT_EQ(status("missing.ks"), 1);
  // A listing that cannot be written fails the run before the program is written.
  std::filesystem::remove(dir + "/progs.dat");
  // The source is the one that compiled above, so the folder that does not exist is the only
  // reason to fail. The progs.dat of the earlier run is removed first; otherwise the check below
  // would find it.
  EXPECT_EQ(status("--listing no/such/folder/l.txt t.ks"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/progs.dat"));
  std::filesystem::remove_all(dir);
}

TEST(Kovc, ListingShowsEveryFunction) {
  TCompileResult r = CompileBody("float speed = 3; float add(float a, float b) { return a + b; }\n"
                                 "void main() { speed = add(speed, 2); if (speed > 4) speed = 0; }");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.listing.find("function add (t.ks): 2 parameters"), std::string::npos) << r.listing;
  EXPECT_NE(r.listing.find("function main (t.ks)"), std::string::npos);
  EXPECT_NE(r.listing.find("builtin #23 BroadcastPrint"), std::string::npos);
  // Named operands carry their name in brackets; the result goes to a cell that has none, so the
  // third number stands alone.
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(ADD_F +\d+\(a\), \d+\(b\), \d+)"))) << r.listing;
  // A constant is shown by its value, as in (=4), since it has no name to print.
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(GT +\d+\(speed\), \d+\(=4\))"))) << r.listing;
  // A jump shows its target both as a statement number and as a distance. The distance must be
  // positive here, because IFNOT skips forward over the body of the if.
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(IFNOT +\d+, to \d+ \(\+\d+\))"))) << r.listing;
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(CALL2 +\d+\(add\))"))) << r.listing;
  // Each statement with the source line that made it.
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(\d+ +2  ADD_F )"))) << r.listing;
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(\d+ +3  GT )"))) << r.listing;
}

// Checks the written file through the engine's own lookups after loading it, so the compiler and
// the loader must agree on the format.
TEST(Kovc, WritesDefinitionsAndFunctionRecords) {
  TCompileResult r = CompileBody("float speed = 320; const float K = 2; vector up = '0 0 1'; string hi = \"hi\";\n"
                                 ".vector home; .function fn_use;\n"
                                 "float add(float a, vector b) { return a + b.x; }");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ProgsFixture::Load(r.bytes));
  EXPECT_EQ(pr_header.version, 6);
  EXPECT_EQ(pr_header.crc, 5927);

  TDef* speed = ED_GlobalByName("speed");
  ASSERT_NE(speed, nullptr);
  // The type field also carries a flag: a plain global is its type combined with DEF_SAVEGLOBAL,
  // while K below has the bare type.
  EXPECT_EQ(speed->type, ev_float | DEF_SAVEGLOBAL);
  EXPECT_EQ(G_Float(speed->cell), 320);
  EXPECT_EQ(ED_GlobalByName("K")->type, ev_float);  // constants are not saved
  EXPECT_EQ(ED_GlobalByName("up")->type, ev_vector | DEF_SAVEGLOBAL);
  // Each component of a vector has a definition of its own. The vector fills three consecutive
  // cells, so z is two after the start.
  EXPECT_EQ(ED_GlobalByName("up_z")->cell, ED_GlobalByName("up")->cell + 2);
  EXPECT_STREQ(G_String(ED_GlobalByName("hi")->cell), "hi");
  EXPECT_EQ(ED_GlobalByName("self")->cell, glob_self);
  EXPECT_EQ(ED_GlobalByName("fn_keep_parms")->cell, glob_fn_keep_parms);

  // A field: its field definition, and a global holding its cell.
  TDef* homeField = ED_FieldByName("home");
  TDef* homeGlobal = ED_GlobalByName("home");
  ASSERT_NE(homeField, nullptr);
  ASSERT_NE(homeGlobal, nullptr);
  EXPECT_EQ(homeField->type, ev_vector);
  EXPECT_EQ(homeGlobal->type, ev_field);
  EXPECT_EQ(G_Int(homeGlobal->cell), homeField->cell);
  // The program's own fields must start after the engine's, or writing to them would overwrite
  // system fields.
  EXPECT_GE(homeField->cell, PR_SYSTEM_FIELDS);
  EXPECT_EQ(ED_FieldByName("home_y")->cell, homeField->cell + 1);
  EXPECT_EQ(ED_FieldByName("fn_think")->cell, fld_fn_think);
  EXPECT_EQ(ED_FieldByName("sounds")->cell, fld_sounds);

  TFunction* add = ED_FunctionByName("add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->numparms, 2);
  EXPECT_EQ(add->parm_size[0], 1);
  EXPECT_EQ(add->parm_size[1], 3);
  // The parameters alone need 1 cell for the float and 3 for the vector. This is a lower bound, as
  // the compiler may need further cells.
  EXPECT_GE(add->locals, 4);
  EXPECT_STREQ(pr_strings + add->file, "t.ks");
  // A function's global holds its index in pr_functions, which the pointer subtraction gives.
  EXPECT_EQ(G_Int(ED_GlobalByName("add")->cell), add - pr_functions);
  TFunction* random = ED_FunctionByName("Random");
  // Builtins have no statements, so this member holds the negated builtin number instead: Random
  // is builtin 7 and SetSpawnParms is 78, the highest number the compiler accepts.
  EXPECT_EQ(random->first_statement, -7);
  EXPECT_EQ(ED_FunctionByName("SetSpawnParms")->first_statement, -78);
}

// The globals take first +0, later +1, v +2 to +4, then f1, f2 and f3 at +5, +6 and +7, and last
// +8. A vector field needs one global cell, because that global holds only the field's position,
// but three cells in the entity: f1 at 0, f2 at 1 to 3, f3 at 4.
TEST(Kovc, CellsFollowDeclarationOrder) {
  TCompileResult r = CompileBody("float first; void later(); vector v; .float f1; .vector f2; .float f3; string last;\n"
                                 "void later() { }");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(ProgsFixture::Load(r.bytes));
  int first = ED_GlobalByName("first")->cell;
  EXPECT_EQ(ED_GlobalByName("later")->cell, first + 1);  // where the prototype stands
  EXPECT_EQ(ED_GlobalByName("v")->cell, first + 2);
  EXPECT_EQ(ED_GlobalByName("f1")->cell, first + 5);
  EXPECT_EQ(ED_GlobalByName("last")->cell, first + 8);
  int f1 = ED_FieldByName("f1")->cell;
  EXPECT_EQ(ED_FieldByName("f2")->cell, f1 + 1);
  EXPECT_EQ(ED_FieldByName("f3")->cell, f1 + 4);
  // f3 is the last field and takes one cell at f1 + 4, so an entity has f1 + 5 cells in all.
  EXPECT_EQ(pr_header.entityfields, f1 + 5);
}

// Every ```ks example of the language reference compiles (with the layout
// included first and empty hooks added), without warnings.
TEST(Kovc, LanguageReferenceExamplesCompile) {
  std::string doc = ProgsFixture::ReadWhole(TestPaths::SourceDir() + "/docs/game-language.md");
  // [\s\S] is used because '.' does not match a newline in this regex dialect. The lazy *? stops
  // at the first closing fence; a greedy match would join all the examples into one.
  std::regex block("```ks\n([\\s\\S]*?)```");
  int count = 0;
  // The iterators point into doc, so it has to stay alive and unchanged for the whole loop.
  for (auto it = std::sregex_iterator(doc.begin(), doc.end(), block); it != std::sregex_iterator(); ++it) {
    std::string source = (*it)[1];
    TCompileResult r = ProgsFixture::Compile(source);
    EXPECT_EQ(r.status, 0) << "example " << count << ":\n" << source << "\n" << r.err;
    EXPECT_EQ(r.err, "") << "example " << count;
    ++count;
  }
  // Guards against an empty pass: if the fences in the document changed form, the loop would find
  // nothing and no check inside it would run.
  EXPECT_GE(count, 8);
}

}  // namespace
