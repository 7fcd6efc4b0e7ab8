// What must be undone when the user interrupts the program (Ctrl+C, SIGTERM, a closed
// terminal): the terminal mode, the engine process and its private profile.
#pragma once

#include <functional>

namespace xlconv {

/// Registers an action to run, from a thread of its own, when an interrupt arrives and
/// before the process ends. Returns an id for unregisterCleanup.
int registerCleanup(std::function<void()> action);
void unregisterCleanup(int id);

/// Routes the interrupts to the cleanup actions; call once at start, before any thread.
void installInterruptHandling();

}  // namespace xlconv
