// The file-system port: the few questions a run and the file search ask of the machine.
// Failures arrive as FileSystemError carrying the system's reason.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace xlconv {

class FileSystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One folder entry, by name, with what it is (links are followed for the kind, except that
/// a link to a folder is its own kind: neither entered nor taken for a file).
struct FolderEntry {
  enum class Kind { File, Folder, LinkToFolder };
  std::string name;
  Kind kind = Kind::File;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Whether path names an existing folder (links followed).
  virtual bool isFolder(const std::string& path) = 0;
  /// Whether path names an existing regular file (links followed).
  virtual bool isFile(const std::string& path) = 0;
  /// Whether anything at all exists at path.
  virtual bool exists(const std::string& path) = 0;
  /// The folder's entries once, in the order the file system returns them, hidden ones
  /// included, "." and ".." left out. Throws FileSystemError when it cannot be listed.
  virtual std::vector<FolderEntry> list(const std::string& folder) = 0;
  /// The current directory, absolute.
  virtual std::string currentDirectory() = 0;
};

/// The machine's own file system.
std::unique_ptr<FileSystem> makeNativeFileSystem();

}  // namespace xlconv
