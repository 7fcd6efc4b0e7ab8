// What an .xls workbook stream holds that its .xlsx copy lacks, read from its records.
#pragma once

#include <vector>

#include "readers/losses.h"

namespace xlconv {

/// The sheet kinds and states, the Excel 2007 conditional format rules (CF12), the
/// conditional formats of pivot tables and the user names that are cells in .xlsx, of the
/// workbook stream's bytes (BIFF5 or BIFF8); nothing for an encrypted stream or anything
/// else. What a damaged record hides is not reported.
void xlsLosses(const std::vector<unsigned char>& stream, LossList& into);

/// Whether the workbook stream's sheet list names an Excel 4.0 macro sheet.
bool xlsListsMacroSheets(const std::vector<unsigned char>& stream);

/// A BIFF5 name's bytes, in the workbook's code page, as UTF-8: those of ASCII as they are,
/// any other as U+FFFD, which a log line still shows as a character unknown.
std::string utf8OfNarrow(const std::string& bytes);

}  // namespace xlconv
