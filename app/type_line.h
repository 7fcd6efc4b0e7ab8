// Reading the conversion-type line as a whole decimal number.
#pragma once

#include <optional>
#include <string>

namespace xlconv {

/// The whole number a line holds: white space around it (any Unicode white space), an
/// optional sign, leading zeros, single underscores between digits, any Unicode decimal
/// digit. Empty when the line (UTF-8) is anything else. Values beyond the range of long
/// long are clamped to its ends; no menu key is that large.
std::optional<long long> parseTypeLine(const std::string& line);

}  // namespace xlconv
