// The results an .xls workbook stored for its formula cells, as what the saved copy must
// hold: the engine recomputes many formulas when it loads an .xls, and those results are
// gone from the document.
#pragma once

#include <string>
#include <vector>

#include "engine/libreoffice/component/formula_cells.h"

namespace xlconv {

/// Expects of each formula cell the result the .xls at path stored for it, matched by
/// sheet name and position; false when the file holds none that can be read.
bool expectStoredResults(std::vector<Formulas>& all, const std::string& path);

}  // namespace xlconv
