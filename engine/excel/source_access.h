// A source the program cannot read at all (another program holds it for itself, or the user
// may not read it): the checks before Open would be skipped in silence, and a workbook they
// would have refused (rights management, Excel 4.0 macros) would wait on a dialog until
// its bound. It fails at once, in words, and is not opened blind.
#pragma once

#include <string>

namespace xlconv {

/// Throws SpreadsheetError where the file at path (UTF-8) cannot be opened for reading.
void checkSourceReadable(const std::string& path);

/// Whether the file at path (UTF-8) is no longer there: moved or deleted, or its folder was.
bool sourceGone(const std::string& path);

}  // namespace xlconv
