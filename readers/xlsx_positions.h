// Cell positions as an .xlsx worksheet part writes them ("AB12", a row's r), read the one
// way both the reader of stored results and the writer that mends them count cells.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xlconv::xlsx {

inline constexpr std::uint64_t kRows = 1048576, kColumns = 16384;
// Positions count on past the grid up to this, so that "the cell after" never wraps.
inline constexpr std::uint64_t kFar = std::uint64_t{1} << 40;

struct Position {
  std::uint64_t row = 0, column = 0;
};

/// Decimal digits only, counted up to kFar.
inline std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), kFar);
  }
  return value;
}

/// A 1-based row number as a 0-based row.
inline std::optional<std::uint64_t> rowNumber(std::string_view digits) {
  const std::optional<std::uint64_t> value = decimal(digits);
  if (!value || *value == 0) return std::nullopt;
  return *value - 1;
}

/// "AB12": column letters, then the row.
inline std::optional<Position> cellReference(std::string_view reference) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = std::min<std::uint64_t>(column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1), kFar);
  }
  if (i == 0) return std::nullopt;
  const std::optional<std::uint64_t> row = rowNumber(reference.substr(i));
  if (!row) return std::nullopt;
  return Position{*row, column - 1};
}

/// The positions of a sheet's rows and cells as Excel counts them: a row without r is the
/// one after the last, a cell without r the one after the last in its row; after an
/// unreadable r no position is known until a readable one comes. Every cell moves the
/// count, whether it is read or not.
class Positions {
 public:
  /// A <row> starts, with its r's text if it has one.
  void row(std::optional<std::string_view> r) {
    std::optional<std::uint64_t> at = nextRow_;
    if (r) at = rowNumber(*r);
    nextRow_ = at ? std::optional<std::uint64_t>(std::min(*at + 1, kFar)) : std::nullopt;
    nextCell_ = at ? std::optional<Position>(Position{*at, 0}) : std::nullopt;
  }

  /// A <c> starts, with its r's text if it has one: its position, if known.
  std::optional<Position> cell(std::optional<std::string_view> r) {
    std::optional<Position> at = nextCell_;
    if (r) at = cellReference(*r);
    nextCell_ = at ? std::optional<Position>(Position{at->row, std::min(at->column + 1, kFar)}) : std::nullopt;
    return at;
  }

 private:
  std::optional<std::uint64_t> nextRow_ = 0;
  std::optional<Position> nextCell_;
};

}  // namespace xlconv::xlsx
