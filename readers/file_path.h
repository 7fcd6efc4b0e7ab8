// The path by which the readers open a file. Windows' file functions take a full path past
// MAX_PATH only in its long form ("\\?\C:\..." or "\\?\UNC\server\share\..."), unless the
// program's manifest and the machine's policy both allow long paths; a reader that cannot
// open its source would skip every check of it in silence.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace xlconv {

namespace file_path_detail {

// The longest path the plain form takes for a file (MAX_PATH with its terminator), less
// the room Windows keeps for a folder's 8.3 names.
inline constexpr std::size_t kPlainFormLimit = 260 - 12;

// The UTF-16 units of UTF-8 text: one per character, two for one past the BMP.
inline std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace file_path_detail

/// path (UTF-8) in the long form where it is a Windows drive or UNC path too long for
/// MAX_PATH, separators made backslashes; any other path as it is.
inline std::string longFormOf(const std::string& path) {
  using namespace file_path_detail;
  if (utf16Length(path) < kPlainFormLimit) return path;
  std::string backslashed = path;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const bool drive = path.size() > 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     isSeparator(path[2]);
  if (drive) return "\\\\?\\" + backslashed;
  const bool unc = path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] != '?' && path[2] != '.';
  if (unc) return "\\\\?\\UNC\\" + backslashed.substr(2);
  return path;
}

/// The path to open path (UTF-8) by.
inline std::filesystem::path readerPath(const std::string& path) { return std::filesystem::u8path(longFormOf(path)); }

}  // namespace xlconv
