/*
 * Runs newFileName on table cases for Windows and POSIX paths and checks both the path it returns
 * and the exact console lines it logs. Each case lists the paths the fake file system reports as
 * existing, and whether that file system ignores case. The logger writes to a fake console with a
 * fixed clock, so its records can be compared as plain strings.
 */
#include "conversion/output_naming.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/escaped.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fixed_clock.h"

namespace xlconv {
namespace {

// An empty expected path means the input is skipped; records holds the console lines, level word
// first.
struct NamingCase {
  PathStyle style;
  std::string input;
  std::string newType;
  std::vector<std::string> present;  // what exists() answers true for
  bool ignoreCase;
  std::string expected;
  std::vector<std::string> records;
};

// Gives gtest a readable name for a failing case instead of the struct's raw bytes.
void PrintTo(const NamingCase& c, std::ostream* out) {
  *out << (c.style == PathStyle::Windows ? "windows " : "posix ") << fakes::escaped(c.input) << " -> " << c.newType;
  for (const std::string& path : c.present) *out << (c.ignoreCase ? " with (any case) " : " with ") << fakes::escaped(path);
}

class OutputNamingTest : public testing::TestWithParam<NamingCase> {};

TEST_P(OutputNamingTest, NamesTheCopyBesideItsSource) {
  const NamingCase& c = GetParam();
  fakes::FakeFileSystem files(c.style, c.style == PathStyle::Windows ? "C:\\cwd" : "/cwd");
  // With this set, exists matches a path in any case, as in the BOOK.XLS cases.
  if (c.ignoreCase) files.ignoreCase();
  for (const std::string& path : c.present) files.markExisting(path);
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  const std::string name =
      newFileName(c.style, c.newType, c.input, [&](const std::string& path) { return files.exists(path); }, log);
  EXPECT_EQ(name, c.expected);
  EXPECT_EQ(console.records(), c.records);
}

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;
// No console lines are expected.
const std::vector<std::string> kNothing;

// In the third case book_new.xlsx exists too and is still returned, because only the plain name is
// probed. "D:\BOOK.XLS" to "xls" differs only in case, so it is converted; BOOK.xls then matches
// the existing file under ignoreCase and becomes BOOK_new.xls. A file at the root keeps the
// folder's own separator and gains "/" ("D:\/book.xlsx"). ".xls" has an empty stem, giving
// ".xlsx". "book." has an empty extension, which is not "xlsx". A dot only in a folder means there
// is no extension, so an ERROR is logged.
INSTANTIATE_TEST_SUITE_P(
    Windows, OutputNamingTest,
    testing::Values(
        NamingCase{W, "D:\\data\\book.xls", "xlsx", {}, false, "D:\\data/book.xlsx", kNothing},
        NamingCase{W, "D:\\data\\book.xls", "xlsx", {"D:\\data\\book.xlsx"}, false, "D:\\data/book_new.xlsx", kNothing},
        NamingCase{W, "D:\\data\\book.xls", "xlsx", {"D:\\data\\book.xlsx", "D:\\data\\book_new.xlsx"}, false,
                   "D:\\data/book_new.xlsx", kNothing},
        NamingCase{W, "D:\\data\\book.xlsx", "xlsx", {}, false, "",
                   {"WARNING 文档[D:\\data\\book.xlsx]类型和需要转换的类型[xlsx]相同"}},
        NamingCase{W, "D:\\data\\book.xlsx", "xls", {}, false, "D:\\data/book.xls", kNothing},
        NamingCase{W, "D:\\data\\BOOK.XLS", "xls", {"D:\\data\\BOOK.XLS"}, true, "D:\\data/BOOK_new.xls", kNothing},
        NamingCase{W, "D:\\data\\archive.tar.xls", "xlsx", {}, false, "D:\\data/archive.tar.xlsx", kNothing},
        NamingCase{W, "D:\\book.xls", "xlsx", {}, false, "D:\\/book.xlsx", kNothing},
        NamingCase{W, "D:/data/book.xls", "xlsx", {}, false, "D:/data/book.xlsx", kNothing},
        NamingCase{W, "D:\\data\\.xls", "xlsx", {}, false, "D:\\data/.xlsx", kNothing},
        NamingCase{W, "D:\\data\\book.", "xlsx", {}, false, "D:\\data/book.xlsx", kNothing},
        NamingCase{W, "D:\\da.ta\\README", "xlsx", {}, false, "", {"ERROR 文件名没有扩展名：[D:\\da.ta\\README]"}}));

// On a case-sensitive system the existing BOOK.XLS does not block BOOK.xls. "/book.xls" gives
// "//book.xlsx", and a backslash is part of the name, not a separator.
INSTANTIATE_TEST_SUITE_P(
    Posix, OutputNamingTest,
    testing::Values(
        NamingCase{P, "/data/book.xls", "xlsx", {}, false, "/data/book.xlsx", kNothing},
        NamingCase{P, "/data/book.xls", "xlsx", {"/data/book.xlsx"}, false, "/data/book_new.xlsx", kNothing},
        NamingCase{P, "/data/book.xls", "xlsx", {"/data/book.xlsx", "/data/book_new.xlsx"}, false,
                   "/data/book_new.xlsx", kNothing},
        NamingCase{P, "/data/book.xlsx", "xlsx", {}, false, "",
                   {"WARNING 文档[/data/book.xlsx]类型和需要转换的类型[xlsx]相同"}},
        NamingCase{P, "/data/book.xlsx", "xls", {}, false, "/data/book.xls", kNothing},
        NamingCase{P, "/data/BOOK.XLS", "xls", {"/data/BOOK.XLS"}, true, "/data/BOOK_new.xls", kNothing},
        NamingCase{P, "/data/BOOK.XLS", "xls", {"/data/BOOK.XLS"}, false, "/data/BOOK.xls", kNothing},
        NamingCase{P, "/data/archive.tar.xls", "xlsx", {}, false, "/data/archive.tar.xlsx", kNothing},
        NamingCase{P, "/book.xls", "xlsx", {}, false, "//book.xlsx", kNothing},
        NamingCase{P, "/data/a\\b.xls", "xlsx", {}, false, "/data/a\\b.xlsx", kNothing},
        NamingCase{P, "/data/.xls", "xlsx", {}, false, "/data/.xlsx", kNothing},
        NamingCase{P, "/data/book.", "xlsx", {}, false, "/data/book.xlsx", kNothing},
        NamingCase{P, "/da.ta/README", "xlsx", {}, false, "", {"ERROR 文件名没有扩展名：[/da.ta/README]"}}));

}  // namespace
}  // namespace xlconv
