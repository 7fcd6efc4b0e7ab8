// The policy both engines share for an instance that died or hung: the call in progress
// fails with a text saying so, and a fresh instance serves the next workbook, at most a
// few times in a row without a workbook opened in between (an engine that cannot open
// anything must not be restarted for every input of a long folder).
#pragma once

#include <string>
#include <utility>

namespace xlconv {

class InstanceReplacement {
 public:
  static const int kFreshStartsInARow = 3;

  /// engine: how the texts call it ("Excel", "LibreOffice").
  explicit InstanceReplacement(std::string engine) : engine_(std::move(engine)) {}

  /// A new instance serves from now on; its workbooks carry the new generation.
  void started() { ++generation_; }
  /// The instance that serves workbooks of this generation, which 0 never is.
  int generation() const { return generation_; }

  /// The serving instance was lost, for the reason why (the failing call's text).
  void lost(std::string why) { why_ = std::move(why); }
  /// Why it was lost, and whether a fresh instance serves the next workbook.
  std::string lostText() const;

  /// Before a fresh instance replaces a lost one: throws a SpreadsheetError that says no
  /// fresh instance is started, once the limit of fresh starts in a row is reached.
  void beforeFreshStart();
  /// A workbook opened: the count of fresh starts in a row begins again.
  void opened() { freshStarts_ = 0; }

 private:
  std::string engine_;
  int generation_ = 0;
  int freshStarts_ = 0;
  std::string why_;
};

}  // namespace xlconv
