// The watchdog fires for the call that outlasts its own limit, whatever limits came before.
#include "platform/watchdog.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace xlconv {
namespace {

using std::chrono::milliseconds;

// Waits for the watchdog's action, at most a generous while, and says whether it ran.
bool firesWithin(std::atomic<int>& fired, milliseconds most) {
  const auto until = std::chrono::steady_clock::now() + most;
  while (fired.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  return fired.load() != 0;
}

TEST(Watchdog, ACallDisarmedInTimeNeverFires) {
  Watchdog watchdog;
  std::atomic<int> fired{0};
  watchdog.arm(milliseconds(100), [&] { ++fired; });
  EXPECT_FALSE(watchdog.disarm());
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(fired.load(), 0);
}

TEST(Watchdog, AShortLimitAfterLongOnesFiresOnTime) {
  // The thread sleeps towards the long deadline; the short one must wake it.
  Watchdog watchdog;
  std::atomic<int> fired{0};
  for (int i = 0; i < 3; ++i) {
    watchdog.arm(milliseconds(60000), [&] { fired += 100; });
    EXPECT_FALSE(watchdog.disarm());
  }
  watchdog.arm(milliseconds(50), [&] { ++fired; });
  EXPECT_TRUE(firesWithin(fired, milliseconds(5000)));
  EXPECT_TRUE(watchdog.disarm());
  EXPECT_EQ(fired.load(), 1);
}

TEST(Watchdog, ALongLimitAfterAShortOneWaitsItsOwnTime) {
  // The thread wakes at the short deadline, finds a later one and goes back to sleep.
  Watchdog watchdog;
  std::atomic<int> fired{0};
  watchdog.arm(milliseconds(50), [&] { fired += 100; });
  EXPECT_FALSE(watchdog.disarm());
  watchdog.arm(milliseconds(1500), [&] { ++fired; });
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(fired.load(), 0);
  EXPECT_TRUE(firesWithin(fired, milliseconds(5000)));
  EXPECT_TRUE(watchdog.disarm());
  EXPECT_EQ(fired.load(), 1);
}

}  // namespace
}  // namespace xlconv
