// Path rules as pure string functions, in the two styles the program is built for:
// Windows (drive letters, "\" and "/" both separators) and POSIX ("/" only).
#pragma once

#include <string>

namespace xlconv {

enum class PathStyle { Windows, Posix };

/// The style of the machine the program was built for.
constexpr PathStyle nativePathStyle() {
#ifdef _WIN32
  return PathStyle::Windows;
#else
  return PathStyle::Posix;
#endif
}

/// Whether c separates path components in this style.
bool isPathSeparator(PathStyle style, char c);

/// The separator the style writes: "\" on Windows, "/" on POSIX.
char preferredSeparator(PathStyle style);

/// A path cut at its last separator. dir keeps the separator of a root ("/", "D:\").
struct DirAndBase {
  bool hasSeparator = false;
  std::string dir;
  std::string base;
};
DirAndBase splitDirBase(PathStyle style, const std::string& path);

/// folder, one preferred separator, name: nothing else is added or removed.
std::string joinPath(PathStyle style, const std::string& folder, const std::string& name);

/// path made absolute against cwd (itself absolute) and normalised lexically: preferred
/// separators, doubled separators collapsed, "." and ".." resolved.
std::string absoluteNormalised(PathStyle style, const std::string& cwd, const std::string& path);

/// The path as the engine is handed it: on Windows every "/" becomes "\".
std::string enginePath(PathStyle style, const std::string& path);

}  // namespace xlconv
