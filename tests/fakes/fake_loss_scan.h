// A scan that finds, for each source path, the losses it was given, and journals each
// call ("scan P xls").
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/loss_scan.h"

namespace xlconv::fakes {

class FakeLossScan : public LossScan {
 public:
  void find(const std::string& source, std::vector<Loss> losses) { losses_[source] = std::move(losses); }

  std::vector<Loss> lossesOf(const std::string& source, const std::string& newType) override {
    calls.push_back("scan " + source + " " + newType);
    const auto found = losses_.find(source);
    return found == losses_.end() ? std::vector<Loss>{} : found->second;
  }

  std::vector<std::string> calls;

 private:
  std::map<std::string, std::vector<Loss>> losses_;
};

}  // namespace xlconv::fakes
