/*
 * Chooses a memory bound for the engine from the machine's total memory and a cgroup limit, and
 * reads a process's resident size from /proc. MemoryWatch runs a thread that checks the process
 * every 100 ms and calls onExceeded once, the first time the resident size passes the limit. The
 * destructor wakes and joins that thread.
 */
#include "engine/libreoffice/memory_watch.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

namespace xlconv {

namespace {

// The first number a file holds, or 0 ("max" and a missing file give 0).
std::uint64_t numberIn(const std::string& path, const std::string& after = "") {
  std::ifstream in(path);
  std::string word;
  // Words are skipped until the one equal to after. If it never appears, the stream fails and the
  // result is 0.
  while (!after.empty() && in >> word && word != after) {
  }
  std::uint64_t value = 0;
  // A word such as "max" fails to parse as a number and so gives 0.
  return in >> value ? value : 0;
}

}  // namespace

std::uint64_t defaultEngineMemoryBound() {
  // MemTotal is in kB. For example, 16777216 kB becomes 16 GiB.
  std::uint64_t total = numberIn("/proc/meminfo", "MemTotal:") * 1024;
  // A container's or service's limit is the machine the program has.
  const std::uint64_t group = numberIn("/sys/fs/cgroup/memory.max");
  // A cgroup limit of 0, whether "max" or no file, is ignored. Otherwise the smaller value wins:
  // 16 GiB of memory with a 2 GiB memory.max gives a bound of 1 GiB.
  if (group > 0 && (total == 0 || group < total)) total = group;
  // The 4 GiB fallback is used only when neither source gives a number.
  const std::uint64_t fallback = 4ULL << 30;
  return total > 0 ? total / 2 : fallback;
}

std::uint64_t residentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  // The statm fields are counted in pages and the second is the resident one. A process that has
  // gone gives 0, which never passes a limit.
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

MemoryWatch::MemoryWatch(pid_t pid, std::uint64_t limit, std::function<void()> onExceeded)
    : pid_(pid), limit_(limit), onExceeded_(std::move(onExceeded)), thread_([this] { watch(); }) {}

MemoryWatch::~MemoryWatch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under the mutex so watch's predicate sees it, and notify_all ends the wait
    // early instead of after up to 100 ms.
    stopping_ = true;
  }
  stop_.notify_all();
  // Joining means onExceeded never runs after the watch is destroyed. The watch thread holds the
  // lock even while it calls onExceeded, so the destructor waits for that call to return.
  thread_.join();
}

void MemoryWatch::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns true once stopping_ is set, which ends the loop; it returns false after each
  // 100 ms timeout, when memory is checked.
  while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
    if (residentBytes(pid_) <= limit_) continue;
    exceeded_ = true;
    onExceeded_();
    // Returning after the first excess makes onExceeded run at most once.
    return;
  }
}

}  // namespace xlconv
