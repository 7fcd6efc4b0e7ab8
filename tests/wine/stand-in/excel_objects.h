// The stand-in's Automation objects, exactly the members the program uses:
// Application { Visible (put), Workbooks (get), Quit(), Calculation (get, put) } ->
// Workbooks { Open(path), Count, Item(i) { FullName } } ->
// Workbook { SaveAs(named arguments), Close(), Worksheets (get), CheckCompatibility (put),
// FileFormat (get) } -> Worksheets { Count, Item(i) }
// -> Worksheet { Name, Cells } -> Cells { Find(...) } -> the cell found { Row, Column }.
// Every call arriving that the tests look for is written to the journal.
#pragma once

#include "dispatch_object.h"

namespace standin {

/// The hidden window whose handle Application.Hwnd answers, as Excel's main window.
void setMainWindow(HWND window);

/// Whether the call arriving now is put off, as a busy Excel does (SERVERCALL_RETRYLATER):
/// the next few calls after opening a workbook marked "BUSY".
bool putsOffThisCall();

/// Whether the tests put a file of that name beside the stand-in's executable, to make
/// every instance behave as an office's Excel can (a dialog at start, refused settings).
bool markedBesideExecutable(const wchar_t* name);

/// Whether a call in that locale fails with DISP_E_UNKNOWNLCID, as an English Excel under
/// other regional settings fails every locale but US English (1033): so when the tests put
/// "english-only" beside the executable. A refusal is journaled.
bool refusesLocale(LCID locale);

/// A new Application object (one reference, the caller's). Its Quit, or the client's last
/// release of it, ends the server's message loop.
DispatchObject* makeApplication();

}  // namespace standin
