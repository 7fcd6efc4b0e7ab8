// Excel's own process, found from its creation (see bounded_creation.h). The program ends
// it when a call passes its bound or when Quit does not return after an interrupt; and a
// job object of the program's own, which ends its processes when the program's last handle
// to it closes, ends Excel with the program however the program ends (COM would keep a
// hidden Excel alive for minutes after its client died, holding the user's file).
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>


namespace xlconv {

class ExcelProcess {
 public:
  /// The process, put into the program's job; nullptr when it cannot be opened.
  static std::unique_ptr<ExcelProcess> opened(DWORD id);
  ~ExcelProcess();
  ExcelProcess(const ExcelProcess&) = delete;
  ExcelProcess& operator=(const ExcelProcess&) = delete;

  /// Ends the process at once; a call blocked in it then fails.
  void kill();
  /// Lets the process outlive the program (it serves the user now): the program's job no
  /// longer ends its processes, and instances started later get a job of their own.
  void leaveRunning();
  /// Whether the process ends within the time (it may already have).
  bool endsWithin(std::chrono::milliseconds time) const;
  /// A handle of its own to the process (to close), for a thread that may outlive this object.
  HANDLE duplicateHandle() const;

 private:
  explicit ExcelProcess(HANDLE process) : process_(process) {}
  HANDLE process_;
};

}  // namespace xlconv
