// A console fed from a list of lines, keeping what the program writes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/console.h"

namespace xlconv::fakes {

class FakeConsole : public Console {
 public:
  FakeConsole() = default;
  explicit FakeConsole(const std::vector<std::string>& lines) : lines_(lines.begin(), lines.end()) {}

  bool readLine(std::string& line) override {
    if (lines_.empty()) {
      ++readsAtEnd;
      return false;
    }
    line = lines_.front();
    lines_.pop_front();
    return true;
  }
  void writeOut(const std::string& text) override { out += text; }
  void writeErr(const std::string& text) override { err += text; }

  /// The log records written so far as "LEVEL message", time stamps left out.
  std::vector<std::string> records() const {
    std::vector<std::string> result;
    std::size_t begin = 0;
    while (begin < err.size()) {
      std::size_t end = err.find('\n', begin);
      if (end == std::string::npos) end = err.size();
      const std::string line = err.substr(begin, end - begin);
      const std::size_t levelEnd = line.find(']');
      const std::size_t stampEnd = line.find("] ", levelEnd + 1);
      if (line.rfind('[', 0) == 0 && levelEnd != std::string::npos && stampEnd != std::string::npos) {
        result.push_back(line.substr(1, levelEnd - 1) + " " + line.substr(stampEnd + 2));
      } else {
        result.push_back("unformatted: " + line);
      }
      begin = end + 1;
    }
    return result;
  }

  std::string out;
  std::string err;
  int readsAtEnd = 0;  // reads asked for after the input had ended

 private:
  std::deque<std::string> lines_;
};

}  // namespace xlconv::fakes
