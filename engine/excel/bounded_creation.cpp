#include "engine/excel/bounded_creation.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "engine/excel/com_failure.h"
#include "engine/excel/dispatch.h"
#include "engine/excel/server_processes.h"
#include "engine/excel/start_failure.h"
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

// What the creating thread hands over: the instance marshaled for the caller's apartment,
// and its process.
struct Creation {
  Creation(const CLSID& id, std::wstring program)
      : classId(id),
        processes(std::move(program)),
        done(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        taken(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  const CLSID classId;
  const ServerProcesses processes;  // noted before the creation
  Handle done, taken;
  HRESULT result = E_FAIL;
  IStream* stream = nullptr;
  DWORD process = 0;
};

// The process behind the instance's main window (Application.Hwnd), for telling apart
// several servers started at once; 0 where it cannot be read.
DWORD windowProcess(const ComPtr<IDispatch>& application) {
  long window = 0;
  try {
    window = AutomationObject(application, "Excel.Application").getNumber("Hwnd");
  } catch (const SpreadsheetError&) {
    return 0;
  }
  DWORD process = 0;
  if (window == 0 || !GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(window)), &process)) {
    return 0;
  }
  return process;
}

void create(const std::shared_ptr<Creation>& creation) {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IDispatch> application;
  creation->result =
      CoCreateInstance(creation->classId, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, application.putVoid());
  if (SUCCEEDED(creation->result)) {
    // One server started meanwhile is this one; of several, the one with its window.
    const std::vector<DWORD> started = creation->processes.startedSince();
    if (started.size() == 1) {
      creation->process = started.front();
    } else if (started.size() > 1) {
      const DWORD owner = windowProcess(application);
      if (std::find(started.begin(), started.end(), owner) != started.end()) creation->process = owner;
    }
    creation->result = CoMarshalInterThreadInterfaceInStream(IID_IDispatch, application.get(), &creation->stream);
  }
  application = ComPtr<IDispatch>();  // released in this apartment, before it goes
  SetEvent(creation->done.value);
  // The apartment stays until the caller has taken the instance (or given up on it).
  WaitForSingleObject(creation->taken.value, INFINITE);
  if (SUCCEEDED(joined)) CoUninitialize();
}

}  // namespace

StartedInstance createWithin(const CLSID& classId, const std::string& progId, int seconds) {
  auto creation = std::make_shared<Creation>(classId, serverProgramOf(classId));
  if (!creation->done.value || !creation->taken.value) {
    throw SpreadsheetError("无法启动 " + progId + "：" + systemReason(GetLastError()));
  }
  std::thread creating(create, creation);
  if (WaitForSingleObject(creation->done.value, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
    // Whatever the creation started and never answered is ended; the thread then returns.
    ServerProcesses::end(creation->processes.startedSince());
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
  StartedInstance started;
  HRESULT result = creation->result;
  if (SUCCEEDED(result)) {
    result = CoGetInterfaceAndReleaseStream(creation->stream, IID_IDispatch, started.application.putVoid());
    creation->stream = nullptr;
  }
  SetEvent(creation->taken.value);
  creating.join();
  started.process = creation->process;
  if (SUCCEEDED(result) && started.process != 0) return started;
  // A server that failed its creation (Windows gives up on one that never registers, and
  // leaves it running), or that answered without a process the program could end past a
  // call's bound: ended, and not used.
  started.application = ComPtr<IDispatch>();
  const std::vector<DWORD> leftOver = creation->processes.startedSince();
  ServerProcesses::end(leftOver);
  if (FAILED(result)) {
    throw SpreadsheetError(startFailedText("Excel", !leftOver.empty(), likelyStartCause(result),
                                           comFailureText("CoCreateInstance(" + progId + ")", result)));
  }
  throw SpreadsheetError(startFailedText("Excel", !leftOver.empty(), processNotFoundCause(), ""));
}

}  // namespace xlconv
