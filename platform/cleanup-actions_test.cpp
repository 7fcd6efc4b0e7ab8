// The cleanup actions at exit: newest first (the engine goes before the terminal it was
// started from is restored), and an unregistered action never runs.
#include "platform/cleanup-actions.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace xlconv {
namespace {

std::string ran;

int note(const char* name) {
  return registerCleanup([name] { ran += name; });
}

// runCleanupsForExit keeps the list locked for good, so it runs only in a child process;
// "threadsafe" runs that child as a fresh process, holding only this test's actions.
TEST(CleanupActionsDeathTest, RunNewestFirstAndOnlyWhileRegistered) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        note("A");
        const int b = note("B");
        note("C");
        unregisterCleanup(b);
        unregisterCleanup(b);       // a second time leaves the others be
        unregisterCleanup(b + 100);  // as does an id never given
        const int d = note("D");
        note("E");
        unregisterCleanup(d);
        note("F");
        runCleanupsForExit();
        std::fprintf(stderr, "ran [%s]\n", ran.c_str());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "ran \\[FECA\\]");
}

}  // namespace
}  // namespace xlconv
