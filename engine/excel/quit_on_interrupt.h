// Quitting the application when the user interrupts the program, so that no hidden instance
// outlives it. The interrupt runs on a thread of its own, and a COM pointer belongs to the
// apartment that made it: the instance is reached there through the global interface table.
#pragma once

#include "engine/excel/dispatch.h"

namespace xlconv {

class QuitOnInterrupt {
 public:
  /// From now on an interrupt calls application.Quit() (best effort).
  explicit QuitOnInterrupt(const AutomationObject& application);
  /// Withdraws that again, for an instance already quit.
  ~QuitOnInterrupt();
  QuitOnInterrupt(const QuitOnInterrupt&) = delete;
  QuitOnInterrupt& operator=(const QuitOnInterrupt&) = delete;

 private:
  ComPtr<IGlobalInterfaceTable> table_;
  DWORD cookie_ = 0;
  int cleanupId_ = -1;
};

}  // namespace xlconv
