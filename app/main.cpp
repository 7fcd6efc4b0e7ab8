// xlconv: converts Excel workbooks between .xls and .xlsx through a private, hidden
// spreadsheet application, one request at a time, from two console prompts.
#include <memory>

#include "app/menu_loop.h"
#include "app/native.h"
#include "app/trans_table.h"
#include "conversion/format_trans.h"

int main() {
  xlconv::NativePlatform machine = xlconv::makeNativePlatform();
  xlconv::Logger log(*machine.console, *machine.clock, xlconv::LogLevel::Info);
  const xlconv::TransTable transDict = xlconv::makeTransDict();

  std::unique_ptr<xlconv::formatTrans> lastRun;
  const xlconv::RunPorts ports{*machine.files, *machine.engine, *machine.pause, log, xlconv::nativePathStyle(),
                               *machine.losses};
  xlconv::runMenuLoop(*machine.console, log, transDict, [&](const xlconv::infoDict& entry, const std::string& path) {
    lastRun = std::make_unique<xlconv::formatTrans>(entry, path, ports);
  });
  return 0;
}
