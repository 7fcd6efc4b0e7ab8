/*
 * Runs formatTrans end to end against a fake file system, engine, pause, loss scan and console,
 * then compares the log records and the engine's journal of calls with what each scenario expects.
 * Each Scenario builds a tree of files and folders, may arm failures or special behaviour, and
 * constructs one run, which does all its work in its constructor. The helpers build the expected
 * lines: converted gives one workbook's open, saveAs and close, and around wraps such parts in the
 * instance's start and end calls. The TESTs at the end check single points: one listing per
 * folder, where loss warnings fall, and notes left by Quit.
 */
#include "conversion/format_trans.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_loss_scan.h"
#include "tests/fakes/fake_pause.h"
#include "tests/fakes/fixed_clock.h"

namespace xlconv {
namespace {

using Lines = std::vector<std::string>;
using fakes::FakeEngine;
using fakes::FakeFileSystem;

// The type entries as makeTransDict builds them: a name and a file-format code.
const infoDict kXlsx{"xlsx", 51};
const infoDict kXls{"xls", 56};

// Expected record texts; they must match the log wording exactly, since records are compared as
// whole strings.
std::string started(const std::string& input) { return "INFO 开始转换：[" + input + "]"; }
std::string done(const std::string& output) { return "INFO 转换完成：[" + output + "]"; }
std::string sameType(const std::string& input, const std::string& type) {
  return "WARNING 文档[" + input + "]类型和需要转换的类型[" + type + "]相同";
}
// One workbook opened, saved and closed.
Lines converted(const std::string& input, const std::string& output, int code) {
  // The workbook is closed under the input path it was opened with.
  return {"open " + input, "saveAs " + output + " " + std::to_string(code), "close " + input};
}
// The calls of a run whose instance starts and ends normally, around the per-input ones.
Lines around(const std::vector<Lines>& parts) {
  // create and setVisible come before any input, and quit and pause come after all of them.
  Lines calls{"create Excel.Application", "setVisible false"};
  for (const Lines& part : parts) calls.insert(calls.end(), part.begin(), part.end());
  calls.insert(calls.end(), {"quit", "pause"});
  return calls;
}

// One run against fakes: the tree holds paths (a trailing separator makes a folder).
struct Scenario {
  const char* name;
  Lines tree;
  std::function<void(FakeFileSystem&, FakeEngine&)> setup;
  infoDict type;
  std::string typed;
  Lines records;
  Lines journal;
  // Posix unless a case says otherwise; Windows cases also give the fake the current directory
  // C:\cwd.
  PathStyle style = PathStyle::Posix;
};

void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// kAsIs changes nothing; failing arms the engine to fail the named call with the given text. The
// names used are either a bare call (create, open, quit) or a full journal line such as open
// /d/a.xls.
const auto kAsIs = [](FakeFileSystem&, FakeEngine&) {};
auto failing(const std::string& call, const std::string& text) {
  return [=](FakeFileSystem&, FakeEngine& engine) { engine.failOn(call, text); };
}

class FormatTransRunTest : public testing::TestWithParam<Scenario> {};

TEST_P(FormatTransRunTest, LogsAndDrivesTheEngineInOrder) {
  const Scenario& s = GetParam();
  // The current directory matters only for relative typed paths such as ./d//.
  FakeFileSystem files(s.style, s.style == PathStyle::Windows ? "C:\\cwd" : "/cwd");
  for (const std::string& path : s.tree) {
    // A path ending in the style's separator becomes a folder, so /d/z.xls/ is a folder that still
    // passes the extension filter.
    if (isPathSeparator(s.style, path.back())) {
      files.addFolder(path);
    } else {
      files.addFile(path);
    }
  }
  FakeEngine engine;
  s.setup(files, engine);
  // Sharing the engine's journal puts pause among the engine calls, after quit.
  fakes::FakePause pause(&engine.journal);
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);

  fakes::FakeLossScan losses;
  formatTrans run(s.type, s.typed, RunPorts{files, engine, pause, log, s.style, losses});

  EXPECT_EQ(console.records(), s.records);
  EXPECT_EQ(engine.journal, s.journal);
  // The pause is reached in every scenario, even after a failed create or quit.
  EXPECT_EQ(pause.calls, 1);
  // Nothing reaches the console's output stream; the log's records are checked only through
  // records().
  EXPECT_TRUE(console.out.empty());
}

// A folder gives only its direct entries ending in .xls or .xlsx, matched case-sensitively and
// kept in listing order rather than sorted. An input already of the target type gets only a naming
// warning and is never opened. A taken output name moves to the _new name. A single file converts
// whatever its extension, but not without one. A quoted or empty path is neither folder nor file.
// Files saved during the run are not picked up, since the folder is listed first. Windows paths
// reach the engine with backslashes.
INSTANTIATE_TEST_SUITE_P(
    Selection, FormatTransRunTest,
    testing::Values(
        Scenario{"FolderKeepsXlsAndXlsxNamesCaseSensitivelyInListingOrder",
                 {"/d/b.xls", "/d/C.XLS", "/d/x.xlsm", "/d/y.csv", "/d/z.xls/", "/d/a.xlsx", "/d/sub/c.xls"},
                 kAsIs,
                 kXlsx,
                 "/d",
                 {started("/d/b.xls"), done("/d/b.xlsx"), started("/d/z.xls"), done("/d/z.xlsx"),
                  sameType("/d/a.xlsx", "xlsx")},
                 around({converted("/d/b.xls", "/d/b.xlsx", 51), converted("/d/z.xls", "/d/z.xlsx", 51)})},
        Scenario{"XlsBesideItsXlsxGetsTheNewName",
                 {"/d/a.xls", "/d/a.xlsx"},
                 kAsIs,
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), done("/d/a_new.xlsx"), sameType("/d/a.xlsx", "xlsx")},
                 around({converted("/d/a.xls", "/d/a_new.xlsx", 51)})},
        Scenario{"XlsxToXlsUsesCode56",
                 {"/d/a.xlsx", "/d/b.xls"},
                 kAsIs,
                 kXls,
                 "/d",
                 {started("/d/a.xlsx"), done("/d/a.xls"), sameType("/d/b.xls", "xls")},
                 around({converted("/d/a.xlsx", "/d/a.xls", 56)})},
        Scenario{"TypedFolderIsMadeAbsoluteAndNormalised",
                 {"/cwd/d/a.xls"},
                 kAsIs,
                 kXlsx,
                 "./d//",
                 {started("/cwd/d/a.xls"), done("/cwd/d/a.xlsx")},
                 around({converted("/cwd/d/a.xls", "/cwd/d/a.xlsx", 51)})},
        Scenario{"SingleFileIsConvertedWhateverItsExtension",
                 {"/d/notes.csv", "/d/other.xls"},
                 kAsIs,
                 kXlsx,
                 "/d/../d/notes.csv",
                 {started("/d/notes.csv"), done("/d/notes.xlsx")},
                 around({converted("/d/notes.csv", "/d/notes.xlsx", 51)})},
        Scenario{"SingleFileWithoutExtensionIsNotOpened",
                 {"/d/README"},
                 kAsIs,
                 kXlsx,
                 "/d/README",
                 {"ERROR 文件名没有扩展名：[/d/README]"},
                 around({})},
        Scenario{"NeitherFolderNorFile",
                 {"/d/a.xls"},
                 kAsIs,
                 kXlsx,
                 "/d/a.xl",
                 {"ERROR 不是文件夹，也不是文件"},
                 around({})},
        Scenario{"QuotedPathIsTakenAsTyped", {"/d/a.xls"}, kAsIs, kXlsx, "\"/d\"",
                 {"ERROR 不是文件夹，也不是文件"}, around({})},
        Scenario{"EmptyPathIsNotTheCurrentDirectory", {"/cwd/a.xls"}, kAsIs, kXlsx, "",
                 {"ERROR 不是文件夹，也不是文件"}, around({})},
        Scenario{"FilesWrittenDuringTheRunAreNotPickedUp",
                 {"/d/a.xlsx", "/d/b.xlsx"},
                 [](FakeFileSystem& files, FakeEngine& engine) { engine.writeInto(files); },
                 kXls,
                 "/d",
                 {started("/d/a.xlsx"), done("/d/a.xls"), started("/d/b.xlsx"), done("/d/b.xls")},
                 around({converted("/d/a.xlsx", "/d/a.xls", 56), converted("/d/b.xlsx", "/d/b.xls", 56)})},
        Scenario{"WindowsPathsReachTheEngineWithBackslashes",
                 {"D:\\data\\a.xls", "D:\\data\\a.xlsx"},
                 kAsIs,
                 kXlsx,
                 "D:/data/",
                 {started("D:\\data\\a.xls"), done("D:\\data\\a_new.xlsx"), sameType("D:\\data\\a.xlsx", "xlsx")},
                 around({converted("D:\\data\\a.xls", "D:\\data\\a_new.xlsx", 51)}),
                 PathStyle::Windows}));

// Each failure becomes one ERROR record and the run goes on. A failed create leaves no instance,
// so naming still warns but format_trans returns before logging a start, and no quit follows. A
// failed setVisible keeps the instance. A failed listing or current directory converts nothing. A
// failed or empty open skips Close, while after a failed SaveAs the workbook is still closed. A
// failure with empty text still logs a fixed message.
INSTANTIATE_TEST_SUITE_P(
    Failures, FormatTransRunTest,
    testing::Values(
        Scenario{"CreateFailsButNamingIsStillLogged",
                 {"/d/a.xls", "/d/a.xlsx", "/d/b.xls"},
                 failing("create", "无法启动 Excel"),
                 kXlsx,
                 "/d",
                 {"ERROR 无法启动 Excel", sameType("/d/a.xlsx", "xlsx")},
                 {"create Excel.Application", "pause"}},
        Scenario{"SetVisibleFailsAndTheInstanceIsStillUsed",
                 {"/d/a.xls"},
                 failing("setVisible", "Visible 不可用"),
                 kXlsx,
                 "/d",
                 {"ERROR Visible 不可用", started("/d/a.xls"), done("/d/a.xlsx")},
                 around({converted("/d/a.xls", "/d/a.xlsx", 51)})},
        Scenario{"ListingFails",
                 {"/d/a.xls"},
                 [](FakeFileSystem& files, FakeEngine&) { files.failListing("/d", "拒绝访问"); },
                 kXlsx,
                 "/d",
                 {"ERROR 拒绝访问"},
                 around({})},
        Scenario{"CurrentDirectoryFails",
                 {"/d/a.xls"},
                 [](FakeFileSystem& files, FakeEngine&) { files.failCurrentDirectory("目录已删除"); },
                 kXlsx,
                 "/d",
                 {"ERROR 目录已删除"},
                 around({})},
        Scenario{"OpenFailsWithoutCloseAndTheNextInputGoesOn",
                 {"/d/a.xls", "/d/b.xls"},
                 failing("open /d/a.xls", "文件已损坏"),
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 文件已损坏", started("/d/b.xls"), done("/d/b.xlsx")},
                 around({{"open /d/a.xls"}, converted("/d/b.xls", "/d/b.xlsx", 51)})},
        Scenario{"OpenGivingNoWorkbookIsAFailure",
                 {"/d/a.xls"},
                 [](FakeFileSystem&, FakeEngine& engine) { engine.openGivesNothing(); },
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 无法打开工作簿：[/d/a.xls]"},
                 around({{"open /d/a.xls"}})},
        Scenario{"SaveAsFailsAndTheWorkbookIsStillClosed",
                 {"/d/a.xls", "/d/b.xls"},
                 failing("saveAs /d/a.xlsx 51", "磁盘已满"),
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 磁盘已满", started("/d/b.xls"), done("/d/b.xlsx")},
                 around({converted("/d/a.xls", "/d/a.xlsx", 51), converted("/d/b.xls", "/d/b.xlsx", 51)})},
        Scenario{"CloseFailsAndTheNextInputGoesOn",
                 {"/d/a.xls", "/d/b.xls"},
                 failing("close /d/a.xls", "关闭失败"),
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), done("/d/a.xlsx"), "ERROR 关闭失败", started("/d/b.xls"), done("/d/b.xlsx")},
                 around({converted("/d/a.xls", "/d/a.xlsx", 51), converted("/d/b.xls", "/d/b.xlsx", 51)})},
        Scenario{"QuitFailsAndThePauseStillComes",
                 {"/d/a.xls"},
                 failing("quit", "退出失败"),
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), done("/d/a.xlsx"), "ERROR 退出失败"},
                 around({converted("/d/a.xls", "/d/a.xlsx", 51)})},
        Scenario{"FailureWithoutTextStillSaysSomething",
                 {"/d/a.xls"},
                 failing("open", ""),
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 操作失败（没有说明）"},
                 around({{"open /d/a.xls"}})}));

// When both the plain and the _new names exist, naming still returns the _new one. The run then
// opens the source, finds the target existing, logs the TargetExists error without calling SaveAs,
// and closes the workbook. markExisting makes a name exist without being a listed file, so it
// draws no same-type warning yet still blocks the save.
INSTANTIATE_TEST_SUITE_P(
    NeverOverwrites, FormatTransRunTest,
    testing::Values(
        Scenario{"BothNamesTaken",
                 {"/d/a.xls", "/d/a.xlsx", "/d/a_new.xlsx", "/d/b.xls"},
                 kAsIs,
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 无法保存[/d/a_new.xlsx]：这个文件已存在，没有覆盖它：请移走它后再转换", sameType("/d/a.xlsx", "xlsx"),
                  sameType("/d/a_new.xlsx", "xlsx"), started("/d/b.xls"), done("/d/b.xlsx")},
                 around({{"open /d/a.xls", "close /d/a.xls"}, converted("/d/b.xls", "/d/b.xlsx", 51)})},
        Scenario{"SomethingOtherThanAFileHoldsTheName",
                 {"/d/a.xls"},
                 [](FakeFileSystem& files, FakeEngine&) {
                   files.markExisting("/d/a.xlsx");
                   files.markExisting("/d/a_new.xlsx");
                 },
                 kXlsx,
                 "/d",
                 {started("/d/a.xls"), "ERROR 无法保存[/d/a_new.xlsx]：这个文件已存在，没有覆盖它：请移走它后再转换"},
                 around({{"open /d/a.xls", "close /d/a.xls"}})},
        Scenario{"BothNamesTakenOnWindows",
                 {"D:\\data\\a.xls", "D:\\data\\a.xlsx", "D:\\data\\a_new.xlsx"},
                 kAsIs,
                 kXlsx,
                 "D:\\data\\a.xls",
                 {started("D:\\data\\a.xls"), "ERROR 无法保存[D:\\data\\a_new.xlsx]：这个文件已存在，没有覆盖它：请移走它后再转换"},
                 around({{"open D:\\data\\a.xls", "close D:\\data\\a.xls"}}),
                 PathStyle::Windows}));

TEST(FormatTransTest, ListsTheFolderOnce) {
  FakeFileSystem files;
  files.addFile("/d/a.xls");
  files.addFile("/d/b.xls");
  FakeEngine engine;
  fakes::FakePause pause;
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  fakes::FakeLossScan losses;
  formatTrans run(kXlsx, "/d", RunPorts{files, engine, pause, log, PathStyle::Posix, losses});
  // listings counts list calls per path: one for /d, none per input.
  EXPECT_EQ(files.listings, (std::map<std::string, int>{{"/d", 1}}));

  // The run's own naming asks the run's file system.
  EXPECT_EQ(run.getNewFileName("xlsx", "/d/b.xls"), "/d/b.xlsx");
  files.addFile("/d/b.xlsx");
  // Adding b.xlsx changes the answer at once, so naming asks the file system on each call instead
  // of reusing the listing.
  EXPECT_EQ(run.getNewFileName("xlsx", "/d/b.xls"), "/d/b_new.xlsx");
}

// What a copy lacks is told between its start and its outcome, for a copy that was made only.
TEST(FormatTransTest, LossesComeBeforeTheOutcomeOfACopyThatWasMade) {
  FakeFileSystem files;
  files.addFile("/d/a.xls");
  files.addFile("/d/b.xls");
  FakeEngine engine;
  engine.failOn("saveAs /d/b.xlsx 51", "保存失败");
  fakes::FakePause pause;
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  fakes::FakeLossScan losses;
  // The macros loss carries the counts 2 and 5 and the chart-sheets loss a name list, and each
  // shows up in its warning.
  const Loss macros{LossKind::VbaMacros, {}, 2, 5};
  const Loss charts{LossKind::ChartSheets, {"图表1"}, 1, 0};
  losses.find("/d/a.xls", {macros, charts});
  losses.find("/d/b.xls", {macros});
  formatTrans run(kXlsx, "/d", RunPorts{files, engine, pause, log, PathStyle::Posix, losses});

  // a.xls gets both loss warnings, in scan order, between its start and its done; b.xls, whose
  // SaveAs fails, gets none.
  EXPECT_EQ(console.records(),
            (Lines{started("/d/a.xls"), "WARNING 文档[/d/a.xls]保存为 xlsx 后会丢失：VBA 宏（2 个模块，5 个过程）",
                   "WARNING 文档[/d/a.xls]保存为 xlsx 后会丢失：图表工作表（图表1）", done("/d/a.xlsx"),
                   started("/d/b.xls"), "ERROR 保存失败"}));
  // b.xls is scanned too, since the scan runs before SaveAs is tried.
  EXPECT_EQ(losses.calls, (Lines{"scan /d/a.xls xlsx", "scan /d/b.xls xlsx"}));
}

// What Quit left as it was (an instance the user has now) is told after the last outcome.
TEST(FormatTransTest, WhatQuitLeftIsToldAfterTheLastOutcome) {
  FakeFileSystem files;
  files.addFile("/d/a.xls");
  FakeEngine engine;
  // The note armed here is expected as a warning after the last done record, because quit logs the
  // notes once Quit has returned.
  engine.quitLeaves({"留给了使用者"});
  fakes::FakePause pause(&engine.journal);
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  fakes::FakeLossScan losses;
  formatTrans run(kXlsx, "/d", RunPorts{files, engine, pause, log, PathStyle::Posix, losses});

  EXPECT_EQ(console.records(), (Lines{started("/d/a.xls"), done("/d/a.xlsx"), "WARNING 留给了使用者"}));
  // The journal is the usual one: the notes change only the log, not the calls.
  EXPECT_EQ(engine.journal, around({converted("/d/a.xls", "/d/a.xlsx", 51)}));
}

}  // namespace
}  // namespace xlconv
