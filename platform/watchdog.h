// A bound on one blocking call: when the call outlasts it, an action (ending the engine
// process, which makes the call return with a failure) runs from the watchdog's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace xlconv {

class Watchdog {
 public:
  Watchdog() = default;
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  /// Runs onExpiry once limit has passed, unless disarm() comes first.
  void arm(std::chrono::milliseconds limit, std::function<void()> onExpiry);
  /// Stops the clock; true when the limit had already passed and the action ran.
  bool disarm();

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool armed_ = false;
  bool expired_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  // When the thread wakes next on its own; arming for a later time need not wake it now.
  std::chrono::steady_clock::time_point wakesAt_ = std::chrono::steady_clock::time_point::max();
  std::function<void()> onExpiry_;
};

}  // namespace xlconv
