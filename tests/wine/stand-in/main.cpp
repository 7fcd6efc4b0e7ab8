// A stand-in for Excel's Automation server, for the Windows program's tests only: a local
// server registered as "Excel.Application" that serves one client (single use, like Excel)
// and ends when that client quits it or lets go of it.
#include <ole2.h>
#include <windows.h>

#include <cwchar>

#include "disk.h"
#include "excel_objects.h"

namespace standin {

namespace {

// {6F0C1A52-3E47-4B8E-9C1D-2A5B7E9F4C31}: the class the tests register the ProgID under.
const CLSID kStandInClass = {0x6f0c1a52, 0x3e47, 0x4b8e, {0x9c, 0x1d, 0x2a, 0x5b, 0x7e, 0x9f, 0x4c, 0x31}};

class ApplicationFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lives as long as the server: no counting needed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // A first-run, sign-in or activation dialog: the new instance never answers its creation.
    if (markedBesideExecutable(L"dialog-at-start")) {
      journal(L"Dialog at start");
      Sleep(600000);
      return E_FAIL;
    }
    // A damaged registration: the server starts and registers, but the instance answers
    // no interface; Windows leaves such a server running.
    if (markedBesideExecutable(L"no-interface")) {
      journal(L"No interface");
      return E_NOINTERFACE;
    }
    DispatchObject* application = makeApplication();
    const HRESULT result = application->QueryInterface(iid, object);
    application->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Puts calls off while the stand-in is busy, as Excel does while it is starting or working.
class BusyFilter : public IMessageFilter {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMessageFilter)) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    if (!putsOffThisCall()) return SERVERCALL_ISHANDLED;
    if (!rejected_) journal(L"Rejected a call: busy");
    rejected_ = true;
    return SERVERCALL_RETRYLATER;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return static_cast<DWORD>(-1); }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

 private:
  bool rejected_ = false;
};

}  // namespace

}  // namespace standin

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  // Started from the desktop, not by the COM launcher (which adds -Embedding): a user's own
  // Excel, which serves no client and must survive whatever the program ends.
  // "/lock path": another program holding a file for itself, sharing nothing. Both run until
  // the test that started them ends them (the end of the tests' Wine session, at the latest):
  // a fixed life would end them early on a machine slow enough to stretch the test.
  if (wcsncmp(commandLine, L"/lock ", 6) == 0) {
    const HANDLE held = CreateFileW(commandLine + 6, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    standin::journal(held == INVALID_HANDLE_VALUE ? L"Lock failed" : L"Locked");
    Sleep(INFINITE);
    return 0;
  }
  if (!wcsstr(commandLine, L"-Embedding")) {
    standin::journal(L"A user's Excel started");
    Sleep(INFINITE);
    return 0;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  // A main window of its own, never shown, as Excel has one: the client finds the server's
  // process from its handle.
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"StandInExcel";
  RegisterClassW(&windowClass);
  standin::setMainWindow(CreateWindowExW(0, L"StandInExcel", L"Stand-in Excel", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                         nullptr, nullptr, windowClass.hInstance, nullptr));
  static standin::ApplicationFactory factory;
  static standin::BusyFilter busyFilter;
  IMessageFilter* previousFilter = nullptr;
  CoRegisterMessageFilter(&busyFilter, &previousFilter);
  DWORD registration = 0;
  if (FAILED(CoRegisterClassObject(standin::kStandInClass, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE,
                                   &registration))) {
    CoUninitialize();
    return 2;
  }
  // A server nobody connects to must not stay behind.
  SetTimer(nullptr, 0, 600000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoRevokeClassObject(registration);
  CoUninitialize();
  return 0;
}
