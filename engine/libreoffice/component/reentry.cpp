#include "engine/libreoffice/component/reentry.h"

#include <vector>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/table/XCell.hpp>

namespace xlconv {

namespace css = com::sun::star;

namespace {

// The engine records a result's kind, and gives a General cell a format of the kind, when
// it computes a formula entered on a General cell; on a cell of another format it records
// no logical kind. So the cells are made General for the entry and get their formats back
// once computed.
const css::uno::Any kGeneral(sal_Int32(0));

}  // namespace

void reenter(const css::uno::Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row) {
  try {
    css::uno::Reference<css::table::XCell> cell = sheet->getCellByPosition(col, row);
    const rtl::OUString formula = cell->getFormula();
    if (formula.startsWith("{")) return;
    css::uno::Reference<css::beans::XPropertySet> properties(cell, css::uno::UNO_QUERY_THROW);
    const css::uno::Any format = properties->getPropertyValue("NumberFormat");
    if (format != kGeneral) properties->setPropertyValue("NumberFormat", kGeneral);
    cell->setFormula(formula);
    cell->getError();  // computes it
    if (properties->getPropertyValue("NumberFormat") != format) properties->setPropertyValue("NumberFormat", format);
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    // a protected cell keeps its formula as loaded
  }
}

namespace {

using NumberFormats = std::vector<std::pair<css::uno::Reference<css::beans::XPropertySet>, css::uno::Any>>;

// The range's parts of one format each, with their number formats.
NumberFormats numberFormatsOf(const css::uno::Reference<css::table::XCellRange>& range) {
  NumberFormats formats;
  const css::uno::Reference<css::container::XIndexAccess> parts =
      css::uno::Reference<css::sheet::XCellFormatRangesSupplier>(range, css::uno::UNO_QUERY_THROW)
          ->getCellFormatRanges();
  for (sal_Int32 i = 0; i < parts->getCount(); ++i) {
    css::uno::Reference<css::beans::XPropertySet> part(parts->getByIndex(i), css::uno::UNO_QUERY_THROW);
    formats.emplace_back(part, part->getPropertyValue("NumberFormat"));
  }
  return formats;
}

// The order in which a run of count cells is entered again: every other cell first, then
// level by level the cells that join two groups of like formulas of equal length into one.
// Entering a formula beside a group of like formulas makes the engine register the whole
// group's listening again: from the top down, a run would cost the square of its length,
// in this order its length times the number of levels.
std::vector<sal_Int32> pairwiseOrder(sal_Int32 count) {
  std::vector<std::vector<sal_Int32>> levels;
  for (sal_Int32 offset = 0; offset < count; ++offset) {
    std::size_t level = 0;
    if (offset % 2 == 1) {
      for (sal_uInt32 joined = static_cast<sal_uInt32>(offset) + 1; joined % 2 == 0; joined /= 2) ++level;
    }
    if (levels.size() <= level) levels.resize(level + 1);
    levels[level].push_back(offset);
  }
  std::vector<sal_Int32> order;
  order.reserve(static_cast<std::size_t>(count));
  for (const std::vector<sal_Int32>& level : levels) order.insert(order.end(), level.begin(), level.end());
  return order;
}

// Empties the range's formula cells; false where the engine refuses (a protected cell,
// which it does not name).
bool emptied(const css::uno::Reference<css::table::XCellRange>& range) {
  try {
    css::uno::Reference<css::sheet::XSheetOperation>(range, css::uno::UNO_QUERY_THROW)
        ->clearContents(css::sheet::CellFlags::FORMULA);
    return true;
  } catch (const css::uno::RuntimeException&) {
    throw;
  } catch (const css::uno::Exception&) {
    return false;
  }
}

}  // namespace

void reenterColumnRun(const css::uno::Reference<css::table::XCellRange>& sheet, sal_Int32 column, sal_Int32 firstRow,
                      sal_Int32 lastRow) {
  const css::uno::Reference<css::table::XCellRange> range =
      sheet->getCellRangeByPosition(column, firstRow, column, lastRow);
  const css::uno::Sequence<css::uno::Sequence<rtl::OUString>> formulas =
      css::uno::Reference<css::sheet::XCellRangeFormula>(range, css::uno::UNO_QUERY_THROW)->getFormulaArray();
  bool array = false;
  for (const css::uno::Sequence<rtl::OUString>& row : formulas) array = array || row[0].startsWith("{");
  // Emptied first: entering a formula into a group would split it, at the cost of the
  // group's length. Comments stay; an array formula is never entered again.
  const NumberFormats formats = array ? NumberFormats() : numberFormatsOf(range);
  if (array || !emptied(range)) {
    for (sal_Int32 row = firstRow; row <= lastRow; ++row) reenter(sheet, column, row);
    return;
  }
  css::uno::Reference<css::beans::XPropertySet> properties(range, css::uno::UNO_QUERY_THROW);
  if (formats.size() != 1 || formats.front().second != kGeneral) properties->setPropertyValue("NumberFormat", kGeneral);
  for (const sal_Int32 offset : pairwiseOrder(lastRow - firstRow + 1)) {
    sheet->getCellByPosition(column, firstRow + offset)->setFormula(formulas[offset][0]);
  }
  css::uno::Reference<css::sheet::XCellRangeData>(range, css::uno::UNO_QUERY_THROW)->getDataArray();  // computes them
  for (const auto& [part, format] : formats) {
    if (part->getPropertyValue("NumberFormat") != format) part->setPropertyValue("NumberFormat", format);
  }
}

}  // namespace xlconv
