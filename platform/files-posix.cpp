/*
 * Answers the FileSystem port's questions on POSIX through stat, lstat, opendir/readdir and
 * getcwd. isFolder and isFile follow links; exists does not, so a dangling link still counts as
 * present. list classifies each entry with a fresh kindOf lookup on its full path. Failures become
 * FileSystemError carrying strerror's text.
 */
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/files.h"

namespace xlconv {

namespace {

std::string systemReason(int error) { return strerror(error); }

class PosixFileSystem : public FileSystem {
 public:
  bool isFolder(const std::string& path) override {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  }

  bool isFile(const std::string& path) override {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  bool exists(const std::string& path) override {
    struct stat info;
    // lstat rather than stat: a dangling link is itself an entry, so the name it holds is not
    // free.
    if (lstat(path.c_str(), &info) == 0) return true;
    // Only a definite "no such entry" counts as free; anything unclear counts as taken.
    return errno != ENOENT && errno != ENOTDIR;
  }

  std::vector<FolderEntry> list(const std::string& folder) override {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) throw FileSystemError("无法列出文件夹[" + folder + "]：" + systemReason(errno));
    std::vector<FolderEntry> entries;
    for (;;) {
      // readdir returns null both at the end and on failure, and only a cleared errno tells the
      // two apart.
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (!entry) {
        if (errno != 0) throw FileSystemError("无法列出文件夹[" + folder + "]：" + systemReason(errno));
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({name, kindOf(folder + "/" + name)});
    }
    return entries;
  }

  std::string currentDirectory() override {
    std::string buffer(256, '\0');
    for (;;) {
      // A short buffer fails with ERANGE and the size doubles (256, 512, 1024...) until the path
      // fits. c_str() then cuts off the unused zero fill.
      if (getcwd(&buffer[0], buffer.size())) return buffer.c_str();
      if (errno != ERANGE) throw FileSystemError("无法确定当前目录：" + systemReason(errno));
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  static FolderEntry::Kind kindOf(const std::string& path) {
    struct stat link;
    struct stat target;
    const bool isLink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    // A link to a folder gives isLink and isDir both true, hence LinkToFolder. Whatever is no
    // folder once links are followed is reported as File, pipes and dangling links included.
    const bool isDir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    if (isDir) return isLink ? FolderEntry::Kind::LinkToFolder : FolderEntry::Kind::Folder;
    return FolderEntry::Kind::File;
  }
};

}  // namespace

std::unique_ptr<FileSystem> makeNativeFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace xlconv
