// Interrupts are taken by a thread of their own with sigwait, so the cleanup actions may do
// what a signal handler may not (wait for a process, remove a folder tree).
#include <pthread.h>
#include <signal.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/interrupts.h"

namespace xlconv {

namespace {

std::mutex actionsMutex;
std::map<int, std::function<void()>> actions;
int nextId = 0;

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

[[noreturn]] void handleInterrupts(sigset_t set) {
  int signalNumber = SIGTERM;
  while (sigwait(&set, &signalNumber) != 0) {
  }
  {
    // Held to the end: nothing registers anew once the program is going down.
    actionsMutex.lock();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) it->second();
  }
  // End the way the signal itself would have ended the program.
  signal(signalNumber, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

}  // namespace

int registerCleanup(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(actionsMutex);
  actions[nextId] = std::move(action);
  return nextId++;
}

void unregisterCleanup(int id) {
  std::lock_guard<std::mutex> lock(actionsMutex);
  actions.erase(id);
}

void installInterruptHandling() {
  const sigset_t set = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(handleInterrupts, set).detach();
}

}  // namespace xlconv
