// Starting Excel within a bound. A first-run, sign-in or activation dialog keeps a new
// automation instance from answering, so that CoCreateInstance never returns; and every call
// after it needs Excel's process, to end it past the call's bound. The creation runs on a
// thread of its own, and the process is found from the creation itself: the one the COM
// launcher started for it meanwhile, never another of that program (a user's own Excel).
#pragma once

#include <string>

#include "engine/excel/com.h"

namespace xlconv {

struct StartedInstance {
  ComPtr<IDispatch> application;
  DWORD process = 0;  // the server process the creation started
};

/// A new local-server instance of classId (registered under progId), for the calling
/// apartment, with its process, within seconds. Throws SpreadsheetError in words: past the
/// bound, or where the creation failed or its process cannot be found, after ending the
/// server processes the creation started.
StartedInstance createWithin(const CLSID& classId, const std::string& progId, int seconds);

}  // namespace xlconv
