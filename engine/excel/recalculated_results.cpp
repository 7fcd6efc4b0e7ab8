/*
 * Finds formula cells whose stored result was not an error but which hold an error after Excel
 * opened and recalculated the workbook. The readers supply each sheet's stored results from the
 * file at path. For each sheet, the non-error cells are bounded by a rectangle, which is read back
 * from Excel in a single Value2 call and compared cell by cell. Only the count and the first such
 * cell are kept for the warning text.
 */
#include "engine/excel/recalculated_results.h"

#include <algorithm>
#include <vector>

#include "engine/failure_texts.h"
#include "platform/text-win32.h"
#include "readers/result_mending.h"
#include "readers/stored_results.h"

namespace xlconv {

namespace {

// The most cells read back at once from one sheet: the rows past it are not compared.
const std::size_t kMostCells = 1000000;

// Excel's error values inside a VARIANT (VT_ERROR): CVErr codes above 0x800A0000.
std::string errorName(SCODE code) {
  // Only the low word is looked at, e.g. 0x800A07D7 & 0xFFFF = 2007 gives "#DIV/0!".
  switch (code & 0xFFFF) {
    case 2000: return "#NULL!";
    case 2007: return "#DIV/0!";
    case 2015: return "#VALUE!";
    case 2023: return "#REF!";
    case 2029: return "#NAME?";
    case 2036: return "#NUM!";
    case 2042: return "#N/A";
    default: return "#错误";
  }
}

}  // namespace

std::string recalculatedErrors(AutomationObject& book, const std::string& path) {
  std::size_t count = 0;
  std::string firstCell, stored, now;
  std::vector<StoredSheet> sheets = storedFormulaResults(path);
  AutomationObject worksheets = book.getObject("Worksheets");
  for (StoredSheet& sheet : sheets) {
    std::vector<CachedCell> cells;
    for (CachedCell& cell : sheet.cells) {
      // Cells whose stored result was already an error are dropped, since only new errors count.
      // The loop moves cells out of sheet.cells, which is not used again.
      if (cell.result.kind != CachedResult::Kind::Error) cells.push_back(std::move(cell));
    }
    if (cells.empty()) continue;
    // The bounding rectangle of the remaining cells; reading it in one call avoids a round trip
    // per cell.
    std::uint32_t top = cells[0].row, bottom = top, left = cells[0].column, right = left;
    for (const CachedCell& cell : cells) {
      top = std::min(top, cell.row), bottom = std::max(bottom, cell.row);
      left = std::min(left, cell.column), right = std::max(right, cell.column);
    }
    const std::size_t width = right - left + 1;
    // This caps the rectangle at about kMostCells cells: width 50 gives 20000 rows, so bottom
    // becomes at most top + 19999. A width above kMostCells still keeps one row.
    const std::size_t rows = std::max<std::size_t>(1, kMostCells / width);
    bottom = static_cast<std::uint32_t>(std::min<std::size_t>(bottom, top + rows - 1));
    std::vector<ScopedVariant> name;
    name.push_back(ScopedVariant::fromString(toUtf16(sheet.name)));
    AutomationObject worksheet = worksheets.callForObject("Item", name, "Worksheet");
    std::vector<ScopedVariant> address;
    address.push_back(ScopedVariant::fromString(toUtf16(cellName(top, left) + ":" + cellName(bottom, right))));
    AutomationObject range = worksheet.callForObject("Range", address, "Range");
    // A rectangle of one cell comes back as a plain value rather than an array; the VariantCopy
    // branch handles that case.
    const ScopedVariant values = range.getValue("Value2");
    const VARIANT& all = values.get();
    SAFEARRAY* array = all.vt == (VT_ARRAY | VT_VARIANT) ? all.parray : nullptr;
    LONG rowBase = 1, columnBase = 1;
    // The array's lower bounds are read rather than assumed. A result that is not two-dimensional
    // skips the whole sheet.
    if (array && (SafeArrayGetDim(array) != 2 || FAILED(SafeArrayGetLBound(array, 1, &rowBase)) ||
                  FAILED(SafeArrayGetLBound(array, 2, &columnBase)))) {
      continue;
    }
    for (const CachedCell& cell : cells) {
      // Cells below the capped bottom are not compared.
      if (cell.row > bottom) continue;
      VARIANT value;
      VariantInit(&value);
      if (array) {
        // Example: a cell in row 7 with top 5 and a row lower bound of 1 is array row 3.
        LONG at[2] = {rowBase + static_cast<LONG>(cell.row - top), columnBase + static_cast<LONG>(cell.column - left)};
        if (FAILED(SafeArrayGetElement(array, at, &value))) continue;
      } else if (FAILED(VariantCopy(&value, const_cast<VARIANT*>(&all)))) {
        continue;
      }
      // Every error is counted, but only the first one sets the cell name and the texts before and
      // after.
      if (value.vt == VT_ERROR && ++count == 1) {
        firstCell = sheet.name + "!" + cellName(cell.row, cell.column);
        stored = resultText(cell.result);
        now = errorName(value.scode);
      }
      VariantClear(&value);
    }
  }
  return count == 0 ? std::string() : recalculatedErrorsText(path, "Excel", count, firstCell, stored, now);
}

}  // namespace xlconv
