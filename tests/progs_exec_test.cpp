// Programs compiled with kovc and run by the interpreter, checked by what they
// print through the test's own builtins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "progs_fixture.h"

namespace {

using ProgsFixture::Call;
using ProgsFixture::Compile;
using ProgsFixture::Load;

// One row gives two tests, since both TEST_P bodies below run over the whole table. The source
// needs no engine hooks, because Compile adds empty ones.
struct TCase {
  const char* name;
  const char* source;  // defines void main()
  const char* printed;
};

const TCase kCases[] = {
    {"arithmetic",
     "void main() { float a = 7; float b = 2;"
     "  BroadcastPrint(FloatToString(a + b), \" \", FloatToString(a - b), \" \", FloatToString(a * b), \" \");"
     "  BroadcastPrint(FloatToString(a / b), \" \", FloatToString(-a), \" \", FloatToString(1 + 2 * 3 - 4 / 2)); }",
     "9 5 14   3.5 -7 5"},
    {"comparisons",
     "void main() { float a = 3;"
     "  BroadcastPrint(FloatToString(a < 4), FloatToString(a <= 3), FloatToString(a > 3), FloatToString(a >= 4),"
     "                 FloatToString(a == 3), FloatToString(a != 3), FloatToString(!a), FloatToString(!0)); }",
     "11001001"},
    {"vectors",
     "void main() { vector a = '1 2 3'; vector b = '4 5 6';"
     "  BroadcastPrint(VectorToString(a + b), VectorToString(b - a), FloatToString(a * b), \" \");"
     "  BroadcastPrint(VectorToString(a * 2), VectorToString(2 * a), VectorToString(b / 2), VectorToString(-a));"
     "  a.y = 10; a.z += 1; BroadcastPrint(FloatToString(a.x + a.y + a.z), FloatToString(a == '1 10 4'));"
     "  BroadcastPrint(FloatToString(a != '1 10 4')); }",
     "'  5.0   7.0   9.0''  3.0   3.0   3.0'32 '  2.0   4.0   6.0''  2.0   4.0   6.0''  2.0   2.5   3.0'"
     "' -1.0  -2.0  -3.0'1510"},
    {"strings",
     "string g = \"glob\";"
     "void main() { string a = \"abc\"; string b = \"ab\" \"c\"; string e = \"\";"
     "  BroadcastPrint(FloatToString(a == b), FloatToString(a != b), FloatToString(a == \"abd\"));"
     "  BroadcastPrint(FloatToString(a != \"abd\"), FloatToString(!e), FloatToString(!a), FloatToString(e == null));"
     "  if (a != \"x\") BroadcastPrint(\"-ne\"); if (e) BroadcastPrint(\"-bad\"); if (a) BroadcastPrint(\"-a\");"
     "  BroadcastPrint(\" \", g, \"\\t|\\n\"); }",
     "1001101-ne-a glob\t|\n"},
    {"fields and entities",
     ".float counter; .vector spot; .entity buddy; .string label; .function act;"
     "void shout() { BroadcastPrint(\"act \", self.label); }"
     "void main() { entity e = NewEntity(); entity f = NewEntity();"
     "  e.counter = 5; e.counter += 2; e.spot = '1 2 3'; e.spot.z = 9; e.buddy = f; f.label = \"F\";"
     "  e.buddy.counter = 40; f.act = shout;"
     "  BroadcastPrint(FloatToString(e.counter), VectorToString(e.spot), e.buddy.label, FloatToString(f.counter));"
     "  self = f; e.buddy.act(); if (e.buddy == f) BroadcastPrint(\" same\"); if (!null) BroadcastPrint(\" world\"); }",
     "7'  1.0   2.0   9.0'F40act F same world"},
    {"field values",
     ".float a1; .float a2;"
     "float get(entity e, .float which) { return e.which; }"
     "void set(entity e, .float which, float v) { e.which = v; }"
     "void main() { entity e = NewEntity(); set(e, a1, 3); set(e, a2, 4); e.a2 *= 2;"
     "  BroadcastPrint(FloatToString(get(e, a1)), FloatToString(get(e, a2))); }",
     "38"},
    {"calls and recursion",
     "float fib(float n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
     "float add3(float a, vector b, float c) { return a + b.x + b.y + b.z + c; }"
     "vector twice(vector v) { return v * 2; }"
     "float fact(float n) { if (n <= 1) return 1; return n * fact(n - 1); }"
     "void main() { BroadcastPrint(FloatToString(fib(15)), \" \", FloatToString(add3(1, '2 3 4', fact(4))), \" \");"
     "  BroadcastPrint(VectorToString(twice(twice('1 0 -1'))), FloatToString(add3(fib(3), twice('1 1 1'), 0))); }",
     "610 34 '  4.0   0.0  -4.0'8"},
    {"loops with break and continue",
     "void main() { float i; float s = 0;"
     "  for (i = 0; i < 10; i += 1) { if (i == 2) continue; if (i == 6) break; s += i; }"
     "  BroadcastPrint(FloatToString(s), \" \");"
     "  i = 0; while (1) { i += 1; if (i > 4) break; } BroadcastPrint(FloatToString(i), \" \");"
     "  i = 0; do { i += 1; if (i < 3) continue; s = s + 100; } while (i < 5); BroadcastPrint(FloatToString(s), \" \");"
     "  for (float j = 0; j < 3; j += 1) for (float k = 0; k < 3; k += 1) { if (k == 1) break; s += 1; }"
     "  BroadcastPrint(FloatToString(s)); }",
     "13 5 313 316"},
    {"short-circuit conditions",
     "float hits;"
     "float t() { hits += 1; return 1; } float f() { hits += 10; return 0; }"
     "void main() { if (f() && t()) BroadcastPrint(\"x\"); if (t() || f()) BroadcastPrint(\"y\");"
     "  float v = f() || t(); float w = t() && f() && t();"
     "  BroadcastPrint(FloatToString(hits), \" \", FloatToString(v), FloatToString(w), FloatToString(!(t() && t()))); }",
     "y33 100"},
    {"bit operators round to even",
     "void main() { BroadcastPrint(FloatToString(3.9 & 1), FloatToString(2.5 | 1), FloatToString(3.5 | 0), \" \");"
     "  float a = 3.9; float b = 2.5; BroadcastPrint(FloatToString(a & 1), FloatToString(b | 1), \" \");"
     "  float flags = 1 | 4; if (flags & 4) BroadcastPrint(\"four\"); if (flags & 2) BroadcastPrint(\"two\"); }",
     "034 03 four"},
    {"state",
     "void walk2();"
     "void walk1() { state(3, walk2); }"
     "void walk2() { }"
     "void main() { self = NewEntity(); time = 5; self.frame = 7; walk1();"
     "  BroadcastPrint(FloatToString(self.frame), \" \", FloatToString(self.think_time), \" \");"
     "  if (self.fn_think == walk2) BroadcastPrint(\"think\"); }",
     "3   5.1 think"},
    {"locals start at zero and scopes",
     "float x = 100;"
     "void main() { float i; for (i = 0; i < 2; i += 1) { float n; n += 1; BroadcastPrint(FloatToString(n)); }"
     "  { float x = 5; BroadcastPrint(FloatToString(x)); } BroadcastPrint(FloatToString(x)); }",
     "115100"},
    {"negative zero is false",
     "void main() { float z = 0 * -1; if (z) BroadcastPrint(\"wrong\"); else BroadcastPrint(\"ok\"); }", "ok"},
    {"results used by the next statement",
     ".float f; .entity link; float two() { return 2; }"
     "void main() { float a = 9; float b = 4; entity e = NewEntity(); entity o = NewEntity();"
     "  float r = 100 - a * b; float q = 72 / (a - b - 1); float p = (a + 1) * b - 1;"
     "  e.f = a + b; e.link = o; o.f = e.f * 2; entity l = e.link; float t = two(); float u = two() + 1;"
     "  if (a > b) BroadcastPrint(\"gt \"); if (a < b) BroadcastPrint(\"lt \"); else BroadcastPrint(\"ge \");"
     "  if (!(a == b)) BroadcastPrint(\"ne \");"
     "  BroadcastPrint(FloatToString(r), \" \", FloatToString(q), \" \", FloatToString(p), \" \");"
     "  BroadcastPrint(FloatToString(l.f), \" \", FloatToString(t), \" \", FloatToString(u)); }",
     "gt ge ne 64 18 39 26 2 3"},
    {"calls with computed arguments",
     ".float counter; float twice(float x) { return x * 2; }"
     "float fib(float n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
     "float sum(float a, float b) { return a + b; } float total(vector v) { return v.x + v.y + v.z; }"
     "void main() { entity e = NewEntity(); e.counter = 4;"
     "  BroadcastPrint(FloatToString(twice(e.counter)), \" \", FloatToString(fib(10)), \" \");"
     "  BroadcastPrint(FloatToString(sum(1 + e.counter, 3 * 4)), \" \", FloatToString(twice(twice(3) - 1)), \" \");"
     "  BroadcastPrint(FloatToString(total('1 2 3' * (e.counter - 2)))); }",
     "8 55 17 10 12"},
    {"function values",
     "float one() { return 1; } function pick = one;"
     "void main() { function f = null; if (!f) BroadcastPrint(\"none \"); f = one; if (f == pick) BroadcastPrint(\"same\"); }",
     "none same"},
};

// Holds no state of its own: what the runs share lives in the engine, and Load resets it for each
// test.
class ProgramCase : public testing::TestWithParam<TCase> {};

TEST_P(ProgramCase, PrintsExpected) {
  const TCase& c = GetParam();
  ProgsFixture::TCompileResult r = Compile(c.source);
  // These checks stand in the test body itself, so a failed compile or load ends the case before
  // anything is run.
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  ASSERT_TRUE(Load(r.bytes, &error)) << error;
  ProgsFixture::TRun run = Call("main");
  // Checked apart from the text, because a program can print all that is expected and still end in
  // a run error. The console text then shows the failing statement.
  EXPECT_EQ(run.error, "") << run.console;
  EXPECT_EQ(run.printed, c.printed);
}

// Every statement counts and prints as its own even where the interpreter
// runs one straight after the statement that made its operand: the same
// program traced (which runs each statement on its own) prints the same and
// counts the same statements in every function.
TEST_P(ProgramCase, RunsAsTracedStatementByStatement) {
  const TCase& c = GetParam();
  // Both entry functions are added to one source, so the two runs share one program file and index
  // i names the same function in each. TraceOn stays in force for main because that call is made
  // inside the same engine call.
  const std::string source = std::string(c.source) + " void plain() { main(); } void traced() { TraceOn(); main(); }";
  ProgsFixture::TCompileResult r = Compile(source.c_str());
  ASSERT_EQ(r.status, 0) << r.err;
  // Index 0 holds the plain run and index 1 the traced one, in the order of the entries.
  std::vector<int> profiles[2];
  std::string printed[2];
  const char* entries[2] = {"plain", "traced"};
  for (int run = 0; run < 2; ++run) {
    std::string error;
    // A fresh load for each run gives both the same starting globals, edicts and zeroed counters.
    // Without it the second run would add its counts to the first and see changed globals.
    ASSERT_TRUE(Load(r.bytes, &error)) << error;
    ProgsFixture::TRun result = Call(entries[run]);
    EXPECT_EQ(result.error, "") << result.console;
    printed[run] = result.printed;
    for (int i = 0; i < pr_header.numfunctions; ++i) {
      const std::string name = pr_strings + pr_functions[i].name;
      // The two entry functions are entered as 0, since traced has the extra call of TraceOn and
      // only one of them runs each time. Keeping their places leaves the lists equally long and in
      // step.
      profiles[run].push_back(name == "plain" || name == "traced" ? 0 : pr_functions[i].profile);
    }
  }
  // Each run is held against the expected text and not just against the other, so two runs that go
  // wrong in the same way still fail.
  EXPECT_EQ(printed[0], c.printed);
  EXPECT_EQ(printed[1], c.printed);
  // Compares function by function, so a statement counted in the wrong function fails even if the
  // totals agree.
  EXPECT_EQ(profiles[0], profiles[1]);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "short-circuit
// conditions" becomes short_circuit_conditions. Row names must still differ after the change, as
// duplicates are refused.
std::string CaseName(const testing::TestParamInfo<TCase>& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// Makes one test per row for each TEST_P, named like
// Programs/ProgramCase.PrintsExpected/arithmetic. A new row in the table needs nothing more here.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramCase, testing::ValuesIn(kCases), CaseName);

// Strings compare by their text whatever cells name them: a program literal
// and text the engine made are equal, and an engine-made empty text is false.
TEST(ProgramStrings, CompareByTextWhateverTheCells) {
  // made and blank get no value in the source: the test fills them with engine-made text after
  // loading, while lit stays a literal of the program.
  ProgsFixture::TCompileResult r = Compile(
      "string made; string blank; string lit = \"abc\";"
      "void main() { BroadcastPrint(FloatToString(made == lit), FloatToString(made != lit), FloatToString(!blank));"
      "  if (made != lit) BroadcastPrint(\" differ\"); if (blank) BroadcastPrint(\" blank\"); }");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  ASSERT_TRUE(Load(r.bytes, &error)) << error;
  // The engine's text has the same letters as the literal but storage of its own, and the value
  // returned here is what a program's string cell holds for it.
  int32_t made = PR_SetEngineString(ED_NewString("abc"));
  int32_t blank = PR_SetEngineString(ED_NewString(""));
  // Makes sure the test proves something: if both cells held the same value, comparing the values
  // alone would already say equal.
  ASSERT_NE(made, G_Int(ED_GlobalByName("lit")->cell));
  // Likewise for the empty text. With a value other than zero, a truth test that looked only at
  // the cell would call it true.
  ASSERT_NE(blank, 0);
  // Written after Load, which sets up the globals, and before Call, which does not reset them.
  G_Int(ED_GlobalByName("made")->cell) = made;
  G_Int(ED_GlobalByName("blank")->cell) = blank;
  ProgsFixture::TRun run = Call("main");
  EXPECT_EQ(run.error, "") << run.console;
  // The digits are made == lit, made != lit and !blank. Nothing follows them, because neither if
  // may take its branch.
  EXPECT_EQ(run.printed, "101");
}

// NE_S stores the signed difference at the first differing byte, not just 1.
// The compiler makes a string inequality used as a value 0 or 1, so the
// statement is written into the program file directly.
TEST(ProgramStrings, NeStoresTheSignedDifference) {
  // A string equality is compiled because it leaves an EQ_S with the operands and result cell that
  // NE_S needs too, so only the opcode has to change.
  ProgsFixture::TCompileResult r = Compile("string a; string b; float r; void main() { r = a == b; }");
  ASSERT_EQ(r.status, 0) << r.err;
  ProgsFixture::TImage im{r.bytes};
  // Word 0 of a function record is its first statement, and Statement turns that index into a byte
  // offset in the file.
  size_t at = im.Statement(im.FunctionWord(im.FunctionNamed("main"), 0));
  uint16_t op;
  std::memcpy(&op, im.bytes.data() + at, 2);
  // Guards the patch: if main began with some other statement, the write below would change the
  // wrong one.
  ASSERT_EQ(op, OP_EQ_S);
  // Overwrites just the two opcode bytes and leaves the operands as they were compiled.
  im.Put16(at, OP_NE_S);
  std::string error;
  ASSERT_TRUE(Load(im.bytes, &error)) << error;
  const struct {
    const char *a, *b;
    // The exact value expected in the program's r, sign included.
    float r;
  } cases[] = {{"c", "a", 2}, {"a", "c", -2}, {"b", "a", 1}, {"abc", "ab", 'c'}, {"same", "same", 0}};
  // "c" against "a" gives 99 - 97 = 2, and swapping them gives -2. "abc" against "ab" differs at
  // the third byte, where 'c' meets the closing zero, so the result is 99. Equal texts give 0.
  for (const auto& c : cases) {
    // The program is loaded once, and each round only puts new strings into its globals before
    // running main again.
    G_Int(ED_GlobalByName("a")->cell) = PR_SetEngineString(ED_NewString(c.a));
    G_Int(ED_GlobalByName("b")->cell) = PR_SetEngineString(ED_NewString(c.b));
    ProgsFixture::TRun run = Call("main");
    EXPECT_EQ(run.error, "") << run.console;
    // Reads r straight from its cell, so the check does not depend on how a builtin would print
    // the number.
    EXPECT_EQ(G_Float(ED_GlobalByName("r")->cell), c.r) << c.a << " " << c.b;
  }
}

}  // namespace
