/*
 * Checks the POSIX file system against a real temporary folder. The fixture builds one of each
 * kind of entry under "d". The tests compare the three yes/no queries, the kinds that list
 * reports, the listing error text, and a current directory too long for getcwd's first buffer.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/fakes/temp_folder.h"

namespace xlconv {
namespace {

namespace fs = std::filesystem;

// One of each kind of thing a folder can hold.
class PosixFilesTest : public testing::Test {
 protected:
  PosixFilesTest() {
    temp.file("d/book.xls");
    temp.file("d/.hidden");
    temp.folder("d/sub");
    // The link targets are absolute paths from temp.at, so they resolve whatever the current
    // directory is. "d/gone" is never created, which leaves "dangling" pointing at nothing.
    fs::create_directory_symlink(temp.at("d/sub"), temp.at("d/to-folder"));
    fs::create_symlink(temp.at("d/book.xls"), temp.at("d/to-file"));
    fs::create_symlink(temp.at("d/gone"), temp.at("d/dangling"));
    // A named pipe exists but is neither a regular file nor a folder, so it must answer false to
    // isFolder and to isFile.
    EXPECT_EQ(mkfifo(temp.at("d/pipe").c_str(), 0600), 0);
  }
  fakes::TempFolder temp;
  std::unique_ptr<FileSystem> files = makeNativeFileSystem();
};

struct KindCase {
  const char* name;
  bool folder;
  bool file;
  bool exists;
};

TEST_F(PosixFilesTest, TellsFoldersFilesAndAnythingElseApart) {
  // "d/dangling" is found only through lstat. Under "d/book.xls/under", lstat fails with ENOTDIR,
  // which exists treats as a definite absence.
  for (const KindCase& c : {KindCase{"d", true, false, true}, KindCase{"d/book.xls", false, true, true},
                            KindCase{"d/to-folder", true, false, true}, KindCase{"d/to-file", false, true, true},
                            KindCase{"d/dangling", false, false, true}, KindCase{"d/pipe", false, false, true},
                            KindCase{"d/missing", false, false, false},
                            KindCase{"d/book.xls/under", false, false, false}}) {
    const std::string path = temp.at(c.name);
    EXPECT_EQ(files->isFolder(path), c.folder) << c.name;
    EXPECT_EQ(files->isFile(path), c.file) << c.name;
    EXPECT_EQ(files->exists(path), c.exists) << c.name;
  }
}

TEST_F(PosixFilesTest, ListsEveryEntryWithItsKind) {
  std::vector<std::pair<std::string, FolderEntry::Kind>> listed;
  for (const FolderEntry& entry : files->list(temp.at("d"))) listed.emplace_back(entry.name, entry.kind);
  // Sorted because list keeps readdir's order.
  std::sort(listed.begin(), listed.end());
  using K = FolderEntry::Kind;
  const std::vector<std::pair<std::string, FolderEntry::Kind>> expected{
      {".hidden", K::File}, {"book.xls", K::File}, {"dangling", K::File}, {"pipe", K::File},
      {"sub", K::Folder},   {"to-file", K::File},  {"to-folder", K::LinkToFolder}};
  EXPECT_EQ(listed, expected);
}

TEST_F(PosixFilesTest, ListingFailureNamesTheFolder) {
  // Both a missing folder and a regular file make opendir fail, and the message must hold the path
  // in brackets.
  for (const std::string& path : {temp.at("d/missing"), temp.at("d/book.xls")}) {
    try {
      files->list(path);
      ADD_FAILURE() << "listed " << path;
    } catch (const FileSystemError& failure) {
      EXPECT_NE(std::string(failure.what()).find("[" + path + "]"), std::string::npos) << failure.what();
    }
  }
}

TEST_F(PosixFilesTest, KnowsALongCurrentDirectory) {
  std::string deep = temp.path();
  // Twelve steps of "/" plus 40 letters add 492 characters, so the 256-character first buffer is
  // too short and the doubling loop must run.
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const fs::path before = fs::current_path();
  ASSERT_EQ(chdir(deep.c_str()), 0);
  const std::string cwd = files->currentDirectory();
  fs::current_path(before);
  // canonical resolves any link in the temporary path, matching the physical path getcwd reports.
  EXPECT_EQ(cwd, fs::canonical(deep).string());
}

}  // namespace
}  // namespace xlconv
