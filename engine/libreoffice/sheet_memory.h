// The engine's memory grows with a workbook's sheets however little they hold: each sheet
// it loads and writes takes its share, megabytes for a sheet written into an .xlsx (whose
// grid has 1,048,576 rows), far less for an .xls. The shares are below the least measured
// (sheets of one cell each), so a workbook they say cannot fit would surely pass the
// engine's memory bound, after minutes of work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/target_formats.h"

namespace xlconv {

/// The most sheets a workbook converted to format (nullptr: to whichever format costs the
/// engine least) can have with the engine within bound bytes.
std::size_t mostSheetsWithin(std::uint64_t bound, const TargetFormat* format);

/// The detail of the refusal of a workbook of `sheets` sheets, `most` the most that fit.
std::string tooManySheetsDetail(std::size_t sheets, std::size_t most);

}  // namespace xlconv
