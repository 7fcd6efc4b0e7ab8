// The one logger: threshold INFO, one record per line on standard error, in the form
// "[LEVEL][YYYY-MM-DD HH:MM:SS] message" with the local time and no logger name.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "platform/console.h"

namespace xlconv {

enum class LogLevel { Info = 20, Warning = 30, Error = 40 };

/// Source of the time stamps on log records.
class Clock {
 public:
  virtual ~Clock() = default;
  /// The current local time, broken down.
  virtual std::tm localNow() = 0;
};

/// The machine's own clock.
std::unique_ptr<Clock> makeSystemClock();

/// Formats one record the way every log line looks.
std::string formatLogLine(LogLevel level, const std::tm& when, const std::string& message);

class Logger {
 public:
  Logger(Console& console, Clock& clock, LogLevel threshold = LogLevel::Info)
      : console_(console), clock_(clock), threshold_(threshold) {}

  void log(LogLevel level, const std::string& message);
  void info(const std::string& message) { log(LogLevel::Info, message); }
  void warning(const std::string& message) { log(LogLevel::Warning, message); }
  void error(const std::string& message) { log(LogLevel::Error, message); }

 private:
  Console& console_;
  Clock& clock_;
  LogLevel threshold_;
};

}  // namespace xlconv
