// Run errors, re-entry from builtins, tracing, profiling and the commands
// that inspect edicts.
#include <gtest/gtest.h>

#include "progs_fixture.h"
#include "support/fixtures.h"

namespace {

using ProgsFixture::Call;
using ProgsFixture::TRun;

// Compiles and loads, failing the test on any error.
void Build(const std::string& source) {
  // ASSERT macros need a function returning void and leave only that function. After a failed
  // build the calling test therefore runs on, already marked as failed. Every call loads afresh,
  // so globals poked by an earlier part of a test do not carry over.
  ProgsFixture::TCompileResult r = ProgsFixture::Compile(source);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  ASSERT_TRUE(ProgsFixture::Load(r.bytes, &error)) << error;
}

// The exception carries only the general text. The particular message has to be looked for in the
// console log, where the newline added here pins its end, so that "bad string 99" could not pass
// for "bad string 999999".
void ExpectRunError(const TRun& run, const std::string& message) {
  EXPECT_EQ(run.error, "Host_Error: Program error\n");
  EXPECT_NE(run.console.find(message + "\n"), std::string::npos) << run.console;
}

// Console commands with their exact output (through the dedicated console's
// standard output, as the host shows it).
std::string Commands(const std::string& text) {
  // Drops log text left by earlier calls, then captures just what these commands show. The second
  // TakeConsole below keeps their output out of the console text that a later Call returns.
  ProgsFixture::TakeConsole();
  std::string out = Fixtures::CaptureConsole([&] {
    Cbuf_AddText(text.c_str());
    Cbuf_Run();
  });
  ProgsFixture::TakeConsole();
  return out;
}

// Adds up the statements counted in each function since the program was loaded or the profile
// command last cleared the counters.
int TotalProfile() {
  int total = 0;
  for (int i = 0; i < pr_header.numfunctions; ++i) total += pr_functions[i].profile;
  return total;
}

TEST(ProgsRunErrors, RunawayLoopStopsAfter99999Statements) {
  Build("void main() { while (1) { } }");
  TRun run = Call("main");
  ExpectRunError(run, "runaway loop error");
  // An exact total rather than a bound, so a limit or a counter that is off by one fails here.
  EXPECT_EQ(TotalProfile(), 99999);
  EXPECT_NE(run.console.find("test.ks : main"), std::string::npos) << run.console;
}

// The loop runs GOTO once, then EQ_F and IF in turn: the 99,999th statement
// is an IF, and the report shows it rather than the EQ_F fetched after it.
TEST(ProgsRunErrors, RunawayReportShowsTheLastStatementRun) {
  // GOTO is statement 1, EQ_F takes the even numbers and IF the odd ones from 3 on, which makes
  // statement 99,999 an IF.
  Build("float x; void main() { while (x == 0) { } }");
  TRun run = Call("main");
  ExpectRunError(run, "runaway loop error");
  // rfind with position 0 matches only at the very start, so the report must open with the IF.
  EXPECT_EQ(run.console.rfind("IF ", 0), 0u) << run.console;
}

TEST(ProgsRunErrors, RunawayCountsNestedCalls) {
  Build("float n; void spin() { n += 1; } void main() { while (1) spin(); }");
  ExpectRunError(Call("main"), "runaway loop error");
  // Statements of spin and main count against one limit: neither function reaches 99,999 alone,
  // but their sum does.
  EXPECT_EQ(TotalProfile(), 99999);
}

TEST(ProgsRunErrors, ThirtyOneNestedCallsRunAndTheThirtySecondOverflows) {
  Build("float n; float reached; void dive() { n -= 1; reached += 1; if (n > 0) dive(); }");
  TDef* n = ED_GlobalByName("n");
  TDef* reached = ED_GlobalByName("reached");
  // dive lowers n before testing it, so 31 gives exactly 31 nested calls: the last one leaves n at
  // 0 and returns.
  G_Float(n->cell) = 31;
  TRun ok = Call("dive");
  EXPECT_EQ(ok.error, "") << ok.console;
  EXPECT_EQ(G_Float(reached->cell), 31);

  // After 31 calls n is still 1, so dive calls itself once more, and that call no longer fits.
  G_Float(n->cell) = 32;
  TRun over = Call("dive");
  ExpectRunError(over, "stack overflow");
  // The trace lists every frame at the overflow depth, and the engine's entry.
  size_t lines = 0;
  // Each search starts one character past the last hit, so every trace line naming dive is counted
  // once.
  for (size_t at = over.console.find(": dive"); at != std::string::npos; at = over.console.find(": dive", at + 1))
    ++lines;
  EXPECT_EQ(lines, 32u);
  EXPECT_NE(over.console.find("<NO FUNCTION>"), std::string::npos);
}

// A run error deep in calls leaves the program loaded; the locals those
// calls set aside must not stay taken, or later calls would overflow.
TEST(ProgsRunErrors, RunErrorsDeepInCallsLeaveTheLocalsStackFree) {
  // Each dive call has three locals. If run errors did not give them back, 40 runs of 30 calls
  // would leave at least 3,600 cells taken.
  Build("float n; float reached; entity bad;"
        "void dive() { float a = n; float b = a; float c = b; n -= 1; reached += 1;"
        "  if (n > 0) dive(); else bad.health = c; }");
  TDef* n = ED_GlobalByName("n");
  TDef* reached = ED_GlobalByName("reached");
  // Valid entity values go in steps of pr_edict_size, and 7 is not on such a step.
  G_Int(ED_GlobalByName("bad")->cell) = 7;  // names no edict
  for (int i = 0; i < 40; ++i) {
    // 30 calls stay below the depth limit of 31, so the run ends at the store to bad.health in the
    // deepest call and not with a stack overflow.
    G_Float(n->cell) = 30;
    ExpectRunError(Call("dive"), "bad entity value 7");
  }
  G_Float(n->cell) = 31;
  G_Float(reached->cell) = 0;
  // Zero names the world, and storing to it is allowed because Load leaves the server in
  // SS_LOADING. The deepest call can then finish, and all 31 calls return.
  G_Int(ED_GlobalByName("bad")->cell) = 0;
  TRun ok = Call("dive");
  EXPECT_EQ(ok.error, "") << ok.console;
  EXPECT_EQ(G_Float(reached->cell), 31);
}

TEST(ProgsRunErrors, CallsThroughBadFunctionValues) {
  Build("function f; void main() { f(); }");
  ExpectRunError(Call("main"), "NULL function");
  Build("function f; void main() { f(); }");
  // The value is poked after Build because loading sets the globals anew. 5000 tries the upper end
  // of the function table, and -3 below tries the lower end.
  G_Int(ED_GlobalByName("f")->cell) = 5000;
  ExpectRunError(Call("main"), "bad function index 5000");
  Build("function f; void main() { f(); }");
  G_Int(ED_GlobalByName("f")->cell) = -3;
  ExpectRunError(Call("main"), "bad function index -3");
}

TEST(ProgsRunErrors, EngineCallOfNoFunction) {
  Build("void main() { }");
  TRun run;
  try {
    // Calls the engine directly to pass exact indexes. Should no error come, run.error stays empty
    // and the comparison below fails.
    PR_ExecuteProgram(0);
  } catch (const THostError& e) {
    run.error = e.message;
  }
  EXPECT_EQ(run.error, "Host_Error: PR_ExecuteProgram: NULL function\n");
  try {
    // The first index past the table gets the same message as 0. ADD_FAILURE is reached only if
    // the call returns.
    PR_ExecuteProgram(pr_header.numfunctions);
    ADD_FAILURE() << "no error";
  } catch (const THostError& e) {
    EXPECT_EQ(e.message, "Host_Error: PR_ExecuteProgram: NULL function\n");
  }
  ProgsFixture::TakeConsole();
}

TEST(ProgsRunErrors, EmptyBuiltinSlot) {
  // InstallBuiltins clears the table and puts nothing at 5. The expected message has to match the
  // engine's letter for letter, its spelling included.
  Build("void missing() = #5; void main() { missing(); }");
  ExpectRunError(Call("main"), "unimplemented bulitin");
}

TEST(ProgsRunErrors, ValuesOutsideTheirTables) {
  Build("string s; void main() { if (s == \"a\") BroadcastPrint(\"x\"); }");
  // The comparison makes the interpreter look up the string, which is when the value is checked.
  // The next case does the same with a negative value and a truth test.
  G_Int(ED_GlobalByName("s")->cell) = 999999;
  ExpectRunError(Call("main"), "bad string 999999");

  Build("string s; void main() { if (!s) BroadcastPrint(\"x\"); }");
  G_Int(ED_GlobalByName("s")->cell) = -77;
  ExpectRunError(Call("main"), "bad string -77");

  Build("void main() { entity e = self; BroadcastPrint(FloatToString(e.health)); }");
  G_Int(glob_self) = 12345;
  ExpectRunError(Call("main"), "bad entity value 12345");

  Build("void main() { self.health = 3; }");
  // A whole multiple of pr_edict_size, so only the range can be wrong: Load puts just edicts 0 and
  // 1 in use.
  G_Int(glob_self) = pr_edict_size * 50;  // beyond the edicts in use
  ExpectRunError(Call("main"), "bad entity value " + std::to_string(pr_edict_size * 50));

  // A field global holding a cell beyond the edict's fields.
  Build("void main() { BroadcastPrint(FloatToString(self.health)); }");
  G_Int(ED_GlobalByName("health")->cell) = 99999;
  ExpectRunError(Call("main"), "bad field value 99999");

  // A vector field whose last cell is beyond the fields.
  Build("void main() { BroadcastPrint(VectorToString(self.velocity)); }");
  // With N fields the vector covers cells N-2, N-1 and N. The first two are valid and N is one too
  // far, so a check of the first cell alone would let it through.
  G_Int(ED_GlobalByName("velocity")->cell) = pr_header.entityfields - 2;
  ExpectRunError(Call("main"), "bad field value " + std::to_string(pr_header.entityfields - 2));
}

TEST(ProgsRunErrors, StoreThroughForgedPointer) {
  // Redirect a STOREP's pointer operand to a float cell holding junk.
  ProgsFixture::TCompileResult r = ProgsFixture::Compile("float junk = 3; void main() { self.health = 1; }");
  ASSERT_EQ(r.status, 0) << r.err;
  ProgsFixture::TImage image{r.bytes};
  int main = image.FunctionNamed("main");
  int first = image.FunctionWord(main, 0);
  int junkCell = -1;
  // This first load serves only to learn which cell junk got. The patched image is loaded again
  // below, before anything runs.
  ASSERT_TRUE(ProgsFixture::Load(r.bytes));
  junkCell = ED_GlobalByName("junk")->cell;
  // Walks the statements of main, 8 bytes each with the opcode in the first two. Meeting OP_DONE
  // means there was no STOREP_F to patch, and the test stops instead of reading on.
  for (int i = first;; ++i) {
    uint16_t op;
    std::memcpy(&op, image.bytes.data() + image.Statement(i), 2);
    if (op == OP_STOREP_F) {
      // The operands follow the opcode as 16-bit words, so offset 4 is the second one, which holds
      // the cell of the pointer.
      image.Put16(image.Statement(i) + 4, static_cast<uint16_t>(junkCell));
      break;
    }
    ASSERT_NE(op, OP_DONE);
  }
  ASSERT_TRUE(ProgsFixture::Load(image.bytes));
  // The interpreter takes the cell's bits as an integer, so the message shows 1077936128 and not
  // 3.
  int32_t bad = 0x40400000;  // the float 3 read as a pointer
  ExpectRunError(Call("main"), "bad pointer value " + std::to_string(bad));
}

TEST(ProgsRunErrors, AssignmentToWorldWhileActive) {
  Build("void main() { entity w = null; w.health = 1; }");
  EXPECT_EQ(Call("main").error, "");  // allowed while the level loads
  // The same loaded program runs again, so the server state is all that differs between the two
  // calls.
  sv.state = SS_ACTIVE;
  ExpectRunError(Call("main"), "assignment to world entity");
}

TEST(ProgsRunErrors, ErrorReportShowsStatementAndTrace) {
  Build("function f; void inner() { f(); } void main() { inner(); }");
  TRun run = Call("main");
  ExpectRunError(run, "NULL function");
  // f() passes no arguments, so the statement that failed is printed as CALL0.
  EXPECT_NE(run.console.find("CALL0"), std::string::npos) << run.console;
  size_t inner = run.console.find("test.ks : inner");
  size_t outer = run.console.find("test.ks : main");
  ASSERT_NE(inner, std::string::npos) << run.console;
  ASSERT_NE(outer, std::string::npos);
  EXPECT_LT(inner, outer);  // innermost first
}

// A builtin that runs another program function in the middle of a call.
void Bi_Reenter() { PR_ExecuteProgram(ProgsFixture::FunctionIndex("inner")); }

TEST(ProgsReentry, BuiltinCallKeepsTheOuterFrame) {
  Build("void hook() = #28;"
        "float depth;"
        "void inner() { float a = 99; vector v = '7 7 7'; BroadcastPrint(\"inner \", FloatToString(a), \" \"); }"
        "float outer(float a, vector v) { float b = a * 2; hook(); BroadcastPrint(FloatToString(a), \" \","
        "  FloatToString(b), \" \", VectorToString(v)); return a + b; }"
        "void main() { BroadcastPrint(\" = \", FloatToString(outer(5, '1 2 3'))); }");
  // Has to follow Build, because loading a program clears the builtin table and installs the
  // fixture's own set.
  PR_SetBuiltin(28, Bi_Reenter);
  TRun run = Call("main");
  EXPECT_EQ(run.error, "") << run.console;
  // inner has locals of its own, 99 and '7 7 7', which would show up in outer's line if the nested
  // run did not put the outer values back. outer prints 5, 10 and its vector, then returns 5 + 10
  // = 15.
  EXPECT_EQ(run.printed, "inner 99 5 10 '  1.0   2.0   3.0' = 15");
}

TEST(ProgsTrace, TraceOnPrintsStatementsUntilTheNextEngineCall) {
  Build("float x; void main() { TraceOn(); x = x + 2; TraceOff(); x = x + 3; }");
  TRun run = Call("main");
  EXPECT_EQ(run.error, "");
  EXPECT_NE(run.console.find("ADD_F      "), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("(x)"), std::string::npos) << run.console;
  // The constant 3 occurs only in the addition after TraceOff, so its text would give away a
  // statement traced too late.
  EXPECT_EQ(run.console.find("3.0"), std::string::npos) << "traced after TraceOff: " << run.console;
  Build("void on() { TraceOn(); } float y; void main() { y = 1; }");
  // Leaves tracing on when the function ends, so the next call starts with the flag still set
  // unless the engine clears it.
  Call("on");
  EXPECT_EQ(Call("main").console, "");  // every engine call starts untraced
}

TEST(ProgsTrace, StatementText) {
  Build("float x = 2; void main() { if (x) x = x + 1; }");
  // Print the statements of main.
  TFunction* f = ED_FunctionByName("main");
  // Prints the statements without running them, so x still shows its starting value of 2.0 below.
  for (int i = f->first_statement; pr_statements[i].op != OP_DONE; ++i) PR_PrintStatement(&pr_statements[i]);
  std::string text = ProgsFixture::TakeConsole();
  // Opcode names are padded to a fixed column: NOT_F with six blanks and IF with nine both come to
  // 11 characters.
  EXPECT_NE(text.find("NOT_F      "), std::string::npos) << text;
  EXPECT_NE(text.find("IF         "), std::string::npos) << text;
  EXPECT_NE(text.find("branch "), std::string::npos) << text;
  char expect[64];
  Str_Format(expect, sizeof expect, "%d(x)  2.0", ED_GlobalByName("x")->cell);
  EXPECT_NE(text.find(expect), std::string::npos) << text;
}

TEST(ProgsProfile, ListsBusiestFunctionsAndClears) {
  Build("float n; void busy() { float i; for (i = 0; i < 50; i += 1) n += i; } void light() { n = 1; }"
        "void main() { busy(); light(); }");
  Call("main");
  std::string text = Commands("profile\n");
  // The blank before and the newline after make the name a whole word at the end of its line.
  size_t busy = text.find(" busy\n"), light = text.find(" light\n");
  ASSERT_NE(busy, std::string::npos) << text;
  ASSERT_NE(light, std::string::npos) << text;
  EXPECT_LT(busy, light);
  EXPECT_EQ(TotalProfile(), 0);
  // The first command cleared the counters, and functions with a count of zero are not listed.
  EXPECT_EQ(Commands("profile\n"), "");
}

TEST(ProgsCommands, EdictCommands) {
  Build(".float counter; void main() { entity e = NewEntity(); e.counter = 4; e.class_name = \"box\"; e.solidity = 2; }");
  Call("main");
  // Load puts edicts 0 and 1 in use, so NewEntity returns number 2. That makes 3 the first number
  // refused below.
  std::string one = Commands("edict 2\n");
  EXPECT_NE(one.find("EDICT 2:"), std::string::npos) << one;
  EXPECT_NE(one.find("counter          4.0\n"), std::string::npos) << one;
  EXPECT_NE(one.find("class_name     box\n"), std::string::npos) << one;
  EXPECT_EQ(Commands("edict 3\n"), "Bad edict number\n");
  EXPECT_EQ(Commands("edict -1\n"), "Bad edict number\n");
  EXPECT_EQ(Commands("edict 99999\n"), "Bad edict number\n");
  std::string all = Commands("edicts\n");
  EXPECT_EQ(all.rfind("3 entities\n", 0), 0u) << all;
  EXPECT_EQ(Commands("edictcount\n"),
            "num_edicts:  3\nactive    :  3\nview      :  0\ntouch     :  1\nstep      :  0\n");
}

}  // namespace

namespace {

// A builtin takes no arguments and returns nothing, so it reports to the test through these two
// variables.
int builtin_runs = 0;
bool builtin_saw_trace = false;
void Bi_Count() {
  ++builtin_runs;
  // Read inside the call, since the flag seen afterwards would not tell whether it was already off
  // while the builtin ran.
  builtin_saw_trace = pr_trace;
}

// A program may store a builtin as a think function; the engine's call runs it,
// untraced like every call from the engine.
TEST(ProgsEngineCalls, BuiltinCalledByTheEngine) {
  Build("void tick() = #33; void main() { self.fn_think = tick; }");
  PR_SetBuiltin(33, Bi_Count);
  builtin_runs = 0;
  // Set by hand so that the call has something to clear. The test runs tick directly by its index
  // and never runs main.
  pr_trace = true;
  PR_ExecuteProgram(ProgsFixture::FunctionIndex("tick"));
  EXPECT_EQ(builtin_runs, 1);
  EXPECT_FALSE(builtin_saw_trace);
  EXPECT_FALSE(pr_trace);
}

}  // namespace
