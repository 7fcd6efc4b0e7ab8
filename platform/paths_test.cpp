/*
 * Table-driven checks of the path functions in both styles. Each case gives its style, its inputs
 * and the expected result. PrintTo makes gtest name a failing case by its escaped inputs.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include "tests/fakes/escaped.h"

namespace xlconv {
namespace {

struct AbsoluteCase {
  PathStyle style;
  const char* cwd;
  const char* path;
  const char* expected;
};

// gtest finds PrintTo by argument-dependent lookup, so it must sit in the same namespace as
// AbsoluteCase.
void PrintTo(const AbsoluteCase& c, std::ostream* out) {
  *out << (c.style == PathStyle::Windows ? "windows " : "posix ") << fakes::escaped(c.cwd) << " + " << fakes::escaped(c.path);
}

class AbsoluteNormalisedTest : public testing::TestWithParam<AbsoluteCase> {};

TEST_P(AbsoluteNormalisedTest, ResolvesAgainstTheCurrentDirectory) {
  const AbsoluteCase& c = GetParam();
  EXPECT_EQ(absoluteNormalised(c.style, c.cwd, c.path), c.expected) << "cwd " << c.cwd << ", path " << c.path;
}

constexpr PathStyle W = PathStyle::Windows;
constexpr PathStyle P = PathStyle::Posix;

// "//x" and "/x//y/" collapse their doubled separators. A ".." above the root stays at "/". A
// backslash is an ordinary character, so "a\b" stays one component. "..." is a name, not a step
// up.
INSTANTIATE_TEST_SUITE_P(
    Posix, AbsoluteNormalisedTest,
    testing::Values(AbsoluteCase{P, "/home/u", "data/a.xls", "/home/u/data/a.xls"},
                    AbsoluteCase{P, "/home/u", "", "/home/u"}, AbsoluteCase{P, "/home/u", ".", "/home/u"},
                    AbsoluteCase{P, "/home/u", "..", "/home"}, AbsoluteCase{P, "/", "data", "/data"},
                    AbsoluteCase{P, "/home/u", "/x//y/", "/x/y"}, AbsoluteCase{P, "/home/u", "//x", "/x"},
                    AbsoluteCase{P, "/home/u", "/a/./b/../c", "/a/c"},
                    AbsoluteCase{P, "/home/u", "/../../a", "/a"}, AbsoluteCase{P, "/home/u", "/..", "/"},
                    AbsoluteCase{P, "/home/u", "../../../x", "/x"},
                    AbsoluteCase{P, "/home/u", "a\\b/c.xls", "/home/u/a\\b/c.xls"},
                    AbsoluteCase{P, "/home/u", "...", "/home/u/..."}));

// "/" in either the path or the current directory ends up as "\". "D:\..\.." stops at "D:\". "C:a"
// and "c:a" resolve against the current directory because the drive matches in either case, while
// "E:a" lies on another drive and goes to "E:\a". "\x" takes the drive or share of the current
// directory. A UNC path never climbs above "\\server\share\".
INSTANTIATE_TEST_SUITE_P(
    Windows, AbsoluteNormalisedTest,
    testing::Values(AbsoluteCase{W, "C:\\work", "data\\a.xls", "C:\\work\\data\\a.xls"},
                    AbsoluteCase{W, "C:\\work", "data/a.xls", "C:\\work\\data\\a.xls"},
                    AbsoluteCase{W, "C:/work", "a", "C:\\work\\a"},
                    AbsoluteCase{W, "C:\\work", "D:\\x\\..\\y", "D:\\y"},
                    AbsoluteCase{W, "C:\\work", "D:/data/", "D:\\data"},
                    AbsoluteCase{W, "C:\\work", "D:\\..\\..", "D:\\"},
                    AbsoluteCase{W, "C:\\work", "C:\\\\data\\\\", "C:\\data"},
                    AbsoluteCase{W, "C:\\work", "C:\\data\\.\\a", "C:\\data\\a"},
                    AbsoluteCase{W, "C:\\work", "\\x", "C:\\x"}, AbsoluteCase{W, "C:\\work", "/x", "C:\\x"},
                    AbsoluteCase{W, "C:\\work", "C:a", "C:\\work\\a"},
                    AbsoluteCase{W, "C:\\work", "c:a", "C:\\work\\a"},
                    AbsoluteCase{W, "C:\\work", "E:a", "E:\\a"},
                    AbsoluteCase{W, "C:\\", "..", "C:\\"},
                    AbsoluteCase{W, "C:\\work", "\\\\server\\share\\x", "\\\\server\\share\\x"},
                    AbsoluteCase{W, "C:\\work", "//server/share/x", "\\\\server\\share\\x"},
                    AbsoluteCase{W, "C:\\work", "\\\\server\\share\\..\\..\\x", "\\\\server\\share\\x"},
                    AbsoluteCase{W, "\\\\server\\share\\w", "\\x", "\\\\server\\share\\x"},
                    AbsoluteCase{W, "\\\\server\\share\\w", "..\\..\\x", "\\\\server\\share\\x"}));

struct SplitCase {
  PathStyle style;
  const char* path;
  bool hasSeparator;
  const char* dir;
  const char* base;
};

void PrintTo(const SplitCase& c, std::ostream* out) {
  *out << (c.style == PathStyle::Windows ? "windows " : "posix ") << fakes::escaped(c.path);
}

class SplitDirBaseTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitDirBaseTest, CutsAtTheLastSeparator) {
  const SplitCase& c = GetParam();
  const DirAndBase split = splitDirBase(c.style, c.path);
  EXPECT_EQ(split.hasSeparator, c.hasSeparator);
  EXPECT_EQ(split.dir, c.dir);
  EXPECT_EQ(split.base, c.base);
}

// On Windows either separator cuts, and dir keeps the text as written, so "D:/data" stays as it
// is. A root dir keeps its own separator, "D:/" or "D:\". On POSIX a backslash is no separator:
// "/data\book.xls" cuts only after the leading "/", and "D:\book.xls" has no cut at all.
INSTANTIATE_TEST_SUITE_P(
    BothStyles, SplitDirBaseTest,
    testing::Values(SplitCase{W, "D:\\data\\book.xls", true, "D:\\data", "book.xls"},
                    SplitCase{W, "D:\\data/book.xls", true, "D:\\data", "book.xls"},
                    SplitCase{W, "D:/data\\book.xls", true, "D:/data", "book.xls"},
                    SplitCase{W, "D:\\book.xls", true, "D:\\", "book.xls"},
                    SplitCase{W, "D:/book.xls", true, "D:/", "book.xls"},
                    SplitCase{W, "\\book.xls", true, "\\", "book.xls"},
                    SplitCase{W, "D:\\data\\", true, "D:\\data", ""},
                    SplitCase{W, "book.xls", false, "", "book.xls"},
                    SplitCase{P, "/data/book.xls", true, "/data", "book.xls"},
                    SplitCase{P, "/book.xls", true, "/", "book.xls"},
                    SplitCase{P, "/data\\book.xls", true, "/", "data\\book.xls"},
                    SplitCase{P, "D:\\book.xls", false, "", "D:\\book.xls"},
                    SplitCase{P, "/data/", true, "/data", ""}));

// enginePath only swaps separators, with no normalising. A UNC "//server" becomes "\\server", and
// a POSIX backslash is left alone.
TEST(PathsTest, HandsTheEngineBackslashesOnWindowsOnly) {
  EXPECT_EQ(enginePath(W, "D:\\data/a_new.xlsx"), "D:\\data\\a_new.xlsx");
  EXPECT_EQ(enginePath(W, "//server/share/a.xls"), "\\\\server\\share\\a.xls");
  EXPECT_EQ(enginePath(P, "/data/a\\b.xlsx"), "/data/a\\b.xlsx");
}

// joinPath neither trims nor converts. "D:/data" keeps its "/" and gains a "\" before the name,
// and "/data/" yields a doubled "//".
TEST(PathsTest, JoinsWithThePreferredSeparator) {
  EXPECT_EQ(joinPath(W, "D:/data", "a.xls"), "D:/data\\a.xls");
  EXPECT_EQ(joinPath(P, "/data/", "a.xls"), "/data//a.xls");
  EXPECT_TRUE(isPathSeparator(W, '\\'));
  EXPECT_TRUE(isPathSeparator(W, '/'));
  EXPECT_FALSE(isPathSeparator(P, '\\'));
}

}  // namespace
}  // namespace xlconv
