// The engine computes many formulas anew when it loads a workbook, and some of its results
// are not Excel's (an error of another kind, a number for #N/A, 1 for TRUE); none of its
// interfaces sets an error as a result. So once a copy is saved, the results its formula
// cells hold are set against those the source stored, and the copy is written again with
// the stored ones where the two differ, in place, without the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "readers/cached_results.h"

namespace xlconv {

struct ResultMending {
  /// The results set in the copy.
  std::size_t mended = 0;
  /// The formula cells whose result in the copy still differs from the one the source
  /// stored (a result the copy's file has no room for, or the writing failed), and the
  /// first of them: its sheet (UTF-8) and place, the stored result and the copy's.
  std::size_t differing = 0;
  std::string sheet;
  std::uint32_t row = 0, column = 0;
  CachedResult stored, copy;
};

/// Sets the stored results of the source at sourcePath in the copy at copyPath (an .xls
/// or .xlsx the engine saved) where the copy's differ: only cells that hold a formula in
/// both, whose stored result can be read, and whose formula is not computed anew on every
/// opening. The copy is written again beside itself, read back, and put in the copy's
/// place only when every result it was given reads back as given; otherwise the copy stays
/// as the engine saved it. Paths are UTF-8.
ResultMending mendFormulaResults(const std::string& sourcePath, const std::string& copyPath);

/// "B7" for row 6, column 1 (counted from 0).
std::string cellName(std::uint32_t row, std::uint32_t column);

/// A result as a user reads it in a message: 3.5, TRUE, #N/A, "text" (cut after 20
/// characters).
std::string resultText(const CachedResult& result);

}  // namespace xlconv
