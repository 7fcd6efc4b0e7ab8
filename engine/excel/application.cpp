// Excel through COM Automation, late bound: every member is reached by name through
// IDispatch, so no type library or Office header is needed to build or run.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/excel/bounded_creation.h"
#include "engine/excel/com_failure.h"
#include "engine/excel/dispatch.h"
#include "engine/excel/excel_process.h"
#include "engine/excel/grid_check.h"
#include "engine/excel/quit_on_interrupt.h"
#include "engine/excel/recalculated_results.h"
#include "engine/excel/retrying_message_filter.h"
#include "engine/excel/short_paths.h"
#include "engine/excel/source_access.h"
#include "engine/excel/start_failure.h"
#include "engine/failure_texts.h"
#include "engine/instance_replacement.h"
#include "engine/spreadsheet.h"
#include "engine/target_formats.h"
#include "platform/text-win32.h"
#include "platform/watchdog.h"
#include "readers/calculation_mode.h"
#include "readers/file_facts.h"
#include "engine/integrity_texts.h"
#include "readers/file_integrity.h"
#include "readers/losses.h"

namespace xlconv {

namespace {

const int kForceDisableMacros = 3;  // msoAutomationSecurityForceDisable

// How long each call may take before Excel's process is ended and the call fails, as for
// the engine on Linux: far above what real workbooks need.
const int kSetUpSeconds = 60;
const int kWorkbookSeconds = 300;  // Open, the grid check, SaveAs
const int kCloseSeconds = 60;
const int kQuitSeconds = 30;
// Passed to every Open: an encrypted workbook then fails at once instead of showing a
// password dialog; an unencrypted one ignores it. It opens nothing and protects nothing.
const wchar_t* const kNoWorkbooksPassword = L"xlconv: no workbook has this password";
// SaveAs of a shared workbook shows the conflict dialog unless told how to resolve them:
// the changes of this session, which changes nothing here.
const int kLocalSessionChanges = 2;  // xlLocalSessionChanges
// After Quit has returned, how long Excel's process may take to end before it is ended.
const int kEndAfterQuitSeconds = 15;
// After its process was ended, how long it may take to be gone.
const int kEndAfterKillSeconds = 10;
// Open and SaveAs refuse a file type that Excel's File Block settings block.
const HRESULT kFileBlocked = static_cast<HRESULT>(0x80070BBB);
// The Excel 97-2003 format, the one the compatibility checker runs for.
const int kExcel97To2003 = 56;  // xlExcel8

// Every question Open could ask a hidden instance is answered: links not updated,
// read-only without asking, no notify dialog; a password no workbook has makes an
// encrypted workbook fail instead of asking for its password.
AutomationObject::NamedArguments openArguments(const std::string& file) {
  AutomationObject::NamedArguments arguments;
  arguments.emplace_back("Filename", ScopedVariant::fromString(toUtf16(file)));
  arguments.emplace_back("UpdateLinks", ScopedVariant::fromInt(0));
  arguments.emplace_back("ReadOnly", ScopedVariant::fromBool(true));
  arguments.emplace_back("IgnoreReadOnlyRecommended", ScopedVariant::fromBool(true));
  arguments.emplace_back("Password", ScopedVariant::fromString(kNoWorkbooksPassword));
  arguments.emplace_back("WriteResPassword", ScopedVariant::fromString(kNoWorkbooksPassword));
  arguments.emplace_back("Notify", ScopedVariant::fromBool(false));
  arguments.emplace_back("AddToMru", ScopedVariant::fromBool(false));
  return arguments;
}

// A shared workbook's SaveAs resolves its conflicts without asking.
AutomationObject::NamedArguments saveArguments(const std::string& file, int fileFormat) {
  AutomationObject::NamedArguments arguments;
  arguments.emplace_back("Filename", ScopedVariant::fromString(toUtf16(file)));
  arguments.emplace_back("FileFormat", ScopedVariant::fromInt(fileFormat));
  arguments.emplace_back("ConflictResolution", ScopedVariant::fromInt(kLocalSessionChanges));
  return arguments;
}

bool blockedByFileBlock(const ComError& failure) {
  return failure.result() == kFileBlocked || failure.exceptionCode() == kFileBlocked;
}

// Application.Calculation's values (XlCalculation).
long excelCalculation(CalculationMode mode) {
  switch (mode) {
    case CalculationMode::Manual:
      return -4135;  // xlCalculationManual
    case CalculationMode::AutomaticExceptTables:
      return 2;  // xlCalculationSemiautomatic
    default:
      return -4105;  // xlCalculationAutomatic
  }
}

// The formats in which Excel reads a file as text or a web page, not as a workbook.
bool readAsTextOrWebPage(long fileFormat) {
  switch (fileFormat) {
    case -4158:  // xlCurrentPlatformText
    case 2:      // xlSYLK
    case 6:      // xlCSV
    case 9:      // xlDIF
    case 19:     // xlTextMac
    case 20:     // xlTextWindows
    case 21:     // xlTextMSDOS
    case 36:     // xlTextPrinter
    case 42:     // xlUnicodeText
    case 44:     // xlHtml
    case 45:     // xlWebArchive
      return true;
    default:
      return false;
  }
}

// The path as Excel takes it: one separator between names. The naming rule gives a file
// at a drive's root as "X:\\book.xlsx", which Excel refuses; a UNC path keeps its leading pair.
std::string singleSeparators(const std::string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' && i > 1 && !out.empty() && out.back() == '\\') continue;
    out += path[i];
  }
  return out;
}

class ExcelApplication;

class ExcelWorkbook : public Workbook {
 public:
  /// link: the short path Excel opened in place of the source's, removed after Close.
  ExcelWorkbook(ExcelApplication& app, int generation, AutomationObject book, std::string source, std::string link)
      : app_(app),
        generation_(generation),
        book_(std::move(book)),
        source_(std::move(source)),
        link_(std::move(link)) {}
  ~ExcelWorkbook() override { ShortPaths::remove(link_); }
  void SaveAs(const std::string& path, int fileFormat) override;
  void Close() override;
  /// The format Excel read the file in (Workbook.FileFormat).
  long fileFormat();
  AutomationObject& book() { return book_; }
  void note(std::string text) { notes_.push_back(std::move(text)); }
  std::vector<std::string> openingNotes() const override { return notes_; }

 private:
  ExcelApplication& app_;
  int generation_;
  AutomationObject book_;
  std::string source_;
  std::string link_;
  bool closed_ = false;
  std::vector<std::string> notes_;
};

// An Excel that vanished (crashed, killed, ended by someone) fails the call in progress; a
// fresh instance serves the next workbook, a bounded number of times in a row.
class ExcelApplication : public Application {
 public:
  ExcelApplication(std::function<StartedInstance()> start, std::string progId)
      : start_(std::move(start)), progId_(std::move(progId)) {
    begin();
  }

  void setVisible(bool visible) override {
    visible_ = visible;
    const std::string guardFailures = guard();
    watched(kSetUpSeconds, "设置 Visible", [&] { application_->put("Visible", ScopedVariant::fromBool(visible)); });
    if (!guardFailures.empty()) throw SpreadsheetError(guardFailures);
  }

  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
    // What a hidden Excel cannot open safely fails before Open, in words; a damaged file
    // first, which Excel would offer to repair in a dialog nobody answers. A file the
    // checks cannot read is not opened blind.
    checkSourceReadable(path);
    const IntegrityVerdict integrity = checkIntegrity(path);
    if (integrity.refused) throw SpreadsheetError(refusalText(path, integrity));
    // Excel would offer to repair a damaged sheet in a dialog nobody answers: a file with
    // one is refused whole here.
    if (!integrity.lostSheets.empty()) {
      throw SpreadsheetError(failureText(Failure::Damaged, path, integrity.lostSheetsDamage));
    }
    const FileFacts facts = readFileFacts(path);
    const CalculationMode calculation = readCalculationMode(path);
    if (facts.rightsManaged) throw SpreadsheetError(failureText(Failure::RightsManaged, path));
    if (holdsExcel4Macros(path)) throw SpreadsheetError(failureText(Failure::Excel4Macros, path));
    if (!application_) {
      replacement_.beforeFreshStart();
      begin();
      if (visible_) {
        watched(kSetUpSeconds, "设置 Visible", [&] { application_->put("Visible", ScopedVariant::fromBool(*visible_)); });
      }
    }
    if (!guarded_) {
      const std::string guardFailures = guard();
      if (!guardFailures.empty()) throw SpreadsheetError(guardFailures);
    }
    // Without its safety settings an instance would run the workbook's macros or wait on
    // its dialogs: it opens nothing.
    if (!unsafe_.empty()) throw SpreadsheetError(failureText(Failure::SafetyNotSet, "Excel", unsafe_));
    // A path Excel refuses to open is reached through a short one of the program's own.
    const std::string link = ShortPaths::refusedForOpen(path) ? shortPaths_.linkTo(path) : std::string();
    const std::string opening = link.empty() ? path : link;
    AutomationObject::NamedArguments arguments = openArguments(opening);
    std::optional<AutomationObject> book;
    struct Unlink {
      const std::string& link;
      bool keep = false;
      ~Unlink() {
        if (!keep) ShortPaths::remove(link);
      }
    } unlink{link};
    try {
      watched(kWorkbookSeconds, "打开工作簿", [&] {
        AutomationObject workbooks = application_->getObject("Workbooks");
        book.emplace(workbooks.callNamedForObject("Open", arguments, "Workbook"));
      });
    } catch (const ComError& failure) {
      // A file Excel shows only in a Protected View window: whatever Open answered, the
      // window is closed and the file fails in words.
      if (application_ && closeProtectedView(opening)) {
        throw SpreadsheetError(failureText(Failure::ProtectedView, path, failure.what()));
      }
      // Excel's own text for a file moved or deleted since the checks names only the file.
      if (sourceGone(path)) throw SpreadsheetError(failureText(Failure::SourceGone, path));
      // Excel's own text for the password it was given does not say the workbook is
      // protected by one; the file's first bytes do.
      if (application_ && facts.encrypted) {
        throw SpreadsheetError(failureText(Failure::PasswordProtected, path, failure.what()));
      }
      if (blockedByFileBlock(failure)) throw SpreadsheetError(failureText(Failure::Blocked, path, failure.what()));
      throw;
    }
    replacement_.opened();
    // Open may also answer a workbook that sits in a Protected View window, whose every
    // call then fails.
    if (closeProtectedView(opening)) {
      book.reset();
      throw SpreadsheetError(failureText(Failure::ProtectedView, path));
    }
    opened_.push_back(toUtf16(opening));
    unlink.keep = true;  // the workbook removes it once closed
    auto workbook = std::make_unique<ExcelWorkbook>(*this, replacement_.generation(), std::move(*book), path, link);
    for (const std::string& warning : integrityWarnings(path, integrity)) workbook->note(warning);
    // Excel takes its instance's calculation mode from the first workbook opened in it and
    // writes that mode into every workbook it saves (2016 and 2019 do); a workbook opened
    // into a manual instance is not recalculated. Each copy keeps its source's mode, set
    // before anything reads its results.
    try {
      keepCalculationMode(calculation);
    } catch (const SpreadsheetError&) {
      try {
        workbook->Close();
      } catch (const SpreadsheetError&) {
        // The failure to tell is the mode's; a lost instance says so at the next call.
      }
      throw;
    }
    // A compound file or package that Excel could only read as text or a web page is a
    // damaged workbook, as on Linux: its copy would hold its bytes as text.
    if (facts.container != Container::None) {
      long format = 0;
      watched(kSetUpSeconds, "读取 FileFormat", [&] { format = workbook->fileFormat(); });
      if (readAsTextOrWebPage(format)) {
        try {
          workbook->Close();
        } catch (const SpreadsheetError&) {
          // The failure to tell is the workbook's; a lost instance says so at the next call.
        }
        throw SpreadsheetError(failureText(Failure::Damaged, path, "Excel 只能把它当作文本或网页读入"));
      }
      // What Excel computed again on opening, where a result the file stored became an
      // error; a call Excel refuses here only leaves the note out.
      std::string recalculated;
      try {
        watched(kWorkbookSeconds, "读取公式结果", [&] { recalculated = recalculatedErrors(workbook->book(), path); });
      } catch (const ComError&) {
        recalculated.clear();
      }
      if (!recalculated.empty()) workbook->note(std::move(recalculated));
    }
    return workbook;
  }

  void Quit() override {
    if (!application_) return;  // it is gone already
    // With its alerts off, Quit would discard a workbook that someone opened in this hidden
    // instance meanwhile: since Excel 2013, IgnoreRemoteRequests no longer keeps a
    // double-clicked file out of it. Such an instance is the user's now.
    const std::vector<std::string> foreign = foreignWorkbooks();
    if (!application_) return;  // gone while counting
    if (!foreign.empty()) {
      leaveToUser(foreign);
      return;
    }
    // Once Quit has been asked for, an interrupt has nothing left to end, however it went.
    std::unique_ptr<QuitOnInterrupt> withdrawn = std::move(quitOnInterrupt_);
    // Every reference goes right after, so that Excel ends before the pause, not with the
    // next run, however Quit went. Whatever goes wrong now is no file's failure: every file
    // has its outcome, so the text names none.
    std::string refused;
    try {
      watched(kQuitSeconds, "退出", [&] { application_->call("Quit"); });
    } catch (const SpreadsheetError& failure) {
      if (!application_) {
        // Ended past its bound, or gone while quitting: gone either way, as asked.
        if (!lastLossTimedOut_) return;
        throw SpreadsheetError(
            failureText(Failure::QuitFailed, "Excel", "在 " + std::to_string(kQuitSeconds) + " 秒内没有完成退出"));
      }
      refused = failure.what();
    }
    // The interrupt's hold on the instance (a global interface table entry) and every
    // reference go first: Excel does not end while a client holds it.
    withdrawn.reset();
    application_.reset();
    // An Excel that answered Quit but goes on running (an add-in, a dialog of its own) is
    // ended after a while: it must not outlive the run, holding the user's files. Every
    // file has its outcome by now, and nothing is lost: there is nothing to tell.
    const std::unique_ptr<ExcelProcess> process = std::move(process_);
    if (process && !process->endsWithin(std::chrono::seconds(kEndAfterQuitSeconds))) process->kill();
    if (!refused.empty()) throw SpreadsheetError(failureText(Failure::QuitFailed, "Excel", refused));
  }

  std::vector<std::string> quitNotes() const override { return quitNotes_; }

  /// Has Excel save the copy at copy under target itself, where the program's move stayed
  /// refused: Controlled folder access lets Excel write where the program may not. The copy
  /// goes once placed; where it cannot be placed, the ERROR says where it stays (path: the
  /// target as the run named it).
  void placeByExcel(const std::string& copy, const std::string& target, const std::string& path, int fileFormat) {
    if (!ShortPaths::acceptedForSave(target)) {
      throw SpreadsheetError(unplacedCopyText(path, copy, "Excel 不接受这个文件名"));
    }
    if (ShortPaths::exists(target)) {
      shortPaths_.removeSoon(copy);
      throw SpreadsheetError(failureText(Failure::TargetExists, path));
    }
    if (!application_) throw SpreadsheetError(unplacedCopyText(path, copy, replacement_.lostText()));
    bool saved = false;
    try {
      const AutomationObject::NamedArguments opening = openArguments(copy);
      std::optional<AutomationObject> book;
      watched(kWorkbookSeconds, "打开工作簿", [&] {
        AutomationObject workbooks = application_->getObject("Workbooks");
        book.emplace(workbooks.callNamedForObject("Open", opening, "Workbook"));
      });
      opened_.push_back(toUtf16(copy));
      const AutomationObject::NamedArguments saving = saveArguments(target, fileFormat);
      watched(kWorkbookSeconds, "保存工作簿", [&] { book->callNamed("SaveAs", saving); });
      saved = true;
      AutomationObject::NamedArguments closing;
      closing.emplace_back("SaveChanges", ScopedVariant::fromBool(false));
      watched(kCloseSeconds, "关闭工作簿", [&] { book->callNamed("Close", closing); });
    } catch (const SpreadsheetError& failure) {
      if (saved) {  // only its closing failed
        shortPaths_.removeSoon(copy);
        return;
      }
      throw SpreadsheetError(unplacedCopyText(path, copy, failure.what()));
    }
    shortPaths_.removeSoon(copy);
  }

  ShortPaths& shortPaths() { return shortPaths_; }

  /// Sets the instance's calculation mode to mode where it is another: one property get
  /// for a workbook whose mode the instance has already.
  void keepCalculationMode(CalculationMode mode) {
    const long wanted = excelCalculation(mode);
    long current = 0;
    watched(kSetUpSeconds, "读取 Calculation", [&] { current = application_->getNumber("Calculation"); });
    if (current == wanted) return;
    // Made automatic, Excel recalculates the open workbooks: as long as an Open may take.
    watched(kWorkbookSeconds, "设置 Calculation",
            [&] { application_->put("Calculation", ScopedVariant::fromInt(static_cast<int>(wanted))); });
  }

  /// Whether the instance that opened a workbook of this generation still serves.
  bool current(int generation) const { return application_ && generation == replacement_.generation(); }
  std::string lostText() const { return replacement_.lostText(); }

  /// Runs a call on the serving instance within seconds: past them, Excel's process (known
  /// whenever an instance serves) is ended. When Excel has vanished or was ended, the
  /// instance is given up for a fresh one.
  template <typename Call>
  void watched(int seconds, const char* what, Call call) {
    ExcelProcess* process = process_.get();
    watchdog_.arm(std::chrono::seconds(seconds), [process] { process->kill(); });
    try {
      call();
    } catch (const ComError& failure) {
      if (watchdog_.disarm()) loseTimedOut(seconds, what);
      if (!serverVanished(failure.result())) throw;
      lose(std::string(failure.what()) + "（Excel 已退出）");
    } catch (...) {
      watchdog_.disarm();
      throw;
    }
    if (watchdog_.disarm()) loseTimedOut(seconds, what);
  }

 private:
  void begin() {
    opened_.clear();
    StartedInstance started = start_();
    // Every call from the first on has its bound, which ends this process.
    process_ = ExcelProcess::opened(started.process);
    if (!process_) {
      started.application = ComPtr<IDispatch>();
      throw SpreadsheetError(startFailedText("Excel", false, processNotFoundCause(), systemReason(GetLastError())));
    }
    application_ = std::make_unique<AutomationObject>(std::move(started.application), progId_);
    quitOnInterrupt_ = std::make_unique<QuitOnInterrupt>(*application_, process_->duplicateHandle());
    guarded_ = false;
    replacement_.started();
  }

  [[noreturn]] void lose(const std::string& why, bool timedOut = false) {
    lastLossTimedOut_ = timedOut;
    replacement_.lost(why);
    quitOnInterrupt_.reset();
    application_.reset();
    process_.reset();
    throw SpreadsheetError(replacement_.lostText());
  }

  [[noreturn]] void loseTimedOut(int seconds, const char* what) {
    // Ended, but not yet gone: what it held (a copy half saved) is removed once it is.
    process_->endsWithin(std::chrono::seconds(kEndAfterKillSeconds));
    const std::string detail = "在 " + std::to_string(seconds) + " 秒内没有完成" + what + "（超时）";
    lose(failureText(Failure::TimedOut, "Excel", detail), true);
  }

  // The paths (FullName) of the workbooks open in the instance that it did not open for the
  // program; none where they cannot be read, and the instance is quit as before.
  std::vector<std::string> foreignWorkbooks() {
    std::vector<std::string> foreign;
    try {
      watched(kSetUpSeconds, "读取 Workbooks", [&] {
        AutomationObject workbooks = application_->getObject("Workbooks");
        const long count = workbooks.getNumber("Count");
        for (long i = 1; i <= count; ++i) {
          std::vector<ScopedVariant> index;
          index.push_back(ScopedVariant::fromInt(static_cast<int>(i)));
          const std::string name = workbooks.callForObject("Item", index, "Workbook").getText("FullName");
          if (!openedHere(name)) foreign.push_back(name);
        }
      });
    } catch (const SpreadsheetError&) {
      foreign.clear();
    }
    return foreign;
  }

  // Closes the Protected View windows that show file (Excel opens in one a file that failed
  // File Validation, came from the internet or is set so by policy); whether there was one.
  // An Excel without them (2007) has none.
  bool closeProtectedView(const std::string& file) {
    bool found = false;
    try {
      watched(kSetUpSeconds, "读取 ProtectedViewWindows", [&] {
        AutomationObject windows = application_->getObject("ProtectedViewWindows");
        for (long i = windows.getNumber("Count"); i >= 1; --i) {
          std::vector<ScopedVariant> index;
          index.push_back(ScopedVariant::fromInt(static_cast<int>(i)));
          AutomationObject window = windows.callForObject("Item", index, "ProtectedViewWindow");
          const std::string shown = window.getText("SourcePath") + "\\" + window.getText("SourceName");
          if (!sameFileName(toUtf16(shown), toUtf16(file))) continue;
          window.call("Close");
          found = true;
        }
      });
    } catch (const SpreadsheetError&) {
      if (!application_) throw;  // Excel vanished or was ended: the run says so
    }
    return found;
  }

  bool openedHere(const std::string& fullName) const {
    for (const std::wstring& path : opened_) {
      if (sameFileName(toUtf16(fullName), path)) return true;
    }
    return false;
  }

  // Shown, with its alerts, input and event code back as a user's Excel has them, and left
  // running: the program lets go of it, an interrupt no longer quits it, and its process
  // no longer ends with the program's.
  void leaveToUser(const std::vector<std::string>& foreign) {
    const char* const settings[] = {"UserControl", "Visible", "DisplayAlerts", "Interactive", "EnableEvents"};
    for (const char* setting : settings) {
      try {
        watched(kSetUpSeconds, "设置属性", [&] { application_->put(setting, ScopedVariant::fromBool(true)); });
      } catch (const SpreadsheetError&) {
        if (!application_) break;  // gone: nothing more to show
      }
    }
    std::string names;
    for (const std::string& name : foreign) names += (names.empty() ? "" : "、") + name;
    quitNotes_.push_back(leftRunningText(names));
    quitOnInterrupt_.reset();
    application_.reset();
    if (process_) process_->leaveRunning();
    process_.reset();
  }

  // A hidden instance shows its dialogs where nobody can answer them: no alerts, no macros
  // (set before any Open, or they run in files opened through automation), no event code, no
  // question about links. The failures, one text each, joined; "" when all were set.
  std::string guard() {
    guarded_ = true;
    unsafe_.clear();
    const std::pair<const char*, ScopedVariant (*)()> settings[] = {
        {"DisplayAlerts", [] { return ScopedVariant::fromBool(false); }},
        {"AutomationSecurity", [] { return ScopedVariant::fromInt(kForceDisableMacros); }},
        {"EnableEvents", [] { return ScopedVariant::fromBool(false); }},
        {"AskToUpdateLinks", [] { return ScopedVariant::fromBool(false); }},
    };
    std::string failures;
    for (const auto& setting : settings) {
      try {
        watched(kSetUpSeconds, "设置属性", [&] { application_->put(setting.first, setting.second()); });
      } catch (const SpreadsheetError& failure) {
        if (!application_) throw;  // Excel vanished: nothing more to set
        failures += (failures.empty() ? "" : "；") + std::string(failure.what());
        // Links are also answered by every Open's UpdateLinks; the others have no stand-in.
        if (std::string(setting.first) != "AskToUpdateLinks") {
          unsafe_ += (unsafe_.empty() ? "" : "、") + std::string(setting.first);
        }
      }
    }
    if (!unsafe_.empty()) failures += "；" + failureText(Failure::SafetyNotSet, "Excel", unsafe_);
    return failures;
  }

  std::function<StartedInstance()> start_;
  std::string progId_;
  std::unique_ptr<AutomationObject> application_;
  std::unique_ptr<ExcelProcess> process_;
  std::unique_ptr<QuitOnInterrupt> quitOnInterrupt_;
  Watchdog watchdog_;  // declared after process_: it goes first, with its thread
  std::optional<bool> visible_;  // as the run set it, for a fresh instance
  bool guarded_ = false;         // the running instance's dialogs are turned off
  std::string unsafe_;           // the safety settings it refused: then it opens nothing
  ShortPaths shortPaths_;
  bool lastLossTimedOut_ = false;  // the last instance lost was ended past a call's bound
  InstanceReplacement replacement_{"Excel"};
  std::vector<std::wstring> opened_;       // the paths the running instance opened for the program
  std::vector<std::string> quitNotes_;
};

void ExcelWorkbook::SaveAs(const std::string& path, int fileFormat) {
  if (!app_.current(generation_)) throw SpreadsheetError(app_.lostText());
  // A source moved or deleted since its open (its folder with it) has no copy.
  if (sourceGone(source_)) throw SpreadsheetError(failureText(Failure::SourceGone, source_));
  // Every worksheet must fit the target's grid: beyond it, SaveAs would cut in silence.
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (format && gridCanBeExceeded(*format)) {
    try {
      app_.watched(kWorkbookSeconds, "检查工作表", [&] { checkFitsGrid(book_, *format); });
    } catch (const SpreadsheetError& failure) {
      throw SpreadsheetError("无法保存[" + path + "]：" + failure.what());
    }
  }
  // No compatibility checker for an older format: a hidden instance could not show it. The
  // setting is saved in the copy, so it is left alone for any other.
  if (fileFormat == kExcel97To2003) {
    app_.watched(kSetUpSeconds, "设置 CheckCompatibility",
                 [&] { book_.put("CheckCompatibility", ScopedVariant::fromBool(false)); });
  }
  // Saved under a short temporary name of the program's own, then moved to the target's:
  // Excel refuses some names, and would replace a file that took the name meanwhile. Where
  // the target's folder refuses the program's files, Excel saves under the name itself.
  const std::string target = singleSeparators(path);
  ShortPaths& paths = app_.shortPaths();
  const std::string temporary = paths.temporaryFor(target);
  if (temporary.empty() && ShortPaths::exists(target)) throw SpreadsheetError(failureText(Failure::TargetExists, path));
  paths.saving(temporary);
  struct Done {
    ShortPaths& paths;
    ~Done() { paths.saving(""); }
  } done{paths};
  const AutomationObject::NamedArguments arguments = saveArguments(temporary.empty() ? target : temporary, fileFormat);
  try {
    app_.watched(kWorkbookSeconds, "保存工作簿", [&] { book_.callNamed("SaveAs", arguments); });
  } catch (const ComError& failure) {
    paths.removeSoon(temporary);  // what a failed or ended save left
    if (sourceGone(source_)) throw SpreadsheetError(failureText(Failure::SourceGone, source_));
    if (blockedByFileBlock(failure)) throw SpreadsheetError(failureText(Failure::SaveBlocked, path, failure.what()));
    throw;
  } catch (...) {
    paths.removeSoon(temporary);
    throw;
  }
  // Excel holds the file it saved while the workbook stays open: closed first, then moved.
  try {
    Close();
  } catch (const SpreadsheetError&) {
    // An Excel lost meanwhile holds nothing; the move says whether the file is free.
  }
  if (temporary.empty()) return;
  if (paths.moveIntoPlace(temporary, target) == ShortPaths::Placement::Placed) return;
  app_.placeByExcel(temporary, target, path, fileFormat);
}

long ExcelWorkbook::fileFormat() { return book_.getNumber("FileFormat"); }

void ExcelWorkbook::Close() {
  if (closed_ || !app_.current(generation_)) return;  // closed after saving, or gone with its instance
  closed_ = true;
  // Without SaveChanges Excel asks whether to save a workbook it marks changed on opening.
  AutomationObject::NamedArguments arguments;
  arguments.emplace_back("SaveChanges", ScopedVariant::fromBool(false));
  app_.watched(kCloseSeconds, "关闭工作簿", [&] { book_.callNamed("Close", arguments); });
}

class ExcelFactory : public ApplicationFactory {
 public:
  std::unique_ptr<Application> create(const std::string& progId) override {
    const HRESULT started = apartment_.result();
    // A thread already in the other apartment model can still make the calls.
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
      throw SpreadsheetError(comFailureText("CoInitializeEx", started));
    }
    const std::wstring wideProgId = toUtf16(progId);
    CLSID classId;
    HRESULT result = CLSIDFromProgID(wideProgId.c_str(), &classId);
    if (FAILED(result)) {
      std::string text = comFailureText("CLSIDFromProgID(\"" + progId + "\")", result);
      if (result == CO_E_CLASSSTRING) text += "：这台电脑上没有注册 " + progId + "（没有安装 Excel？）";
      throw SpreadsheetError(text);
    }
    // A new local-server instance of its own, now and whenever one has vanished.
    return std::make_unique<ExcelApplication>([classId, progId] { return createWithin(classId, progId, kSetUpSeconds); },
                                              progId);
  }

 private:
  // The program's one thread joins a single-threaded apartment once, for the factory's life,
  // and retries the calls a busy Excel puts off.
  ComApartment apartment_{COINIT_APARTMENTTHREADED};
  RetryingMessageFilter retrying_;
};

}  // namespace

std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory() { return std::make_unique<ExcelFactory>(); }

}  // namespace xlconv
