// For the interrupt handling of each platform: runs the registered cleanup actions.
#pragma once

#include "platform/interrupts.h"

namespace xlconv {

/// Runs every registered action, newest first, and keeps the list locked: only for a
/// program that is about to end.
void runCleanupsForExit();

}  // namespace xlconv
