// The processes of a local server's program that the COM launcher starts for a creation,
// told apart from a user's own (an Excel started from the desktop meanwhile must survive
// whatever the program ends) by their command line, which carries "/automation" or
// "-Embedding", or, where no command line can be told, by the process that started them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace xlconv {

/// The file name of classId's registered server program ("EXCEL.EXE"), upper case.
std::wstring serverProgramOf(const CLSID& classId);

class ServerProcesses {
 public:
  /// Takes note of the program's processes running now.
  explicit ServerProcesses(std::wstring program);

  /// The program's processes started since by the COM launcher.
  std::vector<DWORD> startedSince() const;

  /// Ends the processes.
  static void end(const std::vector<DWORD>& ids);

 private:
  std::wstring program_;
  std::vector<DWORD> before_;
};

}  // namespace xlconv
