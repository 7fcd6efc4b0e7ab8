/*
 * Collects the paths of files whose extension matches a suffix, ignoring case, depth first.
 * getFiles upper-cases the suffix once and hands it to walk. walk lists a folder through the given
 * FileSystem, appends its matching files to one shared vector, then recurses into its subfolders.
 * A folder whose listing throws FileSystemError is skipped along with everything below it.
 */
#include "conversion/get_files.h"

#include <cctype>

namespace xlconv {

namespace {

std::string extensionOf(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A name has no extension when it has no dot or when only dots come before its last dot: ".xls"
  // gives dot 0 and first non-dot 1, so "", while "e.xls.bak" gives ".bak".
  if (dot == std::string::npos || name.find_first_not_of('.') > dot) return "";
  return name.substr(dot);
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string joined(PathStyle style, const std::string& folder, const std::string& name) {
  // A folder already ending in a separator, such as "/t/sub/", is concatenated as is, so the
  // separator is not doubled.
  if (!folder.empty() && isPathSeparator(style, folder.back())) return folder + name;
  return joinPath(style, folder, name);
}

void walk(FileSystem& files, PathStyle style, const std::string& folder, const std::string& wanted,
          bool ifsubDir, std::vector<std::string>& found) {
  std::vector<FolderEntry> entries;
  try {
    entries = files.list(folder);
  } catch (const FileSystemError&) {
    return;  // passed over with its whole subtree
  }
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::File && upper(extensionOf(entry.name)) == wanted) {
      found.push_back(joined(style, folder, entry.name));
    }
  }
  if (!ifsubDir) return;
  for (const FolderEntry& entry : entries) {
    if (entry.kind == FolderEntry::Kind::Folder) {
      walk(files, style, joined(style, folder, entry.name), wanted, ifsubDir, found);
    }
  }
}

}  // namespace

std::vector<std::string> getFiles(FileSystem& files, PathStyle style, const std::string& dir,
                                  const std::string& suffix, bool ifsubDir) {
  std::vector<std::string> found;
  walk(files, style, dir, upper(suffix), ifsubDir, found);
  return found;
}

}  // namespace xlconv
