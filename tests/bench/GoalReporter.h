// The console report with each benchmark's time set against its goal after
// it: a single run's CPU time, or the median of repetitions (which a machine
// shared with other work disturbs least), over the goal the benchmark's
// name calls for; 1.00 or less meets it.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace benchgoal {

class GoalReporter : public benchmark::ConsoleReporter {
 public:
  // `goalOf` gives a benchmark's goal in microseconds from its name, or 0
  // for none.
  explicit GoalReporter(std::function<double(const std::string&)> goalOf)
      : ConsoleReporter(OO_Tabular), m_goalOf(std::move(goalOf)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      std::string name = run.run_name.str();
      const double goal = m_goalOf(name);
      if (goal <= 0) continue;
      // CPU time of one iteration, in microseconds.
      const double us = run.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMicrosecond) /
                        benchmark::GetTimeUnitMultiplier(run.time_unit);
      Keep(name, us, goal);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Figure& f : m_figures)
      std::printf("%-45s %10.1f us  goal %8.1f us  time / goal %.2f\n", f.name.c_str(), f.us, f.goal, f.us / f.goal);
  }

 private:
  struct Figure {
    std::string name;
    double us, goal;
  };
  // A median replaces the single runs of its benchmark.
  void Keep(const std::string& name, double us, double goal) {
    for (Figure& f : m_figures)
      if (f.name == name) {
        f.us = us;
        return;
      }
    m_figures.push_back({name, us, goal});
  }

  std::function<double(const std::string&)> m_goalOf;
  std::vector<Figure> m_figures;
};

// Runs the benchmarks the command line names through `reporter`.
inline void RunWithGoals(int argc, char** argv, GoalReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace benchgoal
