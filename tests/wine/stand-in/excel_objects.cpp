#include "excel_objects.h"

#include "disk.h"
#include "engine/target_formats.h"
#include "platform/text-win32.h"

namespace standin {

namespace {

bool ending = false;

void endServer() {
  ending = true;
  PostQuitMessage(0);
}

std::wstring bstrText(const VARIANT& value) {
  return value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring();
}

// Paths handed to Excel carry backslashes only; a "/" shows the client got that wrong.
bool hasForwardSlash(const std::wstring& path) { return path.find(L'/') != std::wstring::npos; }

// Keeps answering calls (a Quit among them) while an opening takes its time, as Excel does.
void serveCallsUntilEnding() {
  const ULONGLONG giveUp = GetTickCount64() + 120000;
  while (!ending && GetTickCount64() < giveUp) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(0);  // for the main loop, once this call has answered
        return;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

class Workbook : public DispatchObject {
 public:
  explicit Workbook(std::wstring source) : source_(std::move(source)) {}

 protected:
  enum : DISPID { kSaveAs = 1, kClose = 2 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"SaveAs", kSaveAs}, {L"Close", kClose}};
    return table;
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT*, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (id == kClose) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      journal(L"Close " + source_);
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 2)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_BSTR, argumentError)) return wrong;
    if (const HRESULT wrong = expectType(params, 1, VT_I4, argumentError)) return wrong;
    const std::wstring target = bstrText(argument(params, 0));
    const LONG code = argument(params, 1).lVal;
    journal(L"SaveAs " + target + L" " + std::to_wstring(code));
    if (!xlconv::targetFormatByCode(code)) return fail(exception, L"不支持的文件格式：" + std::to_wstring(code));
    if (hasForwardSlash(target)) return fail(exception, L"路径里有 /：" + target);
    const std::string content = "stand-in workbook\nformat " + std::to_string(code) + "\nsource " +
                                xlconv::toUtf8(source_) + "\n";
    if (const DWORD error = writeNewFile(target, content)) {
      return fail(exception, L"无法保存：" + xlconv::toUtf16(xlconv::systemReason(error)));
    }
    return S_OK;
  }

 private:
  std::wstring source_;
};

class Workbooks : public DispatchObject {
 protected:
  enum : DISPID { kOpen = 1 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Open", kOpen}};
    return table;
  }

  HRESULT invokeMember(DISPID, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (const HRESULT wrong = expectCall(flags, params, 1)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_BSTR, argumentError)) return wrong;
    const std::wstring source = bstrText(argument(params, 0));
    journal(L"Open " + source);
    if (hasForwardSlash(source)) return fail(exception, L"路径里有 /：" + source);
    std::string start;
    DWORD error = 0;
    if (!readStart(source, 16, start, error)) {
      return fail(exception, L"无法打开：" + xlconv::toUtf16(xlconv::systemReason(error)));
    }
    // What the tests mark as damaged, or as an opening that takes until the program ends.
    if (start.rfind("DAMAGED", 0) == 0) return fail(exception, L"无法打开：damaged");
    if (start.rfind("CRASH", 0) == 0) ExitProcess(3);  // Excel dying in the middle of a call
    if (start.rfind("SLOW", 0) == 0) {
      serveCallsUntilEnding();
      return fail(exception, L"打开时被中断");
    }
    answerObject(result, new Workbook(source));
    return S_OK;
  }
};

class Application : public DispatchObject {
 public:
  ~Application() override {
    // The client is gone: nothing is left to serve.
    if (!ending) endServer();
  }

 protected:
  enum : DISPID { kVisible = 1, kWorkbooks = 2, kQuit = 3 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Visible", kVisible}, {L"Workbooks", kWorkbooks}, {L"Quit", kQuit}};
    return table;
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*,
                       UINT* argumentError) override {
    if (id == kVisible) {
      // Only setting it is supported, the way Automation sets a property.
      if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
      if (const HRESULT wrong = expectType(params, 0, VT_BOOL, argumentError)) return wrong;
      journal(argument(params, 0).boolVal ? L"Visible True" : L"Visible False");
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    if (id == kWorkbooks) {
      answerObject(result, new Workbooks);
      return S_OK;
    }
    journal(L"Quit");
    endServer();
    return S_OK;
  }
};

}  // namespace

DispatchObject* makeApplication() { return new Application; }

}  // namespace standin
