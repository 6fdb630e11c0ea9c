// Command buffer throughput: lines split, tokenized and dispatched per second.
#include <benchmark/benchmark.h>

#include <string>

#include "cmd.h"
#include "common.h"
#include "cvar.h"
#include "tests/support/core_start.h"

namespace {

int handled = 0;
TCvar bench_volume = {"bench_volume", "0.7"};

void Start() {
  if (!CoreStartOnce(16 << 20)) return;
  Cmd_AddCommand("bench_nop", [] { handled += Cmd_ArgCount(); });
  Cvar_RegisterVariable(bench_volume);
}

// One batch of script text, about as much as fits the buffer, of `lines` lines.
void RunBatch(benchmark::State& state, const std::string& line) {
  Start();
  std::string batch;
  int lines = 0;
  while (batch.size() + line.size() < CBUF_SIZE - 1) {
    batch += line;
    lines++;
  }
  for (auto _ : state) {
    Cbuf_AddText(batch.c_str());
    Cbuf_Run();
  }
  benchmark::DoNotOptimize(handled);
  state.counters["lines"] = benchmark::Counter(double(lines) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CbufRunCommands(benchmark::State& state) { RunBatch(state, "bench_nop forward \"quoted arg\" 3;\n"); }
void BM_CbufRunVariables(benchmark::State& state) { RunBatch(state, "bench_volume 0.5\n"); }
void BM_CbufRunAliases(benchmark::State& state) {
  Start();
  Cmd_RunLine("alias bench_alias \"bench_nop a b\"", CMD_FROM_BUFFER);
  RunBatch(state, "bench_alias\n");
}

}  // namespace

BENCHMARK(BM_CbufRunCommands);
BENCHMARK(BM_CbufRunVariables);
BENCHMARK(BM_CbufRunAliases);
