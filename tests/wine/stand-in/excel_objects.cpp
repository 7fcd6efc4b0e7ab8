#include "excel_objects.h"

#include <cstdio>
#include <cwchar>
#include <thread>

#include "disk.h"
#include "engine/target_formats.h"
#include "readers/calculation_mode.h"
#include "readers/file_facts.h"
#include "readers/losses.h"
#include "readers/stored_results.h"
#include "platform/text-win32.h"

namespace standin {

namespace {

bool ending = false;
HWND mainWindow = nullptr;
// A busy Excel after opening one of these: its next calls are put off ("BUSY") or answered
// VBA_E_IGNORE ("IGNORE"; "BAREIGNORE", as the call's own result). Counted in calls, not
// timed, so that a client slowed by a loaded machine meets them as a fast one does.
const int kBusyCalls = 3;
int busyCallsLeft = 0;
int ignoredCallsLeft = 0;
int ignoredBareCallsLeft = 0;
bool lingerAfterQuit = false;  // "LINGER": Quit answers, but the process goes on running
// The workbooks open in the instance (their FullName): those the client opened, and one a
// user opened in it meanwhile ("FOREIGN").
std::vector<std::wstring> openWorkbooks;
// The files shown in Protected View windows ("PROTECTED", "PROTECTEDFAIL").
std::vector<std::wstring> protectedViews;
const wchar_t* const kForeignWorkbook = L"C:\\users\\Public\\Documents\\预算 2027.xlsx";
const HRESULT kVbaIgnore = static_cast<HRESULT>(0x800AC472);
const HRESULT kFileBlocked = static_cast<HRESULT>(0x80070BBB);

// Excel, busy with something of its own, answers a call it cannot take now with VBA_E_IGNORE
// inside an Automation exception, after the call has arrived.
bool ignoringCalls() {
  if (ignoredCallsLeft == 0) return false;
  --ignoredCallsLeft;
  journal(L"Ignored a call: busy");
  return true;
}

// Or answers it with VBA_E_IGNORE itself, outside any Automation exception.
bool ignoringCallsBare() {
  if (ignoredBareCallsLeft == 0) return false;
  --ignoredBareCallsLeft;
  journal(L"Ignored a call bare: busy");
  return true;
}


// Excel's own limits on the paths it opens and saves: 218 characters, and no '[' or ']' in
// the name it saves under.
const std::size_t kPathLimit = 218;
bool nameHasBrackets(const std::wstring& path) {
  return path.substr(path.find_last_of(L'\\') + 1).find_first_of(L"[]") != std::wstring::npos;
}

// Excel refuses a path with an empty name in it (two separators in a row, but a UNC start).
bool hasDoubledSeparator(const std::wstring& path) { return path.find(L"\\\\", 1) != std::wstring::npos; }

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
  bool visible = false;
  bool userControl = false;  // true once the user has the instance: it outlives its client
  // Application.Calculation: the instance's, taken from the first workbook opened in it
  // (0 until then: Excel answers no mode without a workbook).
  long calculation = 0;
} settings;

// The workbook file's calculation mode as Application.Calculation gives it.
long calculationOf(const std::wstring& path) {
  switch (xlconv::readCalculationMode(xlconv::toUtf8(path))) {
    case xlconv::CalculationMode::Manual:
      return -4135;
    case xlconv::CalculationMode::AutomaticExceptTables:
      return 2;
    default:
      return -4105;
  }
}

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

// The last row and column with content of the stand-in's one worksheet; and the workbook
// file, whose stored formula results Range.Value2 answers for (as #NAME? where its
// formulas call add-in functions, which an automation instance does not load).
struct Grid {
  long rows = 1;
  long columns = 1;
  std::wstring source;
  bool addInFunctions = false;  // a workbook whose name holds "udf"
};

// "B2" as a 0-based row and column; false for anything else.
bool cellAt(const std::wstring& name, long& row, long& column) {
  std::size_t i = 0;
  column = 0;
  for (; i < name.size() && name[i] >= L'A' && name[i] <= L'Z'; ++i) column = column * 26 + (name[i] - L'A' + 1);
  if (i == 0 || i == name.size()) return false;
  row = std::wcstol(name.c_str() + i, nullptr, 10);
  column -= 1;
  row -= 1;
  return row >= 0;
}

// Range("A1:D10").Value2: the values of the box, rows first, as Excel answers them.
class RangeValues : public DispatchObject {
 public:
  RangeValues(Grid grid, std::wstring sheet, std::wstring address)
      : grid_(std::move(grid)), sheet_(std::move(sheet)), address_(std::move(address)) {}

 protected:
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Value2", 1}};
    return table;
  }
  HRESULT invokeMember(DISPID, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT*) override {
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    const std::size_t colon = address_.find(L':');
    long top = 0, left = 0, bottom = 0, right = 0;
    if (!cellAt(address_.substr(0, colon), top, left) ||
        !cellAt(colon == std::wstring::npos ? address_ : address_.substr(colon + 1), bottom, right) || bottom < top ||
        right < left) {
      return fail(exception, L"区域不对：" + address_);
    }
    journal(L"Value2 of " + sheet_ + L"!" + address_);
    std::vector<std::pair<long, long>> formulas;
    if (grid_.addInFunctions) {
      for (const xlconv::StoredSheet& stored : xlconv::storedFormulaResults(xlconv::toUtf8(grid_.source))) {
        if (xlconv::toUtf16(stored.name) != sheet_) continue;
        for (const xlconv::CachedCell& cell : stored.cells) formulas.emplace_back(cell.row, cell.column);
      }
    }
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(bottom - top + 1), 1}, {static_cast<ULONG>(right - left + 1), 1}};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array) return E_OUTOFMEMORY;
    for (const auto& [row, column] : formulas) {
      if (row < top || row > bottom || column < left || column > right) continue;
      LONG at[2] = {row - top + 1, column - left + 1};
      VARIANT error;
      VariantInit(&error);
      error.vt = VT_ERROR;
      error.scode = static_cast<SCODE>(0x800A07ED);  // CVErr(xlErrName): #NAME?
      SafeArrayPutElement(array, at, &error);
    }
    result->vt = VT_ARRAY | VT_VARIANT;
    result->parray = array;
    return S_OK;
  }

 private:
  Grid grid_;
  std::wstring sheet_, address_;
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
  Worksheet(Grid grid, std::wstring name) : grid_(std::move(grid)), name_(std::move(name)) {}

 protected:
  enum : DISPID { kName = 1, kCells = 2, kRange = 3 };
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Name", kName}, {L"Cells", kCells}, {L"Range", kRange}};
    return table;
  }
  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*,
                       UINT* argumentError) override {
    if (id == kRange) {
      if (const HRESULT wrong = expectCall(flags, params, 1)) return wrong;
      if (const HRESULT wrong = expectType(params, 0, VT_BSTR, argumentError)) return wrong;
      answerObject(result, new RangeValues(grid_, name_, bstrText(argument(params, 0))));
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    if (id == kName) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(name_.c_str());
      return S_OK;
    }
    answerObject(result, new Cells(grid_));
    return S_OK;
  }

 private:
  Grid grid_;
  std::wstring name_;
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
    // By name, as a workbook file names its sheets; by number, the one sheet "数据".
    if (argument(params, 0).vt == VT_BSTR) {
      answerObject(result, new Worksheet(grid_, bstrText(argument(params, 0))));
      return S_OK;
    }
    if (const HRESULT wrong = expectType(params, 0, VT_I4, argumentError)) return wrong;
    if (argument(params, 0).lVal != 1) return fail(exception, L"没有这个工作表");
    answerObject(result, new Worksheet(grid_, L"数据"));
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
  bool shared = false;         // "SHARED": a shared workbook; SaveAs asks how to resolve conflicts
  bool takenMeanwhile = false; // "APPEAR": while it saves, another program writes the target's name
  long fileFormat = 56;        // as Excel read it: "PK\3\4TEXTREAD", a package read as text
  bool stuckInClose = false;   // "STUCKCLOSE": Close never returns
  bool saveBlocked = false;    // "SAVEBLOCKED": File Block refuses saving the Excel 97-2003 format
  // What holds the file it saved once it is closed, so that no other program may move it:
  // "SCANNED", a scanner for a moment; "GUARDED", for as long as the process runs, as
  // Controlled folder access refuses every change by a program it does not allow.
  DWORD heldAfterCloseMs = 0;  // INFINITE: until the process ends
  bool protectedView = false;  // "PROTECTED": shown in a Protected View window, every call fails
};

// Opens path the way a scanner does, letting others read it but not move it, for ms.
void holdFile(const std::wstring& path, DWORD ms) {
  const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return;
  journal(L"Holding " + path);
  if (ms == INFINITE) return;  // let go when the process ends
  std::thread([held, ms] {
    Sleep(ms);
    CloseHandle(held);
  }).detach();
}

class Workbook : public DispatchObject {
 public:
  Workbook(std::wstring source, Marks marks) : source_(std::move(source)), marks_(marks) {}

 protected:
  enum : DISPID { kSaveAs = 1, kClose = 2, kWorksheets = 3, kCheckCompatibility = 4, kFileFormat = 5 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {
        {L"SaveAs", kSaveAs}, {L"Close", kClose}, {L"Worksheets", kWorksheets},
        {L"CheckCompatibility", kCheckCompatibility}, {L"FileFormat", kFileFormat}};
    return table;
  }
  const std::vector<Member>& parameters(DISPID id) const override {
    static const std::vector<Member> close = {{L"SaveChanges", 0}, {L"Filename", 1}, {L"RouteWorkbook", 2}};
    // Workbook.SaveAs's parameters in Excel's order.
    static const std::vector<Member> saveAs = {
        {L"Filename", 0}, {L"FileFormat", 1}, {L"Password", 2}, {L"WriteResPassword", 3},
        {L"ReadOnlyRecommended", 4}, {L"CreateBackup", 5}, {L"AccessMode", 6}, {L"ConflictResolution", 7},
        {L"AddToMru", 8}, {L"TextCodepage", 9}, {L"TextVisualLayout", 10}, {L"Local", 11}};
    return id == kClose ? close : id == kSaveAs ? saveAs : DispatchObject::parameters(id);
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (marks_.protectedView) {
      journal(L"Call on a workbook in Protected View");
      return fail(exception, L"在受保护的视图中不能进行此操作");
    }
    if (id != kFileFormat && ignoringCalls()) return fail(exception, L"Excel 正忙", kVbaIgnore);
    if (id != kFileFormat && ignoringCallsBare()) return kVbaIgnore;
    if (id == kFileFormat) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      result->vt = VT_I4;
      result->lVal = marks_.fileFormat;
      return S_OK;
    }
    if (id == kWorksheets) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      answerObject(result, new Worksheets(marks_.grid));
      return S_OK;
    }
    if (id == kCheckCompatibility) {
      if (!(flags & DISPATCH_PROPERTYPUT) || params.cArgs != 1) return DISP_E_MEMBERNOTFOUND;
      if (const HRESULT wrong = expectType(params, 0, VT_BOOL, argumentError)) return wrong;
      checkCompatibility_ = argument(params, 0).boolVal != VARIANT_FALSE;
      checkCompatibilitySet_ = true;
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
      for (auto it = openWorkbooks.begin(); it != openWorkbooks.end(); ++it) {
        if (*it != source_) continue;
        openWorkbooks.erase(it);
        break;
      }
      if (!savedTo_.empty() && marks_.heldAfterCloseMs) holdFile(savedTo_, marks_.heldAfterCloseMs);
      return S_OK;
    }
    // SaveAs takes its arguments by name, as the program gives them.
    if (!(flags & DISPATCH_METHOD) || params.cArgs > 12) return DISP_E_BADPARAMCOUNT;
    const VARIANT* filename = namedArgument(params, 0);
    const VARIANT* format = namedArgument(params, 1);
    if (!filename || filename->vt != VT_BSTR || !format || format->vt != VT_I4) return DISP_E_PARAMNOTOPTIONAL;
    (void)argumentError;
    const std::wstring target = bstrText(*filename);
    const LONG code = format->lVal;
    const VARIANT* resolution = namedArgument(params, 7);
    const bool localChanges = resolution && resolution->vt == VT_I4 && resolution->lVal == 2;
    journal(L"SaveAs " + target + L" " + std::to_wstring(code));
    journal(std::wstring(L"SaveAs arguments") + (localChanges ? L" ConflictResolution=2" : L""));
    if (marks_.shared && !localChanges) {
      waitLikeADialog(L"resolve conflicts");
      return fail(exception, L"保存时被中断");
    }
    if (hasDoubledSeparator(target)) return fail(exception, L"文件名或路径无效：" + target);
    if (target.size() > kPathLimit) return fail(exception, L"文件名或路径过长：" + target);
    if (nameHasBrackets(target)) return fail(exception, L"文件名无效：" + target);
    if (marks_.takenMeanwhile) {
      // The name the run derived for it: the source's stem with the target's extension.
      const std::wstring stem = source_.substr(0, source_.find_last_of(L'.'));
      writeNewFile(stem + (code == 51 ? L".xlsx" : L".xls"), "written meanwhile\n");
    }
    if (code == 56 && marks_.incompatible && checkCompatibility_) {
      waitLikeADialog(L"compatibility checker");
      return fail(exception, L"保存时被中断");
    }
    if (code == 56 && marks_.saveBlocked) {
      return fail(exception, L"您尝试保存的文件类型被信任中心中的文件阻止设置阻止", kFileBlocked);
    }
    if (!xlconv::targetFormatByCode(code)) return fail(exception, L"不支持的文件格式：" + std::to_wstring(code));
    if (hasForwardSlash(target)) return fail(exception, L"路径里有 /：" + target);
    std::string content = "stand-in workbook\nformat " + std::to_string(code) + "\nsource " +
                          xlconv::toUtf8(source_) + "\n";
    // Excel 2016 and 2019 write the instance's calculation mode into every workbook they save.
    content += "calculation " + std::to_string(settings.calculation) + "\n";
    journal(L"SaveAs calculation " + std::to_wstring(settings.calculation));
    // Excel keeps the setting in the file it saves.
    if (checkCompatibilitySet_) content += checkCompatibility_ ? "check compatibility True\n" : "check compatibility False\n";
    // With its alerts off Excel replaces a file of that name without asking; with them on
    // it would ask, which a hidden instance cannot show.
    if (settings.displayAlerts && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      waitLikeADialog(L"replace the file?");
      return fail(exception, L"保存时被中断");
    }
    if (const DWORD error = writeFile(target, content, true)) {
      return fail(exception, L"无法保存：" + xlconv::toUtf16(xlconv::systemReason(error)));
    }
    savedTo_ = target;
    return S_OK;
  }

 private:
  std::wstring source_;
  Marks marks_;
  bool checkCompatibility_ = true;
  bool checkCompatibilitySet_ = false;  // by the client: then it is saved with the copy
  std::wstring savedTo_;  // the file its last SaveAs wrote
};

// Workbooks.Item(i): an open workbook, as far as the client reads it.
class OpenWorkbook : public DispatchObject {
 public:
  explicit OpenWorkbook(std::wstring fullName) : fullName_(std::move(fullName)) {}

 protected:
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"FullName", 1}};
    return table;
  }
  HRESULT invokeMember(DISPID, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    answerText(result, fullName_);
    return S_OK;
  }

 private:
  std::wstring fullName_;
};

class Workbooks : public DispatchObject {
 protected:
  enum : DISPID { kOpen = 1, kCount = 2, kItem = 3 };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"Open", kOpen}, {L"Count", kCount}, {L"Item", kItem}};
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

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (id == kCount) {
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      journal(L"Workbooks counted: " + std::to_wstring(openWorkbooks.size()));
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(openWorkbooks.size());
      return S_OK;
    }
    if (id == kItem) {
      if (const HRESULT wrong = expectCall(flags, params, 1)) return wrong;
      if (const HRESULT wrong = expectType(params, 0, VT_I4, argumentError)) return wrong;
      const LONG index = argument(params, 0).lVal;
      if (index < 1 || static_cast<std::size_t>(index) > openWorkbooks.size()) return fail(exception, L"下标越界");
      answerObject(result, new OpenWorkbook(openWorkbooks[static_cast<std::size_t>(index) - 1]));
      return S_OK;
    }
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
    if (source.size() > kPathLimit) return fail(exception, L"文件名或路径过长：" + source);
    // Excel 4.0 macros: automation security does not cover them, Excel asks about them.
    // Rights management: Excel asks for a sign-in.
    const std::string utf8Source = xlconv::toUtf8(source);
    if (xlconv::holdsExcel4Macros(utf8Source)) {
      waitLikeADialog(L"Excel 4.0 macros");
      return fail(exception, L"打开时被中断");
    }
    if (xlconv::readFileFacts(utf8Source).rightsManaged) {
      waitLikeADialog(L"sign in");
      return fail(exception, L"打开时被中断");
    }
    std::string start;
    DWORD error = 0;
    if (!readStart(source, 32, start, error)) {
      return fail(exception, L"无法打开：" + xlconv::toUtf16(xlconv::systemReason(error)));
    }
    // What the tests mark as damaged, or as an opening that takes until the program ends.
    if (start.rfind("DAMAGED", 0) == 0) return fail(exception, L"无法打开：damaged");
    if (start.rfind("BLOCKED", 0) == 0) return fail(exception, L"您尝试打开的文件类型被信任中心中的文件阻止设置阻止", kFileBlocked);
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
    // A file Excel shows only in a Protected View window: Open fails, or answers a workbook
    // whose every call fails (Microsoft does not say which).
    Marks marks;
    if (start.rfind("PROTECTED", 0) == 0) {
      protectedViews.push_back(source);
      journal(L"Opened in Protected View");
      if (start.rfind("PROTECTEDFAIL", 0) == 0) return fail(exception, L"Workbooks 类的 Open 方法无效", static_cast<HRESULT>(0x800A03EC));
      marks.protectedView = true;
      answerObject(result, new Workbook(source, marks));
      return S_OK;
    }
    // "GRID rows columns": a workbook whose content ends there.
    if (start.rfind("GRID ", 0) == 0) sscanf(start.c_str() + 5, "%ld %ld", &marks.grid.rows, &marks.grid.columns);
    marks.changedOnOpen = start.rfind("CHANGED", 0) == 0;
    marks.incompatible = start.rfind("COMPAT", 0) == 0;
    marks.shared = start.rfind("SHARED", 0) == 0;
    marks.takenMeanwhile = start.rfind("APPEAR", 0) == 0;
    marks.grid.source = source;
    std::wstring name = source.substr(source.find_last_of(L'\\') + 1);
    for (wchar_t& c : name) c = static_cast<wchar_t>(towlower(c));
    marks.grid.addInFunctions = name.find(L"udf") != std::wstring::npos;
    const std::wstring lower = source.size() >= 5 ? source.substr(source.size() - 5) : source;
    marks.fileFormat = lower == L".xlsx" || lower == L".XLSX" ? 51 : 56;
    if (start.rfind("PK\x03\x04TEXTREAD", 0) == 0) marks.fileFormat = -4158;  // xlCurrentPlatformText
    if (start.rfind("IGNORE", 0) == 0) ignoredCallsLeft = kBusyCalls;
    if (start.rfind("BAREIGNORE", 0) == 0) ignoredBareCallsLeft = kBusyCalls;
    marks.saveBlocked = start.rfind("SAVEBLOCKED", 0) == 0;
    if (start.rfind("LINGER", 0) == 0) lingerAfterQuit = true;
    if (start.rfind("BUSY", 0) == 0) busyCallsLeft = kBusyCalls;
    marks.stuckInClose = start.rfind("STUCKCLOSE", 0) == 0;
    if (start.rfind("SCANNED", 0) == 0) marks.heldAfterCloseMs = 1500;
    if (start.rfind("GUARDED", 0) == 0) marks.heldAfterCloseMs = INFINITE;
    if (settings.calculation == 0) {
      settings.calculation = calculationOf(source);
      journal(L"Session calculation " + std::to_wstring(settings.calculation));
    }
    openWorkbooks.push_back(source);
    // A user double-clicking a workbook meanwhile, which Windows hands to this instance.
    if (start.rfind("FOREIGN", 0) == 0) {
      openWorkbooks.push_back(kForeignWorkbook);
      journal(L"A user opened a workbook here");
    }
    // A sync client or a user moving the source away while it converts.
    if (start.rfind("VANISH", 0) == 0 && DeleteFileW(source.c_str())) journal(L"Source deleted " + source);
    answerObject(result, new Workbook(source, marks));
    return S_OK;
  }
};

// Application.ProtectedViewWindows.Item(i): its file's folder and name, and Close.
class ProtectedViewWindow : public DispatchObject {
 public:
  explicit ProtectedViewWindow(std::wstring file) : file_(std::move(file)) {}

 protected:
  enum : DISPID { kSourceName = 1, kSourcePath = 2, kClose = 3 };
  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {{L"SourceName", kSourceName}, {L"SourcePath", kSourcePath},
                                              {L"Close", kClose}};
    return table;
  }
  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
    const std::size_t slash = file_.find_last_of(L'\\');
    if (id == kClose) {
      for (auto it = protectedViews.begin(); it != protectedViews.end(); ++it) {
        if (*it != file_) continue;
        protectedViews.erase(it);
        break;
      }
      journal(L"Protected View closed " + file_);
      return S_OK;
    }
    answerText(result, id == kSourceName ? file_.substr(slash + 1) : file_.substr(0, slash));
    return S_OK;
  }

 private:
  std::wstring file_;
};

class ProtectedViewWindows : public DispatchObject {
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
      result->lVal = static_cast<LONG>(protectedViews.size());
      return S_OK;
    }
    if (const HRESULT wrong = expectCall(flags, params, 1)) return wrong;
    if (const HRESULT wrong = expectType(params, 0, VT_I4, argumentError)) return wrong;
    const LONG index = argument(params, 0).lVal;
    if (index < 1 || static_cast<std::size_t>(index) > protectedViews.size()) return fail(exception, L"下标越界");
    answerObject(result, new ProtectedViewWindow(protectedViews[static_cast<std::size_t>(index) - 1]));
    return S_OK;
  }
};

class Application : public DispatchObject {
 public:
  ~Application() override {
    // The client is gone: nothing is left to serve (but for an Excel that lingers, or one
    // the user has, as Excel with UserControl stays).
    if (!ending && !lingerAfterQuit && !settings.userControl) endServer();
  }

 protected:
  enum : DISPID {
    kVisible = 1, kWorkbooks = 2, kQuit = 3, kDisplayAlerts = 4, kAutomationSecurity = 5, kEnableEvents = 6,
    kAskToUpdateLinks = 7, kHwnd = 8, kCalculation = 9, kInteractive = 10, kUserControl = 11,
    kProtectedViewWindows = 12
  };

  const std::vector<Member>& members() const override {
    static const std::vector<Member> table = {
        {L"Visible", kVisible}, {L"Workbooks", kWorkbooks}, {L"Quit", kQuit},
        {L"DisplayAlerts", kDisplayAlerts}, {L"AutomationSecurity", kAutomationSecurity},
        {L"EnableEvents", kEnableEvents}, {L"AskToUpdateLinks", kAskToUpdateLinks}, {L"Hwnd", kHwnd},
        {L"Calculation", kCalculation}, {L"Interactive", kInteractive}, {L"UserControl", kUserControl},
        {L"ProtectedViewWindows", kProtectedViewWindows}};
    return table;
  }

  HRESULT invokeMember(DISPID id, WORD flags, const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                       UINT* argumentError) override {
    if (id == kCalculation) {
      // Excel has no mode to give or take while no workbook is open.
      if (settings.calculation == 0) return fail(exception, L"没有打开的工作簿");
      if (flags & DISPATCH_PROPERTYPUT) {
        if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
        if (const HRESULT wrong = expectType(params, 0, VT_I4, argumentError)) return wrong;
        const long mode = argument(params, 0).lVal;
        if (mode != -4105 && mode != -4135 && mode != 2) return fail(exception, L"Calculation 的值不对");
        settings.calculation = mode;
        journal(L"Calculation " + std::to_wstring(mode));
        return S_OK;
      }
      if (const HRESULT wrong = expectCall(flags, params, 0)) return wrong;
      result->vt = VT_I4;
      result->lVal = settings.calculation;
      return S_OK;
    }
    if (id == kVisible || id == kDisplayAlerts || id == kAutomationSecurity || id == kEnableEvents ||
        id == kAskToUpdateLinks || id == kInteractive || id == kUserControl) {
      // Only setting them is supported, the way Automation sets a property.
      if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
      if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (params.cNamedArgs != 1 || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) return DISP_E_PARAMNOTFOUND;
      const VARTYPE type = id == kAutomationSecurity ? VT_I4 : VT_BOOL;
      if (const HRESULT wrong = expectType(params, 0, type, argumentError)) return wrong;
      const VARIANT& value = argument(params, 0);
      const bool flag = type == VT_BOOL && value.boolVal != VARIANT_FALSE;
      switch (id) {
        case kInteractive:
          journal(L"Interactive " + truth(flag));
          break;
        case kUserControl:
          settings.userControl = flag;
          journal(L"UserControl " + truth(flag));
          break;
        case kVisible:
          settings.visible = flag;
          // A visible Excel is the user's (UserControl): it stays when its client lets go.
          if (flag) settings.userControl = true;
          journal(L"Visible " + truth(flag));
          break;
        case kDisplayAlerts:
          settings.displayAlerts = flag;
          journal(L"DisplayAlerts " + truth(flag));
          break;
        case kAutomationSecurity:
          // As an Excel whose policy settings forbid changing it.
          if (markedBesideExecutable(L"refuse-safety-settings")) {
            journal(L"AutomationSecurity refused");
            return fail(exception, L"不允许更改这项设置");
          }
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
      // An Excel whose window cannot be had (the program must find its process otherwise).
      if (markedBesideExecutable(L"no-window")) {
        journal(L"Hwnd refused");
        return fail(exception, L"没有窗口");
      }
      result->vt = VT_I4;
      result->lVal = static_cast<LONG>(reinterpret_cast<LONG_PTR>(mainWindow));
      return S_OK;
    }
    if (id == kWorkbooks) {
      answerObject(result, new Workbooks);
      return S_OK;
    }
    if (id == kProtectedViewWindows) {
      answerObject(result, new ProtectedViewWindows);
      return S_OK;
    }
    journal(L"Quit");
    // An Excel that answers Quit but does not end: only ending its process frees the files.
    if (lingerAfterQuit) {
      journal(L"Lingering after Quit");
      return S_OK;
    }
    endServer();
    return S_OK;
  }
};

}  // namespace

DispatchObject* makeApplication() { return new Application; }

void setMainWindow(HWND window) { mainWindow = window; }

bool putsOffThisCall() {
  if (busyCallsLeft == 0) return false;
  --busyCallsLeft;
  return true;
}

bool markedBesideExecutable(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring marker(path, length);
  marker = marker.substr(0, marker.find_last_of(L'\\') + 1) + name;
  return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool refusesLocale(LCID locale) {
  static const bool englishOnly = markedBesideExecutable(L"english-only");
  if (!englishOnly || locale == 1033) return false;
  wchar_t code[16];
  swprintf(code, 16, L"0x%04lX", static_cast<unsigned long>(locale));
  journal(std::wstring(L"Unknown locale ") + code);
  return true;
}

}  // namespace standin
