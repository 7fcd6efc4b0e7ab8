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
// Document (the number), FileFormat -> two lists: the names of the sheets whose panes need
// a view, and the steps below that have work in the document, in the order they run
const char* const kPrepare = "prepare";
const char* const kStep = "step";  // Document, FileFormat, Step: one of those below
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
const char* const kStepName = "Step";

// The steps that keep what Excel would keep, each a call of its own under a bound of its own.
const char* const kDefaultFontStep = "default font";      // the font of a package's unstyled cells
const char* const kScriptFontsStep = "script fonts";      // one font per cell for every script
const char* const kPivotCellsStep = "pivot cells";        // the pivot tables' cells as stored
const char* const kStoredResultsStep = "stored results";  // the formula results as stored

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
