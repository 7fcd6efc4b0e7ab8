// The workbook formats a run can write, one row each: to add a target format, add its row
// here (and its entry to the menu table). The engines, their checks and the tests' stand-in
// Excel all read this table; nothing else names an export filter or a grid size.
#pragma once

#include <string>
#include <vector>

namespace xlconv {

struct TargetFormat {
  const char* extension;          // without its dot, as in the menu: "xlsx"
  int excelCode;                  // Excel's FileFormat code for SaveAs: 51
  const char* libreOfficeFilter;  // LibreOffice's export (and import) filter
  long maxRows;                   // the largest grid a sheet of the format holds
  long maxColumns;
  // Formula results that LibreOffice's writer of the format loses unless the formula is
  // entered again before saving: logical results (written as numbers), text results.
  bool reenterLogicalResults;
  bool reenterTextResults;
  // LibreOffice's writer of the format takes the sheets' view settings (panes, the sheet
  // shown, zoom) from a visible view only, unless the import stored them for it.
  bool viewSettingsFromAView;
};

/// Every target format, in menu order.
const std::vector<TargetFormat>& targetFormats();

/// The row of Excel's FileFormat code, or nullptr for a code no row has.
const TargetFormat* targetFormatByCode(int excelCode);

/// Whether a workbook can hold content beyond format's grid: another format's grid is larger
/// (the engines' own sheets are as large as the largest). Only then is a grid check worth it.
bool gridCanBeExceeded(const TargetFormat& format);

/// Whether name ends in the dot and extension of a target format (compared exactly).
bool hasTargetFormatExtension(const std::string& name);

}  // namespace xlconv
