// Arbitrary bytes as a saved .xlsx given a few results in its sheets: never a crash, a hang
// or a read out of bounds, and a package written only whole: sound, consistent, every
// entry reading through, and each change marked made read back by the project's reader.
// Bytes that are no package are taken as a worksheet part's text, which mutations reach far
// more often than a package's deflated entries with their CRC-32s: there each change made
// reads back and every other cell reads as before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "readers/xlsx_result_writer.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"
#include "tests/fuzz/input_file.h"

namespace {

using xlconv::CachedResult;
using xlconv::ResultChange;

const std::size_t kLimit = 16 << 20;

CachedResult resultOf(std::size_t i) {
  CachedResult result;
  switch (i % 5) {
    case 0: result.number = -0.1 * static_cast<double>(i); break;
    case 1: result.kind = CachedResult::Kind::Logical; result.number = 1; break;
    case 2: result.kind = CachedResult::Kind::Error; result.error = 0x2A; break;
    case 3: result.kind = CachedResult::Kind::Text; result.text = u"a<&>\r\n\u4E2D"; break;
    default: result.kind = CachedResult::Kind::Text; break;  // empty
  }
  return result;
}

bool same(const CachedResult& a, const CachedResult& b) {
  return a.kind == b.kind && a.number == b.number && a.error == b.error && a.text == b.text;
}

bool same(const std::vector<xlconv::CachedCell>& a, const std::vector<xlconv::CachedCell>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].row != b[i].row || a[i].column != b[i].column || !same(a[i].result, b[i].result)) return false;
  }
  return true;
}

// Every cell the reader finds but those at the places given.
std::vector<xlconv::CachedCell> cellsBut(const std::string& sheetXml, const std::vector<ResultChange>& changes,
                                         const std::vector<bool>& made) {
  std::vector<xlconv::CachedCell> kept;
  for (xlconv::CachedCell& cell : xlconv::parseXlsxSheetResults(sheetXml).cells) {
    bool changed = false;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      changed = changed || (made[i] && changes[i].row == cell.row && changes[i].column == cell.column);
    }
    if (!changed) kept.push_back(std::move(cell));
  }
  return kept;
}

// Each change made is what every formula cell at its place reads.
void expectReadBack(const std::string& sheetXml, const ResultChange& change) {
  bool found = false;
  for (const xlconv::CachedCell& cell : xlconv::parseXlsxSheetResults(sheetXml).cells) {
    if (cell.row != change.row || cell.column != change.column) continue;
    if (!same(cell.result, change.result)) abort();
    found = true;
  }
  if (!found) abort();
}

void checkSheetText(const std::string& sheetXml) {
  std::vector<ResultChange> changes = {{u"S", 0, 0, resultOf(0)}, {u"S", 1, 1, resultOf(1)}};
  const xlconv::CachedSheet found = xlconv::parseXlsxSheetResults(sheetXml);
  for (std::size_t i = 0; i < found.cells.size() && i < 8; ++i) {
    changes.push_back({u"S", found.cells[i].row, found.cells[i].column, resultOf(changes.size())});
  }
  std::vector<bool> made;
  const std::string written = xlconv::setXlsxSheetResults(sheetXml, changes, made);
  if (made.size() != changes.size()) abort();
  bool any = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!made[i]) continue;
    any = true;
    expectReadBack(written, changes[i]);
  }
  if (!any && written != sheetXml) abort();
  if (!same(cellsBut(sheetXml, changes, made), cellsBut(written, changes, made))) abort();
}

// For the first two worksheets: fixed places, and the first formula cells the reader finds.
std::vector<ResultChange> changesFor(xlconv::ZipPackage& package, const std::vector<xlconv::XlsxSheet>& sheets) {
  std::vector<ResultChange> changes;
  std::size_t used = 0;
  for (const xlconv::XlsxSheet& sheet : sheets) {
    if (sheet.kind != xlconv::XlsxSheet::Kind::Worksheet || used++ == 2) continue;
    const std::u16string name = xlconv::xml::utf16(sheet.name);
    changes.push_back({name, 0, 0, resultOf(changes.size())});
    changes.push_back({name, 1, 1, resultOf(changes.size())});
    std::string part;
    if (sheet.part.empty() || !package.read(sheet.part, part, kLimit)) continue;
    const xlconv::CachedSheet found = xlconv::parseXlsxSheetResults(part);
    for (std::size_t i = 0; i < found.cells.size() && i < 6; ++i) {
      changes.push_back({name, found.cells[i].row, found.cells[i].column, resultOf(changes.size())});
    }
  }
  return changes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!fuzz_input::write(data, size)) abort();
  const std::string to = fuzz_input::path() + ".out";
  unlink(to.c_str());
  xlconv::ZipPackage package(fuzz_input::path());
  if (!package.sound()) {
    checkSheetText(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  std::string workbook, rels;
  package.read("xl/workbook.xml", workbook, kLimit);
  package.read("xl/_rels/workbook.xml.rels", rels, kLimit);
  const std::vector<xlconv::XlsxSheet> sheets = xlconv::xlsxSheets(workbook, rels);
  const std::vector<ResultChange> changes = changesFor(package, sheets);
  std::vector<bool> made;
  const bool written = xlconv::writeXlsxWithResults(fuzz_input::path(), to, changes, made);
  if (made.size() != changes.size()) abort();
  if (!written) {
    for (const bool one : made) {
      if (one) abort();
    }
    if (access(to.c_str(), F_OK) == 0) abort();
    return 0;
  }

  xlconv::ZipPackage mended(to);
  if (!mended.sound() || !mended.consistent() || mended.names() != package.names()) abort();
  for (const std::string& name : mended.names()) {
    if (!mended.whole(name)) abort();
  }
  bool any = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!made[i]) continue;
    any = true;
    const ResultChange& change = changes[i];
    std::string part;
    for (const xlconv::XlsxSheet& sheet : sheets) {
      if (sheet.kind == xlconv::XlsxSheet::Kind::Worksheet && xlconv::xml::utf16(sheet.name) == change.sheet) {
        if (!mended.read(sheet.part, part, SIZE_MAX)) abort();
        break;
      }
    }
    expectReadBack(part, change);  // the last change of a place is the one made
  }
  if (!any) abort();
  unlink(to.c_str());
  return 0;
}
