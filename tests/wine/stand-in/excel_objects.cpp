#include "excel_objects.h"

#include <cstdio>

#include "disk.h"
#include "engine/target_formats.h"
#include "readers/file_facts.h"
#include "platform/text-win32.h"

namespace standin {

namespace {

bool ending = false;
HWND mainWindow = nullptr;
ULONGLONG busyUntil = 0;  // "BUSY": after opening it, calls are put off for a while

// A call that never returns and answers nothing meanwhile, as Excel stuck in a call does:
// only ending the process frees the caller (given up after two minutes, for a lost test).
void hangWithoutAnswering() {
  journal(L"Stuck");
  Sleep(120000);
}

// What the client set on the application; one application per server process, as Excel.
struct Settings {
  bool displayAlerts = true;
  int automationSecurity = 1;  // msoAutomationSecurityLow: macros run, as in Excel
  bool enableEvents = true;
  bool askToUpdateLinks = true;
} settings;

std::wstring truth(bool value) { return value ? L"True" : L"False"; }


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

// A modal dialog in a hidden instance: the call does not return until Quit ends the server
// (the caller then fails it).
void waitLikeADialog(const std::wstring& dialog) {
  journal(L"Dialog " + dialog);
  serveCallsUntilEnding();
}

// The last row and column with content of the stand-in's one worksheet.
struct Grid {
  long rows = 1;
  long columns = 1;
};

// A cell Range.Find answers: where the last content is.
class FoundCell : public DispatchObject {
 public:
  explicit FoundCell(Grid grid) : grid_(grid) {}

 protected:
  enum : DISPID { kRow = 1, kColumn = 2 };
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Row", kRow}, {L"Column", kColumn}};
    return table;
  }
  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*,
                       UINT*) override {
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    result->vt = VT_I4;
    result->lVal = id == kRow ? grid_.rows : grid_.columns;
    return S_OK;
  }

 private:
  Grid grid_;
};

// Worksheet.Cells, which the program searches from the end for the last cell with content:
// Find(What, After, LookIn, LookAt, SearchOrder, SearchDirection).
class Cells : public DispatchObject {
 public:
  explicit Cells(Grid grid) : grid_(grid) {}

 protected:
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Find", 1}};
    return table;
  }
  HRESULT invokeMember(DISPID, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (const HRESULT wrong = expectCall(flags, params, 6)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_BSTR, argumentError)) return wrong;
    if (const HRESULT wrong = expectType(params, 1, VT_ERROR, argumentError)) return wrong;
    for (UINT i = 2; i < 6; ++i) {
      if (const HRESULT wrong = expectType(params, i, VT_I4, argumentError)) return wrong;
    }
    // Formulas as well as values (xlFormulas), searched backwards (xlPrevious) from the end.
    if (argument(params, 2).lVal != -4123 || argument(params, 5).lVal != 2) {
      return fail(exception, L"Find 的参数不对");
    }
    journal(argument(params, 4).lVal == 1 ? L"Find last row" : L"Find last column");
    answerObject(result, new FoundCell(grid_));
    return S_OK;
  }

 private:
  Grid grid_;
};

class Worksheet : public DispatchObject {
 public:
  explicit Worksheet(Grid grid) : grid_(grid) {}

 protected:
  enum : DISPID { kName = 1, kCells = 2 };
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Name", kName}, {L"Cells", kCells}};
    return table;
  }
  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*,
                       UINT*) override {
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    if (id == kName) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(L"数据");
      return S_OK;
    }
    answerObject(result, new Cells(grid_));
    return S_OK;
  }

 private:
  Grid grid_;
};

// Workbook.Worksheets: one sheet.
class Worksheets : public DispatchObject {
 public:
  explicit Worksheets(Grid grid) : grid_(grid) {}

 protected:
  enum : DISPID { kCount = 1, kItem = 2 };
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Count", kCount}, {L"Item", kItem}};
    return table;
  }
  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (id == kCount) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      result->vt = VT_I4;
      result->lVal = 1;
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 1)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_I4, argumentError)) return wrong;
    if (argument(params, 0).lVal != 1) return fail(exception, L"没有这个工作表");
    answerObject(result, new Worksheet(grid_));
    return S_OK;
  }

 private:
  Grid grid_;
};

// What a workbook's content marks it as, for the dialogs Excel would show.
struct Marks {
  Grid grid;
  bool changedOnOpen = false;  // "CHANGED": Close asks whether to save it
  bool incompatible = false;   // "COMPAT": SaveAs 56 shows the compatibility checker
  bool stuckInClose = false;   // "STUCKCLOSE": Close never returns
};

class Workbook : public DispatchObject {
 public:
  Workbook(std::wstring source, Marks marks) : source_(std::move(source)), marks_(marks) {}

 protected:
  enum : DISPID { kSaveAs = 1, kClose = 2, kWorksheets = 3, kCheckCompatibility = 4 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {
        {L"SaveAs", kSaveAs}, {L"Close", kClose}, {L"Worksheets", kWorksheets},
        {L"CheckCompatibility", kCheckCompatibility}};
    return table;
  }
  const std::vector<Member>& parameters(DISPID id) const override {
    static const std::vector<Member> close = {{L"SaveChanges", 0}, {L"Filename", 1}, {L"RouteWorkbook", 2}};
    return id == kClose ? close : DispatchObject::parameters(id);
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (id == kWorksheets) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      answerObject(result, new Worksheets(marks_.grid));
      return S_OK;
    }
    if (id == kCheckCompatibility) {
      if (!(flags & DISPATCH_PROPERTYPUT) || params.cArgs != 1) return DISP_E_MEMBERNOTFOUND;
      if (const HRESULT wrong = expectType(params, 0, VT_BOOL, argumentError)) return wrong;
      checkCompatibility_ = argument(params, 0).boolVal != VARIANT_FALSE;
      journal(L"CheckCompatibility " + truth(checkCompatibility_));
      return S_OK;
    }
    if (id == kClose) {
      if (!(flags & DISPATCH_METHOD) || params.cArgs > 3) return DISP_E_BADPARAMCOUNT;
      const VARIANT* saveChanges = namedArgument(params, 0);
      const bool discard = saveChanges && saveChanges->vt == VT_BOOL && saveChanges->boolVal == VARIANT_FALSE;
      journal(L"Close " + source_ + (discard ? L" SaveChanges=False" : L""));
      if (marks_.stuckInClose) {
        hangWithoutAnswering();
        return fail(exception, L"关闭时卡住");
      }
      if (marks_.changedOnOpen && !discard) {
        waitLikeADialog(L"save changes?");
        return fail(exception, L"关闭时被中断");
      }
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 2)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_BSTR, argumentError)) return wrong;
    if (const HRESULT wrong = expectType(params, 1, VT_I4, argumentError)) return wrong;
    const std::wstring target = bstrText(argument(params, 0));
    const LONG code = argument(params, 1).lVal;
    journal(L"SaveAs " + target + L" " + std::to_wstring(code));
    if (code == 56 && marks_.incompatible && checkCompatibility_) {
      waitLikeADialog(L"compatibility checker");
      return fail(exception, L"保存时被中断");
    }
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
  Marks marks_;
  bool checkCompatibility_ = true;
};

class Workbooks : public DispatchObject {
 protected:
  enum : DISPID { kOpen = 1 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Open", kOpen}};
    return table;
  }
  const std::vector<Member>& parameters(DISPID) const override {
    // Workbooks.Open's parameters in Excel's order.
    static const std::vector<Member> open = {
        {L"Filename", 0}, {L"UpdateLinks", 1}, {L"ReadOnly", 2}, {L"Format", 3}, {L"Password", 4},
        {L"WriteResPassword", 5}, {L"IgnoreReadOnlyRecommended", 6}, {L"Origin", 7}, {L"Delimiter", 8},
        {L"Editable", 9}, {L"Notify", 10}, {L"Converter", 11}, {L"AddToMru", 12}, {L"Local", 13},
        {L"CorruptLoad", 14}};
    return open;
  }

  HRESULT invokeMember(DISPID, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT*) override {
    if (!(flags & DISPATCH_METHOD) || params.cArgs > 15) return DISP_E_BADPARAMCOUNT;
    const VARIANT* filename = namedArgument(params, 0);
    if (!filename || filename->vt != VT_BSTR) return DISP_E_PARAMNOTOPTIONAL;
    const std::wstring source = bstrText(*filename);
    journal(L"Open " + source);
    // The arguments that answer Open's questions, as the tests look for them.
    const auto given = [&](DISPID position, const wchar_t* name) -> std::wstring {
      const VARIANT* value = namedArgument(params, position);
      if (!value) return L"";
      if (value->vt == VT_BOOL) return std::wstring(L" ") + name + L"=" + truth(value->boolVal != VARIANT_FALSE);
      if (value->vt == VT_I4) return std::wstring(L" ") + name + L"=" + std::to_wstring(value->lVal);
      if (value->vt == VT_BSTR) return std::wstring(L" ") + name + L"=given";
      return std::wstring(L" ") + name + L"=?";
    };
    journal(L"Open arguments" + given(1, L"UpdateLinks") + given(2, L"ReadOnly") + given(4, L"Password") +
            given(5, L"WriteResPassword") + given(6, L"IgnoreReadOnlyRecommended") + given(10, L"Notify") +
            given(12, L"AddToMru"));
    const VARIANT* updateLinks = namedArgument(params, 1);
    const VARIANT* password = namedArgument(params, 4);
    if (hasForwardSlash(source)) return fail(exception, L"路径里有 /：" + source);
    std::string start;
    DWORD error = 0;
    if (!readStart(source, 32, start, error)) {
      return fail(exception, L"无法打开：" + xlconv::toUtf16(xlconv::systemReason(error)));
    }
    // What the tests mark as damaged, or as an opening that takes until the program ends.
    if (start.rfind("DAMAGED", 0) == 0) return fail(exception, L"无法打开：damaged");
    // The questions Open asks unless the program answered them beforehand. A real workbook
    // asks for a password where its file says it is encrypted, as Excel reads it.
    const bool compound = start.rfind("\xD0\xCF\x11\xE0", 0) == 0;
    if (start.rfind("ENCRYPTED", 0) == 0 || (compound && xlconv::readFileFacts(xlconv::toUtf8(source)).encrypted)) {
      if (password && password->vt == VT_BSTR) return fail(exception, L"您提供的密码不正确");
      waitLikeADialog(L"password");
      return fail(exception, L"打开时被中断");
    }
    if (start.rfind("LINKS", 0) == 0 && !(updateLinks && updateLinks->vt == VT_I4 && updateLinks->lVal == 0)) {
      waitLikeADialog(L"update links?");
      return fail(exception, L"打开时被中断");
    }
    if (start.rfind("MACRO", 0) == 0 && settings.automationSecurity != 3) {
      waitLikeADialog(L"macro message box");
      return fail(exception, L"打开时被中断");
    }
    if (start.rfind("CRASH", 0) == 0) ExitProcess(3);  // Excel dying in the middle of a call
    if (start.rfind("STUCK", 0) == 0 && start.rfind("STUCKCLOSE", 0) != 0) {
      hangWithoutAnswering();
      return fail(exception, L"打开时卡住");
    }
    if (start.rfind("SLOW", 0) == 0) {
      serveCallsUntilEnding();
      return fail(exception, L"打开时被中断");
    }
    // "GRID rows columns": a workbook whose content ends there.
    Marks marks;
    if (start.rfind("GRID ", 0) == 0) sscanf(start.c_str() + 5, "%ld %ld", &marks.grid.rows, &marks.grid.columns);
    marks.changedOnOpen = start.rfind("CHANGED", 0) == 0;
    marks.incompatible = start.rfind("COMPAT", 0) == 0;
    if (start.rfind("BUSY", 0) == 0) busyUntil = GetTickCount64() + 3000;
    marks.stuckInClose = start.rfind("STUCKCLOSE", 0) == 0;
    answerObject(result, new Workbook(source, marks));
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
  enum : DISPID {
    kVisible = 1, kWorkbooks = 2, kQuit = 3, kDisplayAlerts = 4, kAutomationSecurity = 5, kEnableEvents = 6,
    kAskToUpdateLinks = 7, kHwnd = 8
  };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {
        {L"Visible", kVisible}, {L"Workbooks", kWorkbooks}, {L"Quit", kQuit},
        {L"DisplayAlerts", kDisplayAlerts}, {L"AutomationSecurity", kAutomationSecurity},
        {L"EnableEvents", kEnableEvents}, {L"AskToUpdateLinks", kAskToUpdateLinks}, {L"Hwnd", kHwnd}};
    return table;
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*,
                       UINT* argumentError) override {
    if (id == kVisible || id == kDisplayAlerts || id == kAutomationSecurity || id == kEnableEvents ||
        id == kAskToUpdateLinks) {
      // Only setting them is supported, the way Automation sets a property.
      if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
      const VARTYPE type = id == kAutomationSecurity ? VT_I4 : VT_BOOL;
      if (const HRESULT wrong = expectType(params, 0, type, argumentError)) return wrong;
      const VARIANT& value = argument(params, 0);
      const bool flag = type == VT_BOOL && value.boolVal != VARIANT_FALSE;
      switch (id) {
        case kVisible:
          journal(L"Visible " + truth(flag));
          break;
        case kDisplayAlerts:
          settings.displayAlerts = flag;
          journal(L"DisplayAlerts " + truth(flag));
          break;
        case kAutomationSecurity:
          settings.automationSecurity = value.lVal;
          journal(L"AutomationSecurity " + std::to_wstring(value.lVal));
          break;
        case kEnableEvents:
          settings.enableEvents = flag;
          journal(L"EnableEvents " + truth(flag));
          break;
        default:
          settings.askToUpdateLinks = flag;
          journal(L"AskToUpdateLinks " + truth(flag));
      }
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    if (id == kHwnd) {
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(reinterpret_cast<LONG_PTR>(mainWindow));
      return S_OK;
    }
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

void setMainWindow(HWND window) { mainWindow = window; }

bool busyNow() { return GetTickCount64() < busyUntil; }

}  // namespace standin
