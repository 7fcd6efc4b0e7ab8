// Entering a formula again, as a user would: the engine then computes its result itself and
// records the result's kind (text, logical), which its writers need and do not take from a
// result it only loaded.
#pragma once

#include <com/sun/star/table/XCellRange.hpp>

namespace xlconv {

/// Enters the cell's formula again and computes it, keeping its number format (the engine
/// records a logical kind only for a formula entered on a General cell, and then gives the
/// cell a format of its own). An array formula and a protected cell are left as they are.
void reenter(const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet, sal_Int32 col,
             sal_Int32 row);

/// Enters the formulas of a column's run of cells again and computes them, as reenter does
/// for one, at a cost in proportion to the run's length where cell after cell from the top
/// would cost its square. Number formats and comments stay; a run with an array formula,
/// or that the engine refuses to empty (a protected cell), is entered cell by cell.
void reenterColumnRun(const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet,
                      sal_Int32 column, sal_Int32 firstRow, sal_Int32 lastRow);

}  // namespace xlconv
