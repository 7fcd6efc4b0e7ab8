/*
 * Drives runMenuLoop with scripted input lines on a fake console and checks which runs it asks
 * for, the exact prompt output and the error records. MenuRun wraps one whole loop, and the
 * parameterised cases send the type line through the real parser and table.
 */
#include "app/menu_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fakes/escaped.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fixed_clock.h"

namespace xlconv {
namespace {

// What each pass prints before reading a type: the menu from makeHintStr, the extra line feed the
// loop adds, and the type prompt.
const std::string kMenu = "1:->xlsx\n2:->xls\n\n转换类型:";
const std::string kPathPrompt = "文件路径:";

struct Request {
  std::string name;
  int formatType;
  std::string path;
  bool operator==(const Request& other) const {
    return name == other.name && formatType == other.formatType && path == other.path;
  }
};

std::ostream& operator<<(std::ostream& out, const Request& request) {
  return out << request.name << "/" << request.formatType << " [" << request.path << "]";
}

// One loop over the given input lines, keeping the runs it asks for.
struct MenuRun {
  // The loop runs to the end of the scripted lines inside the constructor, so every field is final
  // once the object exists.
  explicit MenuRun(const std::vector<std::string>& lines) : console(lines) {
    Logger log(console, clock);
    runMenuLoop(console, log, makeTransDict(),
                [&](const infoDict& entry, const std::string& path) { requests.push_back({entry.name, entry.formatType, path}); });
  }
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  std::vector<Request> requests;
};

struct TypeChoice {
  const char* line;
  const char* name;  // null: refused
};

// Names each instance by its escaped type line, since the lines hold non-ASCII and malformed
// bytes.
void PrintTo(const TypeChoice& c, std::ostream* out) { *out << fakes::escaped(c.line); }

class MenuTypeTest : public testing::TestWithParam<TypeChoice> {};

TEST_P(MenuTypeTest, ChoosesTheTypeOrRefusesIt) {
  const TypeChoice& choice = GetParam();
  if (choice.name) {
    MenuRun run({choice.line, "/d"});
    ASSERT_EQ(run.requests.size(), 1u);
    EXPECT_EQ(run.requests[0].name, choice.name);
    // 51 and 56 are the formatType values makeTransDict gives xlsx and xls.
    EXPECT_EQ(run.requests[0].formatType, std::string(choice.name) == "xlsx" ? 51 : 56);
    // After the path the menu shows once more, input ends at the type prompt, and the closing line
    // feed follows.
    EXPECT_EQ(run.console.out, kMenu + kPathPrompt + kMenu + "\n");
    EXPECT_TRUE(run.console.err.empty());
  } else {
    MenuRun run({choice.line});
    EXPECT_TRUE(run.requests.empty());
    // A refused type goes straight back to the menu without asking for a path and shows up only as
    // an error record.
    EXPECT_EQ(run.console.out, kMenu + kMenu + "\n");
    EXPECT_EQ(run.console.records(), std::vector<std::string>{"ERROR 未知类型"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Xlsx, MenuTypeTest,
    testing::Values(TypeChoice{"1", "xlsx"}, TypeChoice{"01", "xlsx"}, TypeChoice{"+1", "xlsx"},
                    TypeChoice{" 1 ", "xlsx"}, TypeChoice{"１", "xlsx"}, TypeChoice{"\u30001\u3000", "xlsx"},
                    TypeChoice{"0_1", "xlsx"}));
INSTANTIATE_TEST_SUITE_P(Xls, MenuTypeTest,
                         testing::Values(TypeChoice{"2", "xls"}, TypeChoice{"٢", "xls"}, TypeChoice{"२", "xls"}));
// 1_0 parses to 10 and the long line clamps to LLONG_MAX, so both are refused by the table lookup
// rather than by the parser.
INSTANTIATE_TEST_SUITE_P(
    Unknown, MenuTypeTest,
    testing::Values(TypeChoice{"0", nullptr}, TypeChoice{"3", nullptr}, TypeChoice{"-1", nullptr},
                    TypeChoice{"", nullptr}, TypeChoice{"abc", nullptr}, TypeChoice{"1.5", nullptr},
                    TypeChoice{"0x1", nullptr}, TypeChoice{"1__0", nullptr}, TypeChoice{"_1", nullptr},
                    TypeChoice{"1_", nullptr}, TypeChoice{"+ 1", nullptr}, TypeChoice{"\xff", nullptr},
                    TypeChoice{"99999999999999999999999", nullptr}, TypeChoice{"1_0", nullptr}));

TEST(MenuLoopTest, HandsThePathLineOverExactlyAsTyped) {
  // Quotes, padding, an empty line and a trailing backslash all reach the run untouched.
  for (const std::string path : {"", "  \"/d/my book.xls\"  ", " /d ", "\"\"", "C:\\x\\"}) {
    MenuRun run({"1", path});
    EXPECT_EQ(run.requests, (std::vector<Request>{{"xlsx", 51, path}}));
  }
}

TEST(MenuLoopTest, ServesRequestsOneAfterAnother) {
  // The unknown 7 between two requests is logged once and leaves the next request as it is.
  MenuRun run({"2", "/a", "7", "1", "/b"});
  EXPECT_EQ(run.requests, (std::vector<Request>{{"xls", 56, "/a"}, {"xlsx", 51, "/b"}}));
  EXPECT_EQ(run.console.out, kMenu + kPathPrompt + kMenu + kMenu + kPathPrompt + kMenu + "\n");
  EXPECT_EQ(run.console.records(), std::vector<std::string>{"ERROR 未知类型"});
}

TEST(MenuLoopTest, EndsWithALineFeedWhenInputEndsAtEitherPrompt) {
  MenuRun atType({});
  EXPECT_EQ(atType.console.out, kMenu + "\n");
  // The loop leaves on the first failed read, whichever prompt it comes at.
  EXPECT_EQ(atType.console.readsAtEnd, 1);

  MenuRun atPath({"1"});
  EXPECT_TRUE(atPath.requests.empty());
  EXPECT_EQ(atPath.console.out, kMenu + kPathPrompt + "\n");
  EXPECT_EQ(atPath.console.readsAtEnd, 1);
}

}  // namespace
}  // namespace xlconv
