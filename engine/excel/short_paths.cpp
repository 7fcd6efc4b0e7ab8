#include "engine/excel/short_paths.h"

#include <windows.h>

#include "engine/failure_texts.h"
#include "engine/spreadsheet.h"
#include "platform/interrupts.h"
#include "platform/text-win32.h"
#include "readers/file_path.h"

namespace xlconv {

namespace {

// Excel's own limit on a full path, in UTF-16 units.
const std::size_t kExcelPathLimit = 218;
// How long a refused move is tried again, and the longest pause between tries.
const DWORD kMoveRetryMs = 5000;
const DWORD kMovePauseLimitMs = 500;
// How long the files still held at the end may take to be let go.
const DWORD kHeldAtEndMs = 3000;

std::wstring nameOf(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }
std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring extensionOf(const std::wstring& path) {
  const std::wstring name = nameOf(path);
  const std::size_t dot = name.find_last_of(L'.');
  return dot == std::wstring::npos ? L"" : name.substr(dot);
}

bool refusedForSave(const std::wstring& path) {
  const std::wstring name = nameOf(path);
  return path.size() > kExcelPathLimit || name.find_first_of(L"[]") != std::wstring::npos;
}

// The wide API's form of a long absolute path, as the readers open it.
std::wstring longForm(const std::wstring& path) { return toUtf16(longFormOf(toUtf8(path))); }

bool fileExists(const std::wstring& path) { return GetFileAttributesW(longForm(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

ShortPaths::ShortPaths() {
  cleanupId_ = registerCleanup([this] {
    std::lock_guard<std::mutex> lock(saving_);
    if (!inProgress_.empty()) DeleteFileW(inProgress_.c_str());
    for (const std::wstring& held : held_) DeleteFileW(held.c_str());
  });
}

ShortPaths::~ShortPaths() {
  unregisterCleanup(cleanupId_);
  // The files a scanner or Excel still held when they were done with: let go by now, as a
  // rule, once Excel has ended.
  const ULONGLONG giveUp = GetTickCount64() + kHeldAtEndMs;
  for (const std::wstring& held : held_) {
    while (!DeleteFileW(held.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND && GetTickCount64() < giveUp) {
      Sleep(100);
    }
  }
  if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
}

void ShortPaths::saving(const std::string& temporary) {
  std::lock_guard<std::mutex> lock(saving_);
  inProgress_ = toUtf16(temporary);
}

bool ShortPaths::refusedForOpen(const std::string& path) { return toUtf16(path).size() > kExcelPathLimit; }

std::wstring ShortPaths::folder() {
  if (!folder_.empty()) return folder_;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) throw SpreadsheetError("找不到临时文件夹：" + systemReason(GetLastError()));
  std::wstring made = std::wstring(temp, length) + L"xlconv-" + std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(made.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    throw SpreadsheetError("无法建立临时文件夹：" + systemReason(GetLastError()));
  }
  folder_ = made;
  return folder_;
}

std::string ShortPaths::linkTo(const std::string& source) {
  const std::wstring wide = toUtf16(source);
  std::wstring link;
  do {
    link = folder() + L"\\s" + std::to_wstring(++counter_) + extensionOf(wide);
  } while (fileExists(link));
  if (!CreateHardLinkW(link.c_str(), longForm(wide).c_str(), nullptr) &&
      !CopyFileW(longForm(wide).c_str(), link.c_str(), TRUE)) {
    throw SpreadsheetError("无法打开[" + source + "]：" + systemReason(GetLastError()));
  }
  return toUtf8(link);
}

std::string ShortPaths::temporaryFor(const std::string& target) {
  const std::wstring wide = toUtf16(target);
  const std::wstring extension = extensionOf(wide);
  const std::wstring folderOfTarget = folderOf(wide);
  const std::wstring besideTarget = folderOfTarget + L"\\~xlconv-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  const bool beside = !refusedForSave(besideTarget + L"0000" + extension) &&
                      folderOfTarget.find_first_of(L"[]") == std::wstring::npos;
  const auto refusing = [&] {
    for (const std::wstring& folder : refusingFolders_) {
      if (sameFileName(folder, folderOfTarget)) return true;
    }
    return false;
  };
  if (beside && !refusing()) {
    for (;;) {
      const std::wstring temporary = besideTarget + std::to_wstring(++counter_) + extension;
      const HANDLE reserved = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
      if (reserved != INVALID_HANDLE_VALUE) {
        CloseHandle(reserved);
        return toUtf8(temporary);
      }
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      if (error != ERROR_ACCESS_DENIED) return toUtf8(temporary);  // Excel's SaveAs tells what is wrong
      refusingFolders_.push_back(folderOfTarget);
      break;
    }
  }
  if (refusing() && acceptedForSave(target)) return "";
  std::wstring temporary;
  do {
    temporary = folder() + L"\\t" + std::to_wstring(++counter_) + extension;
  } while (fileExists(temporary));
  return toUtf8(temporary);
}

bool ShortPaths::acceptedForSave(const std::string& path) { return !refusedForSave(toUtf16(path)); }

bool ShortPaths::exists(const std::string& path) { return fileExists(toUtf16(path)); }

ShortPaths::Placement ShortPaths::moveIntoPlace(const std::string& temporary, const std::string& target) {
  const std::wstring from = toUtf16(temporary), to = longForm(toUtf16(target));
  // A scanner or a sync client opens a file just closed, for a moment: the move is tried
  // again for a while before it counts as refused.
  DWORD error = 0;
  DWORD waited = 0;
  for (DWORD pause = 50;; pause = pause * 2 > kMovePauseLimitMs ? kMovePauseLimitMs : pause * 2) {
    // No MOVEFILE_REPLACE_EXISTING: a file that took the name meanwhile stays as it is.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) return Placement::Placed;
    error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    if (waited >= kMoveRetryMs) return Placement::Refused;
    Sleep(pause);
    waited += pause;
  }
  DeleteFileW(from.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    throw SpreadsheetError(failureText(Failure::TargetExists, target));
  }
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    throw SpreadsheetError(failureText(Failure::DiskFull, target));
  }
  throw SpreadsheetError("无法保存[" + target + "]：" + systemReason(error));
}

void ShortPaths::removeSoon(const std::string& path) {
  if (path.empty()) return;
  const std::wstring wide = toUtf16(path);
  if (DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
  std::lock_guard<std::mutex> lock(saving_);
  held_.push_back(wide);
}

void ShortPaths::remove(const std::string& path) {
  if (!path.empty()) DeleteFileW(toUtf16(path).c_str());
}

}  // namespace xlconv
