// Formula results of each kind, as the readers give them and the writers take them.
#pragma once

#include <cstdint>
#include <string>

#include "readers/cached_results.h"

namespace xlconv::fakes {

inline CachedResult numberResult(double value) {
  CachedResult result;
  result.number = value;
  return result;
}

inline CachedResult logicalResult(bool value) {
  CachedResult result;
  result.kind = CachedResult::Kind::Logical;
  result.number = value ? 1 : 0;
  return result;
}

inline CachedResult errorResult(std::uint8_t code) {
  CachedResult result;
  result.kind = CachedResult::Kind::Error;
  result.error = code;
  return result;
}

inline CachedResult textResult(const std::u16string& value) {
  CachedResult result;
  result.kind = CachedResult::Kind::Text;
  result.text = value;
  return result;
}

}  // namespace xlconv::fakes
