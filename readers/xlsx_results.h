// What an .xlsx workbook stored in its cells, read from the text of its XML parts: the
// engine recomputes many formulas and renders pivot tables anew when it loads a workbook,
// so these are the values the user last saw. The caller takes the parts out of the
// package; this reads text only, and any text at all: what it cannot read is left out,
// never guessed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "readers/cached_results.h"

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

/// A sheet of xl/workbook.xml of any kind, with its state.
struct XlsxSheet {
  enum class Kind { Worksheet, Chart, Dialog, Macro, Other };
  /// UTF-8, as the part stores it.
  std::string name;
  /// The part its relationship names, as for XlsxSheetPart; empty where none is found.
  std::string part;
  Kind kind = Kind::Other;
  bool veryHidden = false;
};

/// Every sheet of xl/workbook.xml in the workbook's order, sheets without a name left out.
std::vector<XlsxSheet> xlsxSheets(const std::string& workbookXml, const std::string& workbookRelsXml);

/// The part the workbook's relationship of that type ("/styles", "/sharedStrings") names;
/// empty where there is none.
std::string xlsxWorkbookPart(const std::string& workbookRelsXml, const std::string& typeEnd);

/// Every part that the relationships relsXml of a part in folder ("" for the package's own,
/// _rels/.rels; "xl" for xl/workbook.xml's) name with a type ending in typeEnd, in their
/// order; external targets and targets outside the package are left out.
std::vector<std::string> xlsxRelatedParts(const std::string& relsXml, const std::string& typeEnd,
                                          const std::string& folder);

/// The formula cells of a worksheet part and the result each stored in <v>: a number, text
/// (t="str", also when <v> is empty or missing), a logical value (t="b") or an error
/// (t="e", one of the seven codes). A formula cell without a result, with a result of
/// another kind or at an unreadable or out-of-grid position is left out. The sheet's name
/// is left empty: it is the workbook's to tell.
CachedSheet parseXlsxSheetResults(const std::string& sheetXml);

/// The strings of xl/sharedStrings.xml in the table's order: each <si>'s <t>, or the <t>s
/// of its runs (<r>) joined; phonetic runs and formatting left out. Text is read as in
/// cells. An <si> the text breaks off inside is left out, with all after it.
std::vector<std::u16string> xlsxSharedStrings(const std::string& sharedStringsXml);

/// A rectangle of the grid, counted from 0, its last row and column included.
struct XlsxArea {
  std::uint32_t firstRow, firstColumn, lastRow, lastColumn;
};

/// Every cell of the areas as the worksheet part stores it: area after area, each row after
/// row, column after column; a cell inside two areas is given once for each. A cell holds
/// text for t="s" (strings[index]), t="inlineStr" (its <is>, runs joined) and t="str"; a
/// number for t="n" or no t; a logical value (t="b"), an error (t="e", as for formula
/// results); a formula cell its result as parseXlsxSheetResults reads it. Empty: a cell
/// the part holds no value for (none there, or one without <v> or <is>). Left out: a shared
/// string index past strings, a value that is not of its kind (or of a kind not read, such
/// as t="d"), a formula cell without a result, and, where the part breaks off before the
/// end of its cells, every cell not met before. Where the part holds a cell twice, the
/// last counts. Areas are clipped to the grid (1,048,576 rows, 16,384 columns); one whose
/// first row or column is past its last is no area; an area whose cells would take the
/// total past 1,000,000 is left out whole.
std::vector<CachedCell> xlsxCellsIn(const std::string& sheetXml, const std::vector<XlsxArea>& areas,
                                    const std::vector<std::u16string>& strings);

}  // namespace xlconv
