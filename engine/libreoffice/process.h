// One private soffice process: its own temporary profile, its own pipe, its own session
// (terminal signals do not reach it), output kept off the user's console, umask 077.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "engine/libreoffice/memory_watch.h"

namespace xlconv {

class EngineProcess {
 public:
  /// Starts soffice.bin from programDir, ended once its resident memory passes
  /// memoryLimit bytes; throws SpreadsheetError with what went wrong.
  static std::unique_ptr<EngineProcess> start(const std::string& programDir, std::uint64_t memoryLimit);
  ~EngineProcess();  // ends the process (killed when it must be) and removes the profile
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  /// The UNO address the process accepts connections on.
  std::string connectUrl() const;
  /// Whether the process still runs; once it has ended, exitText() says how.
  bool alive();
  /// alive(), after giving a process that is going down up to limit to finish ending.
  bool aliveAfter(std::chrono::milliseconds limit);
  std::string exitText() const { return exitText_; }
  /// Whether it was ended for passing its memory bound, and that bound.
  bool exceededMemory() const { return memory_ && memory_->exceeded(); }
  std::uint64_t memoryLimit() const { return memory_ ? memory_->limit() : 0; }
  /// Kills the process at once (a hung or runaway call); safe from any thread.
  void kill();
  /// Waits up to seconds for the process to end on its own, then kills it; removes the
  /// profile and any pipe the process left behind.
  void finish(int seconds);

 private:
  EngineProcess() = default;
  void spawn(const std::string& binary);
  bool reap(bool wait);

  pid_t pid_ = -1;
  std::string profileDir_;
  std::string pipeName_;
  std::string exitText_;
  bool restartRequested_ = false;
  int cleanupId_ = -1;
  bool finished_ = false;
  std::mutex finishing_;
  std::set<std::string> pipesBefore_;  // the instance pipes that were there before this one
  std::unique_ptr<MemoryWatch> memory_;  // last: it stops before the rest goes
};

}  // namespace xlconv
