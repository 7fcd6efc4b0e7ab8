// The user's guide (docs/使用说明.md) against the texts the program prints: each text's
// fixed words (its paths and numbers filled by markers, split at them) must appear in the
// guide, so that a new or reworded text fails here until the guide tells it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/menu_loop.h"
#include "app/trans_table.h"
#include "conversion/format_trans.h"
#include "conversion/log_texts.h"
#include "conversion/loss_texts.h"
#include "conversion/output_naming.h"
#include "engine/failure_texts.h"
#include "engine/instance_replacement.h"
#include "engine/spreadsheet.h"
#include "engine/target_formats.h"
#include "tests/fakes/corpus_file.h"
#include "tests/fakes/fake_console.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/fake_file_system.h"
#include "tests/fakes/fake_loss_scan.h"
#include "tests/fakes/fake_pause.h"
#include "tests/fakes/fixed_clock.h"

namespace xlconv {
namespace {

// What a text is given for a path, a name or any other words of its caller's.
const std::string kMark = "\x01";
// Numbers a text is given, each unlike any number a text holds itself.
const std::size_t kCount = 900001;
// kSheets also sets how many sheet names lossOnSheets passes, one marker each, so a text stating
// that count shows 10007, which fixedWords turns into a marker.
const std::size_t kOther = 900002;
const long kRows = 900003;
const long kColumns = 900004;
const std::size_t kSheets = 10007;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which
// expectInGuide reports as a missing guide.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The checkout's root, found from the corpus folder CTest names.
std::string inCheckout(const std::string& path) { return fakes::corpusFile("../../" + path); }

// Read on first use and kept for every later test in the process.
const std::string& guide() {
  static const std::string text = readFile(inCheckout("docs/使用说明.md"));
  return text;
}

// Strips only spaces at both ends: "   " gives "", and "  ab " gives begin 2 and last non-space 3,
// so length 3 + 1 - 2 = 2, "ab".
std::string trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// The fixed words of text: what lies between the markers and the values filled in
// (longest first, so that a path is not taken for a shorter one inside it), without the
// spaces around it.
std::vector<std::string> fixedWords(std::string text, std::vector<std::string> filled) {
  // The five numbers are always treated as filled values, so a spot where a text shows "900001" is
  // marked even when the caller lists no values.
  for (std::size_t number : {kCount, kOther, static_cast<std::size_t>(kRows), static_cast<std::size_t>(kColumns),
                             kSheets}) {
    filled.push_back(std::to_string(number));
  }
  // Longest first: if a filled value contained a shorter one, replacing the shorter first would
  // split the longer and leave part of it behind as a fixed word.
  std::sort(filled.begin(), filled.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& value : filled) {
    // The next search starts just past the inserted marker, so nothing is found inside what was
    // just replaced: "a 900001 b" becomes "a \x01 b".
    for (std::size_t at = text.find(value); at != std::string::npos; at = text.find(value, at + kMark.size())) {
      text.replace(at, value.size(), kMark);
    }
  }
  std::vector<std::string> words;
  std::size_t begin = 0;
  // Splits at each marker and keeps the trimmed, non-empty pieces: "a \x01 b\x01\x01c" yields "a",
  // "b", "c", with nothing kept between two adjacent markers.
  for (;;) {
    const std::size_t end = text.find(kMark, begin);
    const std::string word = trimmed(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    begin = end + kMark.size();
  }
  return words;
}

// Shows markers as an ellipsis in failure messages; the search resumes at the ellipsis, whose
// bytes never equal the marker byte.
std::string shown(std::string text) {
  for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) text.replace(at, 1, "…");
  return text;
}

// One text the program prints: what gave it, the text, and the values it was given besides
// the markers.
struct Text {
  // Names the function, case or file that gave the text, for failure messages only.
  std::string source;
  std::string text;
  // Paths or other words passed in as plain values instead of kMark; they are replaced before
  // splitting, and fixedWords adds the numbers itself.
  std::vector<std::string> filled = {};
};

// Returns before checking any word when the guide is empty, so one clear message replaces a
// failure for every word.
void expectInGuide(const std::vector<Text>& texts) {
  ASSERT_FALSE(guide().empty()) << "no guide at " << inCheckout("docs/使用说明.md");
  for (const Text& t : texts) {
    // An empty text splits into no words and would pass unnoticed, so it is flagged on its own.
    EXPECT_FALSE(t.text.empty()) << t.source << " gives no text";
    for (const std::string& word : fixedWords(t.text, t.filled)) {
      // A plain substring search over the whole guide: a word counts wherever it occurs and need
      // not stand beside the text's other words.
      EXPECT_NE(guide().find(word), std::string::npos)
          << "docs/使用说明.md lacks \"" << word << "\" of " << t.source << ": " << shown(t.text);
    }
  }
}

// Failure has no end marker: every member, in order.
const std::pair<Failure, const char*> kFailures[] = {
    {Failure::PasswordProtected, "PasswordProtected"},
    {Failure::Damaged, "Damaged"},
    {Failure::NoReadPermission, "NoReadPermission"},
    {Failure::NoWritePermission, "NoWritePermission"},
    {Failure::DiskFull, "DiskFull"},
    {Failure::TargetExists, "TargetExists"},
    {Failure::EngineEnded, "EngineEnded"},
    {Failure::TimedOut, "TimedOut"},
    {Failure::OutOfMemory, "OutOfMemory"},
    {Failure::NoFreshInstance, "NoFreshInstance"},
    {Failure::QuitFailed, "QuitFailed"},
    {Failure::DidNotStart, "DidNotStart"},
    {Failure::EngineMissing, "EngineMissing"},
    {Failure::RightsManaged, "RightsManaged"},
    {Failure::Excel4Macros, "Excel4Macros"},
    {Failure::Blocked, "Blocked"},
    {Failure::SafetyNotSet, "SafetyNotSet"},
    {Failure::SaveBlocked, "SaveBlocked"},
    {Failure::HeldByAnother, "HeldByAnother"},
    {Failure::ProtectedView, "ProtectedView"},
    {Failure::EmptyFile, "EmptyFile"},
    {Failure::DocumentType, "DocumentType"},
    {Failure::Zip64Package, "Zip64Package"},
    {Failure::TooManySheets, "TooManySheets"},
    {Failure::SourceGone, "SourceGone"},
};
constexpr Failure kLastFailure = Failure::SourceGone;
// The array must hold as many entries as the last member's value plus one; a member appended after
// SourceGone is caught instead by expectEveryMember's check of the value past the last.
static_assert(std::size(kFailures) == static_cast<std::size_t>(kLastFailure) + 1, "a Failure is missing here");

// Each member's text in the guide; none past the last member listed, since a member added
// after it has a text of its own.
template <typename Enum, std::size_t N, typename TextOf>
void expectEveryMember(const std::pair<Enum, const char*> (&members)[N], const std::string& function, TextOf textOf) {
  std::vector<Text> texts;
  // Each source reads like failureText(Damaged), naming the member whose text lacks a word.
  for (const auto& [member, name] : members) texts.push_back({function + "(" + name + ")", textOf(member)});
  expectInGuide(texts);
  // The value one past the last listed member, reached through int; textOf must give it an empty
  // text, so a member appended after the listed ones fails here until the array lists it.
  const Enum past = static_cast<Enum>(static_cast<int>(members[N - 1].first) + 1);
  EXPECT_EQ(textOf(past), "") << function << ": a member after " << members[N - 1].second << ", to be listed here";
}

TEST(GuideTextsTest, EveryFailure) {
  // Every word the caller supplies is the marker, so only the text's own wording is checked.
  expectEveryMember(kFailures, "failureText", [](Failure failure) { return failureText(failure, kMark); });
}

// LossKind has no end marker either.
const std::pair<LossKind, const char*> kLossKinds[] = {
    {LossKind::VbaMacros, "VbaMacros"},
    {LossKind::MacroSheets, "MacroSheets"},
    {LossKind::DialogSheets, "DialogSheets"},
    {LossKind::NamesLikeCells, "NamesLikeCells"},
    {LossKind::DataBars, "DataBars"},
    {LossKind::ColorScales, "ColorScales"},
    {LossKind::IconSets, "IconSets"},
    {LossKind::ManyRules, "ManyRules"},
    {LossKind::Tables, "Tables"},
    {LossKind::Sparklines, "Sparklines"},
    {LossKind::Slicers, "Slicers"},
    {LossKind::Timelines, "Timelines"},
    {LossKind::NewFunctions, "NewFunctions"},
    {LossKind::LongFormulas, "LongFormulas"},
    {LossKind::DeepFormulas, "DeepFormulas"},
    {LossKind::ManyArguments, "ManyArguments"},
    {LossKind::ManyCellFormats, "ManyCellFormats"},
    {LossKind::ManyFonts, "ManyFonts"},
    {LossKind::LongValidationLists, "LongValidationLists"},
    {LossKind::NamesBeyondGrid, "NamesBeyondGrid"},
    {LossKind::ChartSheets, "ChartSheets"},
    {LossKind::VeryHiddenSheets, "VeryHiddenSheets"},
    {LossKind::PivotConditionalFormats, "PivotConditionalFormats"},
    {LossKind::Excel2007ConditionalFormats, "Excel2007ConditionalFormats"},
    {LossKind::FrozenPanes, "FrozenPanes"},
    {LossKind::CellImages, "CellImages"},
    {LossKind::UnstyledCellsFont, "UnstyledCellsFont"},
    {LossKind::ScriptFonts, "ScriptFonts"},
    {LossKind::StoredPivotCells, "StoredPivotCells"},
    {LossKind::StoredResults, "StoredResults"},
};
constexpr LossKind kLastLossKind = LossKind::StoredResults;
// As for Failure, the length must equal the last member's value plus one.
static_assert(std::size(kLossKinds) == static_cast<std::size_t>(kLastLossKind) + 1, "a LossKind is missing here");

// A loss on many sheets: the line names the first and how many, the items and procedures.
Loss lossOnSheets(LossKind kind) { return Loss{kind, std::vector<std::string>(kSheets, kMark), kCount, kOther}; }

TEST(GuideTextsTest, EveryLossKind) {
  // Both names passed to lossText are markers, and the loss carries kSheets marker sheet names
  // with counts kCount and kOther, so only the fixed wording has to be found in the guide.
  expectEveryMember(kLossKinds, "lossText", [](LossKind kind) { return lossText(kMark, kMark, lossOnSheets(kind)); });
}

TEST(GuideTextsTest, LogAndWarningTexts) {
  // startFailedText is checked with its flag both true and false, the false case with an empty
  // last argument, so the wording of each case is checked.
  std::vector<Text> texts = {
      {"conversionStartedText", conversionStartedText(kMark)},
      {"conversionDoneText", conversionDoneText(kMark)},
      {"sameTypeText", sameTypeText(kMark, kMark)},
      {"recalculatedErrorsText", recalculatedErrorsText(kMark, kMark, kCount, kMark, kMark, kMark)},
      {"unmendedResultsText", unmendedResultsText(kMark, kMark, kCount, kMark, kMark, kMark)},
      {"damagedPartsText", damagedPartsText(kMark, kMark)},
      {"damagedSheetsText", damagedSheetsText(kMark, kMark, kMark)},
      {"leftRunningText", leftRunningText(kMark)},
      {"unplacedCopyText", unplacedCopyText(kMark, kMark, kMark)},
      {"startFailedText, ended", startFailedText(kMark, true, kMark, kMark)},
      {"startFailedText", startFailedText(kMark, false, kMark, "")},
  };
  // The limits are the format's own words: filled in by the program, not by its caller.
  for (const TargetFormat& format : targetFormats()) {
    // kRows and kColumns become markers, while the limits beyondGridText takes from the format
    // stay in the text as fixed words and so must be in the guide.
    if (!gridCanBeExceeded(format)) continue;
    texts.push_back({std::string("beyondGridText(") + format.extension + ")",
                     beyondGridText(kMark, kRows, kColumns, format)});
  }
  expectInGuide(texts);
}

// The log lines a console got, without their level and time stamp.
std::vector<Text> logged(const std::string& source, const fakes::FakeConsole& console,
                         const std::vector<std::string>& filled) {
  std::vector<Text> texts;
  for (const std::string& record : console.records()) {
    // Keeps what follows the first space; a record with no space gives npos + 1, which wraps to 0
    // and keeps the whole record.
    texts.push_back({source, record.substr(record.find(' ') + 1), filled});
  }
  return texts;
}

// A console that marks where the program waits for a line, so that each prompt stands alone.
class PromptMarkingConsole : public fakes::FakeConsole {
 public:
  using FakeConsole::FakeConsole;
  // Adding the marker to the output before each read splits the screen at every prompt, so a
  // prompt's words are not joined to whatever the program writes next.
  bool readLine(std::string& line) override {
    out += kMark;
    return FakeConsole::readLine(line);
  }
};

TEST(GuideTextsTest, MenuAndPrompts) {
  // The inputs include the marker, so a typed value echoed back on the screen or in a log line is
  // marked rather than checked as a word; the callback does nothing, so choosing a type converts
  // nothing.
  PromptMarkingConsole console({"0", "1", kMark});
  fakes::FixedClock clock;
  Logger log(console, clock);
  runMenuLoop(console, log, makeTransDict(), [](const infoDict&, const std::string&) {});
  std::string screen = console.out;
  // Each screen line becomes its own fixed word, so the guide may hold the lines anywhere instead
  // of the screen as one block.
  std::replace(screen.begin(), screen.end(), '\n', kMark[0]);
  std::vector<Text> texts = {{"runMenuLoop's screen", screen}};
  for (const Text& t : logged("runMenuLoop", console, {})) texts.push_back(t);
  EXPECT_EQ(texts.size(), 2u);  // the screen and the unknown type
  expectInGuide(texts);
}

struct RunCase {
  const char* name;
  std::vector<std::string> files;  // what the folder /d holds
  // What the user types as the path to convert; the marker in the case that needs a path naming
  // neither a folder nor a file.
  std::string typed;
  // Prepares the fake engine for the case before the run, for example making open fail or return
  // nothing.
  std::function<void(fakes::FakeEngine&)> setup;
};

TEST(GuideTextsTest, RunTexts) {
  const RunCase cases[] = {
      {"neither folder nor file", {}, kMark, [](fakes::FakeEngine&) {}},
      {"opened nothing", {"/d/book.xls"}, "/d/book.xls", [](fakes::FakeEngine& e) { e.openGivesNothing(); }},
      {"failure without words", {"/d/book.xls"}, "/d/book.xls", [](fakes::FakeEngine& e) { e.failOn("open", ""); }},
  };
  std::vector<Text> texts;
  for (const RunCase& c : cases) {
    // Every case gets fresh fakes, so one case's engine setup and log lines do not reach the next;
    // only /d and the case's files exist.
    fakes::FakeFileSystem files;
    files.addFolder("/d");
    for (const std::string& path : c.files) files.addFile(path);
    fakes::FakeEngine engine;
    c.setup(engine);
    fakes::FakePause pause;
    fakes::FakeConsole console;
    fakes::FixedClock clock;
    Logger log(console, clock);
    fakes::FakeLossScan losses;
    // The log is read while run is still alive, so the lines checked are those its construction
    // wrote.
    formatTrans run({"xlsx", 51}, c.typed, RunPorts{files, engine, pause, log, PathStyle::Posix, losses});
    // The workbook's path is a filled value, so it is marked wherever a line repeats it.
    const std::vector<Text> lines = logged(std::string("formatTrans: ") + c.name, console, {"/d/book.xls"});
    // A case that logs nothing would check nothing, so it fails here instead.
    EXPECT_FALSE(lines.empty()) << c.name;
    texts.insert(texts.end(), lines.begin(), lines.end());
  }
  expectInGuide(texts);
}

TEST(GuideTextsTest, NamingTexts) {
  fakes::FakeConsole console;
  fakes::FixedClock clock;
  Logger log(console, clock);
  // nothing reports that no path exists; unanswered throws an int, so the second call expects
  // newFileName to return an empty name instead of letting the throw escape.
  const auto nothing = [](const std::string&) { return false; };
  const auto unanswered = [](const std::string&) -> bool { throw 0; };
  // The README case expects an empty name even though every candidate is free, so the empty result
  // comes from the path itself rather than from a clash.
  EXPECT_EQ(newFileName(PathStyle::Posix, "xlsx", "/d/README", nothing, log), "");
  EXPECT_EQ(newFileName(PathStyle::Posix, "xlsx", "/d/book.xls", unanswered, log), "");
  const std::vector<Text> texts = logged("newFileName", console, {"/d/README", "/d/book.xls"});
  EXPECT_EQ(texts.size(), 2u);
  expectInGuide(texts);
}

TEST(GuideTextsTest, LostInstanceTexts) {
  // Started and then lost once, so lostText first gives the wording for when a fresh instance may
  // still be started.
  InstanceReplacement replacement(kMark);
  replacement.started();
  replacement.lost(kMark);
  std::vector<Text> texts = {{"lostText with a fresh instance to come", replacement.lostText()}};
  // Using up all kFreshStartsInARow fresh starts changes lostText to the wording for none to come;
  // one more call must throw SpreadsheetError, whose message is checked too.
  for (int i = 0; i < InstanceReplacement::kFreshStartsInARow; ++i) replacement.beforeFreshStart();
  texts.push_back({"lostText with none to come", replacement.lostText()});
  try {
    replacement.beforeFreshStart();
    ADD_FAILURE() << "a fresh start past the limit";
  } catch (const SpreadsheetError& failure) {
    texts.push_back({"beforeFreshStart past the limit", failure.what()});
  }
  expectInGuide(texts);
}

// The texts that sources of one engine or one platform write in place, which this test's
// build does not reach (or reaches only through a real engine or file), as the sources
// spell them. Each text in Chinese of these folders is listed here, and each one listed is
// still in its file.
const char* const kScannedFolders[] = {"engine/excel", "engine/libreoffice", "platform", "readers"};
// How the sources write a value they fill in.
const char* const kSourcePlaceholders[] = {"{}", "$1"};

// A text piece as spelled in a source file, with that file's path relative to the checkout.
struct Literal {
  const char* file;
  const char* text;
};

// Each entry pairs a file with one literal holding Chinese, exactly as chineseLiterals reads it,
// escapes included; the same text in two files is two entries, since the pair is what gets
// compared.
const Literal kLiterals[] = {
    // engine/libreoffice/application.cpp
    {"engine/libreoffice/application.cpp", "无法把路径转换为文件 URL：["},
    {"engine/libreoffice/application.cpp", "无法打开["},
    {"engine/libreoffice/application.cpp", "]：不是普通文件"},
    {"engine/libreoffice/application.cpp", "无法读取["},
    {"engine/libreoffice/application.cpp", "无法保存["},
    {"engine/libreoffice/application.cpp", "LibreOffice 要求输入密码"},
    {"engine/libreoffice/application.cpp", "LibreOffice 的工作簿过滤器读不了它，只能当作文本读入"},
    {"engine/libreoffice/application.cpp", "无法写入文件夹["},
    {"engine/libreoffice/application.cpp", "打开工作簿"},
    {"engine/libreoffice/application.cpp", "LibreOffice 没有打开出工作簿"},
    {"engine/libreoffice/application.cpp", "UNO 调用失败"},
    {"engine/libreoffice/application.cpp", "在 "},
    {"engine/libreoffice/application.cpp", " 秒内没有完成"},
    {"engine/libreoffice/application.cpp", "（超时）"},
    {"engine/libreoffice/application.cpp", "上限 "},
    {"engine/libreoffice/application.cpp", " MB，在"},
    {"engine/libreoffice/application.cpp", "时"},
    {"engine/libreoffice/application.cpp", "失败"},
    {"engine/libreoffice/application.cpp", "无法连接 LibreOffice 引擎："},
    {"engine/libreoffice/application.cpp", "无法启动 UNO 运行环境："},
    {"engine/libreoffice/application.cpp", "LibreOffice 引擎没有载入 xlconv 的引擎组件"},
    {"engine/libreoffice/application.cpp", " 秒内没有响应"},
    {"engine/libreoffice/application.cpp", "退出"},
    {"engine/libreoffice/application.cpp", "不支持的文件格式代码："},
    {"engine/libreoffice/application.cpp", "保存工作簿"},
    {"engine/libreoffice/application.cpp", "显示工作簿的视图"},
    {"engine/libreoffice/application.cpp", "设置未设格式的单元格的字体"},
    {"engine/libreoffice/application.cpp", "设置中文文字的字体"},
    {"engine/libreoffice/application.cpp", "写回数据透视表的单元格"},
    {"engine/libreoffice/application.cpp", "写回公式结果"},
    {"engine/libreoffice/application.cpp", "关闭工作簿"},
    {"engine/libreoffice/application.cpp", "没有注册的应用程序："},
    // engine/libreoffice/sheet_memory.cpp
    {"engine/libreoffice/sheet_memory.cpp", "有 "},
    {"engine/libreoffice/sheet_memory.cpp", " 个工作表，这台电脑上一个工作簿最多约 "},
    {"engine/libreoffice/sheet_memory.cpp", " 个"},
    // engine/libreoffice/process.cpp
    {"engine/libreoffice/process.cpp", "LibreOffice 引擎已退出（退出码 "},
    {"engine/libreoffice/process.cpp", "LibreOffice 引擎已退出（被信号 "},
    {"engine/libreoffice/process.cpp", " 终止）"},
    {"engine/libreoffice/process.cpp", "LibreOffice 引擎已退出"},
    {"engine/libreoffice/process.cpp", "找不到 "},
    {"engine/libreoffice/process.cpp", "；Debian 软件包 "},
    {"engine/libreoffice/process.cpp", "：以 root 运行 apt-get install "},
    {"engine/libreoffice/process.cpp", "无法为 LibreOffice 引擎创建临时配置文件夹："},
    {"engine/libreoffice/process.cpp", "LibreOffice 引擎未能启动："},
    {"engine/libreoffice/process.cpp", "LibreOffice 引擎在 "},
    {"engine/libreoffice/process.cpp", " 秒内没有响应"},
    {"engine/libreoffice/process.cpp", "无法启动 LibreOffice 引擎："},
    // engine/libreoffice/engine_messages.cpp
    {"engine/libreoffice/engine_messages.cpp", "错误码 $1"},
    // engine/excel/application.cpp
    {"engine/excel/application.cpp", "设置 Visible"},
    {"engine/excel/application.cpp", "打开工作簿"},
    {"engine/excel/application.cpp", "读取 FileFormat"},
    {"engine/excel/application.cpp", "Excel 只能把它当作文本或网页读入"},
    {"engine/excel/application.cpp", "读取公式结果"},
    {"engine/excel/application.cpp", "退出"},
    {"engine/excel/application.cpp", "在 "},
    {"engine/excel/application.cpp", " 秒内没有完成退出"},
    {"engine/excel/application.cpp", "（Excel 已退出）"},
    {"engine/excel/application.cpp", " 秒内没有完成"},
    {"engine/excel/application.cpp", "（超时）"},
    {"engine/excel/application.cpp", "设置属性"},
    {"engine/excel/application.cpp", "读取 Workbooks"},
    {"engine/excel/application.cpp", "检查工作表"},
    {"engine/excel/application.cpp", "无法保存["},
    {"engine/excel/application.cpp", "设置 CheckCompatibility"},
    {"engine/excel/application.cpp", "读取 Calculation"},
    {"engine/excel/application.cpp", "设置 Calculation"},
    {"engine/excel/application.cpp", "保存工作簿"},
    {"engine/excel/application.cpp", "关闭工作簿"},
    {"engine/excel/application.cpp", "：这台电脑上没有注册 "},
    {"engine/excel/application.cpp", "（没有安装 Excel？）"},
    {"engine/excel/application.cpp", "Excel 不接受这个文件名"},
    {"engine/excel/application.cpp", "读取 ProtectedViewWindows"},
    // engine/excel/bounded_creation.cpp
    {"engine/excel/bounded_creation.cpp", "无法启动 "},
    {"engine/excel/bounded_creation.cpp", "在 "},
    {"engine/excel/bounded_creation.cpp", " 秒内没有启动完成"},
    // engine/excel/source_access.cpp
    {"engine/excel/source_access.cpp", "无法读取["},
    // engine/excel/start_failure.cpp
    {"engine/excel/start_failure.cpp",
     "Excel 的安装或注册已损坏（多半是装过或卸载过另一个版本的 Office）：请在 Windows 的“设置 > 应用”里修复 Office 后再转换"},
    {"engine/excel/start_failure.cpp",
     "Excel 启动了，却一直没有应答：多半是它自己的对话框（首次运行、登录、激活或安全模式）挡住了它，请在桌面上打开一次 Excel，处理完这些对话框后再转换"},
    {"engine/excel/start_failure.cpp",
     "Windows 不让 xlconv 启动 Excel：多半是 xlconv 和 Excel 一个以管理员身份运行、一个不是，请都以普通方式运行；一直这样的话请管理员检查 Excel 的 DCOM 启动权限"},
    {"engine/excel/start_failure.cpp", "请确认在桌面上能正常打开 Excel 后再转换"},
    {"engine/excel/start_failure.cpp",
     "找不到它的进程，它卡住时程序没法结束它，所以没有使用它：请确认 xlconv 和 Excel 以同一个账户、都不以管理员身份运行"},
    // engine/excel/com_failure.cpp
    {"engine/excel/com_failure.cpp", " 失败："},
    {"engine/excel/com_failure.cpp", "；代码："},
    {"engine/excel/com_failure.cpp", "；来源："},
    {"engine/excel/com_failure.cpp", "；说明："},
    {"engine/excel/com_failure.cpp", "；第 "},
    {"engine/excel/com_failure.cpp", " 个参数"},
    // engine/excel/dispatch.cpp
    {"engine/excel/dispatch.cpp", " 失败：得到的不是数"},
    {"engine/excel/dispatch.cpp", " 失败：得到的不是文本"},
    {"engine/excel/dispatch.cpp", " 失败：没有得到对象"},
    // engine/excel/recalculated_results.cpp
    {"engine/excel/recalculated_results.cpp", "#错误"},
    // engine/excel/short_paths.cpp
    {"engine/excel/short_paths.cpp", "找不到临时文件夹："},
    {"engine/excel/short_paths.cpp", "无法建立临时文件夹："},
    {"engine/excel/short_paths.cpp", "无法打开["},
    {"engine/excel/short_paths.cpp", "无法保存["},
    // platform/
    {"platform/files-posix.cpp", "无法列出文件夹["},
    {"platform/files-posix.cpp", "无法确定当前目录："},
    {"platform/files-win32.cpp", "无法列出文件夹["},
    {"platform/files-win32.cpp", "无法确定当前目录："},
    {"platform/pause-posix.cpp", "请按任意键继续. . ."},
    {"platform/text-win32.cpp", "错误代码 "},
    // readers/file_integrity.cpp: what is damaged, inside the Damaged failure's parentheses
    {"readers/file_integrity.cpp", "复合文档的文件头、分配表或目录已损坏"},
    {"readers/file_integrity.cpp",
     "存放单元格的 {} 流不完整：它的扇区链绕回了自己、指到了文件末尾之外，或短于记录的大小"},
    {"readers/file_integrity.cpp", "文档摘要信息（{} 流）已损坏"},
    {"readers/file_integrity.cpp", "压缩包的目录已损坏：条目互相重叠、超出文件，或条目数前后不符"},
    {"readers/file_integrity.cpp", "缺少部件 {}"},
    {"readers/file_integrity.cpp", "部件 {} 已损坏：解压出错，或解压后的长度、校验和与目录记录的不符"},
    {"readers/file_integrity.cpp", "部件 {} 解压后超过 2 GB，超出的部分读不进来"},
    {"readers/file_integrity.cpp", "文档属性（部件 {}）已损坏"},
    {"readers/result_mending.cpp", "#错误"},
    {"readers/file_integrity.cpp", "文件开头全是空字节（0x00），没有工作簿的内容：多半是没有写完或被清零的文件"},
    {"readers/file_integrity.cpp", "部件 {} 的 XML 不完整：在结尾之前断开了"},
    {"readers/file_integrity.cpp", "部件 {} 里有 <!DOCTYPE 声明"},
    {"readers/file_integrity.cpp", "文件是空的（0 字节）"},
};

TEST(GuideTextsTest, EngineAndPlatformTexts) {
  std::vector<Text> texts;
  for (const Literal& literal : kLiterals) {
    // The source placeholders are filled values, so a literal holding "{}" or "$1" splits into the
    // words before and after the placeholder.
    texts.push_back({literal.file, literal.text,
                     std::vector<std::string>(std::begin(kSourcePlaceholders), std::end(kSourcePlaceholders))});
  }
  expectInGuide(texts);
}

// Whether text holds a CJK ideograph (U+4E00 to U+9FFF): a text for the user, not only
// the punctuation that joins texts.
bool holdsChinese(const std::string& text) {
  // Looks for three-byte UTF-8 sequences, whose lead byte is 1110xxxx, and rebuilds the code point
  // from four bits of the lead and six bits of each following byte: E4 B8 80 gives 0x4000 | 0xE00
  // | 0x00 = 0x4E00; full-width punctuation such as U+FF1A also takes three bytes but falls
  // outside the range.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if ((lead & 0xF0) != 0xE0) continue;
    const unsigned code = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    if (code >= 0x4E00 && code <= 0x9FFF) return true;
  }
  return false;
}

// Tested as unsigned char, so bytes of UTF-8 text never reach std::isalnum as negative values.
bool identifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of C++ source that hold Chinese, as spelled there; comments,
// character literals and raw strings passed over.
std::vector<std::string> chineseLiterals(const std::string& source) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < source.size()) {
    // A line comment runs to the next newline; if none is left, find gives npos and the loop ends.
    if (source.compare(i, 2, "//") == 0) {
      i = source.find('\n', i);
    } else if (source.compare(i, 2, "/*") == 0) {
      i = source.find("*/", i + 2);
      if (i != std::string::npos) i += 2;
    } else if (identifierChar(source[i])) {
      // A number with digit separators is read whole; an identifier R before a quote opens
      // a raw string.
      const std::size_t begin = i;
      // Digit separators are taken only when the run began with a digit, so 1'000'000 is read
      // whole instead of its quote opening a character literal.
      while (i < source.size() && (identifierChar(source[i]) || (source[i] == '\'' && std::isdigit(static_cast<unsigned char>(source[begin]))))) {
        ++i;
      }
      // A quote right after a run ending in R opens a raw string, whatever prefix came before;
      // after any other run the quote is left for the next pass to read as an ordinary literal, so
      // a prefixed literal still counts.
      if (i < source.size() && source[i] == '"' && source[i - 1] == 'R') {
        const std::size_t open = source.find('(', i);
        if (open == std::string::npos) break;
        // The delimiter lies between the quote and the '(': R"x(...)x" gives "x" and the closing
        // text )x", and everything up to it is skipped, so quotes inside do not open literals and
        // raw strings are never reported.
        const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
        i = source.find(close, open);
        if (i != std::string::npos) i += close.size();
      }
    } else if (source[i] == '"' || source[i] == '\'') {
      const char quote = source[i];
      std::string literal;
      for (++i; i < source.size() && source[i] != quote; ++i) {
        // An escape is kept as spelled, backslash and next character both, so an escaped quote
        // does not end the literal and the text matches kLiterals character for character.
        if (source[i] == '\\' && i + 1 < source.size()) literal += source[i++];
        literal += source[i];
      }
      // Only double-quoted literals holding an ideograph are kept; character literals are read
      // only to step over their quotes.
      if (quote == '"' && holdsChinese(literal)) found.push_back(literal);
      // Steps over the closing quote; a literal with no closing quote ends at the end of the
      // source.
      if (i < source.size()) ++i;
    } else {
      ++i;
    }
  }
  return found;
}

bool isSource(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // Names ending in "_test.cpp" are left out, so strings in the tests themselves are not counted
  // as the sources' texts.
  const bool test = name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0;
  return !test && (path.extension() == ".cpp" || path.extension() == ".h");
}

TEST(GuideTextsTest, EngineAndPlatformTextsAreListedAsTheirSourcesSpellThem) {
  std::set<std::pair<std::string, std::string>> listed;
  for (const Literal& literal : kLiterals) listed.insert({literal.file, literal.text});
  std::set<std::pair<std::string, std::string>> inSources;
  for (const char* folder : kScannedFolders) {
    // Only the files directly in each folder are read, since directory_iterator does not descend
    // into subfolders.
    const std::filesystem::path root = inCheckout(folder);
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      if (!entry.is_regular_file() || !isSource(entry.path())) continue;
      // The file key is the scanned folder and the file name joined with '/', the way kLiterals
      // spells it on every platform.
      const std::string file = std::string(folder) + "/" + entry.path().filename().string();
      for (const std::string& text : chineseLiterals(readFile(entry.path().string()))) inSources.insert({file, text});
    }
  }
  // Checks both directions: every literal found must be listed, and every listed pair must still
  // be found, so a text moved to another file fails both checks until kLiterals is updated.
  for (const auto& [file, text] : inSources) {
    EXPECT_TRUE(listed.count({file, text})) << file << " writes \"" << text
                                            << "\", which kLiterals lacks: list it there and tell it in the guide";
  }
  for (const auto& [file, text] : listed) {
    EXPECT_TRUE(inSources.count({file, text})) << file << " no longer writes \"" << text << "\": update kLiterals";
  }
}

}  // namespace
}  // namespace xlconv
