// The results a workbook file stored for its formula cells, as what the saved copy must
// hold: the engine recomputes many formulas when it loads a workbook, and those results are
// gone from the document.
#pragma once

#include <string>
#include <vector>

#include "readers/cached_results.h"
#include "engine/libreoffice/component/formula_cells.h"
#include "engine/libreoffice/component/package_parts.h"

namespace xlconv {

/// Expects of each formula cell the result an .xls stored for it, matched by sheet name
/// and position; false when the file held none that could be read.
bool expectStoredResults(std::vector<Formulas>& all, const CachedResults& stored);

/// The same for an .xlsx package, whose worksheet parts hold their cells' results.
bool expectPackageResults(std::vector<Formulas>& all, const PackageParts& package);

}  // namespace xlconv
