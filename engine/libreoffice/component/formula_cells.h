// The formula cells of a loaded workbook with their results, read a rectangle at a time:
// one call per rectangle instead of several per cell.
#pragma once

#include <cstddef>
#include <vector>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

namespace xlconv {

/// What a formula's result must be when the document is saved.
struct Expected {
  enum class Kind {
    AsLoaded,  // the result as the engine loaded it; whether a 0 or 1 was logical is unknown
    Number,
    Text,
    Logical,
    Error,     // the source had an error; the engine has no way to set one
  };
  Kind kind = Kind::AsLoaded;
  com::sun::star::uno::Any value;  // a double, a text, or nothing for an error
};

/// A rectangle of a sheet read in one call, what it held, and what each cell must hold.
struct Window {
  com::sun::star::uno::Reference<com::sun::star::table::XCellRange> range;
  com::sun::star::table::CellRangeAddress at;
  com::sun::star::uno::Sequence<com::sun::star::uno::Sequence<com::sun::star::uno::Any>> values;
  std::vector<Expected> expected;  // row by row; filled by expectAsLoaded
};

/// The formula cells of one sheet, with their results read around them: one window over
/// all of them when that reads few other cells, else one window per block.
struct Formulas {
  com::sun::star::uno::Reference<com::sun::star::table::XCellRange> sheet;
  rtl::OUString name;
  std::vector<com::sun::star::table::CellRangeAddress> blocks;
  std::vector<Window> windows;
};

/// Every sheet that has formula cells, with the windows to read their results through: one
/// query per sheet.
std::vector<Formulas> formulasOf(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Reads the results of every window: one call per window. Reading makes the engine compute
/// any result it has marked to compute.
void readResults(std::vector<Formulas>& all);

/// Expects of every cell the result read last, or, before any read, nothing known.
void expectAsLoaded(std::vector<Formulas>& all);

const com::sun::star::uno::Any& resultAt(const Window& window, sal_Int32 col, sal_Int32 row);
Expected& expectedAt(Window& window, sal_Int32 col, sal_Int32 row);
const Expected& expectedAt(const Window& window, sal_Int32 col, sal_Int32 row);

/// Each formula cell of the sheet with its window.
template <typename Visit>
void forEachCell(const Formulas& formulas, Visit visit) {
  for (std::size_t i = 0; i < formulas.blocks.size(); ++i) {
    const std::size_t window = formulas.windows.size() == 1 ? 0 : i;
    const com::sun::star::table::CellRangeAddress& at = formulas.blocks[i];
    for (sal_Int32 row = at.StartRow; row <= at.EndRow; ++row) {
      for (sal_Int32 col = at.StartColumn; col <= at.EndColumn; ++col) visit(col, row, window);
    }
  }
}

}  // namespace xlconv
