// A formula result to be written into a saved copy in place of the one it holds: the cell,
// by its worksheet's name and its position, and the result it must hold.
#pragma once

#include <cstdint>
#include <string>

#include "readers/cached_results.h"

namespace xlconv {

struct ResultChange {
  /// The worksheet's name, UTF-16 as the files store it.
  std::u16string sheet;
  /// Counted from 0.
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  /// A number (finite), a logical value, an error (one of the seven codes) or a text.
  CachedResult result;
};

}  // namespace xlconv
