// The check before an engine opens a file, its own time per file: each file named on the
// command line is checked `runs` times, and the median is printed as
// "<milliseconds>\t<verdict>\t<path>" (verdict: whole, warned or refused).
// Usage: check_time RUNS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "readers/file_integrity.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: check_time RUNS FILE...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  for (int i = 2; i < argc; ++i) {
    std::vector<double> times;
    xlconv::IntegrityVerdict verdict;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      verdict = xlconv::checkIntegrity(argv[i]);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    const char* told = verdict.refused ? "refused" : verdict.warned() ? "warned" : "whole";
    std::printf("%.3f\t%s\t%s\n", times[times.size() / 2], told, argv[i]);
  }
  return 0;
}
