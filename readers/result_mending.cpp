/*
 * Compares the formula results a source workbook stored with those an engine-saved copy holds, and
 * writes the stored ones into the copy where they differ. mendFormulaResults reads both files
 * through storedFormulaResults, and differences pairs their sheets by name and their cells by row
 * and column. The changes go to the .xls or .xlsx writer chosen by the copy's container, which
 * writes a sibling file ending in ".results". readsBack rereads that file, and only when it passes
 * is the file renamed over the copy; otherwise every change counts as not made. cellName and
 * resultText turn a place and a result into message text.
 */
#include "readers/result_mending.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/file_facts.h"
#include "readers/result_changes.h"
#include "readers/stored_results.h"
#include "readers/xls_result_writer.h"
#include "readers/xlsx_result_writer.h"
#include "readers/xml_scanner.h"

namespace xlconv {

namespace {

// Packs a place into one map key, row in the high 32 bits and column in the low 32, so no two
// places collide; row 1, column 2 gives 0x100000002.
std::uint64_t key(std::uint32_t row, std::uint32_t column) { return std::uint64_t{row} << 32 | column; }

// Whether a stored result is one this step can stand for: a text of a BIFF5 workbook is in
// its code page, which the copy's texts are not, and is left to the engine.
bool known(const CachedResult& result) {
  switch (result.kind) {
    case CachedResult::Kind::Number:
      // A NaN or infinite number is never taken as a result to write.
      return std::isfinite(result.number);
    case CachedResult::Kind::Logical:
    case CachedResult::Kind::Error:
      return true;
    case CachedResult::Kind::Text:
      return result.narrowText.empty();
    // Kinds not listed above are never mended.
    default:
      return false;
  }
}

// Results are equal only when their kinds match, so a logical TRUE and the number 1 differ even
// though both hold 1 in number.
bool same(const CachedResult& a, const CachedResult& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case CachedResult::Kind::Number:
    case CachedResult::Kind::Logical:
      // Logicals keep their value in number, as resultText reads it, and compare exactly like
      // numbers.
      return a.number == b.number;
    case CachedResult::Kind::Error:
      return a.error == b.error;
    case CachedResult::Kind::Text:
      // Both the wide and the narrow text must match.
      return a.text == b.text && a.narrowText == b.narrowText;
    default:
      // Kinds with no value to compare are equal once their kinds are.
      return true;
  }
}

// One mismatch: the change for a writer (sheet name as UTF-16, place, stored result), the sheet
// name again in UTF-8 for messages and readsBack's lookup, and the copy's own result for
// reporting.
struct Difference {
  ResultChange change;
  std::string sheet;
  CachedResult copy;
};

// The cells whose copy's result is not the stored one, in the source's order.
std::vector<Difference> differences(const std::vector<StoredSheet>& source, const std::vector<StoredSheet>& copy) {
  std::vector<Difference> found;
  for (const StoredSheet& stored : source) {
    const StoredSheet* copied = nullptr;
    for (const StoredSheet& sheet : copy) {
      // Sheets pair by exact name; when several copy sheets share a name, the last one is used.
      if (sheet.name == stored.name) copied = &sheet;
    }
    // A source sheet absent from the copy contributes nothing.
    if (!copied) continue;
    std::unordered_map<std::uint64_t, const CachedResult*> byCell;
    for (const CachedCell& cell : copied->cells) byCell[key(cell.row, cell.column)] = &cell.result;
    for (const CachedCell& cell : stored.cells) {
      // Only the source cell decides whether a formula is volatile; such cells and results known
      // rejects keep what the copy holds.
      if (cell.volatileFormula || !known(cell.result)) continue;
      const auto at = byCell.find(key(cell.row, cell.column));
      // A place with no formula cell in the copy, or whose result already matches, needs no
      // change.
      if (at == byCell.end() || same(*at->second, cell.result)) continue;
      found.push_back({{xml::utf16(stored.name), cell.row, cell.column, cell.result}, stored.name, *at->second});
    }
  }
  return found;
}

// Whether the written file holds every made change's result, and as many formula cells on
// each sheet as the copy did.
bool readsBack(const std::string& path, const std::vector<StoredSheet>& copy, const std::vector<Difference>& all,
               const std::vector<bool>& made) {
  // The written file is read the same way the copy was, so sheets come back in the same order and
  // can be matched by index.
  const std::vector<StoredSheet> written = storedFormulaResults(path);
  if (written.size() != copy.size()) return false;
  std::unordered_map<std::string, std::unordered_map<std::uint64_t, const CachedResult*>> byCell;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Each sheet must keep its name, its position and its count of formula cells; a file that lost
    // or gained one is rejected.
    if (written[i].name != copy[i].name || written[i].cells.size() != copy[i].cells.size()) return false;
    auto& cells = byCell[written[i].name];
    for (const CachedCell& cell : written[i].cells) cells[key(cell.row, cell.column)] = &cell.result;
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Changes the writer reported as not made are not looked for; the caller counts them as still
    // differing.
    if (!made[i]) continue;
    const auto& cells = byCell[all[i].sheet];
    const auto at = cells.find(key(all[i].change.row, all[i].change.column));
    // One made change whose cell vanished or reads back otherwise rejects the whole file.
    if (at == cells.end() || !same(*at->second, all[i].change.result)) return false;
  }
  return true;
}

// A missing file or a failed removal is ignored.
void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::u8path(path), ignored);
}

}  // namespace

ResultMending mendFormulaResults(const std::string& sourcePath, const std::string& copyPath) {
  ResultMending outcome;
  try {
    const std::vector<StoredSheet> source = storedFormulaResults(sourcePath);
    // A source without stored results to keep (most have no formulas) spares reading the copy.
    const bool anyKept = std::any_of(source.begin(), source.end(), [](const StoredSheet& sheet) {
      return std::any_of(sheet.cells.begin(), sheet.cells.end(),
                         [](const CachedCell& cell) { return !cell.volatileFormula && known(cell.result); });
    });
    // An unreadable or encrypted source gives no sheets, so it also ends here with an empty
    // outcome.
    if (!anyKept) return outcome;
    // A copy that cannot be read gives no sheets, so differences finds nothing and the copy is
    // never touched.
    const std::vector<StoredSheet> copy = storedFormulaResults(copyPath);
    const std::vector<Difference> found = differences(source, copy);
    if (found.empty()) return outcome;

    std::vector<ResultChange> changes;
    changes.reserve(found.size());
    for (const Difference& difference : found) changes.push_back(difference.change);
    // Any file left from an earlier run is removed first, so the writer starts from nothing.
    const std::string mended = copyPath + ".results";
    removeQuietly(mended);
    std::vector<bool> made;
    // The writer follows the copy's container, not the source's, so an .xlsx source can be mended
    // into an .xls copy; any other container writes nothing.
    const Container container = readFileFacts(copyPath).container;
    bool written = false;
    if (container == Container::Compound) {
      written = writeXlsWithResults(copyPath, mended, changes, made);
    } else if (container == Container::Zip) {
      written = writeXlsxWithResults(copyPath, mended, changes, made);
    }
    // Pads made to one entry per difference in case the writer filled fewer; padded entries count
    // as not made.
    made.resize(found.size(), false);
    if (written && readsBack(mended, copy, found, made)) {
      std::error_code failed;
      std::filesystem::rename(std::filesystem::u8path(mended), std::filesystem::u8path(copyPath), failed);
      // If the rename fails the copy is still as the engine saved it, so no change counts as made.
      if (failed) made.assign(found.size(), false);
    } else {
      made.assign(found.size(), false);
    }
    // After a successful rename this finds nothing; otherwise it discards the rejected file.
    removeQuietly(mended);

    // Made changes count as mended and the rest as differing; the first unmade one in source order
    // fills the details, e.g. three changes with only A4 unmade give mended 2, differing 1 and A4.
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (made[i]) {
        ++outcome.mended;
      } else if (outcome.differing++ == 0) {
        outcome.sheet = found[i].sheet;
        outcome.row = found[i].change.row;
        outcome.column = found[i].change.column;
        outcome.stored = found[i].change.result;
        outcome.copy = found[i].copy;
      }
    }
  } catch (const std::bad_alloc&) {
    // A copy too large to hold twice stays as the engine saved it; nothing is told of it,
    // as nothing could be compared.
    return ResultMending();
  }
  return outcome;
}

std::string cellName(std::uint32_t row, std::uint32_t column) {
  std::string letters;
  // Bijective base 26, filling letters from the right: column 26 starts c at 27, gives 'A' and c =
  // 1, then another 'A' and c = 0, so "AA". The 64-bit counter keeps column + 1 from overflowing.
  for (std::uint64_t c = std::uint64_t{column} + 1; c > 0; c = (c - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return letters + std::to_string(std::uint64_t{row} + 1);
}

std::string resultText(const CachedResult& result) {
  switch (result.kind) {
    case CachedResult::Kind::Number: {
      char text[32];
      // Fifteen significant digits, so 0.1 + 0.2 prints as 0.3 and 4/3 as 1.33333333333333.
      std::snprintf(text, sizeof text, "%.15g", result.number);
      return text;
    }
    case CachedResult::Kind::Logical:
      // Any nonzero number reads as TRUE.
      return result.number != 0 ? "TRUE" : "FALSE";
    case CachedResult::Kind::Error:
      switch (result.error) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        // Codes not listed fall back to one general error text.
        default: return "#错误";
      }
    case CachedResult::Kind::Text: {
      std::u16string text = result.text;
      const bool cut = text.size() > 20;
      // Texts over 20 UTF-16 units are cut to 20, or to 19 when the 20th is a high surrogate; 19
      // x's and an emoji give the 19 x's and an ellipsis.
      if (cut) text.resize(text[19] >= 0xD800 && text[19] <= 0xDBFF ? 19 : 20);  // not inside a pair
      return "\"" + xml::utf8(text) + (cut ? "…" : "") + "\"";
    }
    default:
      // Kinds not listed show as an empty string.
      return "";
  }
}

}  // namespace xlconv
