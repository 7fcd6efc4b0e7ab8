#include "engine/excel/quit_on_interrupt.h"

#include "engine/spreadsheet.h"
#include "platform/interrupts.h"

namespace xlconv {

namespace {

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

QuitOnInterrupt::QuitOnInterrupt(const AutomationObject& application) : table_(globalInterfaceTable()) {
  if (!table_ || FAILED(table_->RegisterInterfaceInGlobal(application.object().get(), IID_IDispatch, &cookie_))) {
    return;
  }
  const DWORD cookie = cookie_;
  cleanupId_ = registerCleanup([cookie] { quitFromThisThread(cookie); });
}

QuitOnInterrupt::~QuitOnInterrupt() {
  if (cleanupId_ < 0) return;
  unregisterCleanup(cleanupId_);
  table_->RevokeInterfaceFromGlobal(cookie_);
}

}  // namespace xlconv
