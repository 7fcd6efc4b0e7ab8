/*
 * Finds each sheet's formula cells by a content query, lays windows over them, reads each window's
 * results in one call, and keeps one expected result per cell. A caller runs formulasOf first, may
 * run readResults, and runs expectAsLoaded before any expectedAt, because the expected vector is
 * empty until then. forEachCell ties each block to its window: to window 0 when the sheet has a
 * single window, else to the window with the same index as the block. A cell's place in a window's
 * values and expected vectors is found from its offset to the window's top-left corner.
 */
#include "engine/libreoffice/component/formula_cells.h"

#include <algorithm>

#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>

namespace xlconv {

namespace {

namespace css = com::sun::star;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// The product is taken in 64 bits: a range of 16384 columns by 1048576 rows has 2^34 cells, more
// than a sal_Int32 holds.
sal_Int64 areaOf(const css::table::CellRangeAddress& at) {
  return sal_Int64(at.EndColumn - at.StartColumn + 1) * (at.EndRow - at.StartRow + 1);
}

// Reading the bounding box costs one call; reading it is worth it unless most of it is
// other cells.
std::vector<css::table::CellRangeAddress> windowsFor(const std::vector<css::table::CellRangeAddress>& blocks) {
  // The list must not be empty; formulasOf calls this only after it has checked that the sheet has
  // blocks.
  css::table::CellRangeAddress box = blocks.front();
  sal_Int64 cells = 0;
  for (const css::table::CellRangeAddress& at : blocks) {
    box.StartColumn = std::min(box.StartColumn, at.StartColumn);
    box.StartRow = std::min(box.StartRow, at.StartRow);
    box.EndColumn = std::max(box.EndColumn, at.EndColumn);
    box.EndRow = std::max(box.EndRow, at.EndRow);
    cells += areaOf(at);
  }
  // The box is allowed four times the formula cells plus 65536 more. With formula cells at A1 and
  // Z10000 only, cells is 2 and the box is 26 x 10000 = 260000 cells, more than 65544, so the two
  // blocks are read apart.
  if (areaOf(box) <= 4 * cells + 65536) return {box};
  return blocks;
}

void read(Window& window) {
  // getDataArray returns rows of columns, which is why resultAt indexes by row first.
  window.values = Reference<css::sheet::XCellRangeData>(window.range, UNO_QUERY_THROW)->getDataArray();
}

}  // namespace

std::vector<Formulas> formulasOf(const Reference<css::lang::XComponent>& document) {
  std::vector<Formulas> found;
  Reference<css::sheet::XSpreadsheetDocument> spreadsheet(document, UNO_QUERY);
  if (!spreadsheet.is()) return found;
  const Reference<css::sheet::XSpreadsheets> all = spreadsheet->getSheets();
  for (const OUString& name : all->getElementNames()) {
    // Each sheet taken as the interface it arrives as: asking for another one costs a call.
    Reference<css::sheet::XSpreadsheet> sheet;
    if (!(all->getByName(name) >>= sheet)) continue;
    // Found by content, not by result: asking for results would compute every formula the
    // load left to compute, before the step knows which results it needs.
    const Sequence<css::table::CellRangeAddress> blocks =
        Reference<css::sheet::XCellRangesQuery>(sheet, UNO_QUERY_THROW)
            ->queryContentCells(css::sheet::CellFlags::FORMULA)
            ->getRangeAddresses();
    if (!blocks.hasElements()) continue;
    // The blocks are copied out of the query's result so that forEachCell and windowsFor can walk
    // them as a vector; the windows are added below.
    Formulas formulas{Reference<css::table::XCellRange>(sheet.get()), name, {blocks.begin(), blocks.end()}, {}};
    for (const css::table::CellRangeAddress& at : windowsFor(formulas.blocks)) {
      Window window{formulas.sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow),
                    at,
                    {},
                    {}};
      formulas.windows.push_back(std::move(window));
    }
    found.push_back(std::move(formulas));
  }
  return found;
}

void readResults(std::vector<Formulas>& all) {
  for (Formulas& formulas : all) {
    for (Window& window : formulas.windows) read(window);
  }
}

void expectAsLoaded(std::vector<Formulas>& all) {
  for (Formulas& formulas : all) {
    for (Window& window : formulas.windows) {
      // Each cell of the window gets a default AsLoaded entry, including cells of a bounding box
      // that hold no formula.
      window.expected.assign(static_cast<std::size_t>(areaOf(window.at)), Expected{});
    }
    forEachCell(formulas, [&](sal_Int32 col, sal_Int32 row, std::size_t index) {
      Window& window = formulas.windows[index];
      // A window that has not been read has no values, so its cells keep an empty value, meaning
      // nothing is known about them.
      if (window.values.hasElements()) expectedAt(window, col, row).value = resultAt(window, col, row);
    });
  }
}

const css::uno::Any& resultAt(const Window& window, sal_Int32 col, sal_Int32 row) {
  // col and row must lie inside window.at; nothing here checks this.
  return window.values[row - window.at.StartRow][col - window.at.StartColumn];
}

Expected& expectedAt(Window& window, sal_Int32 col, sal_Int32 row) {
  const sal_Int32 width = window.at.EndColumn - window.at.StartColumn + 1;
  // Row-major offset: for a window over columns 2 to 4 starting at row 10, the width is 3, so the
  // cell at column 3, row 11 is at 1 * 3 + 1 = 4.
  return window.expected[static_cast<std::size_t>(row - window.at.StartRow) * width + (col - window.at.StartColumn)];
}

const Expected& expectedAt(const Window& window, sal_Int32 col, sal_Int32 row) {
  return expectedAt(const_cast<Window&>(window), col, row);
}

}  // namespace xlconv
