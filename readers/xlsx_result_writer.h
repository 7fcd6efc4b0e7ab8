// Sets formula results in a saved .xlsx: a worksheet part's <c> gets the result in its <v>
// and the result's type in its t attribute, and the package is written again with the
// changed parts deflated anew and every other entry's bytes copied as they are.
#pragma once

#include <string>
#include <vector>

#include "readers/result_changes.h"

namespace xlconv {

/// The worksheet part's text with each change's cell given its result (the change's sheet
/// is not looked at): t="n" or no t with the number, t="b" with 1 or 0, t="e" with the
/// error's name, t="str" with the text; every other byte as it was. made[i] (resized to
/// the changes) tells whether change i was made: not where the part holds no <c> with an
/// <f> at that position (as parseXlsxSheetResults finds positions), where one such cell
/// cannot take it (its attributes break off before t, say), where the result is none a
/// cell holds (Empty, an unknown error code, a number not finite, a text with a character
/// XML cannot hold), nor where a later change is for the same position. A number is
/// written in the fewest digits (15 to 17) that read back the same, keeping t="n" where t
/// was there and adding none; a text's carriage return as "&#13;".
std::string setXlsxSheetResults(const std::string& sheetXml, const std::vector<ResultChange>& changes,
                                std::vector<bool>& made);

/// Writes to `to` (UTF-8 paths; `to` must not exist) the .xlsx at `from` with the changes
/// made to the parts of their worksheets, found by name through xl/workbook.xml and its
/// relationships (a change for a sheet not there is not made). False, with nothing
/// left at `to`, when no change was made, `from` is no sound package, a part cannot be
/// read (or more than one entry has its name but for case), or rewritePackage refuses;
/// made as for setXlsxSheetResults (all false on failure).
bool writeXlsxWithResults(const std::string& from, const std::string& to, const std::vector<ResultChange>& changes,
                          std::vector<bool>& made);

}  // namespace xlconv
