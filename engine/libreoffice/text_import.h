// The options the engine's text import ("Text - txt - csv (StarCalc)") reads a text source
// with, so that it takes neither the machine's character set nor its own separator.
#pragma once

#include <string>

#include "readers/text_table.h"

namespace xlconv {

/// The import's FilterOptions token string for table: its separator, '"' around quoted
/// fields, its character set, from the first line, its digit columns as text, numbers,
/// dates and times read as a Chinese Excel reads them.
std::string textImportOptions(const TextTable& table);

}  // namespace xlconv
