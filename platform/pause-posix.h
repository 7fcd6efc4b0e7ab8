// Writes "请按任意键继续. . ." and waits for one key press (a line when input is not a
// terminal); returns at once when input has ended.
#pragma once

#include "platform/console.h"
#include "platform/pause.h"
#include "platform/terminal-posix.h"

namespace xlconv {

class PosixPause : public Pause {
 public:
  PosixPause(Console& console, PosixInput& input) : console_(console), input_(input) {}
  void pause() override;

 private:
  Console& console_;
  PosixInput& input_;
};

}  // namespace xlconv
