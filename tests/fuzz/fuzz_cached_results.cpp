// Arbitrary bytes as a workbook stream and as a user's .xls file whose cached formula
// results and pivot table cells are read: never a crash, a hang or a read out of bounds,
// results only of the kind the stream's version allows, and pivot cells only within the
// grid and the workbook's bound on them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "readers/cached_results.h"
#include "tests/fuzz/input_file.h"

namespace {

// BIFF8 names and text are UTF-16, BIFF5's are code-page bytes; a logical result is 0 or 1;
// only a pivot cell is empty, and it holds nothing.
void checkResult(const xlconv::CachedResult& result, bool biff8, bool pivot) {
  using Kind = xlconv::CachedResult::Kind;
  if (biff8 ? !result.narrowText.empty() : !result.text.empty()) abort();
  if (result.kind == Kind::Logical && result.number != 0 && result.number != 1) abort();
  if (result.kind == Kind::Empty && (!pivot || result.number != 0 || !result.text.empty() || !result.narrowText.empty())) {
    abort();
  }
}

void checkKinds(const xlconv::CachedResults& results) {
  std::size_t pivotCells = 0;
  for (const xlconv::CachedSheet& sheet : results.sheets) {
    if (results.biff8 ? !sheet.narrowName.empty() : !sheet.name.empty()) abort();
    for (const xlconv::CachedCell& cell : sheet.cells) checkResult(cell.result, results.biff8, false);
    for (const xlconv::CachedCell& cell : sheet.pivotCells) {
      checkResult(cell.result, results.biff8, true);
      if (cell.row > 0xFFFF || cell.column > 0xFF) abort();
    }
    pivotCells += sheet.pivotCells.size();
  }
  if (pivotCells > 1000000) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  const xlconv::CachedResults parsed = xlconv::parseCachedResults(bytes);
  checkKinds(parsed);
  // Sheets only from a stream that starts with a BOF.
  if (!parsed.sheets.empty() && (size < 4 || data[0] != 0x09 || data[1] != 0x08)) abort();

  if (!fuzz_input::write(data, size)) abort();
  const xlconv::CachedResults read = xlconv::readCachedResults(fuzz_input::path());
  checkKinds(read);
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (!read.sheets.empty() && (size < 512 || std::memcmp(data, signature, 8) != 0)) abort();
  return 0;
}
