/*
 * Holds the formats a workbook can be saved as, in a table built once on first use, and answers
 * lookups over it: by Excel code, by a name's extension, and whether another format's grid is
 * larger.
 */
#include "engine/target_formats.h"

namespace xlconv {

const std::vector<TargetFormat>& targetFormats() {
  static const std::vector<TargetFormat> formats = {
      {"xlsx", 51, "Calc MS Excel 2007 XML", 1048576, 16384, true, false, false},  // xlOpenXMLWorkbook
      {"xls", 56, "MS Excel 97", 65536, 256, false, true, true},               // xlExcel8
  };
  return formats;
}

const TargetFormat* targetFormatByCode(int excelCode) {
  for (const TargetFormat& format : targetFormats()) {
    if (format.excelCode == excelCode) return &format;
  }
  return nullptr;
}

// True for xls, whose 65536 rows and 256 columns are below xlsx's; false for xlsx, which no format
// exceeds.
bool gridCanBeExceeded(const TargetFormat& format) {
  for (const TargetFormat& other : targetFormats()) {
    if (other.maxRows > format.maxRows || other.maxColumns > format.maxColumns) return true;
  }
  return false;
}

bool hasTargetFormatExtension(const std::string& name) {
  for (const TargetFormat& format : targetFormats()) {
    const std::string suffix = std::string(".") + format.extension;
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace xlconv
