#include "engine/instance_replacement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/spreadsheet.h"

namespace xlconv {
namespace {

// An engine on a fake: each step is a workbook that "opens" or that "crashes" the instance
// while it opens; either way a fresh instance is started first when the last one was lost.
// The outcome of each step is "opened", "lost" or "refused" (no fresh start was allowed).
std::vector<std::string> play(const std::vector<std::string>& steps) {
  InstanceReplacement policy("引擎");
  policy.started();
  bool running = true;
  std::vector<std::string> outcomes;
  for (const std::string& step : steps) {
    if (!running) {
      try {
        policy.beforeFreshStart();
      } catch (const SpreadsheetError& refused) {
        // It says no fresh instance is started, for this file and after it.
        EXPECT_NE(std::string(refused.what()).find("引擎 已连续 3 次意外退出或超时，不再启动新的实例"), std::string::npos);
        outcomes.push_back("refused");
        continue;
      }
      policy.started();
      running = true;
    }
    if (step == "crashes") {
      policy.lost("引擎已退出");
      running = false;
      // The text promises a fresh instance only where one will serve.
      const bool promised = policy.lostText() == "引擎已退出；下一个文件由新启动的实例转换";
      outcomes.push_back(promised ? "lost" : "lost, last");
    } else {
      policy.opened();
      outcomes.push_back("opened");
    }
  }
  return outcomes;
}

TEST(InstanceReplacement, FreshStartsInARowAreBoundedAndAnOpenedWorkbookResetsTheCount) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> outcomes;
  };
  const std::vector<Case> cases = {
      {"a lost instance is replaced for the next workbook", {"crashes", "opens", "opens"},
       {"lost", "opened", "opened"}},
      {"after three fresh starts lost in a row, every workbook is refused",
       {"crashes", "crashes", "crashes", "crashes", "opens", "opens"},
       {"lost", "lost", "lost", "lost, last", "refused", "refused"}},
      {"an opened workbook on the third fresh start allows three more",
       {"crashes", "crashes", "crashes", "opens", "crashes", "crashes", "crashes", "crashes", "opens"},
       {"lost", "lost", "lost", "opened", "lost", "lost", "lost", "lost, last", "refused"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.steps), c.outcomes) << c.name;
  }
}

TEST(InstanceReplacement, EveryStartIsANewGenerationAndTheLimitCountsOnlyStartsInARow) {
  InstanceReplacement policy("引擎");
  EXPECT_EQ(policy.generation(), 0);
  policy.started();
  const int first = policy.generation();
  for (int i = 0; i < InstanceReplacement::kFreshStartsInARow; ++i) policy.beforeFreshStart();
  EXPECT_THROW(policy.beforeFreshStart(), SpreadsheetError);
  policy.opened();
  EXPECT_NO_THROW(policy.beforeFreshStart());
  policy.started();
  EXPECT_NE(policy.generation(), first);
}

}  // namespace
}  // namespace xlconv
