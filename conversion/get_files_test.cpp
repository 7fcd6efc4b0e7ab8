/*
 * Checks getFiles against an in-memory file system, which the fixture builds afresh for each test,
 * plus one test on a real temporary folder. The get helper sets Posix paths, so each test states
 * only the folder, the suffix and whether to descend. The expected lists pin the order: a folder's
 * matches in listing order, then each subfolder's matches, recursively.
 */
#include "conversion/get_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/temp_folder.h"

namespace xlconv {
namespace {

using Lines = std::vector<std::string>;

// A tree with files before and after subfolders, a link to a folder, a folder named like a
// workbook and names that only look like the suffix.
class GetFilesTest : public testing::Test {
 protected:
  GetFilesTest() {
    // "/t/.xls" has no extension and "/t/e.xls.bak" has ".bak", so neither matches ".xls"; c.Xls
    // is added last yet is expected before every subfolder's files.
    for (const char* path : {"/t/a.xls", "/t/B.XLS", "/t/d.xlsx", "/t/.xls", "/t/e.xls.bak", "/t/README"}) {
      files.addFile(path);
    }
    files.addFile("/t/sub/deeper/g.xls");
    files.addFile("/t/sub/f.xls");
    // "l.xls" (a link to a folder) and "h.xls" (an empty folder) carry the suffix but are not
    // files, so they never appear in a result.
    files.addLinkToFolder("/t/l.xls");
    files.addFolder("/t/h.xls");
    files.addFile("/t/sub2/k.xls");
    files.addFile("/t/c.Xls");
  }
  Lines get(const std::string& dir, const std::string& suffix, bool ifsubDir = true) {
    return getFiles(files, PathStyle::Posix, dir, suffix, ifsubDir);
  }
  fakes::FakeFileSystem files;
};

TEST_F(GetFilesTest, MatchesTheLastExtensionIgnoringCaseDepthFirst) {
  EXPECT_EQ(get("/t", ".xls"),
            (Lines{"/t/a.xls", "/t/B.XLS", "/t/c.Xls", "/t/sub/f.xls", "/t/sub/deeper/g.xls", "/t/sub2/k.xls"}));
  EXPECT_EQ(get("/t", ".XLSX"), Lines{"/t/d.xlsx"});
  EXPECT_EQ(get("/t", ".BAK"), Lines{"/t/e.xls.bak"});
}

// Every extension extensionOf yields starts with a dot or is empty, so a suffix without a dot can
// equal none of them.
TEST_F(GetFilesTest, SuffixWithoutDotMatchesNothing) { EXPECT_EQ(get("/t", "xls"), Lines{}); }

TEST_F(GetFilesTest, EmptySuffixMatchesFilesWithoutExtension) {
  EXPECT_EQ(get("/t", ""), (Lines{"/t/.xls", "/t/README"}));
}

TEST_F(GetFilesTest, StaysInTheTopFolderWhenAsked) {
  EXPECT_EQ(get("/t", ".xls", false), (Lines{"/t/a.xls", "/t/B.XLS", "/t/c.Xls"}));
}

TEST_F(GetFilesTest, PassesOverWhatCannotBeListed) {
  files.failListing("/t/sub", "拒绝访问");
  EXPECT_EQ(get("/t", ".xls"), (Lines{"/t/a.xls", "/t/B.XLS", "/t/c.Xls", "/t/sub2/k.xls"}));
  // A folder that does not exist and a path that names a file both give an empty list rather than
  // an error.
  EXPECT_EQ(get("/missing", ".xls"), Lines{});
  EXPECT_EQ(get("/t/a.xls", ".xls"), Lines{});
}

TEST_F(GetFilesTest, AddsASeparatorOnlyWhenTheFolderLacksOne) {
  EXPECT_EQ(get("/t/sub/", ".xls"), (Lines{"/t/sub/f.xls", "/t/sub/deeper/g.xls"}));

  fakes::FakeFileSystem windows(PathStyle::Windows, "C:\\cwd");
  windows.addFile("D:\\t\\a.xls");
  EXPECT_EQ(getFiles(windows, PathStyle::Windows, "D:\\t\\", ".xls"), Lines{"D:\\t\\a.xls"});
  EXPECT_EQ(getFiles(windows, PathStyle::Windows, "D:/t/", ".xls"), Lines{"D:/t/a.xls"});
  // Windows style accepts '/' as a separator too, so "D:/t/" is not doubled, while a folder
  // without a trailing separator is joined with a backslash.
  EXPECT_EQ(getFiles(windows, PathStyle::Windows, "D:/t", ".xls"), Lines{"D:/t\\a.xls"});
}

TEST(GetFilesOnDiskTest, FollowsNoLinkToAFolder) {
  fakes::TempFolder temp;
  const std::string inside = temp.file("top/a.xls");
  const std::string deeper = temp.file("top/sub/b.XLS");
  temp.file("elsewhere/c.xls");
  std::filesystem::create_directory_symlink(temp.at("elsewhere"), temp.at("top/link.xls"));
  const Lines found = getFiles(temp.at("top"), ".xls");
  EXPECT_EQ(found, (Lines{inside, deeper}));
}

}  // namespace
}  // namespace xlconv
