/*
 * Measures each sheet's used extent from the cells that hold values, dates, text or formulas and
 * compares it with the target format's row and column limits. Sheets are checked in index order,
 * and the first one that does not fit stops the check with an exception whose text comes from
 * beyondGridText.
 */
#include "engine/libreoffice/component/grid_check.h"

#include <algorithm>
#include <string>

#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

#include "engine/failure_texts.h"

namespace xlconv {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using rtl::OUString;

void checkFitsGrid(const Reference<css::lang::XComponent>& document, const TargetFormat& format) {
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  if (!spreadsheet.is()) return;
  Reference<css::container::XIndexAccess> sheets(spreadsheet->getSheets(), UNO_QUERY);
  if (!sheets.is()) return;
  // Formatting is not among these flags, so a sheet whose only cells past the limit are formatted
  // ones still passes.
  const sal_Int16 content = css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                            css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA;
  for (sal_Int32 i = 0; i < sheets->getCount(); ++i) {
    Reference<css::sheet::XCellRangesQuery> query(sheets->getByIndex(i), UNO_QUERY);
    if (!query.is()) continue;
    long rows = 0;
    long columns = 0;
    for (const css::table::CellRangeAddress& range : query->queryContentCells(content)->getRangeAddresses()) {
      // The addresses are zero-based, so adding one gives a count: a last row of 65536 means 65537
      // rows, which exceeds a 65536-row limit.
      rows = std::max(rows, static_cast<long>(range.EndRow) + 1);
      columns = std::max(columns, static_cast<long>(range.EndColumn) + 1);
    }
    if (rows <= format.maxRows && columns <= format.maxColumns) continue;
    Reference<css::container::XNamed> named(query, UNO_QUERY);
    // A sheet without a name is identified by its position counted from one.
    const OUString name = named.is() ? named->getName() : OUString::number(i + 1);
    const std::string text = beyondGridText(name.toUtf8().getStr(), rows, columns, format);
    throw css::uno::RuntimeException(OUString::fromUtf8(rtl::OString(text.c_str())));
  }
}

}  // namespace xlconv
