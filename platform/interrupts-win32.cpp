// Console events (Ctrl+C, Ctrl+Break, a closed console window, log-off, shut-down) arrive on
// a thread the system starts for them; the cleanup actions run there, then the default
// handler ends the process.
#include <windows.h>

#include "platform/cleanup-actions.h"

namespace xlconv {

namespace {

BOOL WINAPI onConsoleEvent(DWORD) {
  runCleanupsForExit();
  return FALSE;  // on to the system's handler, which ends the process
}

}  // namespace

void installInterruptHandling() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace xlconv
