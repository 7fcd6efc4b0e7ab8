// An in-memory file tree: folders list their entries in the order they were added. Paths
// are matched as a file system would (separators of the style, doubled and trailing ones,
// "." and "..", relative ones under the current directory), optionally ignoring case.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace xlconv::fakes {

class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(PathStyle style = PathStyle::Posix, std::string cwd = "/cwd")
      : style_(style), cwd_(std::move(cwd)) {
    addFolder(cwd_);
  }

  void addFile(const std::string& path) { add(path, FolderEntry::Kind::File); }
  void addFolder(const std::string& path) { add(path, FolderEntry::Kind::Folder); }
  void addLinkToFolder(const std::string& path) { add(path, FolderEntry::Kind::LinkToFolder); }
  /// list(path) throws FileSystemError(reason) from now on.
  void failListing(const std::string& path, const std::string& reason) { listFailures_[clean(path)] = reason; }
  /// exists(path) answers true though nothing is in the tree there.
  void markExisting(const std::string& path) { alsoExisting_[clean(path)] = true; }
  /// Paths then match whatever their letters' case, as on Windows.
  void ignoreCase() { ignoreCase_ = true; }
  void failCurrentDirectory(const std::string& reason) { cwdFailure_ = reason; }

  bool isFolder(const std::string& path) override {
    const Node* node = find(path);
    return node && node->kind != FolderEntry::Kind::File;
  }
  bool isFile(const std::string& path) override {
    const Node* node = find(path);
    return node && node->kind == FolderEntry::Kind::File;
  }
  bool exists(const std::string& path) override {
    return find(path) != nullptr || (!path.empty() && lookup(alsoExisting_, path) != nullptr);
  }
  std::vector<FolderEntry> list(const std::string& folder) override {
    ++listings[folder];
    if (const std::string* failure = lookup(listFailures_, folder)) throw FileSystemError(*failure);
    const Node* node = find(folder);
    if (!node || node->kind == FolderEntry::Kind::File) throw FileSystemError("no such folder: " + folder);
    std::vector<FolderEntry> entries;
    for (const std::string& child : node->children) {
      const Node& entry = nodes_.at(child);
      entries.push_back({entry.name, entry.kind});
    }
    return entries;
  }
  std::string currentDirectory() override {
    if (!cwdFailure_.empty()) throw FileSystemError(cwdFailure_);
    return cwd_;
  }

  std::map<std::string, int> listings;  // list() calls by the path as asked

 private:
  struct Node {
    FolderEntry::Kind kind;
    std::string name;
    std::vector<std::string> children;  // cleaned paths, in the order added
  };

  bool isSeparator(char c) const { return isPathSeparator(style_, c); }

  // The length of the root ("/", "D:\", or "\\" before a server), which no clean-up shortens.
  std::size_t rootLength(const std::string& path) const {
    if (style_ == PathStyle::Windows && path.size() >= 3 && path[1] == ':') return 3;
    return style_ == PathStyle::Windows && path.rfind("\\\\", 0) == 0 ? 2 : 1;
  }

  std::string clean(const std::string& path) const {
    const char sep = preferredSeparator(style_);
    const bool absolute = (!path.empty() && isSeparator(path[0])) ||
                          (style_ == PathStyle::Windows && path.size() > 1 && path[1] == ':');
    std::string typed = absolute ? path : cwd_ + sep + path;
    for (char& c : typed) {
      if (isSeparator(c)) c = sep;
    }
    // Component by component: empty ones and "." dropped, ".." taking the one before.
    const std::string root = typed.substr(0, rootLength(typed));
    std::vector<std::string> parts;
    std::size_t begin = root.size();
    while (begin <= typed.size()) {
      std::size_t end = typed.find(sep, begin);
      if (end == std::string::npos) end = typed.size();
      const std::string part = typed.substr(begin, end - begin);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      begin = end + 1;
    }
    std::string result = root;
    for (const std::string& part : parts) result += (result.size() > root.size() ? std::string(1, sep) : "") + part;
    return result;
  }

  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  bool same(const std::string& a, const std::string& b) const { return ignoreCase_ ? lower(a) == lower(b) : a == b; }

  template <typename Map>
  auto lookup(Map& map, const std::string& path) const -> decltype(&map.begin()->second) {
    const std::string at = clean(path);
    for (auto& [where, value] : map) {
      if (same(where, at)) return &value;
    }
    return nullptr;
  }

  // An empty path names nothing, as for the system's own calls.
  const Node* find(const std::string& path) const { return path.empty() ? nullptr : lookup(nodes_, path); }

  void add(const std::string& path, FolderEntry::Kind kind) {
    const std::string at = clean(path);
    if (nodes_.count(at)) return;
    std::size_t cut = at.size();
    while (cut > 0 && !isSeparator(at[cut - 1])) --cut;
    nodes_[at] = Node{kind, at.substr(cut), {}};
    if (at.size() <= rootLength(at)) return;
    const std::string parent = at.substr(0, std::max(cut - 1, rootLength(at)));
    add(parent, FolderEntry::Kind::Folder);
    nodes_[parent].children.push_back(at);
  }

  PathStyle style_;
  std::string cwd_;
  bool ignoreCase_ = false;
  std::string cwdFailure_;
  std::map<std::string, Node> nodes_;
  std::map<std::string, std::string> listFailures_;
  std::map<std::string, bool> alsoExisting_;
};

}  // namespace xlconv::fakes
