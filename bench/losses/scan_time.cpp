// The scan's own time per workbook, for the report beside the conversion's: each file named
// on the command line is scanned for its other format (an .xls for .xlsx, anything else
// for .xls) `runs` times, and the median is printed as "<milliseconds>\t<losses>\t<path>".
// Usage: scan_time RUNS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers/losses.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scan_time RUNS FILE...\n");
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const bool xls = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".xls") == 0 || path.compare(path.size() - 4, 4, ".XLS") == 0);
    const xlconv::Target target = xls ? xlconv::Target::Xlsx : xlconv::Target::Xls;
    std::vector<double> times;
    std::size_t found = 0;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      found = xlconv::scanLosses(path, target).size();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.3f\t%zu\t%s\n", times[times.size() / 2], found, path.c_str());
  }
  return 0;
}
