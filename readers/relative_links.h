// Whether a workbook links to other files by paths relative to its own folder. The Linux
// engine resolves such paths against the folder it opened the workbook from, so a source
// that holds them is opened through a link beside its copy; one that holds none is opened
// where it is, and its CELL("filename") then names its own folder.
#pragma once

#include <string>
#include <vector>

#include "readers/xlsx_losses.h"

namespace xlconv {

/// Whether the workbook at path (UTF-8) may hold a link to another file given relative to
/// its own folder: references to other workbooks and hyperlinks to files. True also where
/// the file cannot be read well enough to tell (the safe answer).
bool mayHoldRelativeFileLinks(const std::string& path);

/// As mayHoldRelativeFileLinks for a package whose entries are `names` and whose parts
/// `read` gives: only its relationship parts (*.rels) are read. A relationship counts where
/// it is external or names an external workbook's path; an empty target or one that starts
/// with '#' names a place in the workbook itself.
bool packageMayHoldRelativeFileLinks(const std::vector<std::string>& names, const PartReader& read);

/// As mayHoldRelativeFileLinks for an .xls workbook stream's bytes (BIFF5 or BIFF8): the
/// SUPBOOK (BIFF8) and EXTERNSHEET (BIFF5) records of the globals and the HLINK records of
/// each sheet the globals list. An encrypted or damaged stream, one the sheet list does not
/// lead through, is true.
bool workbookStreamMayHoldRelativeFileLinks(const std::vector<unsigned char>& stream);

}  // namespace xlconv
