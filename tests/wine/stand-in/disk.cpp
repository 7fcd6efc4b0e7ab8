#include "disk.h"

#include "platform/handle-win32.h"
#include "platform/text-win32.h"

namespace standin {

namespace {

using xlconv::FileHandle;

std::wstring journalPath() {
  wchar_t module[MAX_PATH];
  // GetModuleFileNameW's returned length sizes the string. The +1 keeps the trailing backslash,
  // and with no backslash npos+1 is 0, leaving the journal's bare name.
  std::wstring path(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"stand-in-journal.txt";
}

}  // namespace

void journal(const std::wstring& line) {
  // FILE_APPEND_DATA with OPEN_ALWAYS creates the journal on first use and puts each line at its
  // end.
  const FileHandle file(CreateFileW(journalPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A journal that cannot be opened is skipped, and the call being served goes on.
  if (!file.valid()) return;
  const std::string text = xlconv::toUtf8(line) + "\n";
  DWORD written = 0;
  WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool readStart(const std::wstring& path, std::size_t count, std::string& start, DWORD& error) {
  const FileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    error = GetLastError();
    return false;
  }
  // Zero-filled to count, then cut to what was read: count 32 on a 10-byte file leaves 10 bytes.
  start.assign(count, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), &start[0], static_cast<DWORD>(count), &got, nullptr)) {
    error = GetLastError();
    return false;
  }
  start.resize(got);
  return true;
}

DWORD writeNewFile(const std::wstring& path, const std::string& content) { return writeFile(path, content, false); }

DWORD writeFile(const std::wstring& path, const std::string& content, bool replace) {
  // CREATE_ALWAYS truncates an existing file, while CREATE_NEW fails when one exists; share mode 0
  // shuts others out meanwhile.
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return GetLastError();
  DWORD written = 0;
  if (!WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
    return GetLastError();
  }
  return 0;
}

}  // namespace standin
