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

void Watchdog::arm(std::chrono::milliseconds limit, std::function<void()> onExpiry) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
    expired_ = false;
    deadline_ = std::chrono::steady_clock::now() + limit;
    onExpiry_ = std::move(onExpiry);
    if (!thread_.joinable()) thread_ = std::thread(&Watchdog::watch, this);
  }
  changed_.notify_all();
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
      changed_.wait(lock);
    } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_ &&
               std::chrono::steady_clock::now() >= deadline_) {
      armed_ = false;
      expired_ = true;
      if (onExpiry_) onExpiry_();
    }
  }
}

}  // namespace xlconv
