// A bound on the engine's memory: a workbook that makes the engine grow past it (a sheet
// part that inflates to gigabytes, a file of zeros read as text) ends the engine, as a
// call past its time bound does, before it takes the machine's memory from the user's
// other programs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace xlconv {

/// The bound for the engine when none is given: half of the memory the machine (or the
/// control group the program runs in) has.
std::uint64_t defaultEngineMemoryBound();

/// The resident memory of the process, in bytes; 0 when it cannot be read.
std::uint64_t residentBytes(pid_t pid);

class MemoryWatch {
 public:
  /// Reads the process's resident memory every 100 ms and runs onExceeded once, from the
  /// watch's own thread, when it passes limit bytes.
  MemoryWatch(pid_t pid, std::uint64_t limit, std::function<void()> onExceeded);
  ~MemoryWatch();
  MemoryWatch(const MemoryWatch&) = delete;
  MemoryWatch& operator=(const MemoryWatch&) = delete;

  /// Whether the process passed the bound (and onExceeded ran).
  bool exceeded() const { return exceeded_; }
  std::uint64_t limit() const { return limit_; }

 private:
  void watch();

  pid_t pid_;
  std::uint64_t limit_;
  std::function<void()> onExceeded_;
  std::atomic<bool> exceeded_{false};
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace xlconv
