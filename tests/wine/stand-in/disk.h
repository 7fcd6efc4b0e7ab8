// The stand-in's few file operations, on UTF-16 paths as Automation hands them over.
#pragma once

#include <windows.h>

#include <string>

namespace standin {

/// Adds one UTF-8 line to the journal beside the stand-in's executable, where the tests read
/// which calls arrived.
void journal(const std::wstring& line);

/// The first bytes of a file (at most count); false with the system's error when unreadable.
bool readStart(const std::wstring& path, std::size_t count, std::string& start, DWORD& error);

/// Writes a new file (never replacing one); 0 or the system's error.
DWORD writeFile(const std::wstring& path, const std::string& content, bool replace);
DWORD writeNewFile(const std::wstring& path, const std::string& content);

}  // namespace standin
