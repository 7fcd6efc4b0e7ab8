// Unicode tables for reading a typed number; the data sit in the generated unicode_tables.cpp.
#pragma once

#include <cstddef>

namespace xlconv {

/// Code points first..last are decimal digits with the values firstValue, firstValue+1, ...
struct DigitRun {
  char32_t first;
  char32_t last;
  int firstValue;
};

extern const DigitRun kDecimalDigitRuns[];  // ascending
extern const std::size_t kDecimalDigitRunCount;
extern const char32_t kWhiteSpace[];  // ascending
extern const std::size_t kWhiteSpaceCount;

}  // namespace xlconv
