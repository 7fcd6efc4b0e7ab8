// The output cells of pivot tables as the source stored them: the engine renders a pivot
// table anew when it loads a workbook, with texts of its own ("(empty)", field names where
// Excel wrote "Row Labels") and without the source's captions.
#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include "readers/cached_results.h"
#include "engine/libreoffice/component/package_parts.h"

namespace xlconv {

/// Whether the engine rendered a pivot table on any sheet of the document.
bool hasPivotTables(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document);

/// Writes the stored value of each cell around the document's pivot tables where the
/// engine's rendering differs (an empty cell where the engine wrote "(empty)" too).
void restorePivotCells(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                       const CachedResults& stored);

/// The same for an .xlsx, whose worksheet parts and shared strings are read only where the
/// engine rendered a pivot table.
void restorePackagePivotCells(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& document,
                              const PackageParts& package);

}  // namespace xlconv
