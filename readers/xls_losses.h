// What an .xls workbook stream holds that its .xlsx copy lacks, read from its records.
#pragma once

#include <vector>

#include "readers/losses.h"

namespace xlconv {

/// The sheet kinds and states, the Excel 2007 conditional format rules (CF12) and the
/// conditional formats of pivot tables, of the workbook stream's bytes (BIFF5 or BIFF8); nothing for an encrypted stream or anything
/// else. What a damaged record hides is not reported.
void xlsLosses(const std::vector<unsigned char>& stream, LossList& into);

/// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8Of(const std::u16string& text);

}  // namespace xlconv
