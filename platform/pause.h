// The closing "press any key" pause after every run.
#pragma once

namespace xlconv {

class Pause {
 public:
  virtual ~Pause() = default;
  /// Shows the system's own prompt and waits for one key; returns at once when input ended.
  virtual void pause() = 0;
};

}  // namespace xlconv
