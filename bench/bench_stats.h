// Small helpers shared by the benchmarks: a monotonic clock, sample sets with their
// median and percentiles, and a uniform way to print a figure next to its goal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kv::bench {

// Seconds on the monotonic clock.
double Now();

class Samples {
 public:
  void Add(double v) { values_.push_back(v); }
  size_t Size() const { return values_.size(); }
  bool Empty() const { return values_.empty(); }
  // p in [0, 100]; nearest-rank on the sorted values. 0 for an empty set.
  double Percentile(double p) const;
  double Median() const { return Percentile(50); }
  double Min() const { return Percentile(0); }
  double Max() const { return Percentile(100); }
  const std::vector<double>& Values() const { return values_; }

 private:
  std::vector<double> values_;
};

// "  name: 1.234 ms  (goal <= 10 ms: met)". Values and goals in the same unit; a goal of
// 0 or less prints no goal.
void Report(const std::string& name, double value, const std::string& unit, double goal = 0);
// Median, min and max of a sample set in one line, plus the goal check on the median.
void ReportSamples(const std::string& name, const Samples& s, double scale, const std::string& unit,
                   double goal = 0);
// Number of processors online, as nproc reports them.
int Cores();
// A heading with the date, the core count and the build's notes.
void Banner(const std::string& title);

}  // namespace kv::bench
