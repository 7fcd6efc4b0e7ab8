/*
 * Sets each engine formula cell's expected result to the one its workbook file stored for it. For
 * .xls, the results come already read as CachedResults, and sheet names and texts are decoded as
 * UTF-16 for BIFF8 or in the file's code page otherwise; for .xlsx, each worksheet part is read
 * and parsed in turn. Sheets are matched by name and cells by row and column, and a cell the file
 * stored nothing for keeps the expectation it had.
 */
#include "engine/libreoffice/component/stored_results.h"

#include <cstdint>
#include <unordered_map>

#include <rtl/ustring.hxx>

#include "readers/cached_results.h"
#include "engine/libreoffice/component/package_parts.h"
#include "engine/libreoffice/component/stored_text.h"
#include "readers/xlsx_results.h"

namespace xlconv {

namespace {

using rtl::OUString;

// Logical results carry their value in number, like Number results; an Error leaves value empty,
// so only its kind is compared.
Expected expectedOf(const CachedResult& result, bool biff8, rtl_TextEncoding encoding) {
  Expected expected;
  switch (result.kind) {
    case CachedResult::Kind::Number:
      expected.kind = Expected::Kind::Number;
      expected.value <<= result.number;
      break;
    case CachedResult::Kind::Logical:
      expected.kind = Expected::Kind::Logical;
      expected.value <<= result.number;
      break;
    case CachedResult::Kind::Text:
      expected.kind = Expected::Kind::Text;
      expected.value <<= storedText(result.text, result.narrowText, biff8, encoding);
      break;
    case CachedResult::Kind::Error:
      expected.kind = Expected::Kind::Error;
      break;
    default:  // a formula cell always has a result
      break;
  }
  return expected;
}

// Expects of each formula cell of formulas the result sheet holds for it.
void expect(Formulas& formulas, const CachedSheet& sheet, bool biff8, rtl_TextEncoding encoding) {
  std::unordered_map<std::uint64_t, const CachedResult*> byCell;
  // Keys put the row above the low 16 bits: row 3, column 5 gives 3 << 16 | 5 = 196613, and the
  // lookup below builds the same key.
  for (const CachedCell& cell : sheet.cells) byCell[std::uint64_t{cell.row} << 16 | cell.column] = &cell.result;
  forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
    const auto found = byCell.find(static_cast<std::uint64_t>(row) << 16 | static_cast<std::uint64_t>(col));
    if (found == byCell.end()) return;
    expectedAt(formulas.windows[index], col, row) = expectedOf(*found->second, biff8, encoding);
  });
}

// The first sheet with that name, or null, in which case that stored sheet is skipped.
Formulas* sheetNamed(std::vector<Formulas>& all, const OUString& name) {
  for (Formulas& formulas : all) {
    if (formulas.name == name) return &formulas;
  }
  return nullptr;
}

}  // namespace

bool expectStoredResults(std::vector<Formulas>& all, const CachedResults& stored) {
  // False lets the caller fall back to the results the load computed.
  if (stored.sheets.empty()) return false;
  const rtl_TextEncoding encoding = encodingOfCodePage(stored.codePage);
  for (const CachedSheet& sheet : stored.sheets) {
    Formulas* formulas = sheetNamed(all, storedText(sheet.name, sheet.narrowName, stored.biff8, encoding));
    if (formulas) expect(*formulas, sheet, stored.biff8, encoding);
  }
  return true;
}

bool expectPackageResults(std::vector<Formulas>& all, const PackageParts& package) {
  if (!package.isOpen()) return false;
  const std::vector<XlsxSheetPart>& sheets = package.sheets();
  if (sheets.empty()) return false;
  for (const XlsxSheetPart& sheet : sheets) {
    // Only the parts of sheets with formulas are read: a part is the sheet's every cell.
    Formulas* formulas = sheetNamed(all, storedText(sheet.name, std::string(), true, RTL_TEXTENCODING_UTF8));
    // .xlsx text is always UTF-8, so the narrow form and code page go unused.
    if (formulas) expect(*formulas, parseXlsxSheetResults(package.read(sheet.part)), true, RTL_TEXTENCODING_UTF8);
  }
  return true;
}

}  // namespace xlconv
