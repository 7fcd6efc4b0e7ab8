#include <signal.h>

#include "app/native.h"
#include "platform/console-posix.h"
#include "platform/interrupts.h"
#include "platform/pause-posix.h"
#include "platform/terminal-posix.h"

namespace xlconv {

NativePlatform makeNativePlatform() {
  // A closed output stream must not kill the program; writes there are simply dropped.
  signal(SIGPIPE, SIG_IGN);
  installInterruptHandling();
  static PosixInput input;  // shared by the line reader and the pause, for the program's life
  NativePlatform machine;
  machine.console = std::make_unique<PosixConsole>(input);
  machine.pause = std::make_unique<PosixPause>(*machine.console, input);
  machine.files = makeNativeFileSystem();
  machine.engine = makeNativeApplicationFactory();
  machine.losses = makeNativeLossScan();
  machine.clock = makeSystemClock();
  return machine;
}

}  // namespace xlconv
