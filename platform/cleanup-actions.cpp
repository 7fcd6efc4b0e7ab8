// The list of cleanup actions, shared by the platforms' interrupt handling.
#include "platform/cleanup-actions.h"

#include <map>
#include <mutex>

namespace xlconv {

namespace {

std::mutex actionsMutex;
std::map<int, std::function<void()>> actions;
int nextId = 0;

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

void runCleanupsForExit() {
  // Held to the end: nothing registers anew, and a second interrupt waits, while the
  // program is going down.
  actionsMutex.lock();
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) it->second();
}

}  // namespace xlconv
