// What the check before an engine opens a file tells the user: the ERROR of a refused file
// and the WARNINGs of one converted without some of its parts. Both engines use them.
#pragma once

#include <string>
#include <vector>

#include "readers/file_integrity.h"

namespace xlconv {

/// The ERROR for a file the check refused.
std::string refusalText(const std::string& path, const IntegrityVerdict& verdict);

/// The WARNINGs for a file converted without some of its parts; none for a whole one.
std::vector<std::string> integrityWarnings(const std::string& path, const IntegrityVerdict& verdict);

}  // namespace xlconv
