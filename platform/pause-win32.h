// The closing pause, by the command interpreter's own "pause".
#pragma once

#include <memory>

#include "platform/pause.h"

namespace xlconv {

/// Runs "pause" in the command interpreter on the program's own standard handles.
std::unique_ptr<Pause> makeWindowsPause();

}  // namespace xlconv
