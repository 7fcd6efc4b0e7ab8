// The settings a fresh private engine profile starts with.
#pragma once

#include <string>

namespace xlconv {

/// Writes the engine's configuration into the new profile folder before its first start.
void prepareProfile(const std::string& profileDir);

}  // namespace xlconv
