/*
 * Pure string functions for both path styles. On Windows, every "/" first becomes "\". rootOf then
 * cuts off the part that ".." may not climb above, and resolveComponents rebuilds the rest without
 * empty, "." or ".." components. absoluteNormalised takes the root from the current directory when
 * the typed root is not absolute.
 */
#include "platform/paths.h"

#include <cctype>
#include <vector>

namespace xlconv {

namespace {

bool isDriveSpec(const std::string& text) {
  return text.size() == 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// The leading part that ".." never climbs above: "/" (POSIX); "D:", "D:\", "\\server\share\"
// or "\" (Windows, separators already made backslashes).
std::string rootOf(PathStyle style, const std::string& path) {
  // "//x" gives root "/" and rest "/x". The empty first component is dropped later.
  if (style == PathStyle::Posix) return path.rfind('/', 0) == 0 ? "/" : "";
  if (path.rfind("\\\\", 0) == 0) {
    // UNC: \\server\share is the root.
    std::size_t server = path.find('\\', 2);
    // "\\server" alone is all root. "\\server\share" gets a trailing "\", so a named share's root
    // always ends in a separator.
    if (server == std::string::npos) return path;
    std::size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path + "\\" : path.substr(0, share + 1);
  }
  if (path.size() >= 2 && isDriveSpec(path.substr(0, 2))) {
    // "D:" alone is drive-relative and "D:\" absolute. isAbsoluteRoot tells them apart by length
    // 3.
    return path.size() >= 3 && path[2] == '\\' ? path.substr(0, 3) : path.substr(0, 2);
  }
  return path.rfind('\\', 0) == 0 ? "\\" : "";
}

bool isAbsoluteRoot(PathStyle style, const std::string& root) {
  if (style == PathStyle::Posix) return root == "/";
  // "\" and "D:" are shorter than 3 and not UNC, so they are resolved against the current
  // directory.
  return root.size() >= 3 || root.rfind("\\\\", 0) == 0;
}

std::string resolveComponents(PathStyle style, const std::string& root, const std::string& rest) {
  const char sep = preferredSeparator(style);
  std::vector<std::string> parts;
  std::string current;
  auto flush = [&]() {
    if (current == "..") {
      // A ".." at the top is dropped, so "/../../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!current.empty() && current != ".") {
      parts.push_back(current);
    }
    current.clear();
  };
  for (char c : rest) {
    if (c == sep) {
      flush();
    } else {
      current += c;
    }
  }
  flush();
  std::string result = root;
  // The root already ends in its separator, so separators go only between parts. With no parts,
  // "D:\..\.." yields just "D:\".
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += sep;
    result += parts[i];
  }
  return result;
}

std::string withPreferredSeparators(PathStyle style, std::string path) {
  if (style == PathStyle::Windows) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

}  // namespace

bool isPathSeparator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char preferredSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

DirAndBase splitDirBase(PathStyle style, const std::string& path) {
  DirAndBase result;
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (isPathSeparator(style, path[i])) last = i;
  }
  if (last == std::string::npos) {
    result.base = path;
    return result;
  }
  result.hasSeparator = true;
  result.base = path.substr(last + 1);
  result.dir = path.substr(0, last);
  // A root keeps its own separator: "/" rather than "", "D:\" rather than "D:".
  if (result.dir.empty() || (style == PathStyle::Windows && isDriveSpec(result.dir))) {
    result.dir += path[last];
  }
  return result;
}

std::string joinPath(PathStyle style, const std::string& folder, const std::string& name) {
  return folder + preferredSeparator(style) + name;
}

std::string absoluteNormalised(PathStyle style, const std::string& cwd, const std::string& path) {
  const std::string typed = withPreferredSeparators(style, path);
  std::string root = rootOf(style, typed);
  std::string rest = typed.substr(root.size());
  if (!isAbsoluteRoot(style, root)) {
    const std::string base = withPreferredSeparators(style, cwd);
    const std::string baseRoot = rootOf(style, base);
    // The drive letters are compared without case, so "c:a" with a current directory of "C:\work"
    // counts as the same drive.
    if (style == PathStyle::Windows && isDriveSpec(root) &&
        !(baseRoot.size() >= 2 && std::toupper(static_cast<unsigned char>(baseRoot[0])) ==
                                      std::toupper(static_cast<unsigned char>(root[0])))) {
      // "E:name" with the current directory on another drive: relative to that drive's root.
      root += '\\';
    } else if (style == PathStyle::Windows && root == "\\") {
      // "\name": the root of the current directory's drive.
      root = baseRoot;
    } else {
      // With cwd "C:\work" and path "C:a", baseRoot is "C:\" and rest becomes "work\a", resolving
      // to "C:\work\a".
      rest = base.substr(baseRoot.size()) + preferredSeparator(style) + rest;
      root = baseRoot;
    }
  }
  return resolveComponents(style, root, rest);
}

std::string enginePath(PathStyle style, const std::string& path) {
  return withPreferredSeparators(style, path);
}

}  // namespace xlconv
