#include <windows.h>

#include <cstdlib>

#include "app/native.h"
#include "platform/console-win32.h"
#include "platform/interrupts.h"
#include "platform/pause-win32.h"

namespace xlconv {

namespace {

// The console's output code page before the program set it; 0 when there is no console.
UINT userOutputCodePage = 0;

void restoreOutputCodePage() {
  if (userOutputCodePage != 0) SetConsoleOutputCP(userOutputCodePage);
}

// The command interpreter writes its pause text to redirected output in the console's
// output code page: UTF-8 keeps that stream all UTF-8. The console is the user's, so the
// code page goes back at exit and on an interrupt.
void useUtf8ConsoleOutput() {
  userOutputCodePage = GetConsoleOutputCP();
  if (userOutputCodePage == 0 || userOutputCodePage == CP_UTF8) return;
  if (!SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(restoreOutputCodePage);
  registerCleanup(restoreOutputCodePage);
}

}  // namespace

NativePlatform makeNativePlatform() {
  installInterruptHandling();
  useUtf8ConsoleOutput();
  NativePlatform machine;
  machine.console = makeWindowsConsole();
  machine.pause = makeWindowsPause();
  machine.files = makeNativeFileSystem();
  machine.engine = makeNativeApplicationFactory();
  machine.losses = makeNativeLossScan();
  machine.clock = makeSystemClock();
  return machine;
}

}  // namespace xlconv
