// Excel through COM Automation, late bound: every member is reached by name through
// IDispatch, so no type library or Office header is needed to build or run.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/excel/com_failure.h"
#include "engine/excel/dispatch.h"
#include "engine/excel/excel_process.h"
#include "engine/excel/grid_check.h"
#include "engine/excel/quit_on_interrupt.h"
#include "engine/excel/retrying_message_filter.h"
#include "engine/failure_texts.h"
#include "readers/file_facts.h"
#include "engine/instance_replacement.h"
#include "engine/spreadsheet.h"
#include "engine/target_formats.h"
#include "platform/text-win32.h"
#include "platform/watchdog.h"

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

class ExcelApplication;

class ExcelWorkbook : public Workbook {
 public:
  ExcelWorkbook(ExcelApplication& app, int generation, AutomationObject book)
      : app_(app), generation_(generation), book_(std::move(book)) {}
  void SaveAs(const std::string& path, int fileFormat) override;
  void Close() override;

 private:
  ExcelApplication& app_;
  int generation_;
  AutomationObject book_;
};

// An Excel that vanished (crashed, killed, ended by someone) fails the call in progress; a
// fresh instance serves the next workbook, a bounded number of times in a row.
class ExcelApplication : public Application {
 public:
  explicit ExcelApplication(std::function<AutomationObject()> start) : start_(std::move(start)) { begin(); }

  void setVisible(bool visible) override {
    visible_ = visible;
    const std::string guardFailures = guard();
    watched(kSetUpSeconds, "设置 Visible", [&] { application_->put("Visible", ScopedVariant::fromBool(visible)); });
    if (!guardFailures.empty()) throw SpreadsheetError(guardFailures);
  }

  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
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
    // Every question Open could ask a hidden instance is answered here: links not updated,
    // read-only without asking, no notify dialog; a password no workbook has makes an
    // encrypted workbook fail instead of asking for its password.
    AutomationObject::NamedArguments arguments;
    arguments.emplace_back("Filename", ScopedVariant::fromString(toUtf16(path)));
    arguments.emplace_back("UpdateLinks", ScopedVariant::fromInt(0));
    arguments.emplace_back("ReadOnly", ScopedVariant::fromBool(true));
    arguments.emplace_back("IgnoreReadOnlyRecommended", ScopedVariant::fromBool(true));
    arguments.emplace_back("Password", ScopedVariant::fromString(kNoWorkbooksPassword));
    arguments.emplace_back("WriteResPassword", ScopedVariant::fromString(kNoWorkbooksPassword));
    arguments.emplace_back("Notify", ScopedVariant::fromBool(false));
    arguments.emplace_back("AddToMru", ScopedVariant::fromBool(false));
    std::unique_ptr<Workbook> workbook;
    try {
      watched(kWorkbookSeconds, "打开工作簿", [&] {
        AutomationObject workbooks = application_->getObject("Workbooks");
        workbook = std::make_unique<ExcelWorkbook>(*this, replacement_.generation(),
                                                   workbooks.callNamedForObject("Open", arguments, "Workbook"));
      });
    } catch (const SpreadsheetError& failure) {
      // Excel's own text for the password it was given does not say the workbook is
      // protected by one; the file's first bytes do.
      if (application_ && readFileFacts(path).encrypted) {
        throw SpreadsheetError(failureText(Failure::PasswordProtected, path, failure.what()));
      }
      throw;
    }
    replacement_.opened();
    return workbook;
  }

  void Quit() override {
    if (!application_) return;  // it is gone already
    // Once Quit has been asked for, an interrupt has nothing left to end, however it went.
    const std::unique_ptr<QuitOnInterrupt> withdrawn = std::move(quitOnInterrupt_);
    // Every reference goes right after, so that Excel ends before the pause, not with the
    // next run, however Quit went.
    try {
      watched(kQuitSeconds, "退出", [&] { application_->call("Quit"); });
    } catch (...) {
      application_.reset();
      process_.reset();
      throw;
    }
    application_.reset();
    process_.reset();
  }

  /// Whether the instance that opened a workbook of this generation still serves.
  bool current(int generation) const { return application_ && generation == replacement_.generation(); }
  const std::string& lostText() const { return replacement_.lostText(); }

  /// Runs a call on the instance within seconds: past them, Excel's process is ended. When
  /// Excel has vanished or was ended, the instance is given up for a fresh one.
  template <typename Call>
  void watched(int seconds, const char* what, Call call) {
    ExcelProcess* process = process_.get();
    if (process) watchdog_.arm(std::chrono::seconds(seconds), [process] { process->kill(); });
    try {
      call();
    } catch (const ComError& failure) {
      if (process && watchdog_.disarm()) loseTimedOut(seconds, what);
      if (!serverVanished(failure.result())) throw;
      lose(std::string(failure.what()) + "（Excel 已退出）");
    } catch (...) {
      if (process) watchdog_.disarm();
      throw;
    }
    if (process && watchdog_.disarm()) loseTimedOut(seconds, what);
  }

 private:
  void begin() {
    application_ = std::make_unique<AutomationObject>(start_());
    process_ = ExcelProcess::of(*application_);
    quitOnInterrupt_ =
        std::make_unique<QuitOnInterrupt>(*application_, process_ ? process_->duplicateHandle() : nullptr);
    guarded_ = false;
    replacement_.started();
  }

  [[noreturn]] void lose(const std::string& why) {
    replacement_.lost(why);
    quitOnInterrupt_.reset();
    application_.reset();
    process_.reset();
    throw SpreadsheetError(replacement_.lostText());
  }

  [[noreturn]] void loseTimedOut(int seconds, const char* what) {
    lose(failureText(Failure::TimedOut, "Excel", "在 " + std::to_string(seconds) + " 秒内没有完成" + what + "（超时）"));
  }

  // A hidden instance shows its dialogs where nobody can answer them: no alerts, no macros
  // (set before any Open, or they run in files opened through automation), no event code, no
  // question about links. The failures, one text each, joined; "" when all were set.
  std::string guard() {
    guarded_ = true;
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
      }
    }
    return failures;
  }

  std::function<AutomationObject()> start_;
  std::unique_ptr<AutomationObject> application_;
  std::unique_ptr<ExcelProcess> process_;  // none when Excel shows no window to find it by
  std::unique_ptr<QuitOnInterrupt> quitOnInterrupt_;
  Watchdog watchdog_;  // declared after process_: it goes first, with its thread
  std::optional<bool> visible_;  // as the run set it, for a fresh instance
  bool guarded_ = false;         // the running instance's dialogs are turned off
  InstanceReplacement replacement_;
};

void ExcelWorkbook::SaveAs(const std::string& path, int fileFormat) {
  if (!app_.current(generation_)) throw SpreadsheetError(app_.lostText());
  // Every worksheet must fit the target's grid: beyond it, SaveAs would cut in silence.
  const TargetFormat* format = targetFormatByCode(fileFormat);
  if (format && gridCanBeExceeded(*format)) {
    try {
      app_.watched(kWorkbookSeconds, "检查工作表", [&] { checkFitsGrid(book_, *format); });
    } catch (const SpreadsheetError& failure) {
      throw SpreadsheetError("无法保存[" + path + "]：" + failure.what());
    }
  }
  // No compatibility checker for an older format: a hidden instance could not show it.
  app_.watched(kSetUpSeconds, "设置 CheckCompatibility",
               [&] { book_.put("CheckCompatibility", ScopedVariant::fromBool(false)); });
  std::vector<ScopedVariant> arguments;
  arguments.push_back(ScopedVariant::fromString(toUtf16(path)));
  arguments.push_back(ScopedVariant::fromInt(fileFormat));
  app_.watched(kWorkbookSeconds, "保存工作簿", [&] { book_.call("SaveAs", arguments); });
}

void ExcelWorkbook::Close() {
  if (!app_.current(generation_)) return;  // it went with its instance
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
    return std::make_unique<ExcelApplication>([classId, progId] {
      ComPtr<IDispatch> application;
      const HRESULT created =
          CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, application.putVoid());
      if (FAILED(created)) throw SpreadsheetError(comFailureText("CoCreateInstance(" + progId + ")", created));
      return AutomationObject(std::move(application), progId);
    });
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
