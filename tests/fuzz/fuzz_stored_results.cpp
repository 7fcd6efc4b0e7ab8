// Arbitrary bytes as a user's workbook file whose formula cells' stored results are read,
// as the Windows program reads them to tell what Excel computed anew: never a crash, a hang
// or a read out of bounds, sheets only from a compound file or a ZIP package, and every
// cell with a result of a kind a formula stores, an .xlsx's inside its grid.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "readers/stored_results.h"
#include "tests/fuzz/input_file.h"

namespace {

void checkCells(const std::vector<xlconv::CachedCell>& cells, bool xlsx) {
  using Kind = xlconv::CachedResult::Kind;
  for (const xlconv::CachedCell& cell : cells) {
    if (xlsx && (cell.row >= 1048576 || cell.column >= 16384)) abort();
    const xlconv::CachedResult& result = cell.result;
    if (result.kind == Kind::Empty) abort();
    if (result.kind == Kind::Logical && result.number != 0 && result.number != 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  const std::vector<xlconv::StoredSheet> sheets = xlconv::storedFormulaResults(fuzz_input::path());
  if (sheets.empty()) return 0;
  const unsigned char compound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  const unsigned char zip[4] = {'P', 'K', 3, 4};
  const bool xls = size >= 512 && std::memcmp(data, compound, sizeof compound) == 0;
  if (!xls && (size < 4 || std::memcmp(data, zip, sizeof zip) != 0)) abort();
  for (const xlconv::StoredSheet& sheet : sheets) checkCells(sheet.cells, !xls);
  return 0;
}
