// Interpreter throughput on three compiled programs, each beside the same
// algorithm in C++ measured in the same run (statements per second, and the
// ratio of interpreted to native time), and the compile time of a large
// program.
#include <benchmark/benchmark.h>

#include "growth.h"

#include <chrono>
#include <functional>

#include "tests/progs_fixture.h"

namespace {

// Times interpreted functions against native twins, then times the kovc compiler. RunProgram is
// the shared path of the first part: it loads the cached program, learns from the profile counters
// how many statements one call runs, lets the benchmark loop call it, and then measures both sides
// with SecondsPerCall. The loop counts written in this source (10000, 500 and fib's 17) are
// repeated in the native functions, so a change to one side must be made on the other or the ratio
// compares different work. The compile benchmarks pass lists of file name and text pairs to
// CompileFiles.
const char* kSource =
    ".float counter; .float step_v; .entity next_e;"
    "float result; entity first;"
    "void arith() { float x = 0; float i; for (i = 0; i < 10000; i += 1) x = x * 0.5 + i * 3 - 2; result = x; }"
    "void make_chain() { entity prev = null; float i; for (i = 0; i < 500; i += 1) {"
    "  entity e = NewEntity(); e.step_v = i; e.next_e = prev; prev = e; } first = prev; }"
    "void fields() { entity e = first; while (e) { e.counter = e.counter + e.step_v; e = e.next_e; } }"
    "float fib(float n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }"
    "void calls() { result = fib(17); }";

// The compiled bytes stay in a static, so a successful compile happens once per process, while the
// load and make_chain run again for each benchmark. After a failed compile the bytes stay empty
// and the next caller tries again.
bool LoadBenchProgram() {
  static std::string bytes;
  if (bytes.empty()) {
    ProgsFixture::TCompileResult r = ProgsFixture::Compile(kSource);
    if (r.status != 0) {
      fprintf(stderr, "%s", r.err.c_str());
      return false;
    }
    bytes = r.bytes;
  }
  if (!ProgsFixture::Load(bytes)) return false;
  // The function fields walks from the global first, which only make_chain sets, so this must
  // follow every load.
  PR_ExecuteProgram(ProgsFixture::FunctionIndex("make_chain"));
  return true;
}

int ProfileTotal() {
  int total = 0;
  // Summing over all functions counts the statements of callees too, which matters for calls,
  // where nearly all the work is in fib.
  for (int i = 0; i < pr_header.numfunctions; ++i) total += pr_functions[i].profile;
  return total;
}

// Seconds per call of fn, over at least 50 ms.
double SecondsPerCall(const std::function<void()>& fn) {
  using Clock = std::chrono::steady_clock;
  int64_t calls = 0;
  auto start = Clock::now();
  double elapsed = 0;
  do {
    // Sixteen calls between clock readings spread the cost of the clock, and the do loop makes
    // sure calls is never zero at the division. With fn taking 1 ms, three batches reach 48 ms, a
    // fourth reaches 64 ms and ends the loop, and the sum is divided by 64.
    for (int i = 0; i < 16; ++i) fn();
    calls += 16;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.05);
  return elapsed / static_cast<double>(calls);
}

// --- the same algorithms in C++ -------------------------------------------------------

float NativeArith() {
  float x = 0;
  // Follows the statement in arith: x becomes -2, then 0, then 4 for i = 0, 1, 2. The f suffix
  // keeps the arithmetic in float instead of widening it to double.
  for (float i = 0; i < 10000; i += 1) x = x * 0.5f + i * 3 - 2;
  return x;
}

struct TNativeThing {
  float counter;
  float step;
  TNativeThing* next;
};
std::vector<TNativeThing>& NativeChain() {
  static std::vector<TNativeThing> things = [] {
    std::vector<TNativeThing> t(500);
    // Each element points at the one before it, so the last is the head, as in make_chain, and
    // element 0 ends the chain with null. The pointers aim into the vector's own storage; they
    // survive the return because a move hands over that storage, but resizing or copying the
    // vector would break them.
    for (int i = 0; i < 500; ++i) t[i] = {0, static_cast<float>(i), i > 0 ? &t[i - 1] : nullptr};
    return t;
  }();
  return things;
}
void NativeFields() {
  for (TNativeThing* e = &NativeChain().back(); e; e = e->next) {
    e->counter = e->counter + e->step;
    // Makes each new counter value observable, so the optimizer can't drop the loop's work.
    benchmark::DoNotOptimize(e->counter);
  }
}

// Kept a real call per step, as the program's calls are.
__attribute__((noinline)) float NativeFib(float n) {
  // For n = 17 this recursion makes 5167 calls in all and returns 1597, so the cost measured is
  // mostly that of calling.
  if (n < 2) return n;
  return NativeFib(n - 1) + NativeFib(n - 2);
}

void RunProgram(benchmark::State& state, const char* function, const std::function<void()>& native) {
  if (!LoadBenchProgram()) {
    state.SkipWithError("the benchmark program does not compile");
    return;
  }
  // Looked up after the load, since the index refers to the program now in memory.
  int fn = ProgsFixture::FunctionIndex(function);
  int before = ProfileTotal();
  PR_ExecuteProgram(fn);
  // One call stands for all of them: the loop bounds, the chain length and fib's argument are
  // fixed, so each call runs the same number of statements.
  int perCall = ProfileTotal() - before;
  for (auto _ : state) PR_ExecuteProgram(fn);
  // The interpreted side is timed again here instead of using the loop's figure, so both halves of
  // the ratio go through the same helper, with the same std::function call and stopping rule.
  double interpreted = SecondsPerCall([fn] { PR_ExecuteProgram(fn); });
  double nativeTime = SecondsPerCall(native);
  state.counters["statements"] =
      benchmark::Counter(static_cast<double>(perCall) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  // Above 1 the interpreter is slower: 200 us against 10 us gives 20.
  state.counters["ratio_to_native"] = interpreted / nativeTime;
  state.counters["statements_per_call"] = perCall;
  state.counters["native_ns"] = nativeTime * 1e9;
}

void BM_ProgsArithmeticLoop(benchmark::State& state) {
  RunProgram(state, "arith", [] { benchmark::DoNotOptimize(NativeArith()); });
}
void BM_ProgsFieldLoop(benchmark::State& state) { RunProgram(state, "fields", NativeFields); }
void BM_ProgsRecursion(benchmark::State& state) {
  static volatile float n = 17;  // unknown to the optimizer
  RunProgram(state, "calls", [] { benchmark::DoNotOptimize(NativeFib(n)); });
}
BENCHMARK(BM_ProgsArithmeticLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgsFieldLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProgsRecursion)->Unit(benchmark::kMicrosecond);

// --- compile time ----------------------------------------------------------------------

// The demo game's program when it is there, in the order its build uses.
std::vector<std::pair<std::string, std::string>> DemoGameSources() {
  std::string dir = std::string(KOVRA_SOURCE_DIR) + "/game/progs/";
  std::string list = ProgsFixture::ReadWhole(dir + "CMakeLists.txt");
  size_t at = list.find("set(progs_sources ");
  std::vector<std::pair<std::string, std::string>> files;
  if (at == std::string::npos) return files;
  // 18 is the length of the text searched for, trailing space included, so the cut runs from the
  // first name up to the closing parenthesis. With the match at 100 and the parenthesis at 130, it
  // takes 12 characters from 118.
  std::string names = list.substr(at + 18, list.find(')', at) - at - 18);
  std::istringstream words(names);
  for (std::string name; words >> name;) files.push_back({name + ".ks", ProgsFixture::ReadWhole(dir + name + ".ks")});
  return files;
}

// A generated program of a few thousand lines: many small functions with
// loops, fields, vectors and calls.
std::string GeneratedSource(int functions) {
  std::string s;
  for (int i = 0; i < 40; ++i) s += ".float gen_field" + std::to_string(i) + ";\n";
  s += "float gen_total;\nvector gen_spot = '1 2 3';\n";
  for (int i = 0; i < functions; ++i) {
    std::string n = std::to_string(i);
    s += "float gen_f" + n + "(float a, vector v, entity e) {\n";
    s += "  float t = a * " + n + " + v.x;\n";
    s += "  vector w = v * 2 + gen_spot;\n";
    s += "  for (float k = 0; k < 4; k += 1) {\n";
    s += "    if (k == 2 && t > 3) continue;\n";
    s += "    t = t + k * w.y;\n";
    s += "  }\n";
    s += "  e.gen_field" + std::to_string(i % 40) + " = t;\n";
    // Each function calls the one before it, so a callee is always defined ahead of its use, and
    // function 0 has none to call. Function 41, for example, writes gen_field1 and calls gen_f40.
    if (i > 0) s += "  t += gen_f" + std::to_string(i - 1) + "(t, w, e);\n";
    s += "  if (e.health <= 0 || !e.class_name) return t;\n";
    s += "  return t / 2;\n";
    s += "}\n";
  }
  return ProgsFixture::WithPrelude(s);
}

void BM_KovcCompile(benchmark::State& state, bool demo) {
  std::vector<std::pair<std::string, std::string>> files =
      demo ? DemoGameSources() : std::vector<std::pair<std::string, std::string>>{{"gen.ks", GeneratedSource(400)}};
  if (files.empty()) {
    state.SkipWithError("no demo game program");
    return;
  }
  size_t lines = 0;
  for (const auto& f : files) lines += std::count(f.second.begin(), f.second.end(), '\n');
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ProgsFixture::TCompileResult r = ProgsFixture::CompileFiles(files);
    // Only the compile is summed; the sources were read or generated before the loop.
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.status != 0) {
      state.SkipWithError(r.err.c_str());
      return;
    }
  }
  // A whole run of kovc, process start and file writing included.
  state.counters["ms_per_compile"] = 1000.0 * seconds / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(lines);
  // Lines over all iterations per second: 5000 lines compiled 10 times in 2 s give 25000.
  state.counters["lines_per_second"] = static_cast<double>(lines) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK_CAPTURE(BM_KovcCompile, demo_game, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KovcCompile, generated, false)->Unit(benchmark::kMillisecond);

// A generated program of about `lines` lines in functions of 40, whose
// statements reuse a few locals and constants, so even 64 k lines stay
// inside the program's global cells.
std::string GrowthSource(int lines) {
  std::string s = ".float grow_field;\n";
  for (int i = 0; lines > 0; ++i) {
    const std::string n = std::to_string(i);
    s += "float grow_f" + n + "(float a, entity e) {\n  float t = a;\n  vector w = '1 2 3';\n";
    for (int k = 0; k < 12; ++k) {
      // Cycles through 1 to 8, so rounds 8 to 11 reuse 1 to 4 and the set of constants stays the
      // same however many functions are generated.
      const std::string c = std::to_string(k % 8 + 1);
      s += "  t = t * " + c + " + w.y;\n";
      s += "  if (t > " + c + "00) t = t - " + c + "00;\n";
      s += "  w = w * 2 - '0 " + c + " 0';\n";
    }
    s += "  e.grow_field = t;\n";
    if (i > 0) s += "  t += grow_f" + std::to_string(i - 1) + "(t, e);\n";
    s += "  return t;\n}\n";
    // The target is approximate, as the loop stops only once it is used up: 4000 gives 96
    // functions, since 95 account for just 3990. The caller therefore counts the real newlines.
    lines -= 42;
  }
  return ProgsFixture::WithPrelude(s);
}

// Generated programs of about 4 k, 16 k and 64 k lines: each one's best of
// three compiles, and the exponent k of time ~ lines^k.
void BM_KovcGrowth(benchmark::State& state) {
  const int targets[] = {4000, 16000, 64000};
  std::vector<double> lines, ms;
  for (auto _ : state) {
    // Both lists restart with each iteration, so entry i always belongs to targets[i] when the
    // counters are named below.
    lines.clear();
    ms.clear();
    for (int target : targets) {
      const std::string source = GrowthSource(target);
      lines.push_back(double(std::count(source.begin(), source.end(), '\n')));
      double best = 1e30;
      for (int run = 0; run < 3; run++) {
        auto start = std::chrono::steady_clock::now();
        ProgsFixture::TCompileResult r = ProgsFixture::CompileFiles({{"gen.ks", source}});
        // The minimum discards runs slowed by other load on the machine.
        best = std::min(best, 1000 * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.status != 0) return state.SkipWithError(r.err.c_str());
      }
      ms.push_back(best);
    }
    // Manual time is in seconds and covers only the largest program's best compile, not the sum of
    // all nine.
    state.SetIterationTime(ms.back() / 1000);
  }
  for (size_t i = 0; i < ms.size(); i++)
    state.counters["lines" + std::to_string(targets[i] / 1000) + "k_ms"] = ms[i];
  // Four times the lines in four times the time means an exponent of 1; sixteen times the time
  // means 2.
  state.counters["exponent"] = GrowthExponent(lines, ms);
}
BENCHMARK(BM_KovcGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
