// Arbitrary bytes as a user's saved .xls (and as its workbook stream) whose formula results
// are set: never a crash, a hang or a write out of bounds; a file written is a sound
// compound file whose cached results read back as the changes made set them, every other
// sheet and cell as it was; nothing is written when no change is made.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers/cached_results.h"
#include "readers/compound_file.h"
#include "readers/xls_result_writer.h"
#include "tests/fuzz/input_file.h"

namespace {

using xlconv::CachedResult;
using xlconv::CachedResults;
using Kind = CachedResult::Kind;

const std::uint8_t kErrors[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A};

// Each formula cell's result turned into another kind (a number into an error, an error
// into a logical value, a logical value into a number, an empty text into FALSE, a text
// into an empty text, which is not made), and every fifth into a text, which never is.
std::vector<xlconv::ResultChange> changesFor(const CachedResults& results) {
  std::vector<xlconv::ResultChange> changes;
  std::size_t index = 0;
  for (const xlconv::CachedSheet& sheet : results.sheets) {
    for (const xlconv::CachedCell& cell : sheet.cells) {
      const CachedResult& was = cell.result;
      CachedResult now;
      if (index % 5 == 4) {
        now.kind = Kind::Text;
        now.text = u"x";
      } else if (was.kind == Kind::Number) {
        now.kind = Kind::Error;
        now.error = kErrors[index % 7];
      } else if (was.kind == Kind::Error) {
        now.kind = Kind::Logical;
        now.number = static_cast<double>(index % 2);
      } else if (was.kind == Kind::Logical) {
        now.number = -1.5 * static_cast<double>(index);
      } else if (was.kind == Kind::Text) {
        now.kind = was.text.empty() ? Kind::Logical : Kind::Text;
      }
      changes.push_back({sheet.name, cell.row, cell.column, now});
      ++index;
    }
    changes.push_back({sheet.name, 70000, 1, CachedResult{}});  // no such cell
  }
  return changes;
}

bool same(const CachedResult& a, const CachedResult& b) {
  return a.kind == b.kind && (a.number == b.number || (a.number != a.number && b.number != b.number)) &&
         a.error == b.error && a.text == b.text && a.narrowText == b.narrowText;
}

// The result each cell must read back: the last change made to it, else what it held.
void checkReadBack(const CachedResults& before, const CachedResults& after,
                   const std::vector<xlconv::ResultChange>& changes, const std::vector<bool>& made) {
  if (after.biff8 != before.biff8 || after.sheets.size() != before.sheets.size()) abort();
  for (std::size_t s = 0; s < before.sheets.size(); ++s) {
    const xlconv::CachedSheet& was = before.sheets[s];
    const xlconv::CachedSheet& now = after.sheets[s];
    if (now.name != was.name || now.cells.size() != was.cells.size()) abort();
    for (std::size_t c = 0; c < was.cells.size(); ++c) {
      const xlconv::CachedCell& cell = was.cells[c];
      if (now.cells[c].row != cell.row || now.cells[c].column != cell.column) abort();
      const CachedResult* expected = &cell.result;
      for (std::size_t i = 0; i < changes.size(); ++i) {
        if (made[i] && changes[i].sheet == was.name && changes[i].row == cell.row && changes[i].column == cell.column) {
          expected = &changes[i].result;
        }
      }
      if (!same(now.cells[c].result, *expected)) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes as a workbook stream.
  const std::vector<unsigned char> original(data, data + size);
  const CachedResults parsed = xlconv::parseCachedResults(original);
  const std::vector<xlconv::ResultChange> streamChanges = changesFor(parsed);
  std::vector<unsigned char> stream = original;
  std::vector<bool> made;
  xlconv::setXlsFormulaResults(stream, streamChanges, made);
  if (made.size() != streamChanges.size() || stream.size() != original.size()) abort();
  checkReadBack(parsed, xlconv::parseCachedResults(stream), streamChanges, made);

  // The bytes as a file.
  if (!fuzz_input::write(data, size)) abort();
  const std::string from = fuzz_input::path(), to = from + "-written";
  unlink(to.c_str());
  const CachedResults before = xlconv::readCachedResults(from);
  const std::vector<xlconv::ResultChange> changes = changesFor(before);
  const bool written = xlconv::writeXlsWithResults(from, to, changes, made);
  if (made.size() != changes.size()) abort();
  if (!written) {
    for (const bool m : made) {
      if (m) abort();
    }
    if (access(to.c_str(), F_OK) == 0) abort();
    return 0;
  }
  bool any = false;
  for (const bool m : made) any = any || m;
  if (!any || !xlconv::CompoundFile(to).sound()) abort();
  checkReadBack(before, xlconv::readCachedResults(to), changes, made);
  unlink(to.c_str());
  return 0;
}
