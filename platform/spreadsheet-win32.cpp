// Excel through COM Automation, late bound: every member is reached by name through
// IDispatch, so no type library or Office header is needed to build or run.
#include <memory>

#include "platform/com-failure-win32.h"
#include "platform/dispatch-win32.h"
#include "platform/quit-on-interrupt-win32.h"
#include "platform/spreadsheet.h"
#include "platform/text-win32.h"

namespace xlconv {

namespace {

class ExcelWorkbook : public Workbook {
 public:
  explicit ExcelWorkbook(AutomationObject book) : book_(std::move(book)) {}

  void SaveAs(const std::string& path, int fileFormat) override {
    std::vector<ScopedVariant> arguments;
    arguments.push_back(ScopedVariant::fromString(toUtf16(path)));
    arguments.push_back(ScopedVariant::fromInt(fileFormat));
    book_.call("SaveAs", arguments);
  }

  void Close() override { book_.call("Close"); }

 private:
  AutomationObject book_;
};

class ExcelApplication : public Application {
 public:
  explicit ExcelApplication(AutomationObject application)
      : application_(std::move(application)), quitOnInterrupt_(std::make_unique<QuitOnInterrupt>(application_)) {}

  void setVisible(bool visible) override { application_.put("Visible", ScopedVariant::fromBool(visible)); }

  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
    AutomationObject workbooks = application_.getObject("Workbooks");
    std::vector<ScopedVariant> arguments;
    arguments.push_back(ScopedVariant::fromString(toUtf16(path)));
    return std::make_unique<ExcelWorkbook>(workbooks.callForObject("Open", arguments, "Workbook"));
  }

  void Quit() override {
    // Once Quit has been asked for, an interrupt has nothing left to end, however it went.
    const std::unique_ptr<QuitOnInterrupt> withdrawn = std::move(quitOnInterrupt_);
    application_.call("Quit");
  }

 private:
  AutomationObject application_;
  std::unique_ptr<QuitOnInterrupt> quitOnInterrupt_;
};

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
    ComPtr<IDispatch> application;
    result = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, application.putVoid());
    if (FAILED(result)) throw SpreadsheetError(comFailureText("CoCreateInstance(" + progId + ")", result));
    return std::make_unique<ExcelApplication>(AutomationObject(std::move(application), progId));
  }

 private:
  // The program's one thread joins a single-threaded apartment once, for the factory's life.
  ComApartment apartment_{COINIT_APARTMENTTHREADED};
};

}  // namespace

std::unique_ptr<ApplicationFactory> makeNativeApplicationFactory() { return std::make_unique<ExcelFactory>(); }

}  // namespace xlconv
