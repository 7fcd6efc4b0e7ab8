#include "platform/watchdog.h"

namespace xlconv {

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Calls are armed and disarmed a few times per workbook with the same long limits: the
// thread is woken only when the new deadline comes before the time it wakes anyway, so a
// run does not pay two thread switches per call.
void Watchdog::arm(std::chrono::milliseconds limit, std::function<void()> onExpiry) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    expired_ = false;
    deadline_ = std::chrono::steady_clock::now() + limit;
    onExpiry_ = std::move(onExpiry);
    if (!thread_.joinable()) thread_ = std::thread(&Watchdog::watch, this);
    wake = deadline_ < wakesAt_;
  }
  if (wake) changed_.notify_all();
}

bool Watchdog::disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = false;
  onExpiry_ = nullptr;
  return expired_;
}

void Watchdog::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      wakesAt_ = std::chrono::steady_clock::time_point::max();
      changed_.wait(lock);
      continue;
    }
    // Woken early or for a deadline since moved: look again at what is armed now.
    wakesAt_ = deadline_;
    if (changed_.wait_until(lock, wakesAt_) == std::cv_status::timeout && armed_ &&
        std::chrono::steady_clock::now() >= deadline_) {
      armed_ = false;
      expired_ = true;
      if (onExpiry_) onExpiry_();
    }
  }
}

}  // namespace xlconv
