// Console events (Ctrl+C, Ctrl+Break, a closed console window, log-off, shut-down) arrive on
// a thread the system starts for them; the cleanup actions run there, then the default
// handler ends the process.
#include <windows.h>

#include <map>
#include <mutex>

#include "platform/interrupts.h"

namespace xlconv {

namespace {

std::mutex actionsMutex;
std::map<int, std::function<void()>> actions;
int nextId = 0;

BOOL WINAPI onConsoleEvent(DWORD) {
  // Held to the end: nothing registers anew, and a second event waits, while the program
  // is going down.
  actionsMutex.lock();
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) it->second();
  return FALSE;  // on to the system's handler, which ends the process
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

void installInterruptHandling() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

}  // namespace xlconv
