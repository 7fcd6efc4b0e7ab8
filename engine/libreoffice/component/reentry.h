// Entering a formula again, as a user would: the engine then computes its result itself and
// records the result's kind (text, logical), which its writers need and do not take from a
// result it only loaded.
#pragma once

#include <set>
#include <utility>

#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>

namespace xlconv {

/// Enters the cell's formula again, keeping its number format (entering a formula sets one
/// of its own on a General cell for a logical or date result). An array formula and a
/// protected cell are left as they are.
void reenter(const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet, sal_Int32 col,
             sal_Int32 row);

/// The cells of a sheet that carry a comment, as (column, row).
std::set<std::pair<sal_Int32, sal_Int32>> annotatedCells(
    const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet);

/// Enters the formulas of the range at again in one call: far cheaper than cell by cell
/// for a column of like formulas, which the engine keeps as one group. Number formats stay;
/// a range with an array formula or a comment (which the range's entry would remove) is
/// entered cell by cell.
void reenterRange(const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet,
                  const com::sun::star::table::CellRangeAddress& at,
                  const std::set<std::pair<sal_Int32, sal_Int32>>& annotated);

}  // namespace xlconv
