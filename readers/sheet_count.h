// How many sheets a workbook lists, read from its sheet list alone: the BOUNDSHEET records
// of an .xls's globals, the <sheet> elements of an .xlsx's workbook part. The engine's
// memory grows with every sheet, whatever the sheet holds, so the count tells before any
// engine sees the file whether it can be converted within a bound at all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace xlconv {

/// The sheets (of every kind: worksheets, charts, macro sheets) the file at path (UTF-8)
/// lists; none where it is no .xls or .xlsx this can read. The count of a list cut short
/// by damage, or longer than the part of the file read, is of the sheets met.
std::optional<std::size_t> countSheets(const std::string& path);

}  // namespace xlconv
