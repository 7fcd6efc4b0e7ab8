// The results an .xlsx workbook stored for its formula cells, read from the text of its XML
// parts: the engine recomputes many formulas when it loads a workbook, so these are the
// results the user last saw. The caller takes the parts out of the package; this reads text
// only, and any text at all: what it cannot read is left out, never guessed.
#pragma once

#include <string>
#include <vector>

#include "engine/cached_results.h"

namespace xlconv {

struct XlsxSheetPart {
  std::u16string name;
  /// The part's path inside the package, without a leading '/': "xl/worksheets/sheet1.xml".
  std::string part;
};

/// The worksheets of xl/workbook.xml in the workbook's order, each with the part its
/// relationship in xl/_rels/workbook.xml.rels names (a target relative to xl/, or absolute
/// where it starts with '/'). Chart and dialog sheets, sheets without a name and
/// relationships that point outside the package are left out.
std::vector<XlsxSheetPart> xlsxSheetParts(const std::string& workbookXml, const std::string& workbookRelsXml);

/// The formula cells of a worksheet part and the result each stored in <v>: a number, text
/// (t="str", also when <v> is empty or missing), a logical value (t="b") or an error
/// (t="e", one of the seven codes). A formula cell without a result, with a result of
/// another kind or at an unreadable or out-of-grid position is left out. The sheet's name
/// is left empty: it is the workbook's to tell.
CachedSheet parseXlsxSheetResults(const std::string& sheetXml);

}  // namespace xlconv
