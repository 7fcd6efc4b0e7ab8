/*
 * Checks the log record format two ways: through Logger, with a fake console and a fixed clock,
 * and through formatLogLine directly, with a hand-built time.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_console.h"
#include "tests/fakes/fixed_clock.h"

namespace xlconv {
namespace {

TEST(LogTest, WritesOneStampedLinePerRecordOnStandardError) {
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  log.info("开始转换：[/d/a.xls]");
  log.warning("w");
  log.error("");
  EXPECT_EQ(console.err,
            "[INFO][2024-05-06 07:08:09] 开始转换：[/d/a.xls]\n"
            "[WARNING][2024-05-06 07:08:09] w\n"
            "[ERROR][2024-05-06 07:08:09] \n");
  EXPECT_TRUE(console.out.empty());
}

TEST(LogTest, KeepsARecordOnOneLineWhateverItsMessageHolds) {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from zero, so these fields print as 1900 + 99 and month 11
  // + 1.
  when.tm_year = 99;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 23;
  when.tm_min = 59;
  when.tm_sec = 5;
  // "\r\n" becomes two escapes in a row, so no line break in a message ever splits the record.
  EXPECT_EQ(formatLogLine(LogLevel::Error, when, "a\nb\r\nc"), "[ERROR][1999-12-31 23:59:05] a\\nb\\r\\nc\n");
}

TEST(LogTest, DropsRecordsBelowTheThreshold) {
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  // log drops only levels strictly below the threshold: Info (20) is dropped, while Warning (30)
  // passes.
  Logger log(console, clock, LogLevel::Warning);
  log.info("hidden");
  log.warning("shown");
  EXPECT_EQ(console.records(), std::vector<std::string>{"WARNING shown"});
}

}  // namespace
}  // namespace xlconv
