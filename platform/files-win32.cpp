// The file system through the wide API, with Windows' rules: names ignore case where the
// volume does, "\" and "/" both separate, devices such as NUL are no files.
#include <windows.h>

#include "platform/files.h"
#include "platform/handle-win32.h"
#include "platform/text-win32.h"

namespace xlconv {

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

FolderEntry::Kind kindOf(const WIN32_FIND_DATAW& found) {
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return FolderEntry::Kind::File;
  // Symbolic links and junctions to folders are reparse points.
  if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FolderEntry::Kind::LinkToFolder;
  return FolderEntry::Kind::Folder;
}

// NUL, CON, COM1 and the like, wherever they stand: the system makes "\\.\NAME" of them.
bool isDeviceName(const std::wstring& path) {
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH && std::wstring(full, length).rfind(L"\\\\.\\", 0) == 0;
}

class WindowsFileSystem : public FileSystem {
 public:
  bool isFolder(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(toUtf16(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool isFile(const std::string& path) override {
    const std::wstring wide = toUtf16(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
    // Device names answer with attributes too; only a disk file is a file. Opening for no
    // access at all is refused neither by sharing nor by permissions.
    if (isDeviceName(wide)) return false;
    const FileHandle file(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return true;  // there and no directory: what cannot be opened is still a file
    return GetFileType(file.get()) == FILE_TYPE_DISK;
  }

  bool exists(const std::string& path) override {
    if (GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Only a definite "no such entry" counts as free; anything unclear counts as taken.
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  std::vector<FolderEntry> list(const std::string& folder) override {
    std::wstring pattern = toUtf16(folder);
    if (!pattern.empty() && !isSeparator(pattern.back())) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH));
    std::vector<FolderEntry> entries;
    if (!search.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) return entries;  // an empty drive root has not even "."
      throw FileSystemError("无法列出文件夹[" + folder + "]：" + systemReason(error));
    }
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({toUtf8(name), kindOf(found)});
    } while (FindNextFileW(search.get(), &found));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
      throw FileSystemError("无法列出文件夹[" + folder + "]：" + systemReason(error));
    }
    return entries;
  }

  std::string currentDirectory() override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), &buffer[0]);
      if (length == 0) throw FileSystemError("无法确定当前目录：" + systemReason(GetLastError()));
      if (length < buffer.size()) return toUtf8(buffer.data(), length);
      buffer.resize(length);  // too small: length is the size needed, its terminator included
    }
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeNativeFileSystem() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace xlconv
