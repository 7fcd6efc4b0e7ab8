#include "engine/excel/quit_on_interrupt.h"

#include <atomic>
#include <memory>
#include <thread>

#include "engine/spreadsheet.h"
#include "platform/interrupts.h"

namespace xlconv {

namespace {

const ULONGLONG kQuitGraceMilliseconds = 5000;

ComPtr<IGlobalInterfaceTable> globalInterfaceTable() {
  ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, table.putVoid()))) {
    table.reset();
  }
  return table;
}

void quitFromThisThread(DWORD cookie) {
  ComApartment apartment(COINIT_MULTITHREADED);
  ComPtr<IGlobalInterfaceTable> table = globalInterfaceTable();
  if (!table) return;
  ComPtr<IDispatch> application;
  if (FAILED(table->GetInterfaceFromGlobal(cookie, IID_IDispatch, application.putVoid()))) return;
  try {
    AutomationObject(application, "Excel.Application").call("Quit");
  } catch (const SpreadsheetError&) {
    // The program is ending anyway; there is nobody left to tell.
  }
}

}  // namespace

QuitOnInterrupt::QuitOnInterrupt(const AutomationObject& application, HANDLE process)
    : table_(globalInterfaceTable()), process_(process) {
  if (!table_ || FAILED(table_->RegisterInterfaceInGlobal(application.object().get(), IID_IDispatch, &cookie_))) {
    table_.reset();
  }
  const DWORD cookie = table_ ? cookie_ : 0;
  cleanupId_ = registerCleanup([cookie, process] {
    // Quit on a thread of its own, so that a Quit that never returns cannot keep the
    // program (and with it Excel) from ending.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread quitter([cookie, returned] {
      if (cookie) quitFromThisThread(cookie);
      *returned = true;
    });
    const ULONGLONG giveUp = GetTickCount64() + kQuitGraceMilliseconds;
    while (!*returned && GetTickCount64() < giveUp) Sleep(20);
    if (*returned) {
      quitter.join();
      return;
    }
    if (process) TerminateProcess(process, 1);
    quitter.detach();  // the program is ending; the call fails with the process gone
  });
}

QuitOnInterrupt::~QuitOnInterrupt() {
  unregisterCleanup(cleanupId_);
  if (table_) table_->RevokeInterfaceFromGlobal(cookie_);
  if (process_) CloseHandle(process_);
}

}  // namespace xlconv
