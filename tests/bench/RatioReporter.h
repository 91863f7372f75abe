// The benchmarks' console report with a comparison printed after it, and
// the run of the benchmarks a command line names through it.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace benchyardstick {

// The console report with the comparison printed after it: each
// benchmark's result (a single run's, or the median of repetitions, which a
// machine shared with other work disturbs least) goes to Take, and Finalize
// prints the ratios made of them.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") Take(run.benchmark_name(), run);
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  virtual void Take(const std::string& name, const Run& run) = 0;
};

// Runs the benchmarks the command line names through `reporter`.
inline void RunBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace benchyardstick
