// What Excel 97-2003 asks of a formula that the .xlsx format does not: at most 1,024
// characters, functions nested at most 7 levels inside the outermost, at most 30 arguments
// to a function, only the functions it knows, and references within 65,536 rows and 256
// columns. Read from the formula's text as an .xlsx stores it (without the leading '=').
#pragma once

#include <cstddef>
#include <string_view>

namespace xlconv {

struct FormulaShape {
  /// Characters (UTF-8 sequences counted once), the '=' Excel shows included.
  std::size_t length = 0;
  /// The most functions open at one place: =SUM(A1) is 1, =IF(A1,SUM(B1),0) is 2.
  std::size_t depth = 0;
  /// The most arguments given to one function.
  std::size_t arguments = 0;
  /// Calls of functions newer than Excel 97-2003, which the file stores as _xlfn.NAME.
  std::size_t newFunctions = 0;
  /// Whether a reference reaches past row 65,536 or column IV.
  bool beyondXlsGrid = false;
};

inline constexpr std::size_t kXlsFormulaLength = 1024;
inline constexpr std::size_t kXlsFunctionDepth = 8;  // the outermost and 7 levels inside it
inline constexpr std::size_t kXlsArguments = 30;

/// The shape of one formula; text in double quotes and sheet names in single quotes are
/// passed over.
FormulaShape shapeOf(std::string_view formula);

}  // namespace xlconv
