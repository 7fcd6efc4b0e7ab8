// The settings a fresh private engine profile starts with.
#pragma once

#include <string>

namespace xlconv {

/// Writes the engine's configuration into the new profile folder before its first start,
/// with the program's own component registered for it.
void prepareProfile(const std::string& profileDir);

/// Registers the program's component for the profile (again after the engine emptied it).
void registerEngineJob(const std::string& profileDir);

}  // namespace xlconv
