// How a hosted benchmark measures, and says what it measured.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace lumvo::bench {

inline double SecondsOf(auto work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of five calls of a function that gives a measurement.
inline double MedianOf(auto measure) {
  double values[5];
  std::ranges::generate(values, measure);
  std::ranges::sort(values);
  return values[std::size(values) / 2];
}

inline void Report(const char* what, double value, double at_most, const char* unit = "x") {
  std::printf("  %-68s %8.2f %s  (at most %g)  %s\n", what, value, unit, at_most, value <= at_most ? "ok" : "MISSED");
}

}  // namespace lumvo::bench
