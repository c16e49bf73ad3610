/*
 * Measures time on a monotonic clock, reduces sample sets to ranked values and prints figures to
 * stdout. A duration is the difference of two Now() values, which have no meaning alone. Each
 * printing function flushes, so progress shows even through a pipe.
 */
#include "bench/bench_stats.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kv::bench {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Samples::Percentile(double p) const {
  if (values_.empty()) return 0;
  std::vector<double> v = values_;
  std::sort(v.begin(), v.end());
  if (p <= 0) return v.front();
  // With 9 values the median has rank ceil(4.5) = 5, so v[4]; with 10 the rank is also 5, the
  // lower of the middle pair.
  size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

void Report(const std::string& name, double value, const std::string& unit, double goal) {
  std::printf("  %-44s %10.3f %s", name.c_str(), value, unit.c_str());
  if (goal > 0) std::printf("   (goal <= %g %s: %s)", goal, unit.c_str(), value <= goal ? "met" : "MISSED");
  std::printf("\n");
  std::fflush(stdout);
}

void ReportSamples(const std::string& name, const Samples& s, double scale, const std::string& unit,
                   double goal) {
  std::printf("  %-44s median %9.3f %s  min %9.3f  max %9.3f  (n=%zu)", name.c_str(), s.Median() * scale,
              unit.c_str(), s.Min() * scale, s.Max() * scale, s.Size());
  // The goal is compared after scaling, so it is given in the printed unit.
  if (goal > 0) std::printf("   goal <= %g %s: %s", goal, unit.c_str(), s.Median() * scale <= goal ? "met" : "MISSED");
  std::printf("\n");
  std::fflush(stdout);
}

int Cores() {
  cpu_set_t set;
  // Counts the CPUs this process may run on, which an affinity mask can lower.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
}

void Banner(const std::string& title) {
  char date[64];
  std::time_t t = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&t));
  std::printf("== %s  (%s, %d cores)\n", title.c_str(), date, Cores());
  std::fflush(stdout);
}

}  // namespace kv::bench
