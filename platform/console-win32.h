// The Windows console: UTF-16 through the console API when a stream is a console window,
// raw UTF-8 bytes when it is redirected to a file or a pipe.
#pragma once

#include <memory>

#include "platform/console.h"

namespace xlconv {

/// The console on the process's standard handles. Input is never read past a line end, so
/// a child process (the command interpreter's pause) finds what follows.
std::unique_ptr<Console> makeWindowsConsole();

}  // namespace xlconv
