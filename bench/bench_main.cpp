// Shared main for the benchmark programs: runs every registered benchmark and
// prints one line per figure as "name: value unit", the form ./kovra.sh bench
// collects. Counters (items per second and the like) get a line each.
#include <benchmark/benchmark.h>

#include "bench_args.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> bench_arguments;

}  // namespace

const std::vector<std::string>& BenchArguments() { return bench_arguments; }

std::string BenchArgument(const std::string& name, const std::string& fallback) {
  for (const std::string& a : bench_arguments)
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=')
      return a.substr(name.size() + 1);
  return fallback;
}

namespace {

// A counter's name carries its unit: "server_cpu_ms_per_frame" is the label
// "server_cpu" in "ms/frame", "reliable_round_trip_ms" is in "ms". A name with
// no unit word is its own unit ("clients: 16 clients").
struct TLabelUnit {
  std::string label, unit;
};

TLabelUnit SplitCounterName(const std::string& name) {
  static const char* const unit_words[] = {"ns", "us", "ms", "s", "bytes", "percent", "kb", "mb"};
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t end = name.find('_', start);
    words.push_back(name.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < words.size(); ++i) {
    bool is_unit = false;
    for (const char* u : unit_words) is_unit = is_unit || words[i] == u;
    if (!is_unit) continue;
    TLabelUnit out;
    for (size_t j = 0; j < i; ++j) out.label += (j ? "_" : "") + words[j];
    for (size_t j = i; j < words.size(); ++j) {
      if (words[j] == "per") continue;
      out.unit += (out.unit.empty() ? "" : "/") + words[j];
    }
    if (out.label.empty()) out.label = name;
    return out;
  }
  return {name, name};
}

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
        const double value = counter.value;
        TLabelUnit split = SplitCounterName(counter_name);
        if (counter.flags & benchmark::Counter::kIsRate) {
          has_rate = true;
          split = {counter_name, counter_name + "/s"};
        }
        std::printf("%s %s: %.6g %s\n", name.c_str(), split.label.c_str(), value, split.unit.c_str());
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
  for (int i = 1; i < argc; i++)
    if (std::string(argv[i]) == "--") {
      bench_arguments.assign(argv + i + 1, argv + argc);
      argc = i;
      break;
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  LineReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
