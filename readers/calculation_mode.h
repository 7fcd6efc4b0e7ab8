// The calculation mode a workbook was saved with. Excel takes its instance's mode from the
// first workbook opened in it and writes the instance's mode into every workbook it saves,
// so the Windows engine sets each copy's mode from its source's, read here.
#pragma once

#include <string>

namespace xlconv {

enum class CalculationMode {
  Automatic,
  AutomaticExceptTables,  // Excel's "semiautomatic": data tables only on demand
  Manual,
};

/// The mode of the workbook file at path (UTF-8): an .xls's CALCMODE record (in its sheets'
/// calculation settings, or in the globals where a writer put it there), an .xlsx's
/// <calcPr calcMode=...> in the workbook part. Automatic, both formats' default, where the
/// file names none or cannot be read.
CalculationMode readCalculationMode(const std::string& path);

}  // namespace xlconv
