#include "engine/excel/bounded_creation.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <thread>
#include <vector>

#include "engine/excel/com_failure.h"
#include "engine/failure_texts.h"
#include "engine/spreadsheet.h"
#include "platform/text-win32.h"

namespace xlconv {

namespace {

// After the server was ended, how long the creating thread may take to come back.
const DWORD kThreadAfterKillMs = 10000;

struct Handle {
  HANDLE value;
  explicit Handle(HANDLE h) : value(h) {}
  ~Handle() {
    if (value) CloseHandle(value);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

// What the creating thread hands over: the instance marshaled for the caller's apartment.
struct Creation {
  Creation() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)), taken(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  Handle done, taken;
  HRESULT result = E_FAIL;
  IStream* stream = nullptr;
};

// The file name of the class's registered server program ("EXCEL.EXE"), upper case.
std::wstring serverProgram(const CLSID& classId) {
  wchar_t guid[64];
  StringFromGUID2(classId, guid, 64);
  const std::wstring key = std::wstring(L"CLSID\\") + guid + L"\\LocalServer32";
  wchar_t value[1024];
  LONG size = sizeof value;
  std::wstring command;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) == ERROR_SUCCESS) command = value;
  // The command line: a quoted or plain path, then its arguments.
  std::wstring path = command;
  if (!path.empty() && path[0] == L'"') {
    path = path.substr(1, path.find(L'"', 1) - 1);
  } else {
    const std::size_t exe = [&] {
      std::wstring upper = path;
      std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
      return upper.find(L".EXE");
    }();
    if (exe != std::wstring::npos) path = path.substr(0, exe + 4);
  }
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (name.empty()) name = L"EXCEL.EXE";
  std::transform(name.begin(), name.end(), name.begin(), ::towupper);
  return name;
}

std::vector<DWORD> processesOf(const std::wstring& program) {
  std::vector<DWORD> found;
  const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot.value == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.value, &entry); more; more = Process32NextW(snapshot.value, &entry)) {
    std::wstring name = entry.szExeFile;
    std::transform(name.begin(), name.end(), name.begin(), ::towupper);
    if (name == program) found.push_back(entry.th32ProcessID);
  }
  return found;
}

void create(const CLSID classId, const std::shared_ptr<Creation>& creation) {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IDispatch* application = nullptr;
  creation->result = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(&application));
  if (SUCCEEDED(creation->result)) {
    creation->result = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, application, &creation->stream);
    application->Release();
  }
  SetEvent(creation->done.value);
  // The apartment stays until the caller has taken the instance (or given up on it).
  WaitForSingleObject(creation->taken.value, INFINITE);
  if (SUCCEEDED(joined)) CoUninitialize();
}

}  // namespace

ComPtr<IDispatch> createWithin(const CLSID& classId, const std::string& progId, int seconds) {
  const std::wstring program = serverProgram(classId);
  const std::vector<DWORD> before = processesOf(program);
  auto creation = std::make_shared<Creation>();
  if (!creation->done.value || !creation->taken.value) {
    throw SpreadsheetError("无法启动 " + progId + "：" + systemReason(GetLastError()));
  }
  std::thread creating(create, classId, creation);
  if (WaitForSingleObject(creation->done.value, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    // Whatever the creation started and never answered is ended; the thread then returns.
    const std::vector<DWORD> after = processesOf(program);
    for (const DWORD id : after) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      const Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, id));
      if (process.value) TerminateProcess(process.value, 1);
    }
    SetEvent(creation->taken.value);
    if (WaitForSingleObject(creation->done.value, kThreadAfterKillMs) == WAIT_OBJECT_0) {
      creating.join();
      if (creation->stream) creation->stream->Release();
    } else {
      creating.detach();  // still stuck in the system: it ends with the program
    }
    throw SpreadsheetError(failureText(Failure::DidNotStart, "Excel",
                                       "在 " + std::to_string(seconds) + " 秒内没有启动完成"));
  }
  ComPtr<IDispatch> application;
  HRESULT result = creation->result;
  if (SUCCEEDED(result)) {
    result = CoGetInterfaceAndReleaseStream(creation->stream, IID_IDispatch, application.putVoid());
    creation->stream = nullptr;
  }
  SetEvent(creation->taken.value);
  creating.join();
  if (FAILED(result)) throw SpreadsheetError(comFailureText("CoCreateInstance(" + progId + ")", result));
  return application;
}

}  // namespace xlconv
