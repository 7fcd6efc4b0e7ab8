#include "engine/libreoffice/component/reentry.h"

#include <vector>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/sheet/XCellFormatRangesSupplier.hpp>
#include <com/sun/star/sheet/XCellRangeFormula.hpp>
#include <com/sun/star/sheet/XSheetAnnotation.hpp>
#include <com/sun/star/sheet/XSheetAnnotations.hpp>
#include <com/sun/star/sheet/XSheetAnnotationsSupplier.hpp>
#include <com/sun/star/table/XCell.hpp>

namespace xlconv {

namespace css = com::sun::star;

void reenter(const css::uno::Reference<css::table::XCellRange>& sheet, sal_Int32 col, sal_Int32 row) {
  try {
    css::uno::Reference<css::table::XCell> cell = sheet->getCellByPosition(col, row);
    const rtl::OUString formula = cell->getFormula();
    if (formula.startsWith("{")) return;
    css::uno::Reference<css::beans::XPropertySet> properties(cell, css::uno::UNO_QUERY_THROW);
    const css::uno::Any format = properties->getPropertyValue("NumberFormat");
    cell->setFormula(formula);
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

}  // namespace

std::set<std::pair<sal_Int32, sal_Int32>> annotatedCells(const css::uno::Reference<css::table::XCellRange>& sheet) {
  std::set<std::pair<sal_Int32, sal_Int32>> cells;
  css::uno::Reference<css::sheet::XSheetAnnotationsSupplier> supplier(sheet, css::uno::UNO_QUERY);
  if (!supplier.is()) return cells;
  const css::uno::Reference<css::sheet::XSheetAnnotations> annotations = supplier->getAnnotations();
  for (sal_Int32 i = 0; i < annotations->getCount(); ++i) {
    css::uno::Reference<css::sheet::XSheetAnnotation> annotation(annotations->getByIndex(i), css::uno::UNO_QUERY);
    if (!annotation.is()) continue;
    const css::table::CellAddress at = annotation->getPosition();
    cells.emplace(at.Column, at.Row);
  }
  return cells;
}

void reenterRange(const css::uno::Reference<css::table::XCellRange>& sheet, const css::table::CellRangeAddress& at,
                  const std::set<std::pair<sal_Int32, sal_Int32>>& annotated) {
  bool oneByOne = false;
  try {
    const css::uno::Reference<css::table::XCellRange> range =
        sheet->getCellRangeByPosition(at.StartColumn, at.StartRow, at.EndColumn, at.EndRow);
    css::uno::Reference<css::sheet::XCellRangeFormula> cells(range, css::uno::UNO_QUERY_THROW);
    const css::uno::Sequence<css::uno::Sequence<rtl::OUString>> formulas = cells->getFormulaArray();
    for (sal_Int32 row = at.StartRow; row <= at.EndRow && !oneByOne; ++row) {
      for (sal_Int32 col = at.StartColumn; col <= at.EndColumn && !oneByOne; ++col) {
        oneByOne = formulas[row - at.StartRow][col - at.StartColumn].startsWith("{") || annotated.count({col, row}) > 0;
      }
    }
    if (!oneByOne) {
      const NumberFormats formats = numberFormatsOf(range);
      cells->setFormulaArray(formulas);
      for (const auto& [part, format] : formats) {
        if (part->getPropertyValue("NumberFormat") != format) part->setPropertyValue("NumberFormat", format);
      }
      return;
    }
  } catch (const css::lang::DisposedException&) {
    throw;
  } catch (const css::uno::Exception&) {
    oneByOne = true;  // the engine refuses a range with a protected cell, without saying which
  }
  for (sal_Int32 row = at.StartRow; row <= at.EndRow; ++row) {
    for (sal_Int32 col = at.StartColumn; col <= at.EndColumn; ++col) reenter(sheet, col, row);
  }
}

}  // namespace xlconv
