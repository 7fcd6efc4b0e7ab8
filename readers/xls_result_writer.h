// Sets formula results in a saved .xls in place. A FORMULA record holds its cell's last
// result in 8 bytes of its own: a number, a logical value, an error or an empty text is
// written over them, so no record, stream or sector moves and nothing else of the file
// changes.
#pragma once

#include <string>
#include <vector>

#include "readers/result_changes.h"

namespace xlconv {

/// In a BIFF8 workbook stream's bytes, writes each change's result over the result of its
/// cell's FORMULA record; made[i] (resized to the changes) tells whether change i was
/// made. The records are those the reader of cached results reads the cells from (same
/// sheet list, names compared exactly); a cell with several records (or on several sheets
/// of its name) has each of them written. Not made: a sheet or a FORMULA record that is not
/// found, a non-empty text (it would need a STRING record), a cell whose record holds a
/// text result (a STRING record follows it), a number that is not finite, an error of no
/// known code; nothing at all in a stream that is not BIFF8 or is encrypted. Only the
/// results' 8 bytes change: flags (fAlwaysCalc), tokens and every record stay in place.
void setXlsFormulaResults(std::vector<unsigned char>& stream, const std::vector<ResultChange>& changes,
                          std::vector<bool>& made);

/// Writes to `to` (UTF-8 paths; `to` must not exist, and is created exclusively) the .xls
/// at `from` with the changes made to its "Workbook" stream, every other byte of the file
/// as it was: the results are written where the stream's sectors or mini sectors lie.
/// False, with nothing written to `to` (a file that was there is left alone), when `from`
/// is no sound compound file with a workbook stream, when no change is made (a BIFF5 or
/// encrypted book makes none), or when `to` cannot be written whole; made as for
/// setXlsFormulaResults, all false when it returns false.
bool writeXlsWithResults(const std::string& from, const std::string& to, const std::vector<ResultChange>& changes,
                         std::vector<bool>& made);

}  // namespace xlconv
