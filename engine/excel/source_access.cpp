/*
 * Checks a source file before Excel is asked to open it, turning a refused open into a
 * SpreadsheetError worded by failureText, and tells whether a source has vanished. Both functions
 * take a UTF-8 path and reach it through longFormOf, the same form the readers use, so a path
 * longer than MAX_PATH is checked as they see it.
 */
#include "engine/excel/source_access.h"

#include <windows.h>

#include "engine/failure_texts.h"
#include "engine/spreadsheet.h"
#include "platform/text-win32.h"
#include "readers/file_path.h"

namespace xlconv {

void checkSourceReadable(const std::string& path) {
  // As the readers open it: reading, and sharing everything, so that only a holder that
  // shares nothing keeps it.
  const HANDLE file = CreateFileW(toUtf16(longFormOf(path)).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return;
  }
  const DWORD error = GetLastError();
  // Each handled code has its own Failure wording: access denied, sharing or lock violation, and a
  // missing file or folder. Any other code falls back to a generic text with the system's reason.
  switch (error) {
    case ERROR_ACCESS_DENIED:
      throw SpreadsheetError(failureText(Failure::NoReadPermission, path, systemReason(error)));
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      throw SpreadsheetError(failureText(Failure::HeldByAnother, path, systemReason(error)));
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      throw SpreadsheetError(failureText(Failure::SourceGone, path, systemReason(error)));
    default:
      throw SpreadsheetError("无法读取[" + path + "]：" + systemReason(error));
  }
}

bool sourceGone(const std::string& path) {
  // If the attribute query fails for any other reason, such as denied access or a network error,
  // the file counts as still there. Only a true absence reports it gone.
  if (GetFileAttributesW(toUtf16(longFormOf(path)).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

}  // namespace xlconv
