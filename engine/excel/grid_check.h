// Whether a workbook fits the grid of the format it is saved in: Excel's SaveAs as .xls
// cuts what lies beyond in silence once its compatibility checker cannot be shown, so such
// a workbook is not saved at all.
#pragma once

#include "engine/excel/dispatch.h"
#include "engine/target_formats.h"

namespace xlconv {

/// Throws a SpreadsheetError naming the first worksheet with content (a value or a
/// formula; formatting alone does not count) beyond format's grid, with its size.
void checkFitsGrid(AutomationObject& workbook, const TargetFormat& format);

}  // namespace xlconv
