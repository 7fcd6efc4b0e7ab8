// Excel recalculates a workbook last calculated by an older version when it opens it, and
// an automation instance loads no add-ins and runs no macros: their functions become
// #NAME? in the saved copy. The results Excel holds after opening are set against those the
// file stored.
#pragma once

#include <string>

#include "engine/excel/dispatch.h"

namespace xlconv {

/// The WARNING text for book (opened from path, whose file the readers read) where stored
/// results that were no errors are errors now; empty where none is. Throws SpreadsheetError
/// for a failed call.
std::string recalculatedErrors(AutomationObject& book, const std::string& path);

}  // namespace xlconv
