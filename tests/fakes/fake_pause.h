// A pause that only counts, and notes itself in a shared call journal when given one.
#pragma once

#include <string>
#include <vector>

#include "platform/pause.h"

namespace xlconv::fakes {

class FakePause : public Pause {
 public:
  explicit FakePause(std::vector<std::string>* journal = nullptr) : journal_(journal) {}
  void pause() override {
    ++calls;
    if (journal_) journal_->push_back("pause");
  }
  int calls = 0;

 private:
  std::vector<std::string>* journal_;
};

}  // namespace xlconv::fakes
