#include "readers/xls_result_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <numeric>
#include <optional>
#include <string_view>

#include "readers/biff_records.h"
#include "readers/compound_file.h"
#include "readers/file_path.h"
#include "readers/new_file.h"

namespace xlconv {

namespace {

using namespace biff;

const std::size_t kResultAt = 6;       // after row, column and format
const std::size_t kResultSize = 8;

using ResultBytes = std::array<unsigned char, kResultSize>;

bool isErrorCode(std::uint8_t code) {
  switch (code) {
    case 0x00:
    case 0x07:
    case 0x0F:
    case 0x17:
    case 0x1D:
    case 0x24:
    case 0x2A:
      return true;
    default:
      return false;
  }
}

// A result as a FORMULA record holds it: a double, or a kind marked by 0xFFFF in its last
// two bytes (a finite double never has them: its exponent would be all ones).
std::optional<ResultBytes> encoded(const CachedResult& result) {
  switch (result.kind) {
    case CachedResult::Kind::Number: {
      if (!std::isfinite(result.number)) return std::nullopt;
      std::uint64_t bits;
      std::memcpy(&bits, &result.number, sizeof bits);
      ResultBytes bytes;
      for (std::size_t i = 0; i < kResultSize; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
      return bytes;
    }
    case CachedResult::Kind::Logical:
      return ResultBytes{1, 0, static_cast<unsigned char>(result.number != 0 ? 1 : 0), 0, 0, 0, 0xFF, 0xFF};
    case CachedResult::Kind::Error:
      if (!isErrorCode(result.error)) return std::nullopt;
      return ResultBytes{2, 0, result.error, 0, 0, 0, 0xFF, 0xFF};
    case CachedResult::Kind::Text:
      // A text with characters is kept in a STRING record after the FORMULA: inserting
      // one would move every record after it.
      if (!result.text.empty() || !result.narrowText.empty()) return std::nullopt;
      return ResultBytes{3, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    default:
      return std::nullopt;
  }
}

// What a FORMULA record's result holds, as the reader of cached results takes it.
enum class Held {
  Result,   // a number, a logical value, an error or an empty text: read, and written over
  Text,     // a text in the STRING record that follows: left alone
  Unknown,  // a marked kind the reader skips: neither read nor written
};

Held heldBy(const unsigned char* result) {
  if (le16(result + 6) != 0xFFFF) return Held::Result;
  if (result[0] == 0) return Held::Text;
  return result[0] <= 3 ? Held::Result : Held::Unknown;
}

std::uint32_t keyOf(std::uint32_t row, std::uint32_t column) { return row << 16 | column; }

struct FormulaAt {
  std::uint32_t key = 0;  // row and column
  std::size_t resultAt = 0;
  Held held = Held::Result;
};

// The FORMULA records of the sheet whose BOF is at `at`, as the reader of cached results
// walks it: by the records' headers, a chart embedded in the sheet skipped, ended by a
// FORMULA too short to hold a result or by a damaged STRING. Returns where the walk ended.
std::size_t walkSheet(const std::vector<unsigned char>& stream, std::size_t at, std::vector<FormulaAt>& formulas) {
  Records records(stream, at);
  Record record;
  if (!records.next(record) || record.type != kBof) return records.position();
  int depth = 1;
  bool awaiting = false;
  while (records.next(record)) {
    if (record.type == kBof) {
      ++depth;
    } else if (record.type == kEof) {
      if (--depth == 0) break;
    } else if (depth > 1) {
      continue;
    } else if (isCell(record.type)) {
      awaiting = false;
      if (record.type != kFormula) continue;
      if (record.size < kFormulaFixed) break;
      const Held held = heldBy(record.data + kResultAt);
      formulas.push_back({keyOf(le16(record.data), le16(record.data + 2)),
                          static_cast<std::size_t>(record.data - stream.data()) + kResultAt, held});
      awaiting = held == Held::Text;
    } else if (record.type == kString && awaiting) {
      std::u16string text;
      if (!readUnicodeString(records, record, text)) break;
      awaiting = false;
    }
  }
  return records.position();
}

struct Worksheet {
  std::uint32_t offset = 0;
  std::u16string name;
  std::vector<FormulaAt> formulas;  // sorted by key
};

// The worksheets of a BIFF8 stream with their FORMULA records, found as the reader of cached
// results finds them; none for another version or an encrypted stream.
std::vector<Worksheet> worksheetsOf(const std::vector<unsigned char>& stream) {
  std::vector<Worksheet> sheets;
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2 || le16(record.data) != kBiff8) return sheets;
  while (records.next(record) && record.type != kEof) {
    if (record.type == kFilePass) return {};
    if (record.type != kBoundSheet) continue;
    BoundSheet entry;
    if (!readBoundSheet(record, true, entry)) break;
    if (entry.type == 0) sheets.push_back({entry.offset, std::move(entry.name), {}});
  }
  // As the reader does: each sheet's records once, in the order of their offsets; a sheet
  // that starts inside the globals or inside one walked before has none.
  std::vector<std::size_t> byOffset(sheets.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [&](std::size_t a, std::size_t b) { return sheets[a].offset < sheets[b].offset; });
  std::size_t walkedUpTo = records.position();
  for (const std::size_t index : byOffset) {
    Worksheet& sheet = sheets[index];
    if (sheet.offset < walkedUpTo) continue;
    walkedUpTo = walkSheet(stream, sheet.offset, sheet.formulas);
    std::stable_sort(sheet.formulas.begin(), sheet.formulas.end(),
                     [](const FormulaAt& a, const FormulaAt& b) { return a.key < b.key; });
  }
  return sheets;
}

// The FORMULA records of the change's cell on every worksheet of its name (a damaged
// book may have two); none when one of them holds a text, which must stay with its STRING.
std::vector<std::size_t> resultsToWrite(const std::vector<Worksheet>& sheets, const ResultChange& change) {
  std::vector<std::size_t> at;
  if (change.row > 0xFFFF || change.column > 0xFFFF) return at;
  const std::uint32_t key = keyOf(change.row, change.column);
  for (const Worksheet& sheet : sheets) {
    if (sheet.name != change.sheet) continue;
    const auto [first, last] = std::equal_range(
        sheet.formulas.begin(), sheet.formulas.end(), FormulaAt{key, 0, Held::Result},
        [](const FormulaAt& a, const FormulaAt& b) { return a.key < b.key; });
    for (auto formula = first; formula != last; ++formula) {
      if (formula->held == Held::Text) return {};
      if (formula->held == Held::Result) at.push_back(formula->resultAt);
    }
  }
  return at;
}

// Makes the changes in the stream; where each result written starts, in no order. The
// records are all found before any byte is written, so running out of memory leaves the
// stream as it was.
std::vector<std::size_t> applyResults(std::vector<unsigned char>& stream, const std::vector<ResultChange>& changes,
                                      std::vector<bool>& made) {
  made.assign(changes.size(), false);
  std::vector<std::size_t> written;
  std::vector<std::pair<std::vector<std::size_t>, ResultBytes>> plan(changes.size());
  try {
    const std::vector<Worksheet> sheets = worksheetsOf(stream);
    if (sheets.empty()) return written;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const std::optional<ResultBytes> result = encoded(changes[i].result);
      if (result) plan[i] = {resultsToWrite(sheets, changes[i]), *result};
      written.insert(written.end(), plan[i].first.begin(), plan[i].first.end());
    }
  } catch (const std::bad_alloc&) {
    return {};
  }
  for (std::size_t i = 0; i < changes.size(); ++i) {
    for (const std::size_t at : plan[i].first) std::copy(plan[i].second.begin(), plan[i].second.end(), &stream[at]);
    made[i] = !plan[i].first.empty();
  }
  return written;
}

struct Patch {
  std::uint64_t offset = 0;  // in the file
  unsigned char byte = 0;
};

// Copies from to to with the patches' bytes in place of the file's; false when the file
// ends before the last patch (it changed since its stream was read).
bool copyPatched(const std::string& from, NewFile& out, const std::vector<Patch>& patches) {
  std::ifstream in(readerPath(from), std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(1 << 16);
  std::uint64_t at = 0;
  std::size_t next = 0;
  for (;;) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size == 0) break;
    for (; next < patches.size() && patches[next].offset < at + size; ++next) {
      buffer[static_cast<std::size_t>(patches[next].offset - at)] = static_cast<char>(patches[next].byte);
    }
    if (!out.write(std::string_view(buffer.data(), size))) return false;
    at += size;
  }
  return !in.bad() && next == patches.size();
}

// Where each written byte of the stream lies in the file, through the stream's extents.
bool patchesFor(const std::vector<unsigned char>& stream, std::vector<std::size_t> written,
                const std::vector<CompoundFile::Extent>& extents, std::vector<Patch>& patches) {
  std::vector<std::uint64_t> starts;  // of each extent in the stream
  std::uint64_t total = 0;
  for (const CompoundFile::Extent& extent : extents) {
    starts.push_back(total);
    total += extent.length;
  }
  if (total != stream.size()) return false;
  std::sort(written.begin(), written.end());
  written.erase(std::unique(written.begin(), written.end()), written.end());
  for (const std::size_t result : written) {
    for (std::size_t at = result; at < result + kResultSize; ++at) {
      const auto after = std::upper_bound(starts.begin(), starts.end(), std::uint64_t{at});
      const auto extent = static_cast<std::size_t>(after - starts.begin()) - 1;  // starts[0] is 0
      patches.push_back({extents[extent].offset + (at - starts[extent]), stream[at]});
    }
  }
  std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.offset < b.offset; });
  return true;
}

}  // namespace

void setXlsFormulaResults(std::vector<unsigned char>& stream, const std::vector<ResultChange>& changes,
                          std::vector<bool>& made) {
  applyResults(stream, changes, made);
}

bool writeXlsWithResults(const std::string& from, const std::string& to, const std::vector<ResultChange>& changes,
                         std::vector<bool>& made) {
  made.assign(changes.size(), false);
  std::vector<bool> wouldMake;
  std::vector<Patch> patches;
  try {
    CompoundFile file(from);
    std::vector<unsigned char> stream;
    std::vector<CompoundFile::Extent> extents;
    if (!file.sound() || !file.readStream(u"Workbook", stream) || !file.streamExtents(u"Workbook", extents)) {
      return false;
    }
    const std::vector<std::size_t> written = applyResults(stream, changes, wouldMake);
    if (written.empty() || !patchesFor(stream, written, extents, patches)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  NewFile out(to);
  if (!out.created()) return false;
  bool copied = false;
  try {
    copied = copyPatched(from, out, patches);
  } catch (const std::bad_alloc&) {
  }
  if (!copied || !out.close()) return false;  // the file is removed with out
  made = std::move(wouldMake);
  return true;
}

}  // namespace xlconv
