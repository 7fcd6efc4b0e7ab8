// The LibreOffice engine for real: what a missing installation, a hung or killed engine
// and a bad file-format code give, and that no engine process is left behind.
#include "engine/libreoffice/application.h"

#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/failure_texts.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

const char* const kProgramDir = "/usr/lib/libreoffice/program";

std::string corpusFile(const std::string& name) {
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

// soffice.bin processes started by this test process.
std::vector<pid_t> engineChildren() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    if (stat >> pid >> comm >> state >> parent && comm == "(soffice.bin)" && parent == getpid()) {
      found.push_back(static_cast<pid_t>(std::stoi(pid)));
    }
  }
  closedir(proc);
  return found;
}

void signalEngine(int signalNumber) {
  const std::vector<pid_t> engines = engineChildren();
  ASSERT_EQ(engines.size(), 1u);
  kill(engines[0], signalNumber);
}

std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SpreadsheetError& failure) {
    return failure.what();
  }
  return "";
}

TEST(LibreOfficeEngine, MissingInstallationNamesThePackage) {
  auto factory = makeLibreOfficeFactory("/nonexistent/libreoffice/program", EngineLimits{});
  const std::string text = failureOf([&] { factory->create("Excel.Application"); });
  EXPECT_NE(text.find("libreoffice-calc"), std::string::npos) << text;
  EXPECT_NE(failureOf([&] { makeNativeApplicationFactory()->create("Word.Application"); }), "");
}

TEST(LibreOfficeEngine, HungOrKilledEngineFailsOneCallAndIsReplaced) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder folder;
  EngineLimits limits;
  limits.workbookSeconds = 3;
  auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
  app->setVisible(false);
  const std::string book = corpusFile("calamine/date.xls");

  signalEngine(SIGSTOP);
  const std::string hung = failureOf([&] { app->openWorkbook(book); });
  EXPECT_NE(hung.find("超时"), std::string::npos) << hung;

  // A fresh instance serves the next call; a bad format code fails by itself.
  auto workbook = app->openWorkbook(book);
  EXPECT_NE(failureOf([&] { workbook->SaveAs(folder.path() + "/a.xlsx", 99); }).find("99"), std::string::npos);
  workbook->SaveAs(folder.path() + "/a.xlsx", 51);
  EXPECT_NE(failureOf([&] { workbook->SaveAs(folder.path() + "/a.xlsx", 51); }).find("已存在"), std::string::npos);
  workbook->Close();

  signalEngine(SIGKILL);
  const std::string killed = failureOf([&] { app->openWorkbook(book); });
  EXPECT_NE(killed.find("引擎已退出"), std::string::npos) << killed;
  app->openWorkbook(book)->Close();

  app->Quit();
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// Frozen panes reach the .xls writer through a shown view; a view not made within its
// bound costs the instance, and the workbook is saved from a fresh one without it, its
// panes told as lost.
TEST(LibreOfficeEngine, ViewPastItsBoundCostsOnlyThePanes) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder folder;
  // Beside its copy, as a run saves it.
  const std::string book = folder.path() + "/frozen-pane.xlsx";
  {
    std::ifstream in(corpusFile("xlconv/frozen-pane.xlsx"), std::ios::binary);
    std::ofstream(book, std::ios::binary) << in.rdbuf();
  }
  for (const int viewSeconds : {10, 0}) {
    EngineLimits limits;
    limits.viewSeconds = viewSeconds;
    auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
    auto workbook = app->openWorkbook(book);
    const std::string copy = folder.path() + "/view-" + std::to_string(viewSeconds) + ".xls";
    workbook->SaveAs(copy, 56);
    workbook->Close();
    EXPECT_EQ(access(copy.c_str(), F_OK), 0);
    const std::vector<Loss> lost = workbook->lostOnSave();
    if (viewSeconds > 0) {
      EXPECT_TRUE(lost.empty());
    } else {
      ASSERT_EQ(lost.size(), 1u);
      EXPECT_EQ(lost[0].kind, LossKind::FrozenPanes);
      EXPECT_EQ(lost[0].sheets, std::vector<std::string>{"冻结"});
    }
    app->Quit();
  }
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// Each of the steps that keep what Excel shows has a bound of its own: one past it costs the
// instance, and the workbook is saved from a fresh one without that step, which is told as
// lost, and with every other. The template of conditional formats over whole columns on a
// protected sheet (built by tests/heavy_shapes.py) once kept the font step for hours.
TEST(LibreOfficeEngine, StepPastItsBoundCostsOnlyWhatItKeeps) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder folder;
  const std::string shape = folder.path() + "/template.xlsx";
  const std::string build = "/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import heavy_shapes; "
                            "heavy_shapes.protected_conditional_formats(sys.argv[2])' '" +
                            corpusFile("..") + "' '" + shape + "'";
  ASSERT_EQ(std::system(build.c_str()), 0) << build;
  const std::string results = folder.path() + "/stored-results.xls";
  {
    std::ifstream in(corpusFile("xlconv/stored-results.xls"), std::ios::binary);
    std::ofstream(results, std::ios::binary) << in.rdbuf();
  }
  struct Case {
    std::string source;
    int fileFormat;
    std::vector<LossKind> past;  // what the copy lacks with every step past its bound
  };
  const Case cases[] = {
      {shape, 56, {LossKind::ScriptFonts}},
      {results, 51, {LossKind::ScriptFonts, LossKind::StoredResults}},
  };
  for (const int stepSeconds : {60, 0}) {
    EngineLimits limits;
    limits.stepSeconds = stepSeconds;
    auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.source + " within " + std::to_string(stepSeconds) + " s");
      auto workbook = app->openWorkbook(c.source);
      const std::string copy = c.source + "-" + std::to_string(stepSeconds) + (c.fileFormat == 56 ? ".xls" : ".xlsx");
      workbook->SaveAs(copy, c.fileFormat);
      workbook->Close();
      EXPECT_EQ(access(copy.c_str(), F_OK), 0);
      std::vector<LossKind> lost;
      for (const Loss& loss : workbook->lostOnSave()) {
        lost.push_back(loss.kind);
        EXPECT_EQ(loss.count, 0u + stepSeconds);
      }
      EXPECT_EQ(lost, stepSeconds > 0 ? std::vector<LossKind>{} : c.past);
    }
    app->Quit();
  }
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// A workbook that makes the engine grow past its memory bound ends it, in words that say
// so; the next workbook gets a fresh instance.
TEST(LibreOfficeEngine, EnginePastItsMemoryBoundIsEndedAndReplaced) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder folder;
  // Five million numbers as text: the engine reads them into several hundred MB.
  const std::string big = folder.path() + "/big.csv";
  {
    std::ofstream out(big);
    for (int row = 0; row < 500000; ++row) {
      for (int col = 0; col < 10; ++col) out << row * 7 + col << (col < 9 ? ',' : '\n');
    }
  }
  EngineLimits limits;
  limits.memoryBytes = 220ULL << 20;  // an idle engine takes about 150 MB
  auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
  const std::string text = failureOf([&] { app->openWorkbook(big)->SaveAs(folder.path() + "/big.xlsx", 51); });
  EXPECT_NE(text.find("内存超过了上限"), std::string::npos) << text;
  EXPECT_NE(text.find("220 MB"), std::string::npos) << text;
  app->openWorkbook(corpusFile("calamine/date.xls"))->Close();
  app->Quit();
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// An .xlsx of `count` sheets of one cell each, as the engine reads it.
std::string xlsxOfSheets(const fakes::TempFolder& folder, const std::string& name, int count) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string officeDocument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string package = "http://schemas.openxmlformats.org/package/2006/";
  std::string types = "<Types xmlns=\"" + package + "content-types\"><Default Extension=\"rels\" ContentType=\"" +
                      "application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" " +
                      "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                      "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
  std::string sheets, relationships;
  std::vector<fakes::zip::Item> parts;
  for (int i = 1; i <= count; ++i) {
    const std::string n = std::to_string(i);
    types += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" +
             "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    sheets += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relationships += "<Relationship Id=\"rId" + n + "\" Type=\"" + officeDocument + "/worksheet\" Target=\"" +
                     "worksheets/sheet" + n + ".xml\"/>";
    parts.push_back(fakes::zip::deflated("xl/worksheets/sheet" + n + ".xml",
                                         "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"1\"><c r=\"A1\">" +
                                             "<v>" + n + "</v></c></row></sheetData></worksheet>"));
  }
  parts.push_back(fakes::zip::deflated("[Content_Types].xml", types + "</Types>"));
  parts.push_back(fakes::zip::deflated(
      "_rels/.rels", "<Relationships xmlns=\"" + package + "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                         officeDocument + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"));
  parts.push_back(fakes::zip::deflated("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" +
                                                              officeDocument + "\"><sheets>" + sheets +
                                                              "</sheets></workbook>"));
  parts.push_back(fakes::zip::deflated("xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + package +
                                                                         "relationships\">" + relationships +
                                                                         "</Relationships>"));
  const std::string path = folder.path() + "/" + name;
  const std::string bytes = fakes::zip::build(parts).bytes;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(LibreOfficeEngine, WorkbookOfMoreSheetsThanTheMemoryBoundHoldsIsRefusedInWords) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder folder;
  EngineLimits limits;
  limits.memoryBytes = 220ULL << 20;  // room for about 260 sheets in an .xls, 48 in an .xlsx
  auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
  // Too many for either format: refused before the engine reads it.
  std::string text = failureOf([&] { app->openWorkbook(xlsxOfSheets(folder, "many.xlsx", 400)); });
  EXPECT_NE(text.find("工作表太多"), std::string::npos) << text;
  EXPECT_NE(text.find("有 400 个工作表"), std::string::npos) << text;
  // Too many for an .xlsx only: refused when saved as one, saved as an .xls.
  std::unique_ptr<Workbook> some = app->openWorkbook(xlsxOfSheets(folder, "some.xlsx", 60));
  text = failureOf([&] { some->SaveAs(folder.path() + "/some_new.xlsx", 51); });
  EXPECT_NE(text.find("有 60 个工作表"), std::string::npos) << text;
  EXPECT_NE(access((folder.path() + "/some_new.xlsx").c_str(), F_OK), 0);
  some->SaveAs(folder.path() + "/some.xls", 56);
  EXPECT_EQ(access((folder.path() + "/some.xls").c_str(), F_OK), 0);
  some->Close();
  app->Quit();
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// A socket at path that nobody listens on, as a killed program leaves its pipe behind.
void leaveSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST(LibreOfficeEngine, PipesOfKilledProgramsAreRemovedAtTheNextStart) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  const std::string prefix = "/tmp/OSL_PIPE_" + std::to_string(getuid()) + "_xlconv-";
  pid_t gone = fork();  // a pid that surely belongs to nobody once reaped
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string left = prefix + std::to_string(gone) + "-test";
  const std::string ours = prefix + std::to_string(getpid()) + "-test";
  leaveSocket(left);
  leaveSocket(ours);
  makeLibreOfficeFactory(kProgramDir, EngineLimits{})->create("Excel.Application")->Quit();
  EXPECT_NE(access(left.c_str(), F_OK), 0);
  EXPECT_EQ(access(ours.c_str(), F_OK), 0);  // its program still runs
  unlink(ours.c_str());
}

TEST(LibreOfficeEngine, FreshInstanceAfterItsShareOfWorkbooks) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  EngineLimits limits;
  limits.workbooksPerInstance = 2;
  auto app = makeLibreOfficeFactory(kProgramDir, limits)->create("Excel.Application");
  const std::string book = corpusFile("calamine/date.xls");
  std::vector<pid_t> engines;
  for (int i = 0; i < 3; ++i) {
    app->openWorkbook(book)->Close();
    engines.push_back(engineChildren().at(0));
  }
  EXPECT_EQ(engines[0], engines[1]);
  EXPECT_NE(engines[1], engines[2]);
  EXPECT_EQ(engineChildren().size(), 1u);
  app->Quit();
  EXPECT_EQ(engineChildren(), std::vector<pid_t>{});
}

// A source moved or deleted after the folder was listed, before its open or after it (alone,
// or with its folder, the run's own folder in it): one ERROR in words, with neither the run's
// temporary folder nor the engine's function in it, no copy, and no folder made again.
TEST(LibreOfficeEngine, SourceGoneBeforeOrWhileItConvertsIsToldInWords) {
  if (access((std::string(kProgramDir) + "/soffice.bin").c_str(), X_OK) != 0) GTEST_SKIP() << "no LibreOffice";
  fakes::TempFolder temp;
  auto app = makeLibreOfficeFactory(kProgramDir, EngineLimits{})->create("Excel.Application");
  const auto copy = [](const std::string& from, const std::string& to) {
    std::ifstream in(corpusFile(from), std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
  };

  const std::string never = temp.at("never.xls");
  const std::string before = failureOf([&] { app->openWorkbook(never); });
  EXPECT_EQ(before, failureText(Failure::SourceGone, never, "No such file or directory"));

  const std::string folder = temp.folder("books");
  const struct {
    const char* source;
    const char* name;
    const char* target;
    int format;
  } cases[] = {{"calamine/date.xls", "date.xls", "date.xlsx", 51},
               {"xlconv/frozen-pane.xlsx", "frozen-pane.xlsx", "frozen-pane.xls", 56}};
  for (const auto& c : cases) {
    const std::string source = folder + "/" + c.name;
    const std::string target = folder + "/" + c.target;
    copy(c.source, source);
    auto workbook = app->openWorkbook(source);
    EXPECT_EQ(failureOf([&] { workbook->SaveAs(target, c.format); }), "") << c.source;
    workbook->Close();
    unlink(target.c_str());

    auto deleted = app->openWorkbook(source);
    unlink(source.c_str());
    EXPECT_EQ(failureOf([&] { deleted->SaveAs(target, c.format); }), failureText(Failure::SourceGone, source));
    deleted->Close();
    EXPECT_NE(access(target.c_str(), F_OK), 0) << c.source;

    copy(c.source, source);
    auto moved = app->openWorkbook(source);
    ASSERT_EQ(rename(folder.c_str(), (folder + "-moved").c_str()), 0);
    EXPECT_EQ(failureOf([&] { moved->SaveAs(target, c.format); }), failureText(Failure::SourceGone, source));
    moved->Close();
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << c.source;
    ASSERT_EQ(rename((folder + "-moved").c_str(), folder.c_str()), 0);
    unlink(source.c_str());
  }
  app->Quit();
}

}  // namespace
}  // namespace xlconv
