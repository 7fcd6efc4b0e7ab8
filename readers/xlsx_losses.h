// What an .xlsx package holds that its .xls copy lacks, read from the text of its parts.
#pragma once

#include <functional>
#include <string>

#include "readers/losses.h"

namespace xlconv {

/// Reads the package's part of that name (no leading '/') into `into`; false where there
/// is none or it cannot be read within the scan's bound.
using PartReader = std::function<bool(const std::string& part, std::string& into)>;

/// The losses of the package whose parts `read` gives: sheet kinds and states, defined
/// names, cell formats and fonts, and each worksheet's formulas, conditional formats,
/// tables, sparklines, slicers, timelines, list validations and frozen panes. A part that
/// cannot be read is passed over.
void xlsxLosses(const PartReader& read, LossList& into);

}  // namespace xlconv
