// Shared main for the benchmark programs: runs every registered benchmark and
// prints one line per figure as "name: value unit", the form ./kovra.sh bench
// collects. Counters (items per second and the like) get a line each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

class LineReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) {
        std::printf("%s: error %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        continue;
      }
      const std::string name = run.benchmark_name();
      bool has_rate = false;
      for (const auto& [counter_name, counter] : run.counters) {
        double value = counter.value;
        std::string unit = counter_name;
        if (counter.flags & benchmark::Counter::kIsRate) {
          has_rate = true;
          unit += "/s";
        }
        std::printf("%s %s: %.6g %s\n", name.c_str(), counter_name.c_str(), value, unit.c_str());
      }
      if (!has_rate || run.counters.empty()) {
        std::printf("%s: %.6g %s\n", name.c_str(), run.GetAdjustedRealTime(),
                    benchmark::GetTimeUnitString(run.time_unit));
      }
    }
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
