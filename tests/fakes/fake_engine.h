// A spreadsheet engine that journals every call in order ("create Excel.Application",
// "setVisible false", "open P", "saveAs P 51", "close P", "quit") and fails on request.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/spreadsheet.h"
#include "tests/fakes/fake_file_system.h"

namespace xlconv::fakes {

class FakeEngine : public ApplicationFactory {
 public:
  /// The call equal to call ("open /d/a.xls"), or every call of that operation ("open"),
  /// throws SpreadsheetError(text).
  void failOn(const std::string& call, const std::string& text) { failures_[call] = text; }
  /// SaveAs then puts a file into files, as a real engine would.
  void writeInto(FakeFileSystem& files) { files_ = &files; }
  /// openWorkbook then answers null, as a loader that found nothing to load.
  void openGivesNothing() { openGivesNothing_ = true; }
  /// What Quit leaves as it was, as its notes tell (an instance left running for the user).
  void quitLeaves(std::vector<std::string> notes) { quitNotes_ = std::move(notes); }

  std::unique_ptr<Application> create(const std::string& progId) override;

  std::vector<std::string> journal;

 private:
  friend class FakeApplication;
  friend class FakeWorkbook;

  void record(const std::string& operation, const std::string& argument) {
    const std::string call = argument.empty() ? operation : operation + " " + argument;
    journal.push_back(call);
    for (const std::string& match : {call, operation}) {
      const auto failure = failures_.find(match);
      if (failure != failures_.end()) throw SpreadsheetError(failure->second);
    }
  }

  std::map<std::string, std::string> failures_;
  FakeFileSystem* files_ = nullptr;
  bool openGivesNothing_ = false;
  std::vector<std::string> quitNotes_;
};

class FakeWorkbook : public Workbook {
 public:
  FakeWorkbook(FakeEngine& engine, std::string path) : engine_(engine), path_(std::move(path)) {}
  void SaveAs(const std::string& path, int fileFormat) override {
    engine_.record("saveAs", path + " " + std::to_string(fileFormat));
    if (engine_.files_) engine_.files_->addFile(path);
  }
  void Close() override { engine_.record("close", path_); }

 private:
  FakeEngine& engine_;
  std::string path_;
};

class FakeApplication : public Application {
 public:
  explicit FakeApplication(FakeEngine& engine) : engine_(engine) {}
  void setVisible(bool visible) override { engine_.record("setVisible", visible ? "true" : "false"); }
  std::unique_ptr<Workbook> openWorkbook(const std::string& path) override {
    engine_.record("open", path);
    if (engine_.openGivesNothing_) return nullptr;
    return std::make_unique<FakeWorkbook>(engine_, path);
  }
  void Quit() override { engine_.record("quit", ""); }
  std::vector<std::string> quitNotes() const override { return engine_.quitNotes_; }

 private:
  FakeEngine& engine_;
};

inline std::unique_ptr<Application> FakeEngine::create(const std::string& progId) {
  record("create", progId);
  return std::make_unique<FakeApplication>(*this);
}

}  // namespace xlconv::fakes
