// The POSIX console: UTF-8 lines on standard input, unbuffered writes to standard output
// and standard error.
#pragma once

#include "platform/console.h"
#include "platform/terminal-posix.h"

namespace xlconv {

class PosixConsole : public Console {
 public:
  explicit PosixConsole(PosixInput& input) : input_(input) {}
  bool readLine(std::string& line) override;
  void writeOut(const std::string& text) override;
  void writeErr(const std::string& text) override;

 private:
  PosixInput& input_;
};

}  // namespace xlconv
