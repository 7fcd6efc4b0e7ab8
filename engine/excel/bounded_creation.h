// Starting Excel within a bound. A first-run, sign-in or activation dialog keeps a new
// automation instance from answering, so that CoCreateInstance never returns; and Excel's
// process joins the program's job only once it answers. The creation runs on a thread of
// its own; past the bound, the server processes it started are ended.
#pragma once

#include <string>

#include "engine/excel/com.h"

namespace xlconv {

/// A new local-server instance of classId (registered under progId), for the calling
/// apartment, within seconds. Throws SpreadsheetError: the creation's failure, or, past the
/// bound, a text that says the instance did not start, after ending the processes of the
/// class's server program that appeared meanwhile.
ComPtr<IDispatch> createWithin(const CLSID& classId, const std::string& progId, int seconds);

}  // namespace xlconv
