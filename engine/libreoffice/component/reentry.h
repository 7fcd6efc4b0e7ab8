// Entering a formula again, as a user would: the engine then computes its result itself and
// records the result's kind (text, logical), which its writers need and do not take from a
// result it only loaded.
#pragma once

#include <com/sun/star/table/XCellRange.hpp>

namespace xlconv {

/// Enters the cell's formula again, keeping its number format (entering a formula sets one
/// of its own on a General cell for a logical or date result). An array formula and a
/// protected cell are left as they are.
void reenter(const com::sun::star::uno::Reference<com::sun::star::table::XCellRange>& sheet, sal_Int32 col,
             sal_Int32 row);

}  // namespace xlconv
