// The library of the program's component inside the engine, built into the program itself:
// it always matches the program, and the engine loads it from its own profile wherever the
// program lies and whoever runs it.
#pragma once

#include <string>

namespace xlconv {

/// Writes the library to path (a new file, readable by the engine's user only).
bool writeEngineJobLibrary(const std::string& path);

}  // namespace xlconv
