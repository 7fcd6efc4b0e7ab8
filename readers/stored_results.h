// The formula results a workbook file stored, of either format, each sheet under its name:
// an .xls's FORMULA records, an .xlsx's worksheet parts. What Excel or the engine computes
// on opening can be set against them.
#pragma once

#include <string>
#include <vector>

#include "readers/cached_results.h"

namespace xlconv {

/// The worksheets of the workbook at path (UTF-8) with their formula cells' stored results,
/// names as UTF-8; none for a file that is no readable workbook, or is encrypted. An .xlsx
/// part past the readers' bound is left out.
struct StoredSheet {
  std::string name;
  std::vector<CachedCell> cells;
};
std::vector<StoredSheet> storedFormulaResults(const std::string& path);

}  // namespace xlconv
