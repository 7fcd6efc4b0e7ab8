// The prompt loop: menu, conversion type, path, one run per request, until input ends.
#pragma once

#include <functional>
#include <string>

#include "app/trans_table.h"
#include "platform/console.h"
#include "platform/log.h"

namespace xlconv {

/// Carries out one whole run for a chosen type and the path line as typed.
using StartRun = std::function<void(const infoDict& entry, const std::string& path)>;

/// Loops until standard input ends at a prompt; then writes a line feed and returns.
void runMenuLoop(Console& console, Logger& log, const TransTable& transDict, const StartRun& startRun);

}  // namespace xlconv
