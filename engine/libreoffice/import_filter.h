// Which import filter the engine's own type detection would choose, where that is certain
// from the file's first bytes: naming it at load spares the engine the detection.
#pragma once

#include <string>

namespace xlconv {

/// "MS Excel 97" for a compound file whose top level holds a "Workbook" stream and
/// nothing that makes the engine look further (a "Book" stream of Excel 5/95, an
/// encrypted package); "" for anything else, which the engine then detects itself.
std::string certainImportFilter(const std::string& path);

}  // namespace xlconv
