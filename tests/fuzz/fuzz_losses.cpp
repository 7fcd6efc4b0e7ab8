// Arbitrary bytes as a user's workbook file scanned for what its copy lacks, in both
// directions: never a crash, a hang or a read out of bounds, and every loss found has at
// least one item, each sheet named once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "readers/losses.h"
#include "tests/fuzz/input_file.h"

namespace {

void check(const std::vector<xlconv::Loss>& losses) {
  for (const xlconv::Loss& loss : losses) {
    if (loss.count == 0) abort();
    for (auto at = loss.sheets.begin(); at != loss.sheets.end(); ++at) {
      if (std::find(at + 1, loss.sheets.end(), *at) != loss.sheets.end()) abort();
    }
    if (std::count_if(losses.begin(), losses.end(), [&](const xlconv::Loss& l) { return l.kind == loss.kind; }) != 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  check(xlconv::scanLosses(fuzz_input::path(), xlconv::Target::Xls));
  check(xlconv::scanLosses(fuzz_input::path(), xlconv::Target::Xlsx));
  return 0;
}
