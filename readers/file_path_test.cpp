#include "readers/file_path.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

TEST(FilePathTest, OnlyWindowsPathsPastMaxPathTakeTheLongForm) {
  const std::string deep(240, 'd');
  std::string wide;
  // Both this path and the deep one are 249 bytes, but this one is 89 UTF-16 units, so the bound
  // counts units, not bytes.
  for (int i = 0; i < 80; ++i) wide += "报";
  const struct {
    std::string path, expected;
  } cases[] = {
      {"C:\\data\\a.xls", "C:\\data\\a.xls"},
      {"C:\\" + deep + "\\a.xls", "\\\\?\\C:\\" + deep + "\\a.xls"},
      {"C:/" + deep + "/a.xls", "\\\\?\\C:\\" + deep + "\\a.xls"},
      {"\\\\server\\share\\" + deep + "\\a.xls", "\\\\?\\UNC\\server\\share\\" + deep + "\\a.xls"},
      {"\\\\?\\C:\\" + deep + "\\a.xls", "\\\\?\\C:\\" + deep + "\\a.xls"},
      // 80 Chinese characters are 240 bytes but 80 UTF-16 units: short enough.
      {"C:\\" + wide + "\\a.xls", "C:\\" + wide + "\\a.xls"},
      {"/home/me/" + deep + "/a.xls", "/home/me/" + deep + "/a.xls"},
  };
  for (const auto& c : cases) EXPECT_EQ(longFormOf(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace xlconv
