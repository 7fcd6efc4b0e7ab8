#include "platform/terminal-posix.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

#include "platform/interrupts.h"

namespace xlconv {

namespace {

// The terminal mode in force before a key read, kept where an interrupt can restore it.
std::mutex savedModeMutex;
bool haveSavedMode = false;
termios savedMode;

void restoreTerminal() {
  std::lock_guard<std::mutex> lock(savedModeMutex);
  if (haveSavedMode) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

// Raw single-key mode for the span of one read; restored on every way out.
class RawMode {
 public:
  RawMode() {
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
    {
      std::lock_guard<std::mutex> lock(savedModeMutex);
      savedMode = mode;
      haveSavedMode = true;
    }
    cleanup_ = registerCleanup(restoreTerminal);
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0;
  }
  ~RawMode() {
    if (cleanup_ < 0) return;
    restoreTerminal();
    unregisterCleanup(cleanup_);
    std::lock_guard<std::mutex> lock(savedModeMutex);
    haveSavedMode = false;
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;
  bool active() const { return active_; }

 private:
  int cleanup_ = -1;
  bool active_ = false;
};

}  // namespace

bool PosixInput::fill() {
  if (ended_) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // End of input, or a terminal that went away: either way nothing more will come.
    ended_ = true;
    return false;
  }
}

bool PosixInput::readLine(std::string& line) {
  std::size_t newline;
  while ((newline = buffer_.find('\n')) == std::string::npos) {
    if (!fill()) {
      if (buffer_.empty()) return false;
      line.swap(buffer_);  // a last line without its line end
      buffer_.clear();
      return true;
    }
  }
  std::size_t length = newline;
  if (length > 0 && buffer_[length - 1] == '\r') --length;
  line.assign(buffer_, 0, length);
  buffer_.erase(0, newline + 1);
  return true;
}

bool PosixInput::readKey() {
  if (!isatty(STDIN_FILENO)) {
    std::string ignored;
    return readLine(ignored);
  }
  if (!buffer_.empty()) {
    buffer_.clear();  // a key typed ahead answers the pause
    return true;
  }
  RawMode raw;
  if (!raw.active()) {
    std::string ignored;
    return readLine(ignored);
  }
  if (!fill()) return false;
  // One key may send several bytes (arrows, function keys): take them all with it.
  pollfd more{STDIN_FILENO, POLLIN, 0};
  while (poll(&more, 1, 20) > 0 && (more.revents & POLLIN) && fill()) {
  }
  buffer_.clear();
  return true;
}

}  // namespace xlconv
