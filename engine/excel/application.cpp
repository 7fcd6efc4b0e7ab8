// Excel through COM Automation, late bound: every member is reached by name through
// IDispatch, so no type library or Office header is needed to build or run.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/excel/com_failure.h"
#include "engine/excel/dispatch.h"
#include "engine/excel/grid_check.h"
#include "engine/excel/quit_on_interrupt.h"
#include "engine/instance_replacement.h"
#include "engine/spreadsheet.h"
#include "engine/target_formats.h"
#include "platform/text-win32.h"

namespace xlconv {

namespace {

const int kForceDisableMacros = 3;  // msoAutomationSecurityForceDisable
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
    watched([&] { application_->put("Visible", ScopedVariant::fromBool(visible)); });
    if (!guardFailures.empty()) throw SpreadsheetError(guardFailures);
  }

  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
    if (!application_) {
      replacement_.beforeFreshStart();
      begin();
      if (visible_) watched([&] { application_->put("Visible", ScopedVariant::fromBool(*visible_)); });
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
    watched([&] {
      AutomationObject workbooks = application_->getObject("Workbooks");
      workbook = std::make_unique<ExcelWorkbook>(*this, replacement_.generation(),
                                                 workbooks.callNamedForObject("Open", arguments, "Workbook"));
    });
    replacement_.opened();
    return workbook;
  }

  void Quit() override {
    if (!application_) return;  // it is gone already
    // Once Quit has been asked for, an interrupt has nothing left to end, however it went.
    const std::unique_ptr<QuitOnInterrupt> withdrawn = std::move(quitOnInterrupt_);
    watched([&] { application_->call("Quit"); });
  }

  /// Whether the instance that opened a workbook of this generation still serves.
  bool current(int generation) const { return application_ && generation == replacement_.generation(); }
  const std::string& lostText() const { return replacement_.lostText(); }

  /// Runs a call on the instance; when Excel has vanished, it is given up for a fresh one.
  template <typename Call>
  void watched(Call call) {
    try {
      call();
    } catch (const ComError& failure) {
      if (!serverVanished(failure.result())) throw;
      replacement_.lost(std::string(failure.what()) + "（Excel 已退出）");
      quitOnInterrupt_.reset();
      application_.reset();
      throw SpreadsheetError(replacement_.lostText());
    }
  }

 private:
  void begin() {
    application_ = std::make_unique<AutomationObject>(start_());
    quitOnInterrupt_ = std::make_unique<QuitOnInterrupt>(*application_);
    guarded_ = false;
    replacement_.started();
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
        watched([&] { application_->put(setting.first, setting.second()); });
      } catch (const SpreadsheetError& failure) {
        if (!application_) throw;  // Excel vanished: nothing more to set
        failures += (failures.empty() ? "" : "；") + std::string(failure.what());
      }
    }
    return failures;
  }

  std::function<AutomationObject()> start_;
  std::unique_ptr<AutomationObject> application_;
  std::unique_ptr<QuitOnInterrupt> quitOnInterrupt_;
  std::optional<bool> visible_;  // as the run set it, for a fresh instance
  bool guarded_ = false;         // the running instance's dialogs are turned off
  InstanceReplacement replacement_;
};

void ExcelWorkbook::SaveAs(const std::string& path, int fileFormat) {
  if (!app_.current(generation_)) throw SpreadsheetError(app_.lostText());
  // Every worksheet must fit the target's grid: beyond it, SaveAs would cut in silence.
  if (const TargetFormat* format = targetFormatByCode(fileFormat)) {
    try {
      app_.watched([&] { checkFitsGrid(book_, *format); });
    } catch (const SpreadsheetError& failure) {
      throw SpreadsheetError("无法保存[" + path + "]：" + failure.what());
    }
  }
  // No compatibility checker for an older format: a hidden instance could not show it.
  app_.watched([&] { book_.put("CheckCompatibility", ScopedVariant::fromBool(false)); });
  std::vector<ScopedVariant> arguments;
  arguments.push_back(ScopedVariant::fromString(toUtf16(path)));
  arguments.push_back(ScopedVariant::fromInt(fileFormat));
  app_.watched([&] { book_.call("SaveAs", arguments); });
}

void ExcelWorkbook::Close() {
  if (!app_.current(generation_)) return;  // it went with its instance
  // Without SaveChanges Excel asks whether to save a workbook it marks changed on opening.
  AutomationObject::NamedArguments arguments;
  arguments.emplace_back("SaveChanges", ScopedVariant::fromBool(false));
  app_.watched([&] { book_.callNamed("Close", arguments); });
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
  // The program's one thread joins a single-threaded apartment once, for the factory's life.
  ComApartment apartment_{COINIT_APARTMENTTHREADED};
};

}  // namespace

std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory() { return std::make_unique<ExcelFactory>(); }

}  // namespace xlconv
