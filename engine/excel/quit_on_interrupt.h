// Quitting the application when the user interrupts the program, so that no hidden instance
// outlives it. The interrupt runs on a thread of its own, and a COM pointer belongs to the
// apartment that made it: the instance is reached there through the global interface table.
// When Quit does not return within a few seconds (a dialog, a stuck call), the process is
// ended by its handle.
#pragma once

#include "engine/excel/dispatch.h"

namespace xlconv {

class QuitOnInterrupt {
 public:
  /// From now on an interrupt calls application.Quit() (best effort), then ends process
  /// (a handle this object owns; may be null) if Quit has not returned in time.
  QuitOnInterrupt(const AutomationObject& application, HANDLE process);
  /// Withdraws that again, for an instance already quit.
  ~QuitOnInterrupt();
  QuitOnInterrupt(const QuitOnInterrupt&) = delete;
  QuitOnInterrupt& operator=(const QuitOnInterrupt&) = delete;

 private:
  ComPtr<IGlobalInterfaceTable> table_;
  DWORD cookie_ = 0;
  HANDLE process_;
  int cleanupId_ = -1;
};

}  // namespace xlconv
