// An interrupt's handler only writes the signal's number into a pipe; a thread of its own
// reads it and runs the cleanup actions, which may do what a signal handler may not (wait
// for a process, remove a folder tree). Handlers rather than sigwait: the engine's runtime
// starts threads of its own that do not keep signals blocked.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/cleanup-actions.h"

namespace xlconv {

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

int wakeUp[2] = {-1, -1};

void onInterrupt(int signalNumber) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signalNumber);
  if (write(wakeUp[1], &number, 1) < 0) {
    // Nothing more a handler can do.
  }
  errno = saved;
}

[[noreturn]] void endOnInterrupt() {
  unsigned char number = 0;
  while (read(wakeUp[0], &number, 1) != 1) {
  }
  runCleanupsForExit();
  // End the way the signal itself would have ended the program.
  const int signalNumber = number;
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace

void installInterruptHandling() {
  if (pipe2(wakeUp, O_CLOEXEC) != 0) return;  // then interrupts keep their usual effect
  std::thread(endOnInterrupt).detach();
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kInterrupts) sigaction(signalNumber, &action, nullptr);
}

}  // namespace xlconv
