#include "platform/log.h"

#include <cstdio>

namespace xlconv {

namespace {

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARNING";
    case LogLevel::Error:
      return "ERROR";
  }
  return "ERROR";
}

class SystemClock : public Clock {
 public:
  std::tm localNow() override {
    std::time_t now = std::time(nullptr);
    // One thread only, so the shared buffer of std::localtime is safe here.
    const std::tm* local = std::localtime(&now);
    return local ? *local : std::tm{};
  }
};

}  // namespace

std::unique_ptr<Clock> makeSystemClock() { return std::make_unique<SystemClock>(); }

std::string formatLogLine(LogLevel level, const std::tm& when, const std::string& message) {
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &when) == 0) stamp[0] = '\0';
  std::string line = "[";
  line += levelName(level);
  line += "][";
  line += stamp;
  line += "] ";
  // A record stays one line even when a file name or an engine's text holds a line break.
  for (char c : message) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
  return line;
}

void Logger::log(LogLevel level, const std::string& message) {
  if (static_cast<int>(level) < static_cast<int>(threshold_)) return;
  console_.writeErr(formatLogLine(level, clock_.localNow(), message));
}

}  // namespace xlconv
