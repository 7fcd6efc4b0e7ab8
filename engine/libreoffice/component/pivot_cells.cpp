#include "engine/libreoffice/component/pivot_cells.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XDataPilotTable.hpp>
#include <com/sun/star/sheet/XDataPilotTables.hpp>
#include <com/sun/star/sheet/XDataPilotTablesSupplier.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <rtl/character.hxx>

#include "engine/libreoffice/component/stored_text.h"
#include "readers/xlsx_results.h"

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// Whether text holds an escaped character of Open XML's (_x000D_), which the engine's import
// decodes and the reader does not: such a text is left as the engine read it.
bool holdsEscape(const OUString& text) {
  for (sal_Int32 at = text.indexOf("_x"); at >= 0 && at + 7 <= text.getLength(); at = text.indexOf("_x", at + 1)) {
    bool hex = text[at + 6] == '_';
    for (sal_Int32 i = at + 2; i < at + 6 && hex; ++i) hex = rtl::isAsciiHexDigit(text[i]);
    if (hex) return true;
  }
  return false;
}

// The value as the cell must hold it: a number, a text, nothing for an empty cell; false
// for what no cell can be given (an error) or what the file's text cannot tell.
bool valueOf(const CachedResult& stored, bool utf16, rtl_TextEncoding encoding, Any& value) {
  switch (stored.kind) {
    case CachedResult::Kind::Number:
    case CachedResult::Kind::Logical:
      value <<= stored.number;
      return true;
    case CachedResult::Kind::Text: {
      const OUString text = storedText(stored.text, stored.narrowText, utf16, encoding);
      value <<= text;
      return !holdsEscape(text);
    }
    case CachedResult::Kind::Error:
      return false;
    default:  // empty
      value.clear();
      return true;
  }
}

void write(const Reference<css::sheet::XSpreadsheet>& sheet, sal_Int32 col, sal_Int32 row, const Any& value) {
  double number = 0;
  OUString text;
  if (value >>= number) {
    sheet->getCellByPosition(col, row)->setValue(number);
  } else if ((value >>= text) && !text.isEmpty()) {
    Reference<css::text::XTextRange>(sheet->getCellByPosition(col, row), UNO_QUERY_THROW)->setString(text);
  } else {
    using namespace css::sheet::CellFlags;
    Reference<css::sheet::XSheetOperation>(sheet->getCellRangeByPosition(col, row, col, row), UNO_QUERY_THROW)
        ->clearContents(VALUE | DATETIME | STRING | FORMULA);
  }
}

// The stored cells cover the sheet's pivot tables with the rows above them and a margin
// beyond: the engine lays a table out anew, its page fields on those rows. A cell that
// holds a formula in the document keeps it.
void restoreSheet(const Reference<css::sheet::XSpreadsheet>& sheet, const CachedSheet& stored, bool utf16,
                  rtl_TextEncoding encoding) {
  if (stored.pivotCells.empty()) return;
  css::table::CellRangeAddress box{0, SAL_MAX_INT32, SAL_MAX_INT32, 0, 0};
  for (const CachedCell& cell : stored.pivotCells) {
    box.StartColumn = std::min(box.StartColumn, static_cast<sal_Int32>(cell.column));
    box.StartRow = std::min(box.StartRow, static_cast<sal_Int32>(cell.row));
    box.EndColumn = std::max(box.EndColumn, static_cast<sal_Int32>(cell.column));
    box.EndRow = std::max(box.EndRow, static_cast<sal_Int32>(cell.row));
  }
  const auto shown = Reference<css::sheet::XCellRangeData>(
                         sheet->getCellRangeByPosition(box.StartColumn, box.StartRow, box.EndColumn, box.EndRow),
                         UNO_QUERY_THROW)
                         ->getDataArray();
  for (const CachedCell& cell : stored.pivotCells) {
    const sal_Int32 col = static_cast<sal_Int32>(cell.column), row = static_cast<sal_Int32>(cell.row);
    Any value;
    if (!valueOf(cell.result, utf16, encoding, value)) continue;
    const Any& now = shown[row - box.StartRow][col - box.StartColumn];
    if (now == value || (!value.hasValue() && now == Any(OUString()))) continue;
    if (sheet->getCellByPosition(col, row)->getType() == css::table::CellContentType_FORMULA) continue;
    write(sheet, col, row, value);
  }
}

// The output ranges of the pivot tables the engine rendered on the sheet.
std::vector<css::table::CellRangeAddress> pivotTablesOf(const Reference<css::sheet::XSpreadsheet>& sheet) {
  std::vector<css::table::CellRangeAddress> ranges;
  const Reference<css::sheet::XDataPilotTables> tables =
      Reference<css::sheet::XDataPilotTablesSupplier>(sheet, UNO_QUERY_THROW)->getDataPilotTables();
  for (const OUString& name : tables->getElementNames()) {
    Reference<css::sheet::XDataPilotTable> table(tables->getByName(name), UNO_QUERY);
    if (table.is()) ranges.push_back(table->getOutputRange());
  }
  return ranges;
}

// The box from the sheet's first cell to a margin past the tables, as for an .xls.
XlsxArea aroundTables(const std::vector<css::table::CellRangeAddress>& tables) {
  XlsxArea box{0, 0, 0, 0};
  for (const css::table::CellRangeAddress& at : tables) {
    box.lastRow = std::max(box.lastRow, static_cast<std::uint32_t>(at.EndRow) + 32);
    box.lastColumn = std::max(box.lastColumn, static_cast<std::uint32_t>(at.EndColumn) + 8);
  }
  return box;
}

}  // namespace

bool hasPivotTables(const Reference<css::lang::XComponent>& document) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  if (!spreadsheet.is()) return false;
  const Reference<css::sheet::XSpreadsheets> sheets = spreadsheet->getSheets();
  for (const OUString& name : sheets->getElementNames()) {
    Reference<css::sheet::XSpreadsheet> sheet;
    if ((sheets->getByName(name) >>= sheet) && !pivotTablesOf(sheet).empty()) return true;
  }
  return false;
}

void restorePivotCells(const Reference<css::lang::XComponent>& document, const CachedResults& stored) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  if (!spreadsheet.is() || stored.sheets.empty()) return;
  const rtl_TextEncoding encoding = encodingOfCodePage(stored.codePage);
  const Reference<css::sheet::XSpreadsheets> sheets = spreadsheet->getSheets();
  for (const CachedSheet& sheet : stored.sheets) {
    if (sheet.pivotCells.empty()) continue;
    const OUString name = storedText(sheet.name, sheet.narrowName, stored.biff8, encoding);
    Reference<css::sheet::XSpreadsheet> found;
    if (!sheets->hasByName(name) || !(sheets->getByName(name) >>= found)) continue;
    // Where the engine rendered no pivot table, the cells are as imported.
    if (!pivotTablesOf(found).empty()) restoreSheet(found, sheet, stored.biff8, encoding);
  }
}

void restorePackagePivotCells(const Reference<css::lang::XComponent>& document, const PackageParts& package) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  if (!spreadsheet.is() || !package.isOpen()) return;
  const Reference<css::sheet::XSpreadsheets> sheets = spreadsheet->getSheets();
  std::vector<std::u16string> strings;
  bool stringsRead = false;
  for (const OUString& name : sheets->getElementNames()) {
    Reference<css::sheet::XSpreadsheet> sheet;
    if (!(sheets->getByName(name) >>= sheet)) continue;
    const std::vector<css::table::CellRangeAddress> tables = pivotTablesOf(sheet);
    if (tables.empty()) continue;
    if (!stringsRead) {  // only a workbook with pivot tables has its shared strings read
      strings = xlsxSharedStrings(package.read("xl/sharedStrings.xml"));
      stringsRead = true;
    }
    for (const XlsxSheetPart& part : package.sheets()) {
      if (storedText(part.name, std::string(), true, RTL_TEXTENCODING_UTF8) != name) continue;
      CachedSheet stored;
      stored.pivotCells = xlsxCellsIn(package.read(part.part), {aroundTables(tables)}, strings);
      restoreSheet(sheet, stored, true, RTL_TEXTENCODING_UTF8);
    }
  }
}

}  // namespace xlconv
