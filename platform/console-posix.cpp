/*
 * Hands line reads to the PosixInput it was given, and sends each text to standard output or
 * standard error through raw write calls, repeated until every byte has gone.
 */
#include "platform/console-posix.h"

#include <errno.h>
#include <unistd.h>

namespace xlconv {

namespace {

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal before sending anything is tried again instead of dropping
    // the rest of the text.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // a closed stream: nothing more can be shown there
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

bool PosixConsole::readLine(std::string& line) { return input_.readLine(line); }

void PosixConsole::writeOut(const std::string& text) { writeAll(STDOUT_FILENO, text); }

void PosixConsole::writeErr(const std::string& text) { writeAll(STDERR_FILENO, text); }

}  // namespace xlconv
