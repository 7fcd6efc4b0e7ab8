// The names the program and its component inside the engine agree on: the service the
// component registers and the arguments of its one method, XJob::execute.
#pragma once

namespace xlconv {
namespace engine_job {

const char* const kService = "org.xlconv.EngineJob";

const char* const kAction = "Action";  // one of those below
// URL, Filter (may be empty), FilterOptions (a text source's; may be empty), Hidden, Container,
// Encrypted -> its number (> 0)
const char* const kOpen = "open";
// Document (the number), FileFormat -> the names of the sheets whose panes need a view
const char* const kPrepare = "prepare";
const char* const kShowView = "show view";  // Document -> whether it was shown
const char* const kStore = "store";         // Document, URL, Filter
const char* const kClose = "close";         // Document

const char* const kUrl = "URL";
const char* const kFilter = "Filter";
const char* const kFilterOptions = "FilterOptions";  // for the engine's text import, if it takes the file
const char* const kHidden = "Hidden";
const char* const kDocument = "Document";
const char* const kFileFormat = "FileFormat";
const char* const kContainer = "Container";  // the file is a compound file or ZIP package
const char* const kEncrypted = "Encrypted";  // the workbook is encrypted

// A part of the Calc window, relative to the installation's base folder: the engine can
// show a document's view only where its installation has it (Debian's libreoffice-calc;
// libreoffice-calc-nogui has no window parts and ends when a view is shown).
const char* const kCalcWindowPart = "share/config/soffice.cfg/modules/scalc/ui/inputbar.ui";

// The texts an open fails with when the file is no readable workbook; the program puts
// them into words for the user.
const char* const kPasswordAsked = "xlconv: the engine asked for a password";
const char* const kOnlyTextImport = "xlconv: only a text import reads this container";

}  // namespace engine_job
}  // namespace xlconv
