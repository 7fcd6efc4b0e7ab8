#include "engine/excel/grid_check.h"

#include <vector>

#include "engine/failure_texts.h"
#include "engine/spreadsheet.h"

namespace xlconv {

namespace {

const int kLookInFormulas = -4123;  // xlFormulas: cells with a value or a formula
const int kLookAtPart = 2;          // xlPart
const int kByRows = 1;              // xlByRows
const int kByColumns = 2;           // xlByColumns
const int kPrevious = 2;            // xlPrevious: from the end backwards

// Range.Find("*") from the end: the last row (byRows) or column (byColumns) with content,
// or 0 when the sheet has none.
long lastWithContent(AutomationObject& cells, int order, const char* coordinate) {
  std::vector<ScopedVariant> arguments;
  arguments.push_back(ScopedVariant::fromString(L"*"));
  arguments.push_back(ScopedVariant::missing());  // After: the first cell, so the search wraps to the last
  arguments.push_back(ScopedVariant::fromInt(kLookInFormulas));
  arguments.push_back(ScopedVariant::fromInt(kLookAtPart));
  arguments.push_back(ScopedVariant::fromInt(order));
  arguments.push_back(ScopedVariant::fromInt(kPrevious));
  ComPtr<IDispatch> found = cells.call("Find", arguments).dispatch();
  if (!found) return 0;  // Nothing: no cell with content
  return AutomationObject(std::move(found), "Range").getNumber(coordinate);
}

}  // namespace

void checkFitsGrid(AutomationObject& workbook, const TargetFormat& format) {
  AutomationObject sheets = workbook.getObject("Worksheets");
  const long count = sheets.getNumber("Count");
  for (long i = 1; i <= count; ++i) {
    std::vector<ScopedVariant> index;
    index.push_back(ScopedVariant::fromInt(static_cast<int>(i)));
    AutomationObject sheet = sheets.callForObject("Item", index, "Worksheet");
    AutomationObject cells = sheet.getObject("Cells");
    const long rows = lastWithContent(cells, kByRows, "Row");
    const long columns = lastWithContent(cells, kByColumns, "Column");
    if (rows > format.maxRows || columns > format.maxColumns) {
      throw SpreadsheetError(beyondGridText(sheet.getText("Name"), rows, columns, format));
    }
  }
}

}  // namespace xlconv
