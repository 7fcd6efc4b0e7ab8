// The console the program talks through: line input, menu and prompt output, and the
// standard error stream that carries the log lines. All text is UTF-8.
#pragma once

#include <string>

namespace xlconv {

class Console {
 public:
  virtual ~Console() = default;
  /// Reads one line without its line end ("\n", or "\r\n"); false once input has ended.
  virtual bool readLine(std::string& line) = 0;
  /// Writes text to standard output and flushes it, so a prompt shows before a read.
  virtual void writeOut(const std::string& text) = 0;
  /// Writes text to standard error (log records).
  virtual void writeErr(const std::string& text) = 0;
};

}  // namespace xlconv
