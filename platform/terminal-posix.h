// Standard input on POSIX, shared by the line reader and the key pause so that neither
// loses what the other has buffered.
#pragma once

#include <string>

namespace xlconv {

class PosixInput {
 public:
  /// One line without "\n" or "\r\n"; false once input has ended (then never read again).
  bool readLine(std::string& line);
  /// One key press on a terminal (no Enter needed), else one line; false at end of input.
  bool readKey();

 private:
  bool fill();  // reads more bytes into buffer_; false at end of input or on a read error
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace xlconv
