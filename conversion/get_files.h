// The recursive search for files by extension, offered beside the conversion run.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace xlconv {

/// The paths of the files under dir whose extension (from the last dot, dot included; none
/// when every dot leads the name) equals suffix ignoring case, depth first and top down, a
/// folder's files before its subfolders, in listing order. Links to folders are neither
/// entered nor taken for files; folders that cannot be listed are passed over.
std::vector<std::string> getFiles(FileSystem& files, PathStyle style, const std::string& dir,
                                  const std::string& suffix, bool ifsubDir = true);

/// The same on the machine's own file system. Inline, so that the machine's file system is
/// linked where this is called rather than into the logic library, which the machine's
/// library itself depends on.
inline std::vector<std::string> getFiles(const std::string& dir, const std::string& suffix, bool ifsubDir = true) {
  return getFiles(*makeNativeFileSystem(), nativePathStyle(), dir, suffix, ifsubDir);
}

}  // namespace xlconv
