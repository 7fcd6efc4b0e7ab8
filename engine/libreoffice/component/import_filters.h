// The engine's import filters by name: which family of workbook file a document was read
// from, for what the step may read of the file itself and how the engine loads it.
#pragma once

#include <rtl/ustring.hxx>

namespace xlconv {

/// Excel's binary .xls family (Excel 4.0 to 97 and their templates); the Excel 2003 XML
/// filters share the prefix, not the format.
inline bool isBiffFilter(const rtl::OUString& filter) {
  return filter.startsWith("MS Excel ") && !filter.startsWith("MS Excel 2003 XML");
}

/// Open XML packages: .xlsx and its kin.
inline bool isPackageFilter(const rtl::OUString& filter) {
  return filter.indexOf("Excel 2007") >= 0 || filter.startsWith("Calc Office Open XML");
}

/// The engine's text import, which reads any bytes as lines of fields.
inline bool isTextFilter(const rtl::OUString& filter) { return filter.startsWith("Text - txt - csv"); }

}  // namespace xlconv
